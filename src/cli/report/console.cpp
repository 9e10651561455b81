/*
 * Writes messages and a progress line, redrawn in place, to one stream. Each pass has a slot that
 * progress() fills and passDone() removes. The mutex keeps threads from mixing their output, and
 * the methods ending in Locked expect it to be held.
 */
#include "cli/report/console.h"

namespace vigilog::cli {

namespace {
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

std::string fixed(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}
}  // namespace

void Console::message(std::string_view line) {
    std::lock_guard lock(mutex_);
    eraseLocked();
    std::fwrite(line.data(), 1, line.size(), err_);
    std::fputc('\n', err_);
    std::fflush(err_);
}

void Console::progress(int entry, uint64_t bytesRead, std::optional<uint64_t> totalBytes, double lines,
                       double seconds) {
    if (!terminal_) return;
    std::lock_guard lock(mutex_);
    slots_[entry] = {bytesRead, totalBytes, lines, seconds};
    const auto now = std::chrono::steady_clock::now();
    // The slot is stored before this test, so a skipped redraw loses no figures. After message()
    // has erased the line, the next call draws at once.
    if (shown_ && now - lastDrawn_ < kRedrawInterval) return;
    lastDrawn_ = now;
    // The carriage return goes back to the line's start; the closing sequence clears what a longer
    // earlier line left behind.
    const std::string line = "\r" + renderLocked() + "\x1b[K";
    std::fwrite(line.data(), 1, line.size(), err_);
    std::fflush(err_);
    shown_ = true;
}

void Console::passDone(int entry) {
    if (!terminal_) return;
    std::lock_guard lock(mutex_);
    slots_.erase(entry);
    if (slots_.empty()) eraseLocked();
}

void Console::eraseLocked() {
    if (!shown_) return;
    std::fputs("\r\x1b[K", err_);
    std::fflush(err_);
    shown_ = false;
}

std::string Console::renderLocked() const {
    uint64_t read = 0, total = 0;
    double lines = 0, rate = 0;
    bool stream = false;  // a share of the whole cannot be told
    for (const auto& [entry, s] : slots_) {
        read += s.bytesRead;
        if (s.totalBytes) {
            total += *s.totalBytes;
        } else {
            stream = true;
        }
        lines += s.lines;
        // Rates of the passes add up: two at 50 MB/s show 100. Zero seconds would divide by zero.
        if (s.seconds > 0) rate += static_cast<double>(s.bytesRead) / s.seconds;
    }
    const std::string who = slots_.size() == 1 ? "entry " + std::to_string(slots_.begin()->first)
                                               : std::to_string(slots_.size()) + " entries";
    if (stream) {
        return "vigilog-scan: " + who + ": " + fixed(static_cast<double>(read) / 1e6, 1) + " MB read, " +
               fixed(lines, 0) + " lines, " + fixed(rate / 1e6, 1) + " MB/s";
    }
    // Weighted by size: 30 of 40 bytes and 10 of 60 make 40%. A total of 0 shows 0%.
    const double percent = total > 0 ? 100.0 * static_cast<double>(read) / static_cast<double>(total) : 0.0;
    return "vigilog-scan: " + who + ": " + fixed(percent > 100 ? 100 : percent, 0) + "% read, " + fixed(lines, 0) +
           " lines, " + fixed(rate / 1e6, 0) + " MB/s";
}

}  // namespace vigilog::cli
