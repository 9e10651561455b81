#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/follow/log_follow.h"
#include "cli/follow/scan_state.h"
#include "cli/report/console.h"
#include "platform/atomic_file.h"
#include "platform/failure.h"
#include "platform/file_probe.h"

namespace vigilog::cli {

// One entry's remembered position in a state folder, for the life of one vigilog-scan run: the
// entry's lock is held throughout and the state file is read once. Each completed pass leaves its end
// staged; the run commits it (writes the state file) only once the output that accounts for those
// lines is out, so a run that dies before it leaves its lines to be judged again.
class StateKeeper {
public:
    // Creates the folder when missing, refuses one that another user owns or that its group or others
    // can write, takes the entry's lock (waiting up to `patience`) and reads the state file. Throws
    // Failure with the reason, also for a state or lock path that is not a regular file.
    // The lock and the state file are read through `env`. A log beyond the forty is known by its `name`:
    // its files are log-NAME.state and log-NAME.lock.
    StateKeeper(const std::string& dir, int entry, std::chrono::milliseconds patience, Console& console,
                Env& env = Env::real(), const std::string& name = {});

    // Which file the next pass reads and from where.
    struct PassPlan {
        std::string file;
        PassContext start;
        bool appendNeeded = false;     // goes on in the result file of the pass before, in the same run
        bool fromStart = true;         // a scan from the file's start: `start` carries only the age verdict
        bool gzip = false;             // a compressed generation
        bool keepsPosition = true;     // false for a pipe or a device: nothing to go on from
        std::optional<HeldFile> held;  // `file` as it was planned on, for the pass to read
        Losses losses;                 // what the look at the folder found lost (named on the console)
    };
    // `key.foreign` gets the entry's own state and lock files added.
    PassPlan planPass(FollowKey key);

    // The pass planned last reached its file's end at `end`; `now` is the clock then. Staged only.
    void passCompleted(const PassContext& end, const std::optional<PassContext>& unended, DateTime now);

    // More files of this run's plan are still to be read (the generations of a rotated log, then the log).
    bool sectionsDue() const noexcept { return lastCompleted_ && !due_.empty(); }

    // Writes the position the last completed pass staged beside the state file, for commit() to put in
    // place: a full disk is known before the run says what it found. Returns the problem, "" for none.
    std::string prepare();
    // Puts in place what prepare() wrote, or writes the staged position now, if it is not written yet.
    // A failure is named on the console (the next run then reads those lines again) and returned.
    std::string commit();

    std::string statePath() const;

private:
    void load();
    std::string cannotSave(const Failure& failure);  // names it on the console

    std::string dir_;
    int entry_;
    std::string stem_;  // of the state and lock files' names
    std::string who_;   // "entry N" or "log NAME", in what it says
    Console& console_;
    Env& env_;
    std::optional<FileLock> lock_;
    std::optional<ScanStateRecord> record_;
    std::string loadProblem_;
    FollowKey key_;
    std::vector<FollowSection> due_;  // the rest of the plan, in reading order
    bool lastCompleted_ = true;       // the pass planned last reached its end
    bool plannedNoPosition_ = false;
    bool plannedAddition_ = false;    // the pass reads what was added to the renamed file
    bool plannedGeneration_ = false;  // ... or a plain generation the log was rotated to
    // The last plain generation this plan has read: the log's renamed file, once the log is read.
    std::optional<ScanStateRecord::Renamed> lastGeneration_;
    std::optional<FileIdentity> plannedOlder_;
    std::optional<ScanStateRecord::Head> plannedOlderHead_;
    bool pipeNamed_ = false;
    std::optional<std::string> carriedNewest_;
    bool staged_ = false;
    std::unique_ptr<PreparedFile> prepared_;
};

// The positions of one run's entries, committed once the run's own output is written and flushed. It
// keeps every entry's keeper, and so its lock, until the run ends.
class StateCommits {
public:
    // `eachPass`: scanning continuously, where each pass's output is written as the pass ends.
    explicit StateCommits(bool eachPass) : eachPass_(eachPass) {}

    // The one place that says "commit nothing": from now on no position is written, in this run.
    // For a run that -t gave up, a metrics file that could not be written, a standard output that closed.
    void refuse() noexcept { refused_ = true; }
    bool refused() const noexcept { return refused_; }

    StateKeeper& keep(std::unique_ptr<StateKeeper> keeper);
    // A pass of `keeper` has ended and its output (JSON line, metrics) is written: scanning
    // continuously, its position is committed now.
    void passOutputWritten(StateKeeper& keeper);
    // Before the run's output: every staged position is written beside its state file, unless refused.
    // The first problem, or the one a continuous pass met: a run whose state cannot be saved is UNKNOWN,
    // as one whose metrics cannot be written is, since every later run would count those lines again.
    std::string prepareAll();
    // The run's output is written: every position is put in place, unless refused. The first problem.
    std::string commitAll();

private:
    bool eachPass_;
    std::atomic<bool> refused_{false};
    std::mutex mutex_;
    std::vector<std::unique_ptr<StateKeeper>> keepers_;
    std::string problem_;  // the first save that failed, scanning continuously
};

// The stored position of `entry` in `dir`; nothing when there is none that reads.
std::optional<ScanStateRecord> storedState(const std::string& dir, int entry);

// For --list: the stored offset, line count and last scan time of each entry in use.
std::string stateTable(const std::array<bool, 41>& inUse, const std::string& dir);

}  // namespace vigilog::cli
