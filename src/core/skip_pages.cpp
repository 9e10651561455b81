/*
 * Cuts one block into equal pages and chains each page into either the shared free list or one
 * queue, which is written at its last page and read at its first. push appends a record of fields
 * and bytes, front copies the first one out, and pop steps past it, handing the page back once all
 * written there is taken. Since push, pop and clear change the shared free list, calls on
 * different queues still need one common lock.
 */
#include "core/skip_pages.h"

#include <cstring>
#include <new>

namespace vigilog {

struct SkipPages::Page {
    Page* next = nullptr;
    uint32_t used = 0;  // bytes of skips written after the header
    uint32_t read = 0;  // ... and of those, taken
    std::byte* data() noexcept { return reinterpret_cast<std::byte*>(this + 1); }
    const std::byte* data() const noexcept { return reinterpret_cast<const std::byte*>(this + 1); }
};

// A skip as a page holds it: its fields, then its bytes, padded to the next multiple of 8.
struct SkipPages::Held {
    uint64_t from = 0, to = 0, lines = 0, datedAt = 0;
    AgeVerdict age;
    uint32_t datedLength = 0;
    uint32_t byteCount = 0;
    bool dated = false;

    // Rounding up keeps the next record aligned: 13 bytes take (13 + 7) & ~7 = 16.
    static constexpr size_t sizeWith(size_t bytes) noexcept { return sizeof(Held) + ((bytes + 7) & ~size_t{7}); }
    size_t size() const noexcept { return sizeWith(byteCount); }
    const char* bytes() const noexcept { return reinterpret_cast<const char*>(this + 1); }
};

SkipPages::SkipPages(size_t pageBytes, size_t pages, size_t reserve)
    : pageBytes_(pageBytes), reserve_(reserve), block_(new std::byte[pageBytes * pages]) {
    static_assert(alignof(Held) <= 8 && sizeof(Page) % 8 == 0);
    // Runs from the last page down, so the list starts with the block's first page.
    for (size_t i = pages; i-- > 0;) giveBack(new (block_.get() + i * pageBytes) Page);
}

bool SkipPages::push(Queue& queue, const LineSkip& skip, bool forPass) {
    const size_t room = pageBytes_ - sizeof(Page);
    const bool withBytes = Held::sizeWith(skip.bytes.size()) <= room;
    const size_t size = Held::sizeWith(withBytes ? skip.bytes.size() : 0);
    Page* page = queue.last;
    // A record never straddles two pages: with 100 bytes left, a longer one goes to a new page and
    // those 100 stay unused.
    if (page == nullptr || room - page->used < size) {
        // With a reserve of 2, a piece ahead needs 3 free pages, the pass's piece only 1.
        if (free_ <= (forPass ? 0 : reserve_)) return false;
        page = freeList_;
        freeList_ = page->next;
        --free_;
        *page = Page{};
        (queue.last != nullptr ? queue.last->next : queue.first) = page;
        queue.last = page;
    }
    Held* held = new (page->data() + page->used) Held;
    held->from = skip.from;
    held->to = skip.to;
    held->lines = skip.lines;
    held->datedAt = skip.datedAt;
    held->datedLength = skip.datedLength;
    held->dated = skip.age.has_value();
    if (skip.age) held->age = *skip.age;
    if (withBytes) {
        held->byteCount = static_cast<uint32_t>(skip.bytes.size());
        std::memcpy(held + 1, skip.bytes.data(), skip.bytes.size());
    }
    page->used += static_cast<uint32_t>(size);
    return true;
}

const SkipPages::Held* SkipPages::firstHeld(const Queue& queue) const {
    // A page is given back once it is read to its end, so the first page holds the first skip.
    const Page* page = queue.first;
    return page == nullptr ? nullptr : std::launder(reinterpret_cast<const Held*>(page->data() + page->read));
}

bool SkipPages::front(const Queue& queue, LineSkip& out) const {
    const Held* held = firstHeld(queue);
    if (held == nullptr) return false;
    out.from = held->from;
    out.to = held->to;
    out.lines = held->lines;
    out.age = held->dated ? std::optional<AgeVerdict>(held->age) : std::nullopt;
    out.datedAt = held->datedAt;
    out.datedLength = held->datedLength;
    out.bytes.assign(held->bytes(), held->byteCount);  // into the capacity `out` has kept
    return true;
}

uint64_t SkipPages::frontFrom(const Queue& queue) const { return firstHeld(queue)->from; }

bool SkipPages::empty(const Queue& queue) const noexcept { return queue.first == nullptr; }

bool SkipPages::pop(Queue& queue) {
    Page* page = queue.first;
    page->read += static_cast<uint32_t>(firstHeld(queue)->size());
    // A page read to its end goes back even if it has room left, so a queue without skips holds no
    // page.
    if (page->read < page->used) return false;
    queue.first = page->next;
    // Otherwise push would write into a page already on the free list.
    if (queue.first == nullptr) queue.last = nullptr;
    giveBack(page);
    return true;
}

void SkipPages::clear(Queue& queue) {
    while (Page* page = queue.first) {
        // Read before giveBack, which overwrites the link.
        queue.first = page->next;
        giveBack(page);
    }
    queue.last = nullptr;
}

// The page's counters stay as they were until push resets them.
void SkipPages::giveBack(Page* page) {
    page->next = freeList_;
    freeList_ = page;
    ++free_;
}

}  // namespace vigilog
