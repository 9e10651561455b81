#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/line_skips.h"
#include "detectors/line_judge.h"
#include "detectors/log_types.h"
#include "platform/line_splitter.h"

namespace vigilog {

// Where the first line the pass reads of its log of `size` bytes starts: the request's start, past an LF
// there that ends a line whose CR is the byte before.
uint64_t firstLineOfPass(const SkipRequest& request, uint64_t size);

// Judges the lines of one piece of a log, the lines that start in [start, end), with the pure detectors,
// and finds the stretches of lines a pass may go past (LineSkip). Whoever owns it decides when: a split
// scan's worker thread, or the pass itself just before it reaches the piece. Both use this one loop, so
// the rules of what may be skipped live here only.
//
// The piece is read through the request's file a chunk at a time, a chunk being the buffer it is given,
// or given whole as the bytes the pass's reader holds; the lines of a chunk are judged at one clock
// reading, taken as the chunk is read. Its first line is the
// first line start at or after `start` (the pass's own start needs no look), and its last may end past
// `end`: so neighbours agree on their edge without asking.
class PieceJudge {
public:
    // `stopping` is asked between reads: true ends the judging with what was found.
    PieceJudge(const SkipRequest& request, uint64_t start, uint64_t end, uint64_t size,
               std::function<bool()> stopping = {});

    // Looks for the piece's first line, from a short look on (a piece that starts where the pass does is
    // there already). False when no line starts in the piece (its neighbour's last line holds it all), or
    // when the looks fail or the judging is stopping.
    bool findFirstLine(std::vector<char>& buffer);
    // Whether a chunk of the piece is still to be judged.
    bool more() const noexcept { return pos_ < size_ && lines_.lineStart() < end_; }
    // Reads and judges the next chunk into `buffer`. False when nothing could be read (shorter than
    // planned, or unreadable): the pass reads what is there, and the skips not yet ready are not to be
    // handed out.
    bool judgeChunk(std::vector<char>& buffer);
    // The piece is read: its last line without its end is judged, and its last stretch closed.
    void finish();
    // Judges the piece as `bytes`, its lines from `start` on as a reader holds them, in place of
    // chunks read. Only the lines ended within them count: more bytes may come after them.
    void judgeHeld(std::string_view bytes);

    // The skips found and not yet taken, in order. The first ready(atEnd) of them may be handed to the
    // pass: a skip once four lines follow it, since the last line of a pass may be one without its end,
    // whose context and history of three the pass keeps; and the newest one only at the end, since the
    // next one says where its handed-over bytes end.
    std::vector<LineSkip>& found() noexcept { return found_; }
    size_t ready(bool atEnd) const noexcept;
    // The first `count` skips of found() are taken: they leave it, and what they hand over leaves the
    // budget for the bytes it holds.
    void handedOut(size_t count);
    // For an owner that hands skips out as they are found: `publish` is called once found() holds
    // `skips`, between two lines, and the skips' bytes held at once stay within `bytes`.
    void publishEvery(size_t skips, size_t bytes, std::function<void()> publish);
    // Every skip that starts before this is in found() once its first `ready` are taken; `position` is
    // where the judging stands, for a piece without a stretch open.
    uint64_t settledTo(size_t ready, uint64_t position) const noexcept;
    // The start of the line in hand, or of the next one.
    uint64_t lineStart() const noexcept { return lines_.lineStart(); }
    uint64_t linesJudged() const noexcept { return linesSeen_; }

private:
    // The stretch of lines that change nothing, as it is being read.
    struct Stretch {
        uint64_t count = 0;  // lines in it so far; the first is read by the pass
        uint64_t from = 0;   // the start of its second line
        struct Kept {
            uint64_t start = 0, length = 0;
            std::optional<AgeVerdict> age;
        } ring[4];  // its last four lines: line i of the stretch at ring[i % 4]
        const Kept& line(uint64_t i) const noexcept { return ring[i & 3]; }
        std::optional<AgeVerdict> age;  // the last age among the lines certain to be skipped
        uint64_t datedAt = 0, datedLength = 0;
        void fold(const Kept& line) {
            if (!line.age) return;
            age = line.age;
            datedAt = line.start;
            datedLength = line.length;
        }
    };

    const RandomAccessFile& log() const noexcept { return *request_.log; }
    bool stopping() const { return stopping_ && stopping_(); }
    void judgeSpan(const char* begin, const char* end);
    void judgeLine(std::string_view line, uint64_t start, uint64_t length);
    void quietLine(uint64_t start, uint64_t length, const std::optional<AgeVerdict>& age);
    void closeStretch(bool atPieceEnd);
    void handOver(LineSkip& skip, uint64_t nextFrom);

    const SkipRequest& request_;
    const uint64_t start_, end_, size_;
    std::function<bool()> stopping_;
    std::vector<LineSkip> found_;
    size_t handedOver_ = 0;  // bytes of the skips in found_
    size_t handOverBudget_;  // ... at most
    size_t publishAt_ = SIZE_MAX;
    std::function<void()> publish_;
    Stretch stretch_;
    DetectorMemo memo_;
    DateTime reading_ = 0;
    // The starts of the piece's last four lines (line i at recent_[i % 4]).
    uint64_t recent_[4] = {};
    uint64_t linesSeen_ = 0;
    uint64_t pos_;           // the next byte to read
    std::string_view span_;  // the bytes being judged, which start at spanAt_
    uint64_t spanAt_ = 0;
    LineSplitter lines_;
    size_t look_;  // past the piece's end only the last line's rest is wanted
    // The rows in use, looked up once rather than once a line.
    const LineRules* rules_;
    std::array<const LogType*, kLogTypes.size()> judgedBy_{};
    size_t rowsInUse_ = 0;
};

}  // namespace vigilog
