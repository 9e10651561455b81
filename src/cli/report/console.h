#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vigilog::cli {

// Standard error, shared by the scanning threads: whole message lines, and on a terminal the one-line
// progress display, erased before a message and when the last pass in progress ends.
class Console {
public:
    Console(std::FILE* err, bool isTerminal) : err_(err), terminal_(isTerminal) {}

    bool showsProgress() const noexcept { return terminal_; }

    // One line; a progress display in the way is erased first.
    void message(std::string_view line);

    // What one pass has done so far; drawn at most about every 200 ms across all passes. `totalBytes` is
    // nothing for a stream (a pipe, a FIFO, a device), which has no size to show a share of.
    void progress(int entry, uint64_t bytesRead, std::optional<uint64_t> totalBytes, double lines, double seconds);

    // The pass of `entry` has ended: it leaves the display, and the display goes when it is empty.
    void passDone(int entry);

private:
    struct Slot {
        uint64_t bytesRead = 0;
        std::optional<uint64_t> totalBytes;
        double lines = 0, seconds = 0;
    };
    void eraseLocked();
    std::string renderLocked() const;

    std::FILE* err_;
    bool terminal_;
    std::mutex mutex_;
    std::map<int, Slot> slots_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point lastDrawn_{};
};

}  // namespace vigilog::cli
