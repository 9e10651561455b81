// How fast a log is read line by line through Frm1::sGetOneLogLine, with the end test before every read
// as the scan loop makes it, from the page cache: a 1 GB log of typical lines (a time stamp and a
// message of 30 to 200 characters, CR LF line ends) is written under /tmp, read once to warm the cache,
// then read several times; the best pass counts. The log is removed at the end.
//
//   read_bench            a 1 GB log
//   read_bench MB         a log of MB megabytes
//
// Also prints what one reading of the system clock costs, since the scan loop reads it at every line.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/frm1.h"
#include "fixed_random.h"
#include "model/quiet_host.h"
#include "platform/clock.h"

namespace {

using namespace vigilog;

class BenchHost final : public QuietHost {
public:
    BenchHost() : QuietHost(systemClock_) {}
    RetryAnswer retryDialog(std::string_view prompt, std::string_view) override {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(prompt.size()), prompt.data());
        return RetryAnswer::Abort;
    }

private:
    SystemClock systemClock_;
};

void writeLog(const std::string& path, uint64_t bytes) {
    static const char kWords[] = "Action queued for robot ARM-07 transfer completed status OK tape slot volume ";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        std::perror(path.c_str());
        std::exit(1);
    }
    vigilog::bench::FixedRandom next;
    std::string chunk;
    uint64_t written = 0;
    int second = 0;
    while (written < bytes) {
        chunk.clear();
        while (chunk.size() < (1u << 20)) {
            char stamp[32];
            const int at = second++ % 86400;
            std::snprintf(stamp, sizeof stamp, "12/22/2026 %02d:%02d:%02d ", at / 3600, at / 60 % 60, at % 60);
            chunk += stamp;
            const size_t length = 30 + next() % 171;
            for (size_t put = 0; put < length;) {
                const size_t from = next() % (sizeof kWords - 1);
                const size_t n = std::min(sizeof kWords - 1 - from, length - put);
                chunk.append(kWords + from, n);
                put += n;
            }
            chunk += "\r\n";
        }
        std::fwrite(chunk.data(), 1, chunk.size(), out);
        written += chunk.size();
    }
    if (std::fclose(out) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

struct Pass {
    double seconds;
    uint64_t lines;
    uint64_t bytes;  // line bytes handed out, without the line ends
};

Pass readThroughTheScanner(Frm1& frm, const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    frm.nOpenLog(path);
    Pass pass{0, 0, 0};
    std::string& line = frm.state.sCurLine;
    while (!frm.logAtEnd()) {
        frm.sGetOneLogLine(line);
        ++pass.lines;
        pass.bytes += line.size();
    }
    frm.CloseLog();
    pass.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return pass;
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000;
    const uint64_t target = megabytes * 1000 * 1000;
    const std::string path = "/tmp/vigilog-read-bench-" + std::to_string(::getpid()) + ".log";
    writeLog(path, target);

    BenchHost host;
    Frm1 frm(host, "unused.cfg");
    frm.state.nMaxRetries = 300;

    readThroughTheScanner(frm, path);  // warms the page cache
    Pass best{1e9, 0, 0};
    for (int i = 0; i < 5; ++i) {
        const Pass pass = readThroughTheScanner(frm, path);
        if (pass.seconds < best.seconds) best = pass;
    }
    std::remove(path.c_str());
    const uint64_t fileBytes = best.bytes + 2 * best.lines;
    std::printf("sGetOneLogLine with the end test before each read, from the page cache:\n");
    std::printf("  %.2f GB, %llu lines (%.1f bytes a line with CR LF)\n", fileBytes / 1e9,
                static_cast<unsigned long long>(best.lines), static_cast<double>(fileBytes) / best.lines);
    std::printf("  best of 5 passes: %.3f s = %.2f GB/s, %.1f ns a line\n", best.seconds,
                fileBytes / best.seconds / 1e9, best.seconds / best.lines * 1e9);

    const SystemClock clock;
    constexpr int kReadings = 10'000'000;
    double clockBest = 1e9;
    DateTime sink = 0;
    for (int pass = 0; pass < 5; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kReadings; ++i) sink += clock.now();
        clockBest =
            std::min(clockBest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("SystemClock::now(): %.1f ns a reading (%s)\n", clockBest / kReadings * 1e9,
                sink > 0 ? "read" : "unread");
    return 0;
}
