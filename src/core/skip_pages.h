#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/line_skips.h"

namespace vigilog {

// The skips a split scan's workers have published and its pass has not taken yet, for all the pieces of
// the scan at once, in pages of one block allocated up front. A held skip costs its fields and its bytes
// and no allocation of its own (which a worker's arena would keep after the pass freed it), and all the
// skips held together never more than the block, however many pieces are judged ahead. Not locked: its
// owner's mutex guards it.
class SkipPages {
    struct Page;

public:
    // One piece's skips, in the order of the log.
    struct Queue {
        Page* first = nullptr;
        Page* last = nullptr;
    };

    // `pages` pages of `pageBytes` (a multiple of 8, room for a skip without bytes); the last `reserve`
    // of them only for the piece the pass reads in, so that pieces ahead never take what it needs.
    SkipPages(size_t pageBytes, size_t pages, size_t reserve);

    // Adds `skip` at the end of `queue`; false, with nothing added, when that needs a page and none may
    // be had (the reserve only when `forPass`). Bytes that do not fit in a page are left out: the pass
    // reads those lines from the log.
    bool push(Queue& queue, const LineSkip& skip, bool forPass);
    // The first skip of `queue`, or false when it holds none.
    bool front(const Queue& queue, LineSkip& out) const;
    uint64_t frontFrom(const Queue& queue) const;  // ... only its start; the queue holds one
    // Drops the first skip of `queue`: true when that left a page free, for a push that waits for one.
    bool pop(Queue& queue);
    bool empty(const Queue& queue) const noexcept;
    // Gives back every page of `queue`.
    void clear(Queue& queue);
    size_t freePages() const noexcept { return free_; }

private:
    struct Held;
    const Held* firstHeld(const Queue& queue) const;
    void giveBack(Page* page);

    size_t pageBytes_;
    size_t reserve_;
    std::unique_ptr<std::byte[]> block_;  // not touched before a page is used
    Page* freeList_ = nullptr;            // the page freed last first: it is in memory already
    size_t free_ = 0;
};

}  // namespace vigilog
