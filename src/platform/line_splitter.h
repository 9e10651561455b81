#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vigilog {

// The first CR or LF in [p, end), or end. Wide registers where the processor has them.
const char* findLineEnd(const char* p, const char* end) noexcept;

// Cuts a log's bytes into lines, the same for the reader and for the threads that judge pieces of a
// log ahead of it: the split scan's promise of the same bytes rests on there being one rule. A line
// ends at LF, CR LF or a lone CR, and its bytes are kept as they are; a CR LF may be cut by the edge
// between two spans. Of a line longer than the cap only its first bytes are kept, but all are counted.
// The bytes come in spans, each one going on where the one before ended.
class LineSplitter {
public:
    static constexpr size_t kMaxLineBytes = size_t{1} << 20;

    struct Line {
        uint64_t start = 0;     // the offset of its first byte
        uint64_t length = 0;    // all its bytes, kept or not, its line end left out
        std::string_view kept;  // its first bytes, at most the cap; valid until the splitter is next called
        bool ended = false;     // its line end was found; else it goes on past the span (or was cut)
        bool cut = false;       // nextUpTo: the line holds more bytes than asked for, and these are its first
    };

    explicit LineSplitter(size_t cap = kMaxLineBytes) noexcept : cap_(cap) {}

    // Reading goes on at `offset`, a line start; the line in hand, if any, is forgotten. `afterCr`: the
    // byte before `offset` is a CR, so an LF at `offset` still belongs to the line before.
    void restart(uint64_t offset, bool afterCr) noexcept;

    // Where the next line begins in [p, end): past an LF that ends a line whose CR ended the span before.
    const char* passPendingLf(const char* p, const char* end) noexcept {
        if (!crPending_ || p == end) return p;
        crPending_ = false;
        if (*p != '\n') return p;
        ++at_;
        start_ = at_;
        return p + 1;
    }

    // Reads [p, end), the bytes from offset() on, up to the end of the line in hand. When the line ends
    // there, `line` is that line, ended, and the return is the first byte after its line end. Else its
    // bytes are carried to the next span (up to the cap), `line.ended` is false and the return is `end`.
    const char* next(const char* p, const char* end, Line& line) { return step<false>(p, end, line, 0); }
    // As next, but a line of more than `most` bytes (at most the cap) is not read past: `line` holds its
    // first `most` bytes and is cut, and the bytes after them are read as a line of their own.
    const char* nextUpTo(const char* p, const char* end, Line& line, uint64_t most) {
        return step<true>(p, end, line, most);
    }

    // The input has ended: the line in hand, without a line end, when it holds a byte (then true).
    bool finish(Line& line) noexcept {
        if (length_ == 0) return false;
        line.start = start_;
        line.length = length_;
        line.kept = carry_;
        line.ended = false;
        line.cut = false;
        start_ = at_;
        length_ = 0;
        return true;
    }

    bool inLine() const noexcept { return length_ > 0; }    // a line's first bytes are carried
    uint64_t lineStart() const noexcept { return start_; }  // of the line in hand, or of the next one
    uint64_t offset() const noexcept { return at_; }        // of the next byte a span is to hold
    bool crPending() const noexcept { return crPending_; }  // the last line ended at the span's last byte, a CR

private:
    // Inline: every line of every log passes here.
    template <bool Bounded>
    const char* step(const char* p, const char* end, Line& line, uint64_t most) {
        if (length_ == 0 && !carry_.empty()) dropCarry();
        p = passPendingLf(p, end);
        const char* q = findLineEnd(p, end);
        size_t piece = static_cast<size_t>(q - p);
        line.cut = Bounded && length_ + piece > most;
        if (line.cut) {
            piece = static_cast<size_t>(most - length_);
            q = p + piece;
        }
        if (q == end && !line.cut) {
            keep(p, piece);
            length_ += piece;
            at_ += piece;
            line.ended = false;
            return end;
        }
        line.start = start_;
        line.length = length_ + piece;
        if (length_ == 0) {
            line.kept = std::string_view(p, std::min(piece, cap_));  // whole in the span: not copied
        } else {
            keep(p, piece);
            line.kept = carry_;
        }
        line.ended = !line.cut;
        const char* after = q;
        if (!line.cut) {
            ++after;
            if (*q == '\r') {
                if (after < end) {
                    if (*after == '\n') ++after;
                } else {
                    crPending_ = true;
                }
            }
        }
        at_ += static_cast<uint64_t>(after - p);
        start_ = at_;
        length_ = 0;
        return after;
    }

    void keep(const char* p, size_t n) {
        if (carry_.size() < cap_) carry_.append(p, std::min(n, cap_ - carry_.size()));
    }
    void dropCarry() noexcept;

    size_t cap_;
    uint64_t at_ = 0;      // the offset of the next byte
    uint64_t start_ = 0;   // where the line in hand began
    uint64_t length_ = 0;  // its bytes so far, kept or not
    bool crPending_ = false;
    std::string carry_;  // its first bytes, when it began in a span before
};

}  // namespace vigilog
