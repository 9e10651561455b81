#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "cli/console.h"
#include "cli/log_follow.h"
#include "cli/scan_state.h"
#include "platform/file_probe.h"

namespace vigilog::cli {

// One entry's remembered position in a state folder, for the life of one vigilog-scan run: the
// entry's lock is held throughout, the state file is read once and rewritten after every completed
// pass, so a pass that did not end (a signal, a timeout) leaves its lines to be judged again.
class StateKeeper {
public:
    // Creates the folder when missing and takes the entry's lock, waiting up to `patience`. Throws
    // Failure with the reason.
    StateKeeper(const std::string& dir, int entry, std::chrono::milliseconds patience, Console& console);

    // Which file the next pass reads and from where.
    struct PassPlan {
        std::string file;
        PassContext start;
        bool earlierFile = false;      // the rotated or truncated log's earlier file, finished first
        bool appendNeeded = false;     // goes on in the result file of the earlier file's pass
        bool fromStart = true;         // a scan from the file's start: `start` carries only the age verdict
        std::optional<HeldFile> held;  // `file` as it was planned on, for the pass to read
    };
    PassPlan planPass(const FollowKey& key);

    // The pass planned last reached its file's end at `end`; `now` is the clock then.
    void passCompleted(const PassContext& end, const std::optional<PassContext>& unended, DateTime now);

    // An earlier file has just been finished and the log itself is still to be read in this run.
    bool logPassDue() const noexcept { return logNext_; }

    std::string statePath() const;

private:
    void load();

    std::string dir_;
    int entry_;
    Console& console_;
    std::optional<FileLock> lock_;
    bool loaded_ = false;
    std::optional<ScanStateRecord> record_;
    std::string loadProblem_;
    FollowKey key_;
    bool plannedEarlierFile_ = false;
    bool logNext_ = false;
    std::optional<std::string> carriedNewest_;
};

// The stored position of `entry` in `dir`; nothing when there is none that reads.
std::optional<ScanStateRecord> storedState(const std::string& dir, int entry);

// For --list: the stored offset, line count and last scan time of each entry in use.
std::string stateTable(const std::array<bool, 41>& inUse, const std::string& dir);

}  // namespace vigilog::cli
