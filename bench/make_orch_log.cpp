// Writes an Orchestrator log for the benchmarks: four-digit stamps of the last ten minutes (so that a
// scan right after sees fresh entries), messages of 30 to 200 characters directly behind the stamp,
// about 0.1% error lines and 2% continuation lines, CR LF line ends. The same seed gives the same
// messages; only the stamps follow the clock.
//
//   make_orch_log FILE [MEGABYTES [SEED]]     default 1024 MB, seed 1
//
// Prints the number of lines and of error lines written.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

const char* const kWords[] = {"Action",   "dispatched", "to",     "robot",  "queue",    "ACT.IN", "order",
                              "received", "processed",  "batch",  "posted", "channel",  "server", "message",
                              "retrying", "connection", "opened", "closed", "priority", "status", "ok",
                              "complete", "waiting",    "slot",   "tape",   "library",  "drive",  "mounted"};
const char* const kErrorTexts[] = {"Failed to",
                                   "Could not",
                                   "Action Note could not",
                                   "Attempt to insert invalid",
                                   "Cannot process",
                                   "The Action DateTime must come"};

std::string stampAt(time_t t) {
    tm local{};
    localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%m/%d/%Y %H:%M:%S", &local);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_orch_log FILE [MEGABYTES [SEED]]\n");
        return 2;
    }
    const uint64_t target = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024) << 20;
    const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> length(30, 200), word(0, std::size(kWords) - 1),
        errorText(0, std::size(kErrorTexts) - 1), perMille(0, 999);

    // The stamps run from ten minutes ago to now, one second at a time, spread evenly over the file.
    const time_t now = std::time(nullptr);
    const uint64_t seconds = 600;
    uint64_t written = 0, lines = 0, errors = 0;
    std::string line, stamp;
    time_t stampTime = -1;
    while (written < target) {
        const time_t t = now - static_cast<time_t>(seconds - seconds * written / target);
        if (t != stampTime) stamp = stampAt(stampTime = t);
        const int kind = perMille(random);  // 0: an error line, 1..20: a continuation line
        const size_t want = static_cast<size_t>(length(random));
        line.clear();
        if (kind >= 1 && kind <= 20) {
            line = "    continued:";
        } else {
            line = stamp;
            if (kind == 0) {
                line += kErrorTexts[errorText(random)];
                ++errors;
            }
        }
        const size_t base = line.size();
        while (line.size() - base < want) {
            if (line.size() > base || kind == 0) line += ' ';
            line += kWords[word(random)];
        }
        line.resize(base + want);
        line += "\r\n";
        std::fwrite(line.data(), 1, line.size(), out);
        written += line.size();
        ++lines;
    }
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::printf("%llu lines, %llu error lines\n", static_cast<unsigned long long>(lines),
                static_cast<unsigned long long>(errors));
    return 0;
}
