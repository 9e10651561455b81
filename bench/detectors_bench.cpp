// How fast the Orchestrator detector judges a log in today-only mode: a million typical lines (stamps
// of today within the last half hour, messages of 30 to 200 characters, one line in a thousand an error).
//
//   detectors_bench            judged against the machine's clock
//   detectors_bench --fixed    judged against a clock that always shows the same moment
//
// Prints the best of several passes in lines per second, what one reading of the clock costs, and what
// the detector alone costs a line with its stamp memo and without, on lines that share their stamps.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/frm1.h"
#include "fixed_random.h"
#include "model/quiet_host.h"
#include "platform/clock.h"

namespace {

using namespace vigilog;

class FixedClock final : public Clock {
public:
    explicit FixedClock(DateTime at) : at_(at) {}
    DateTime now() const override { return at_; }
    double monotonicSeconds() const override { return 0; }

private:
    DateTime at_;
};

// A host that only tells the time: the detector asks it for nothing else.
class BenchHost final : public QuietHost {
public:
    using QuietHost::QuietHost;
};

struct Log {
    std::string bytes;
    std::vector<std::string_view> lines;
};

Log makeLog(DateTime now, size_t count) {
    static const char* const kErrors[] = {"Failed to open the queue ORDERS", "Could not connect to the server",
                                          "Cannot process the request"};
    static const char kWords[] = "Action queued for robot ARM-07 transfer completed status OK tape slot volume ";
    const CivilDateTime today = civilFromDateTime(now);
    const int nowSeconds = secondsOfDay(now);
    vigilog::bench::FixedRandom next;
    Log log;
    std::vector<std::pair<size_t, size_t>> spans;
    spans.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // Within the last half hour, so every entry is fresh and its message is searched.
        const int at = std::max(0, nowSeconds - static_cast<int>(next() % 1800));
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%02d/%02d/%04d %02d:%02d:%02d", today.month, today.day, today.year,
                      at / 3600, at / 60 % 60, at % 60);
        const size_t start = log.bytes.size();
        log.bytes += stamp;
        // The message part opens at position 20: a blank there for ordinary lines, the error text itself
        // for the errors.
        if (i % 1000 == 999) {
            log.bytes += kErrors[next() % 3];
        } else {
            log.bytes += ' ';
        }
        const size_t length = 30 + next() % 171;
        while (log.bytes.size() - start - 20 < length) {
            const size_t from = next() % (sizeof kWords - 1);
            log.bytes.append(kWords + from,
                             std::min(sizeof kWords - 1 - from, length - (log.bytes.size() - start - 20)));
        }
        spans.emplace_back(start, log.bytes.size() - start);
    }
    for (const auto& [start, length] : spans) log.lines.emplace_back(log.bytes.data() + start, length);
    return log;
}

}  // namespace

int main(int argc, char** argv) {
    const bool fixed = argc > 1 && std::strcmp(argv[1], "--fixed") == 0;
    SystemClock systemClock;
    FixedClock fixedClock(systemClock.now());
    const Clock& clock = fixed ? static_cast<const Clock&>(fixedClock) : systemClock;
    BenchHost host(clock);
    Frm1 frm(host, "unused.cfg");
    frm.state.nOrchDelay = 40;
    frm.state.nFourDigitYear = 1;

    constexpr size_t kLines = 1'000'000;
    const Log log = makeLog(clock.now(), kLines);

    double best = 1e9;
    long codes[4] = {};
    for (int pass = 0; pass < 7; ++pass) {
        std::fill(std::begin(codes), std::end(codes), 0);
        const auto start = std::chrono::steady_clock::now();
        for (std::string_view line : log.lines) ++codes[frm.nTestOrchErrors(line) & 3];
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    // The clock's own share: the detector reads it once for every line it judges for age.
    double clockBest = 1e9;
    DateTime sink = 0;
    for (int pass = 0; pass < 7; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < kLines; ++i) sink += clock.now();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        clockBest = std::min(clockBest, took.count());
    }

    // The stamp memo's share: the detector alone on a busy log, where each stamp holds for a thousand
    // lines, once with its memo and once made to read and judge every stamp again.
    std::string busy = log.bytes;
    std::vector<std::string_view> busyLines;
    for (size_t i = 0; i < kLines; ++i) {
        const size_t at = static_cast<size_t>(log.lines[i].data() - log.bytes.data());
        const size_t from = static_cast<size_t>(log.lines[i - i % 1000].data() - log.bytes.data());
        busy.replace(at, 19, log.bytes, from, 19);
        busyLines.emplace_back(busy.data() + at, log.lines[i].size());
    }
    const LineClock lineClock{clock};
    const DetectorSettings settings{false, false, 40, 22, 1};
    double memoBest = 1e9, noMemoBest = 1e9;
    long codeSum = 0;
    for (int pass = 0; pass < 7; ++pass) {
        for (const bool forget : {false, true}) {
            DetectorMemo memo;
            const auto start = std::chrono::steady_clock::now();
            for (std::string_view line : busyLines) {
                if (forget) memo.stamp = {};
                codeSum += judgeOrchLine(line, lineClock, settings, memo).code;
            }
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            (forget ? noMemoBest : memoBest) = std::min(forget ? noMemoBest : memoBest, took.count());
        }
    }

    std::printf("nTestOrchErrors, today-only, %s clock: %zu lines, %.1f bytes a line on average\n",
                fixed ? "fixed" : "system", kLines, static_cast<double>(log.bytes.size()) / kLines);
    std::printf("  best of 7 passes: %.2f ms = %.1f million lines/s\n", best * 1e3, kLines / best / 1e6);
    std::printf("  of which the clock alone: %.1f ns a reading (%s)\n", clockBest / kLines * 1e9,
                sink > 0 ? "read" : "unread");
    std::printf(
        "  judgeOrchLine alone, a stamp a thousand lines: %.1f ns a line with the stamp memo, %.1f ns reading and "
        "judging every "
        "stamp (codes summed: %ld)\n",
        memoBest / kLines * 1e9, noMemoBest / kLines * 1e9, codeSum);
    std::printf("  results of the last pass: %ld nothing, %ld errors, %ld not judged; nTimedOut %d\n", codes[0],
                codes[1], codes[3], frm.state.nTimedOut);
    return 0;
}
