#include "core/split_scan.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "core/piece_judge.h"
#include "core/skip_pages.h"

namespace vigilog {

namespace {

// What a worker reads and judges at once: small enough that the bytes the system copies in are still in
// the core's own cache when they are judged (4 MiB took a tenth more CPU on 1 GB).
constexpr size_t kChunkBytes = size_t{512} << 10;
constexpr size_t kAheadUnknown = size_t{64} << 10;
// What the skips published for the pass take is bounded for the whole scan, not a piece: they wait in
// pages of SkipPages, and a worker that finds no page free waits for the pass to take some. Two pages are
// kept for the piece the pass reads in, whose worker the pass may be waiting for.
constexpr size_t kHeldPageBytes = size_t{64} << 10;  // about 350 skips of short lines
constexpr size_t kHeldReserve = 2;
// What a worker has found and not yet published: so many skips, or so many bytes they hand over, and it
// publishes them then, without waiting for the end of its chunk (512 KiB of the densest log hold 6,000).
constexpr size_t kFoundSkips = 128;
constexpr size_t kHandedFoundBytes = size_t{128} << 10;
constexpr size_t kBatch = 64;  // skips the pass takes under one lock
// A jump of this pass costs one read at offsets, the bytes before the skip's end (that its log is still
// the one it began on is looked at once a batch): worth it over fewer lines than for a pass judging
// alone. 1 GB stamped this moment with 0.1 % errors, 15 CPUs: 54 ms at 256 lines, 41 ms at 64.
constexpr uint64_t kLinesWorthASplitJump = 64;

class SplitScan final : public LineSkips {
public:
    SplitScan(const SkipRequest& request, SplitOptions options, const std::vector<uint64_t>& bounds)
        : request_(request),
          options_(std::move(options)),
          size_(bounds.back()),
          held_(kHeldPageBytes, std::max(options_.heldBytes / kHeldPageBytes, kHeldReserve + 1), kHeldReserve) {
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
        published_.notify_all();
        movedOn(true);
        for (auto& t : threads_) t.join();
        if (options_.finished) options_.finished();
    }

    const LineSkip* at(uint64_t offset) override {
        if (offset < nothingBelow_) return nullptr;
        for (;;) {
            while (batchAt_ < batchSize_ && batch_[batchAt_].from < offset) ++batchAt_;
            if (batchAt_ < batchSize_) {
                LineSkip& skip = batch_[batchAt_];
                if (skip.from > offset) {
                    nothingBelow_ = skip.from;
                    return nullptr;
                }
                ++batchAt_;
                const uint64_t next = batchAt_ < batchSize_ ? batch_[batchAt_].from : afterBatch_;
                // A short one past the pass's block is read: in a log dense with errors, jumps that cost
                // reads at offsets would make the split scan slower than the line step.
                if (!worthTaking(skip, request_.reader, kLinesWorthASplitJump)) {
                    nothingBelow_ = next != 0 ? next : skip.to;
                    return nullptr;
                }
                skip.ahead = next != 0 ? static_cast<size_t>(next - skip.to) + 512 : kAheadUnknown;
                nothingBelow_ = 0;
                return &skip;
            }
            if (!takeBatch(offset)) return nullptr;
            // Every skip of the batch was published, its bytes read, before the batch was taken: one look
            // now that the file still holds the pass's content serves them all (a look a skip took a
            // quarter of the scan's time on a log with an error every 20 lines).
            bool withBytes = false;
            for (size_t i = 0; i < batchSize_; ++i) withBytes |= !batch_[i].bytes.empty();
            const bool holds = withBytes && request_.reader != nullptr && request_.reader->holdsItsContent();
            for (size_t i = 0; i < batchSize_; ++i) batch_[i].bytesChecked = holds;
        }
    }

    std::string datedLine(const LineSkip& skip) override { return readDatedLine(log(), skip); }

private:
    // A piece holds the lines that start in [start, end); its first is the first line start at or after
    // `start`, and its last may end past `end`. So neighbours agree on their edge without asking.
    struct Piece {
        uint64_t start = 0, end = 0;
        SkipPages::Queue skips;  // published and not yet gone past by the pass
        uint64_t settledTo = 0;  // every skip that starts before this is published
        bool done = false;
        bool waitsForRoom = false;  // its worker waits on passRoom_
    };

    // Takes the next skips at or after `offset` from the piece the pass reads in, a batch of them under
    // one lock, so that the pass and a worker that publishes seldom meet at the mutex. False, with
    // nothingBelow_ set, when there are none to take now.
    bool takeBatch(uint64_t offset) {
        std::unique_lock lock(mutex_);
        for (;;) {
            while (head_ < pieces_.size() && offset >= pieces_[head_].end) {
                held_.clear(pieces_[head_].skips);
                ++head_;
                movedOn(false);
            }
            if (head_ == pieces_.size() || offset < pieces_[head_].start) {
                nothingBelow_ = head_ == pieces_.size() ? UINT64_MAX : pieces_[head_].start;
                return false;
            }
            Piece& p = pieces_[head_];
            bool freed = false;
            while (!held_.empty(p.skips) && held_.frontFrom(p.skips) < offset) freed |= held_.pop(p.skips);
            batchAt_ = batchSize_ = 0;
            for (; batchSize_ < batch_.size() && held_.front(p.skips, batch_[batchSize_]); ++batchSize_)
                freed |= held_.pop(p.skips);
            afterBatch_ = held_.empty(p.skips) ? 0 : held_.frontFrom(p.skips);
            // The pass's piece takes any free page, and the pass may be waiting for it; a piece ahead
            // takes one only past the reserve, so one of them is woken, not every worker for one page.
            if (freed && p.waitsForRoom) {
                passRoom_.notify_one();
            } else if (freed && held_.freePages() > kHeldReserve) {
                room_.notify_one();
            }
            if (batchSize_ > 0) return true;
            if (p.done || offset < p.settledTo) {
                nothingBelow_ = p.done ? p.end : p.settledTo;
                return false;
            }
            // The piece's worker has not judged this far yet: waiting for it is faster than reading.
            if (stopping()) {
                nothingBelow_ = UINT64_MAX;
                return false;
            }
            passWaits_ = true;
            published_.wait_for(lock, std::chrono::milliseconds(5));
            passWaits_ = false;
        }
    }

    const RandomAccessFile& log() const noexcept { return *request_.log; }

    // The pass reads in another piece, or ends: pages are free, a worker may now judge for the pass's
    // piece, another piece may be taken: by one worker, as the window moved by one piece. Waking every
    // worker that waits for the window at each piece cost the pass a tenth of its time on 15 CPUs.
    void movedOn(bool ends) {
        passRoom_.notify_all();
        room_.notify_all();
        if (ends) {
            moved_.notify_all();
        } else {
            moved_.notify_one();
        }
    }

    // Skips published for the piece the pass reads in, or it done: only then may the pass go on, and
    // only a pass that waits needs waking (each wake-up costs the one who wakes it too).
    void publishedFor(size_t index) {
        if (passWaits_ && index == head_) published_.notify_one();
    }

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
                scan.published_.notify_all();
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
                moved_.wait(lock,
                            [&] { return stopping() || nextPiece_ >= pieces_.size() || nextPiece_ < head_ + window_; });
                if (stopping() || nextPiece_ >= pieces_.size()) {
                    moved_.notify_all();  // nothing left to take: for the others waiting too
                    return;
                }
                i = nextPiece_++;
            }
            try {
                judgePiece(i, buffer);
            } catch (...) {
                // A piece that cannot be judged is read line by line by the pass.
            }
            std::lock_guard lock(mutex_);
            pieces_[i].done = true;
            publishedFor(i);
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
            // A piece the pass has gone past needs none of them. The piece the pass reads in may take any
            // free page; when none is, the pages it holds are freed as the pass takes their skips.
            for (size_t put = 0; put < ready && index >= head_ && !stopping();) {
                if (held_.push(p.skips, found[put], index == head_)) {
                    ++put;
                    continue;
                }
                if (index == head_) {
                    p.waitsForRoom = true;
                    passRoom_.wait(lock);
                    p.waitsForRoom = false;
                } else {
                    room_.wait(lock);
                }
            }
            const uint64_t settled = judge.settledTo(ready, position);
            judge.handedOut(ready);
            p.settledTo = atEnd ? pieceEnd : settled;
            publishedFor(index);
        };
        judge.publishEvery(kFoundSkips, kHandedFoundBytes, [&] { publish(judge.lineStart(), false); });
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
    SkipPages held_;     // the skips of every piece, published and not yet gone past
    std::mutex mutex_;
    // Apart, so that each wakes only the thread that can go on: a page freed wakes one worker, not all.
    std::condition_variable published_;  // skips published, or pieces done: for the pass
    std::condition_variable passRoom_;   // a page free for the worker of the pass's piece
    std::condition_variable room_;       // ... past the reserve, for a worker of a piece ahead
    std::condition_variable moved_;      // the pass reads in another piece: the window moved on
    bool passWaits_ = false;             // on published_
    // Set under the mutex, so that a worker waiting on a condition cannot miss it, and read without it
    // by the workers between their reads.
    std::atomic<bool> cancelled_{false};
    size_t nextPiece_ = 0;  // the next piece a worker takes
    unsigned working_ = 0;  // threads started and not yet ended
    size_t head_ = 0;       // the piece the pass reads in
    // The pass's own: skips taken from held_ and not yet gone past, [batchAt_, batchSize_) of batch_.
    std::vector<LineSkip> batch_ = std::vector<LineSkip>(kBatch);
    size_t batchAt_ = 0, batchSize_ = 0;
    uint64_t afterBatch_ = 0;    // the start of the skip after them, when one was held; else 0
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
