#pragma once

#include <cstdint>
#include <string>

namespace vigilog {

// The lines read before the one in hand in this pass, which the arrow records show. One rule, whatever
// type judges the lines: when a line is read, the one before it moves back by one and the oldest drops
// out. Lines change buffers by swap, never by copy. Each line read has a serial, by which the pass
// names the line its error box shows.
class LineContext {
public:
    // A pass starts with no lines before its first, and no line of an earlier pass is kept.
    void clear() noexcept {
        kept_ = 0;
        pending_ = false;
        passStart_ = serial_ + 1;
    }

    // Just before the next line is read into `current`: the line it holds, when it is one of this pass,
    // moves back to before(1). `current` then holds an old buffer for the read to overwrite. When the
    // line that drops out is `shownSerial`, its bytes move to `shownLine` and `shownSerial` becomes 0.
    void takeIn(std::string& current, uint64_t& shownSerial, std::string& shownLine) noexcept {
        if (!pending_) return;
        if (kept_ == 2 && shownSerial != 0 && shownSerial == serial_ - 2) {
            shownLine.swap(before2_);
            shownSerial = 0;
        }
        before2_.swap(before1_);
        before1_.swap(current);
        if (kept_ < 2) ++kept_;
        pending_ = false;
    }
    // A line of this pass has just been read into the buffer takeIn is given next.
    void lineRead() noexcept {
        pending_ = true;
        ++serial_;
    }

    // The serial of the line in hand, once it has been read and until takeIn; 0 otherwise.
    uint64_t inHandSerial() const noexcept { return pending_ ? serial_ : 0; }
    // The line read as `serial` in this pass, while it is kept; `current` is the buffer takeIn is given.
    const std::string* line(uint64_t serial, const std::string& current) const noexcept {
        if (serial < passStart_ || serial > serial_) return nullptr;
        const uint64_t back = serial_ - serial + (pending_ ? 0 : 1);  // 0: the line in hand
        if (back == 0) return &current;
        return back <= 2 ? before(static_cast<int>(back)) : nullptr;
    }

    // The line read `back` lines (1 or 2) before the one in hand; null before the pass has read it.
    const std::string* before(int back) const noexcept {
        if (kept_ < back) return nullptr;
        return back == 1 ? &before1_ : &before2_;
    }

    // What a later pass needs to go on as this one would: the two lines before the next one to be read
    // (the line in hand counts once it has been read). Null where the pass had none.
    const std::string* lastRead(const std::string& current, int back) const noexcept {
        if (!pending_) return before(back);
        if (back == 1) return &current;
        return before(1);
    }
    // Starts a pass as if `before2` and `before1` had just been read, the newer in `before1` (null: none).
    void preload(const std::string* before2, const std::string* before1) {
        clear();
        if (before1 == nullptr) return;
        before1_.assign(*before1);
        kept_ = 1;
        if (before2 == nullptr) return;
        before2_.assign(*before2);
        kept_ = 2;
    }

    // Buffers grown by a long line are given back down to `kept` bytes of room.
    void giveBackRoom(size_t kept) {
        for (std::string* b : {&before1_, &before2_})
            if (b->capacity() - b->size() > kept) b->shrink_to_fit();
    }
    size_t capacity(int back) const noexcept { return back == 1 ? before1_.capacity() : before2_.capacity(); }

private:
    std::string before1_, before2_;
    int kept_ = 0;
    bool pending_ = false;    // the line in hand is of this pass and not yet taken in
    uint64_t serial_ = 0;     // of the last line read, in any pass
    uint64_t passStart_ = 1;  // the first serial of this pass
};

}  // namespace vigilog
