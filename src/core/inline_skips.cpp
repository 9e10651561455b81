#include "core/inline_skips.h"

#include <algorithm>
#include <deque>
#include <new>
#include <string>
#include <vector>

#include "core/piece_judge.h"
#include "platform/log_reader.h"

namespace vigilog {

namespace {

constexpr size_t kPieceBytes = LogReader::kBlockSize;
// Less than this the line step reads about as fast as the judge would, and the judge's reads would
// only double the pass's.
constexpr uint64_t kShortestPart = uint64_t{64} << 10;
// What the pass reads past a skip whose next one is in a piece not judged yet: the few lines at a
// piece's edge, where the judge of the next piece takes over.
constexpr size_t kAheadAtEdge = 4096;
// A piece in which the pass would go past fewer than half the lines (a log dense with errors) is not
// worth judging: the next pieces are left to the line step, for one piece and twice as many each time
// the next one judged is no better, up to this many.
constexpr unsigned kLongestRest = 64;

// Moves the first `ready` skips the judge found to the end of `into`; the lines they go past.
uint64_t takeReady(PieceJudge& judge, size_t ready, std::deque<LineSkip>& into) {
    std::vector<LineSkip>& found = judge.found();
    uint64_t lines = 0;
    for (size_t i = 0; i < ready; ++i) lines += found[i].lines;
    into.insert(into.end(), std::make_move_iterator(found.begin()),
                std::make_move_iterator(found.begin() + static_cast<long>(ready)));
    return lines;
}

class InlineSkips final : public LineSkips {
public:
    InlineSkips(const SkipRequest& request, uint64_t start, uint64_t size)
        : request_(request), judgedTo_(start), size_(size), buffer_(kPieceBytes) {}

    const LineSkip* at(uint64_t offset) override {
        if (offset < nothingBelow_) return nullptr;
        for (;;) {
            while (!skips_.empty() && skips_.front().from < offset) skips_.pop_front();
            if (!skips_.empty()) break;
            if (offset < judgedTo_ || !judgeNextPiece(offset)) {
                nothingBelow_ = offset < judgedTo_ ? judgedTo_ : UINT64_MAX;
                return nullptr;
            }
        }
        if (skips_.front().from != offset) {
            nothingBelow_ = skips_.front().from;
            return nullptr;
        }
        taken_ = std::move(skips_.front());
        skips_.pop_front();
        if (!worthTaking(taken_, request_.reader)) {
            nothingBelow_ = !skips_.empty() ? skips_.front().from : judgedTo_;
            return nullptr;
        }
        taken_.ahead = !skips_.empty() ? static_cast<size_t>(skips_.front().from - taken_.to) + 512 : kAheadAtEdge;
        nothingBelow_ = 0;
        return &taken_;
    }

    std::string datedLine(const LineSkip& skip) override { return readDatedLine(*request_.log, skip); }

private:
    // Judges the piece from where the judging stands, or from the pass when it is further on. False when
    // nothing is left to judge.
    bool judgeNextPiece(uint64_t passAt) {
        if (ended_ || judgedTo_ >= size_) return false;
        const bool atPassStart = !started_ && passAt <= judgedTo_;  // a line start, with no look
        started_ = true;
        const uint64_t start = std::max(judgedTo_, passAt);
        const uint64_t end = std::min(size_, start + kPieceBytes);
        judgedTo_ = end;
        if (resting_ > 0) {
            --resting_;  // read by the line step
            return true;
        }
        PieceJudge judge(request_, start, end, size_);
        if (!atPassStart && !judge.findFirstLine(buffer_)) return true;  // no line starts in it: on to the next
        while (judge.more()) {
            if (!judge.judgeChunk(buffer_)) {
                ended_ = true;  // unreadable, or shorter than when the pass began
                takeReady(judge, judge.ready(false), skips_);
                return true;
            }
        }
        judge.finish();
        const uint64_t skipped = takeReady(judge, judge.ready(true), skips_);
        if (skipped * 2 < judge.linesJudged()) {
            rest_ = rest_ == 0 ? 1 : std::min(rest_ * 2, kLongestRest);
            resting_ = rest_;
        } else {
            rest_ = 0;
        }
        return true;
    }

    SkipRequest request_;
    uint64_t judgedTo_;  // the end of the last piece judged
    uint64_t size_;      // the log's size when the pass began: the judging ends there
    std::vector<char> buffer_;
    std::deque<LineSkip> skips_;  // found and not yet gone past, in order
    LineSkip taken_;
    uint64_t nothingBelow_ = 0;  // no skip starts before this offset
    bool started_ = false;
    bool ended_ = false;
    unsigned rest_ = 0;     // pieces left to the line step after the last piece judged
    unsigned resting_ = 0;  // ... of which are still to come
};

// Less than this held is read line by line: judging it would cost about as much as the line step's own.
constexpr size_t kShortestHeld = 4096;

class HeldSkips final : public LineSkips {
public:
    explicit HeldSkips(const SkipRequest& request) : request_(request), reader_(*request.reader) {}

    const LineSkip* at(uint64_t offset) override {
        while (!skips_.empty() && skips_.front().from < offset) skips_.pop_front();
        if (skips_.empty() && offset >= judgedTo_) judgeHeld(offset);
        if (skips_.empty() || skips_.front().from != offset) return nullptr;
        taken_ = std::move(skips_.front());
        skips_.pop_front();
        return &taken_;
    }

    // Asked before the pass goes past the skip, whose lines its reader still holds.
    std::string datedLine(const LineSkip& skip) override {
        const std::string_view held = reader_.heldBytes();
        const uint64_t at = reader_.lineOffset();
        if (skip.datedAt < at || skip.datedAt - at + skip.datedLength > held.size()) return {};
        return std::string(held.substr(static_cast<size_t>(skip.datedAt - at), skip.datedLength));
    }

private:
    void judgeHeld(uint64_t offset) {
        const std::string_view held = reader_.heldBytes();
        if (reader_.lineOffset() != offset || held.size() < kShortestHeld) return;
        judgedTo_ = offset + held.size();
        PieceJudge judge(request_, offset, judgedTo_, judgedTo_);
        judge.judgeHeld(held);
        takeReady(judge, judge.ready(true), skips_);
    }

    SkipRequest request_;
    const LogReader& reader_;
    uint64_t judgedTo_ = 0;  // the end of the bytes judged last
    std::deque<LineSkip> skips_;
    LineSkip taken_;
};

}  // namespace

std::unique_ptr<LineSkips> planInlineSkips(const SkipRequest& request) try {
    if (request.clock == nullptr) return nullptr;
    if (!request.log) return request.reader != nullptr ? std::make_unique<HeldSkips>(request) : nullptr;
    FileSnapshot facts;
    if (!request.log->facts(facts) || !facts.regular) return nullptr;
    const uint64_t start = firstLineOfPass(request, facts.size);
    if (start >= facts.size || facts.size - start < kShortestPart) return nullptr;
    return std::make_unique<InlineSkips>(request, start, facts.size);
} catch (const std::bad_alloc&) {
    return nullptr;  // the pass reads every line itself
}

}  // namespace vigilog
