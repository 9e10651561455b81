// What the pieces of a line step cost alone, next to what the step does instead: the figures behind
// the choices that keep formatting, copying and conversions out of the per-line path.
//
//   step_costs_bench
//
// Prints, for each pair, the best of 7 passes of 10 million calls in ns a call. The whole line step is
// in bench/scan_vs_grep.sh ("a line step"), the clock's reading in bench/detectors_bench.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "model/form_controls.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/numbers.h"

namespace {

using namespace vigilog;

constexpr int kCalls = 10'000'000;
uint64_t gSink = 0;  // what the calls gave, kept in memory by forgetMemory()

// Makes the compiler forget what it knows of memory, so that a call on unchanged inputs is not
// hoisted out of the loop.
inline void forgetMemory() { asm volatile("" ::: "memory"); }

// Best of 7 passes of `call(i)` for i in 0 .. kCalls, in ns a call.
template <class Call>
double nsPerCall(Call&& call) {
    double best = 1e9;
    for (int pass = 0; pass < 7; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCalls; ++i) {
            call(i);
            forgetMemory();
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best / kCalls * 1e9;
}

void row(const char* what, double ns) { std::printf("  %-58s %6.1f ns\n", what, ns); }

}  // namespace

int main() {
    SystemClock clock;
    const DateTime now = clock.now();

    std::printf("The line number and the time on show (LineNr, TimeDisp):\n");
    row("the line number as text (numberText)", nsPerCall([](int i) { gSink += numberText(1'000'000.0 + i).size(); }));
    row("the reading as text (generalDate)",
        nsPerCall([&](int i) { gSink += generalDate(now + i * (1.0 / 86400)).size(); }));
    LazyTextBox box;
    row("both kept as they are (setNumber + setDateTime)", nsPerCall([&](int i) {
            box.setNumber(i);
            box.setDateTime(now + i);
            gSink += box.revision();
        }));

    std::printf("The line in the error message box (ErrMsgDisp), 140 bytes:\n");
    std::string lines[2] = {std::string(140, 'a'), std::string(140, 'b')};
    std::string copy;
    row("a copy of the line", nsPerCall([&](int i) {
            copy.assign(lines[i & 1]);
            gSink += static_cast<unsigned char>(copy[0]);
        }));
    // What the pass does a step when it shows the line in hand: it names it, and only a render copies it.
    struct TwoLines final : PassDisplay {
        const std::string* lines = nullptr;
        uint64_t serial = 0;
        uint64_t lineNumberRevision() const noexcept override { return 0; }
        uint64_t lineNumber() const noexcept override { return 0; }
        uint64_t lineClockRevision() const noexcept override { return 0; }
        DateTime lineClock() const noexcept override { return 0; }
        uint64_t shownLineRevision() const noexcept override { return serial; }
        std::string_view shownLine() const noexcept override { return lines[serial & 1]; }
    } kept;
    kept.lines = lines;
    LineTextBox shown;
    shown.followShownLine(kept);
    row("the line named by its serial (followShownLine)", nsPerCall([&](int i) {
            kept.serial = static_cast<uint64_t>(i) + 1;
            gSink += shown.revision();
        }));

    std::printf("The detectors' view of the clock and the entries' dates:\n");
    row("the reading split into date and time (splitDateTime)",
        nsPerCall([&](int i) { gSink += static_cast<uint64_t>(splitDateTime(now + i * (1.0 / 86400)).seconds); }));
    CurrentDay today;
    row("the same reading, split once (CurrentDay::at)",
        nsPerCall([&](int) { gSink += static_cast<uint64_t>(today.at(now).seconds); }));
    row("a date's serial (dateSerialOrThrow)",
        nsPerCall([](int i) { gSink += static_cast<uint64_t>(dateSerialOrThrow(2026, 12, 1 + (i & 15))); }));
    DateMemo dates;
    row("the same date again (DateMemo::get)",
        nsPerCall([&](int) { gSink += static_cast<uint64_t>(dates.get(2026, 12, 22)); }));
    const std::time_t t = std::time(nullptr);
    // What the platform's clock would ask at every reading without its kept offset (POSIX, as it asks).
    row("the local time asked at every reading (localtime_r)", nsPerCall([&](int i) {
            const std::time_t at = t + i;
            std::tm local{};
            gSink += static_cast<uint64_t>(localtime_r(&at, &local)->tm_gmtoff);
        }));
    row("the clock's reading, the zone's offset kept (SystemClock)",
        nsPerCall([&](int) { gSink += static_cast<uint64_t>(clock.now()); }));

    std::printf("The re-scan delay the loop reads at every step (ScanDelay):\n");
    const std::string delay = "5";
    const std::string converted = "5";
    row("the text converted (toInt16OrThrow(leadingNumber))",
        nsPerCall([&](int) { gSink += static_cast<uint64_t>(toInt16OrThrow(leadingNumber(delay))); }));
    row("the text compared with the one converted last", nsPerCall([&](int) { gSink += delay == converted; }));
    return gSink == 42 ? 1 : 0;
}
