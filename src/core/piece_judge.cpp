#include "core/piece_judge.h"

#include <algorithm>
#include <utility>

#include "platform/file_table.h"

namespace vigilog {

namespace {

// The first look past a piece's edge, for its first line start or the rest of its last line; doubled
// while the line goes on, so a piece reads about its own bytes however small it is, and a huge line
// costs a few reads, not one a look.
constexpr size_t kFirstLook = 512;
// Lines in a stretch shorter than this are read, not skipped: a skip costs about a read.
constexpr uint64_t kMinSkippedLines = 16;
constexpr size_t kHandedLineBytes = size_t{64} << 10;  // the most bytes one skip hands over
constexpr size_t kHandedPieceBytes = size_t{2} << 20;  // ... and all the skips found, in memory

}  // namespace

uint64_t firstLineOfPass(const SkipRequest& request, uint64_t size) {
    uint64_t start = request.start;
    if (start > 0 && start < size) {
        char two[2] = {};
        if (request.log->readFully(start - 1, two, 2) == 2 && two[0] == '\r' && two[1] == '\n') ++start;
    }
    return start;
}

PieceJudge::PieceJudge(const SkipRequest& request, uint64_t start, uint64_t end, uint64_t size,
                       std::function<bool()> stopping)
    : request_(request),
      start_(start),
      end_(end),
      size_(size),
      stopping_(std::move(stopping)),
      handOverBudget_(kHandedPieceBytes),
      pos_(start),
      look_(kFirstLook),
      rules_(request.rules.get()) {
    lines_.restart(start, false);
    for (size_t t = 0; t < kLogTypes.size(); ++t)
        if (request_.rows[t]) judgedBy_[rowsInUse_++] = &kLogTypes[t];
}

// Before a line that matters the pass reads the stretch's last two lines, which its records and context
// show; at the piece's end the last four: the history of three a pass leaves behind, and the one before a
// last line without its end, whose context is kept too.
void PieceJudge::closeStretch(bool atPieceEnd) {
    const uint64_t read = atPieceEnd ? 5 : 3;  // the first line and those at the end
    if (stretch_.count >= read && stretch_.count - read >= kMinSkippedLines) {
        const uint64_t n = stretch_.count;
        if (!atPieceEnd) {
            stretch_.fold(stretch_.line(n - 4));
            stretch_.fold(stretch_.line(n - 3));
        }
        LineSkip s;
        s.from = stretch_.from;
        s.to = atPieceEnd ? stretch_.line(n - 4).start : stretch_.line(n - 2).start;
        s.lines = stretch_.count - read;
        s.age = stretch_.age;
        s.datedAt = stretch_.datedAt;
        s.datedLength = static_cast<uint32_t>(stretch_.datedLength);
        if (!found_.empty()) handOver(found_.back(), s.from);
        found_.push_back(std::move(s));
    }
    stretch_ = Stretch{};
}

void PieceJudge::quietLine(uint64_t start, uint64_t length, const std::optional<AgeVerdict>& age) {
    const uint64_t k = stretch_.count++;
    if (k == 1) stretch_.from = start;
    if (k >= 5) stretch_.fold(stretch_.line(k - 4));  // skipped whatever follows
    stretch_.ring[k & 3] = Stretch::Kept{start, length, age};
}

void PieceJudge::judgeLine(std::string_view line, uint64_t start, uint64_t length) {
    recent_[linesSeen_ & 3] = start;
    ++linesSeen_;
    bool matters = length >= FileTable::kMaxLineBytes;  // a cut line is reported where it is read
    std::optional<AgeVerdict> age;
    const LineClock clock{*request_.clock, &reading_};
    for (size_t i = 0; i < rowsInUse_ && !matters; ++i) {
        try {
            const Verdict v = vigilog::judgeLine(*judgedBy_[i], rules_, line, clock, request_.settings, memo_);
            if (v.code == 1) matters = true;
            if (v.age) age = v.age;
        } catch (...) {
            matters = true;  // a line that fails to be judged is reported where it is read
        }
    }
    if (matters) {
        closeStretch(false);
    } else {
        quietLine(start, length, age);
    }
}

size_t PieceJudge::ready(bool atEnd) const noexcept {
    const uint64_t followed = linesSeen_ >= 4 ? recent_[linesSeen_ & 3] : 0;  // four lines start at or after it
    size_t ready = 0;
    const size_t last = atEnd ? found_.size() : found_.empty() ? 0 : found_.size() - 1;
    while (ready < last && found_[ready].to <= followed) ++ready;
    return ready;
}

void PieceJudge::handedOut(size_t count) {
    for (size_t i = 0; i < count; ++i) handedOver_ -= found_[i].bytes.size();
    found_.erase(found_.begin(), found_.begin() + static_cast<long>(count));
}

void PieceJudge::publishEvery(size_t skips, size_t bytes, std::function<void()> publish) {
    publishAt_ = skips;
    handOverBudget_ = bytes;
    publish_ = std::move(publish);
}

uint64_t PieceJudge::settledTo(size_t ready, uint64_t position) const noexcept {
    if (ready < found_.size()) return found_[ready].from;
    return stretch_.count >= 2 ? stretch_.from : position;
}

bool PieceJudge::judgeChunk(std::vector<char>& buffer) {
    size_t want = buffer.size();
    if (pos_ < end_) {
        want = static_cast<size_t>(std::min<uint64_t>(want, end_ - pos_));
    } else {
        want = std::min(look_, buffer.size());
        look_ = std::min(look_ * 2, buffer.size());
    }
    const size_t n = log().readFully(pos_, buffer.data(), std::min<uint64_t>(want, size_ - pos_));
    if (n == 0) return false;
    judgeSpan(buffer.data(), buffer.data() + n);
    return true;
}

void PieceJudge::judgeSpan(const char* begin, const char* end) {
    reading_ = request_.clock->now();
    span_ = std::string_view(begin, static_cast<size_t>(end - begin));
    spanAt_ = pos_;
    const char* p = lines_.passPendingLf(begin, end);
    LineSplitter::Line line;
    while (p < end) {
        if (!lines_.inLine() && lines_.lineStart() >= end_) break;  // the next piece's first line
        p = lines_.next(p, end, line);
        if (!line.ended) break;  // the line goes on in the next chunk
        judgeLine(line.kept, line.start, line.length);
        if (found_.size() >= publishAt_) publish_();
    }
    pos_ += static_cast<uint64_t>(end - begin);
}

void PieceJudge::judgeHeld(std::string_view bytes) {
    judgeSpan(bytes.data(), bytes.data() + bytes.size());
    closeStretch(true);  // the last line may go on in bytes still to come: the pass reads it
}

void PieceJudge::finish() {
    LineSplitter::Line line;
    if (pos_ >= size_ && lines_.finish(line)) judgeLine(line.kept, line.start, line.length);  // no line end
    closeStretch(true);
}

// Gives `skip` the bytes from its end to `nextFrom`: the few lines the pass reads between two skips, read
// here rather than by the pass, which would need two calls for them; copied from the chunk in hand when
// it holds them. Within a budget for those held.
void PieceJudge::handOver(LineSkip& skip, uint64_t nextFrom) {
    const uint64_t length = nextFrom - skip.to;
    if (!request_.log || length == 0 || length > kHandedLineBytes || handedOver_ + length > handOverBudget_) return;
    if (skip.to >= spanAt_ && nextFrom <= spanAt_ + span_.size()) {
        skip.bytes.assign(span_.substr(static_cast<size_t>(skip.to - spanAt_), static_cast<size_t>(length)));
        handedOver_ += skip.bytes.size();
        return;
    }
    skip.bytes.resize(static_cast<size_t>(length));
    if (log().readFully(skip.to, skip.bytes.data(), skip.bytes.size()) != length) {
        skip.bytes.clear();
        return;
    }
    handedOver_ += skip.bytes.size();
}

// The first line start of the reader in [start, end), start > 0: where the line that holds byte
// `start - 1` ends. Its bytes are looked at from a short look on, doubled while no line end turns up,
// and never past `end`.
bool PieceJudge::findFirstLine(std::vector<char>& buffer) {
    if (start_ == 0) return true;
    LineSplitter lines(0);  // the line before is only passed over: none of it is kept
    lines.restart(start_ - 1, false);
    LineSplitter::Line line;
    auto within = [&](uint64_t first) {
        if (first >= end_) return false;
        pos_ = first;
        lines_.restart(first, false);
        return true;
    };
    size_t look = kFirstLook;
    while (lines.offset() < end_) {
        if (stopping()) return false;
        const uint64_t pos = lines.offset();
        const size_t n = log().readFully(pos, buffer.data(), std::min<uint64_t>(look, end_ - pos));
        if (n == 0) return false;
        look = std::min(look * 2, buffer.size());
        const char* last = buffer.data() + n;
        if (line.ended) {
            lines.passPendingLf(buffer.data(), last);  // the line before ended at a CR, the last byte read
            return within(lines.lineStart());
        }
        if (lines.next(buffer.data(), last, line) < last || (line.ended && !lines.crPending()))
            return within(lines.lineStart());
    }
    return false;  // a line end at the last byte is one at `end` or after it
}

}  // namespace vigilog
