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

#include "core/piece_judge.h"

namespace vigilog {

namespace {

constexpr size_t kChunkBytes = size_t{4} << 20;  // what a worker reads at once: its memory
constexpr size_t kAheadUnknown = size_t{64} << 10;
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

    void judgePiece(size_t index, std::vector<char>& buffer) {
        const uint64_t pieceEnd = pieces_[index].end;
        PieceJudge judge(request_, pieces_[index].start, pieceEnd, size_, [this] { return stopping(); });
        auto publish = [&](uint64_t position, bool atEnd) {
            std::vector<LineSkip>& found = judge.found();
            const size_t ready = judge.ready(atEnd);
            std::unique_lock lock(mutex_);
            Piece& p = pieces_[index];
            if (p.skips.size() >= kHeldSkips)
                changed_.wait(lock, [&] { return stopping() || p.skips.size() <= kHeldSkips / 2; });
            p.skips.insert(p.skips.end(), std::make_move_iterator(found.begin()),
                           std::make_move_iterator(found.begin() + static_cast<long>(ready)));
            const uint64_t settled = judge.settledTo(ready, position);
            found.erase(found.begin(), found.begin() + static_cast<long>(ready));
            p.settledTo = atEnd ? pieceEnd : settled;
            changed_.notify_all();
        };
        if (index > 0 && !judge.findFirstLine(buffer)) return;
        while (judge.more()) {
            if (stopping()) return;
            if (!judge.judgeChunk(buffer)) return;  // shorter than planned, or unreadable: the pass reads what is there
            publish(judge.lineStart(), false);
        }
        judge.finish();
        publish(pieceEnd, true);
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
    const uint64_t start = firstLineOfPass(request, size);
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
