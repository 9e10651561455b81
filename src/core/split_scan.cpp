#include "core/split_scan.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/file_table.h"
#include "platform/line_splitter.h"

namespace vigilog {

namespace {

constexpr size_t kChunkBytes = size_t{4} << 20;  // what a worker reads at once: its memory
constexpr size_t kAheadUnknown = size_t{64} << 10;
// The first look past a piece's edge, for its first line start or the rest of its last line; doubled
// while the line goes on, so a piece reads about its own bytes however small it is, and a huge line
// costs a few reads, not one a look.
constexpr size_t kFirstLook = 512;
// Lines in a stretch shorter than this are read, not skipped: a skip costs about a read.
constexpr uint64_t kMinSkippedLines = 16;
constexpr size_t kHandedLineBytes = size_t{64} << 10;  // the most bytes one skip hands over
constexpr size_t kHandedPieceBytes = size_t{2} << 20;  // ... and all of a piece's skips, in memory
// The skips a piece holds that the pass has not gone past: a worker that finds this many waits until the
// pass has taken half of them, so that a log dense with skips holds a bounded number a thread.
constexpr size_t kHeldSkips = 4096;

class SplitScan final : public LineSkips {
public:
    SplitScan(const SkipRequest& request, SplitOptions options, const std::vector<uint64_t>& bounds)
        : request_(request), options_(std::move(options)), size_(bounds.back()) {
        for (size_t i = 0; i + 1 < bounds.size(); ++i) {
            Piece p;
            p.start = bounds[i];
            p.end = bounds[i + 1];
            pieces_.push_back(std::move(p));
        }
        window_ = options_.workers + 1;
        const unsigned threads =
            std::max(1u, std::min<unsigned>(options_.workers, static_cast<unsigned>(pieces_.size())));
        threads_.reserve(threads);
        try {
            for (unsigned t = 0; t < threads; ++t) {
                {
                    std::lock_guard lock(mutex_);
                    ++working_;
                }
                try {
                    threads_.emplace_back([this] { work(); });
                } catch (...) {
                    std::lock_guard lock(mutex_);
                    --working_;
                    throw;
                }
            }
        } catch (...) {
            // A thread that cannot be had (its stack or its state, std::system_error or std::bad_alloc):
            // fewer threads judge the pieces; with none, the pass reads every line. The threads already
            // started may all have ended by now (each one short of its buffer), and the last of them
            // then left the pieces to the one not yet started: so this counts, not the threads made.
            std::lock_guard lock(mutex_);
            if (working_ == 0)
                for (Piece& p : pieces_) p.done = true;
        }
    }

    ~SplitScan() override {
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        changed_.notify_all();
        for (auto& t : threads_) t.join();
        if (options_.finished) options_.finished();
    }

    const LineSkip* at(uint64_t offset) override {
        if (offset < nothingBelow_) return nullptr;
        std::unique_lock lock(mutex_);
        for (;;) {
            while (head_ < pieces_.size() && offset >= pieces_[head_].end) {
                // Given back, not only emptied: `= {}` would keep the capacity of every piece read so far.
                std::deque<LineSkip>().swap(pieces_[head_].skips);
                ++head_;
                changed_.notify_all();  // the window moves on
            }
            if (head_ == pieces_.size() || offset < pieces_[head_].start) {
                nothingBelow_ = head_ == pieces_.size() ? UINT64_MAX : pieces_[head_].start;
                return nullptr;
            }
            Piece& p = pieces_[head_];
            const size_t held = p.skips.size();
            while (!p.skips.empty() && p.skips.front().from < offset) p.skips.pop_front();
            const bool takes = !p.skips.empty() && p.skips.front().from == offset;
            if (takes) {
                taken_ = std::move(p.skips.front());
                p.skips.pop_front();
            }
            if (held > kHeldSkips / 2 && p.skips.size() <= kHeldSkips / 2) changed_.notify_all();  // room again
            if (takes) {
                taken_.ahead =
                    !p.skips.empty() ? static_cast<size_t>(p.skips.front().from - taken_.to) + 512 : kAheadUnknown;
                nothingBelow_ = 0;
                return &taken_;
            }
            if (!p.skips.empty()) {
                nothingBelow_ = p.skips.front().from;
                return nullptr;
            }
            if (p.done || offset < p.settledTo) {
                nothingBelow_ = p.done ? p.end : p.settledTo;
                return nullptr;
            }
            // The piece's worker has not judged this far yet: waiting for it is faster than reading.
            if (stopping()) {
                nothingBelow_ = UINT64_MAX;
                return nullptr;
            }
            changed_.wait_for(lock, std::chrono::milliseconds(5));
        }
    }

    std::string datedLine(const LineSkip& skip) override {
        std::string line(skip.datedLength, '\0');
        line.resize(log().readFully(skip.datedAt, line.data(), line.size()));
        return line;
    }

private:
    // A piece holds the lines that start in [start, end); its first is the first line start at or after
    // `start`, and its last may end past `end`. So neighbours agree on their edge without asking.
    struct Piece {
        uint64_t start = 0, end = 0;
        std::deque<LineSkip> skips;  // published and not yet gone past by the pass, in order
        uint64_t settledTo = 0;      // every skip that starts before this is published
        bool done = false;
    };

    const RandomAccessFile& log() const noexcept { return *request_.log; }

    bool stopping() const noexcept { return cancelled_ || (options_.stop != nullptr && options_.stop->raised()); }

    void work() {
        // However a thread ends, the last one to end leaves no piece for the pass to wait for.
        struct Leaving {
            SplitScan& scan;
            ~Leaving() {
                {
                    std::lock_guard lock(scan.mutex_);
                    if (--scan.working_ == 0)
                        for (Piece& p : scan.pieces_) p.done = true;
                }
                scan.changed_.notify_all();
            }
        } leaving{*this};
        std::vector<char> buffer;
        try {
            buffer.resize(kChunkBytes);
        } catch (const std::bad_alloc&) {
            return;  // the other threads, or the pass alone, judge the lines
        }
        for (;;) {
            size_t i;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(
                    lock, [&] { return stopping() || nextPiece_ >= pieces_.size() || nextPiece_ < head_ + window_; });
                if (stopping() || nextPiece_ >= pieces_.size()) return;
                i = nextPiece_++;
            }
            try {
                judgePiece(i, buffer);
            } catch (...) {
                // A piece that cannot be judged is read line by line by the pass.
            }
            {
                std::lock_guard lock(mutex_);
                pieces_[i].done = true;
            }
            changed_.notify_all();
        }
    }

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

    void judgePiece(size_t index, std::vector<char>& buffer) {
        const uint64_t pieceStart = pieces_[index].start, pieceEnd = pieces_[index].end;
        std::vector<LineSkip> found;
        size_t handedOver = 0;  // bytes of this piece's skips
        Stretch stretch;
        DetectorMemo memo;
        DateTime reading = 0;

        // Before a line that matters the pass reads the stretch's last two lines, which its records and
        // context show; at the piece's end the last four: the history of three a pass leaves behind,
        // and the one before a last line without its end, whose context is kept too.
        auto closeStretch = [&](bool atPieceEnd) {
            const uint64_t read = atPieceEnd ? 5 : 3;  // the first line and those at the end
            if (stretch.count >= read && stretch.count - read >= kMinSkippedLines) {
                const uint64_t n = stretch.count;
                if (!atPieceEnd) {
                    stretch.fold(stretch.line(n - 4));
                    stretch.fold(stretch.line(n - 3));
                }
                LineSkip s;
                s.from = stretch.from;
                s.to = atPieceEnd ? stretch.line(n - 4).start : stretch.line(n - 2).start;
                s.lines = stretch.count - read;
                s.age = stretch.age;
                s.datedAt = stretch.datedAt;
                s.datedLength = static_cast<uint32_t>(stretch.datedLength);
                if (!found.empty()) handOver(found.back(), s.from, handedOver);
                found.push_back(std::move(s));
            }
            stretch = Stretch{};
        };
        auto quietLine = [&](uint64_t start, uint64_t length, const std::optional<AgeVerdict>& age) {
            const uint64_t k = stretch.count++;
            if (k == 1) stretch.from = start;
            if (k >= 5) stretch.fold(stretch.line(k - 4));  // skipped whatever follows
            stretch.ring[k & 3] = Stretch::Kept{start, length, age};
        };
        // The starts of the piece's last four lines (line i at recent[i % 4]): a skip is handed out only
        // once four lines follow it, since the last line of a pass may be one without its end, whose
        // context and history of three the pass keeps (a skip that never gets them is dropped at the end).
        uint64_t recent[4] = {};
        uint64_t linesSeen = 0;
        auto judgeLine = [&](std::string_view line, uint64_t start, uint64_t length) {
            recent[linesSeen & 3] = start;
            ++linesSeen;
            bool matters = length >= FileTable::kMaxLineBytes;  // a cut line is reported where it is read
            std::optional<AgeVerdict> age;
            const LineClock clock{*request_.clock, &reading};
            for (size_t t = 0; t < kLogTypes.size() && !matters; ++t) {
                if (!request_.rows[t]) continue;
                try {
                    const Verdict v =
                        vigilog::judgeLine(kLogTypes[t], request_.rules.get(), line, clock, request_.settings, memo);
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
        };
        auto publish = [&](uint64_t position, bool atEnd) {
            const uint64_t followed = linesSeen >= 4 ? recent[linesSeen & 3] : 0;  // four lines start at or after it
            size_t ready = 0;
            // The newest skip waits for the next one, which says where its bytes end.
            const size_t last = atEnd ? found.size() : found.empty() ? 0 : found.size() - 1;
            while (ready < last && found[ready].to <= followed) ++ready;
            std::unique_lock lock(mutex_);
            Piece& p = pieces_[index];
            if (p.skips.size() >= kHeldSkips)
                changed_.wait(lock, [&] { return stopping() || p.skips.size() <= kHeldSkips / 2; });
            p.skips.insert(p.skips.end(), std::make_move_iterator(found.begin()),
                           std::make_move_iterator(found.begin() + static_cast<long>(ready)));
            const bool held = ready < found.size();
            const uint64_t settled = held ? found[ready].from : stretch.count >= 2 ? stretch.from : position;
            found.erase(found.begin(), found.begin() + static_cast<long>(ready));
            p.settledTo = atEnd ? pieceEnd : settled;
            changed_.notify_all();
        };

        uint64_t pos = pieceStart;  // the next byte to read
        if (index > 0) {
            const auto first = firstLineStart(pieceStart, pieceEnd, buffer);
            if (!first) return;  // no line starts in the piece: its neighbour's last line holds it all
            pos = *first;
        }
        LineSplitter lines;
        lines.restart(pos, false);
        LineSplitter::Line line;
        size_t look = kFirstLook;  // past the piece's end only the last line's rest is wanted
        while (pos < size_ && lines.lineStart() < pieceEnd) {
            if (stopping()) return;
            size_t want = kChunkBytes;
            if (pos < pieceEnd) {
                want = static_cast<size_t>(std::min<uint64_t>(want, pieceEnd - pos));
            } else {
                want = look;
                look = std::min(look * 2, kChunkBytes);
            }
            const size_t n = log().readFully(pos, buffer.data(), std::min<uint64_t>(want, size_ - pos));
            if (n == 0) return;  // shorter than planned, or unreadable: the pass reads what is there
            reading = request_.clock->now();
            const char* end = buffer.data() + n;
            const char* p = lines.passPendingLf(buffer.data(), end);
            while (p < end) {
                if (!lines.inLine() && lines.lineStart() >= pieceEnd) break;  // the next piece's first line
                p = lines.next(p, end, line);
                if (!line.ended) break;  // the line goes on in the next chunk
                judgeLine(line.kept, line.start, line.length);
            }
            pos += static_cast<uint64_t>(n);
            publish(lines.lineStart(), false);
        }
        if (pos >= size_ && lines.finish(line))
            judgeLine(line.kept, line.start, line.length);  // a last line without its end
        closeStretch(true);
        publish(pieceEnd, true);
    }

    // Gives `skip` the bytes from its end to `nextFrom`: the few lines the pass reads between two skips,
    // read here rather than by the pass, which would need two calls for them. Within a budget a piece.
    void handOver(LineSkip& skip, uint64_t nextFrom, size_t& handedOver) {
        const uint64_t length = nextFrom - skip.to;
        if (length == 0 || length > kHandedLineBytes || handedOver + length > kHandedPieceBytes) return;
        skip.bytes.resize(static_cast<size_t>(length));
        if (log().readFully(skip.to, skip.bytes.data(), skip.bytes.size()) != length) {
            skip.bytes.clear();
            return;
        }
        handedOver += skip.bytes.size();
    }

    // The first line start of the reader in [at, end), at > 0: where the line that holds byte `at - 1`
    // ends. Its bytes are looked at from a short look on, doubled while no line end turns up, and never
    // past `end`. Nothing when no line starts there, or the scan is stopping.
    std::optional<uint64_t> firstLineStart(uint64_t at, uint64_t end, std::vector<char>& buffer) {
        LineSplitter lines(0);  // the line before is only passed over: none of it is kept
        lines.restart(at - 1, false);
        LineSplitter::Line line;
        auto within = [end](uint64_t start) { return start < end ? std::optional<uint64_t>(start) : std::nullopt; };
        size_t look = kFirstLook;
        while (lines.offset() < end) {
            if (stopping()) return std::nullopt;
            const uint64_t pos = lines.offset();
            const size_t n = log().readFully(pos, buffer.data(), std::min<uint64_t>(look, end - pos));
            if (n == 0) return std::nullopt;
            look = std::min(look * 2, buffer.size());
            const char* last = buffer.data() + n;
            if (line.ended) {
                lines.passPendingLf(buffer.data(), last);  // the line before ended at a CR, the last byte read
                return within(lines.lineStart());
            }
            if (lines.next(buffer.data(), last, line) < last || (line.ended && !lines.crPending()))
                return within(lines.lineStart());
        }
        return std::nullopt;  // a line end at the last byte is one at `end` or after it
    }

    SkipRequest request_;
    SplitOptions options_;
    uint64_t size_ = 0;  // the log's size when the pass began: pieces end there
    std::vector<Piece> pieces_;
    size_t window_ = 2;  // pieces judged or being judged ahead of the pass's own
    std::mutex mutex_;
    std::condition_variable changed_;
    // Set under the mutex, so that a worker waiting on `changed_` cannot miss it, and read without it
    // by the workers between their reads.
    std::atomic<bool> cancelled_{false};
    size_t nextPiece_ = 0;  // the next piece a worker takes
    unsigned working_ = 0;  // threads started and not yet ended
    size_t head_ = 0;       // the piece the pass reads in
    LineSkip taken_;
    uint64_t nothingBelow_ = 0;  // the pass's own: no skip starts before this offset (read without the lock)
    std::vector<std::thread> threads_;
};

}  // namespace

std::unique_ptr<LineSkips> planSplitScan(const SkipRequest& request, SplitOptions options) try {
    FileSnapshot facts;
    if (!request.log || request.clock == nullptr || !request.log->facts(facts) || !facts.regular) return nullptr;
    const uint64_t size = facts.size;
    uint64_t start = request.start;
    if (start > 0 && start < size) {
        // An LF just after a CR at the start belongs to the line before it.
        char two[2] = {};
        if (request.log->readFully(start - 1, two, 2) == 2 && two[0] == '\r' && two[1] == '\n') ++start;
    }
    const uint64_t splitSize = std::max<uint64_t>(options.splitSize, 1);
    if (start >= size || size - start < splitSize) return nullptr;
    const unsigned workers = std::max(1u, options.workers);
    uint64_t count = (size - start) / splitSize;
    if (count > workers) count -= count % workers;  // whole rounds keep every worker busy to the end
    // Where the pieces' lines begin is for each piece's own thread to find: one huge line must not
    // hold up the pass before it starts.
    std::vector<uint64_t> bounds{start};
    for (uint64_t i = 1; i < count; ++i) bounds.push_back(start + (size - start) / count * i);
    bounds.push_back(size);
    options.workers = workers;
    return std::make_unique<SplitScan>(request, std::move(options), bounds);
} catch (const std::bad_alloc&) {
    return nullptr;  // the pass reads every line itself
}

}  // namespace vigilog
