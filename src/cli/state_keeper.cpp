/*
 * Remembers between runs how far an entry's log was read, and picks the file and start of the next
 * pass. The constructor makes the folder and takes the entry's lock; the first planPass() loads
 * the state file and hands its record to planFollow(). passCompleted() saves the new position and
 * relies on the key and the earlier-file mark left by the last planPass(), so the two must
 * alternate. After an earlier file it sets logNext_, which sends the following plan to the log
 * itself. storedState() and stateTable() read state files without taking the lock.
 */
#include "cli/state_keeper.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/atomic_file.h"
#include "platform/failure.h"

namespace vigilog::cli {

namespace {

// Log lines are held to 1 MiB each; a dozen of them, escaped, stay below this. A larger file reads as
// cut short, and the log is scanned whole.
constexpr size_t kLargestStateFile = size_t{64} << 20;

// Adds a slash only where `dir` lacks one: "/s/" and "x" give "/s/x". An empty `dir` gives "/x", a
// path in the root.
std::string joined(const std::string& dir, const std::string& name) {
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

StateKeeper::StateKeeper(const std::string& dir, int entry, std::chrono::milliseconds patience, Console& console)
    : dir_(dir), entry_(entry), console_(console) {
    try {
        ensurePrivateFolder(dir_);
    } catch (const Failure& failure) {
        throw Failure(failure.number(), "cannot create the state folder " + dir_ + ": " + failure.description());
    }
    // The lock file lives in the folder, so the folder has to exist first.
    const std::string lockPath = joined(dir_, lockFileName(entry_));
    try {
        lock_.emplace(lockPath, patience);
    } catch (const Failure& failure) {
        if (failure.number() == EWOULDBLOCK) {
            // The cast drops fractions: a patience of 1500 ms reads as 1 s in the message.
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(patience).count();
            throw Failure(failure.number(), "another vigilog-scan held the state of entry " + std::to_string(entry_) +
                                                " (" + lockPath + ") for " + std::to_string(seconds) + " s");
        }
        throw Failure(failure.number(), "cannot lock " + lockPath + ": " + failure.description());
    }
}

std::string StateKeeper::statePath() const { return joined(dir_, stateFileName(entry_)); }

void StateKeeper::load() {
    // Set before the reading, so that a state file that fails is tried once in a run and not again
    // at every plan.
    loaded_ = true;
    if (!snapshotOf(statePath())) return;  // the first run: nothing to say
    const auto text = readPrefix(statePath(), kLargestStateFile);
    // The file was found but gave no text, so this is no first run; the reason waits in
    // loadProblem_ for planPass() to pass on.
    if (!text) {
        loadProblem_ = "the state file " + statePath() + " cannot be read";
        return;
    }
    ParsedState parsed = parseState(*text);
    if (parsed.record) {
        record_ = std::move(parsed.record);
    } else {
        loadProblem_ = "the state file " + statePath() + " is unusable: " + parsed.problem;
    }
}

StateKeeper::PassPlan StateKeeper::planPass(const FollowKey& key) {
    if (!loaded_) load();
    key_ = key;
    PassPlan plan;
    // The pass before this one finished the earlier file, so the log is read from its start, with
    // only the newest date carried over. The planner is not asked, because record_ now describes
    // the earlier file.
    if (logNext_) {
        logNext_ = false;
        plan.file = key.logFile;
        plan.start.newestDated = carriedNewest_;
        plan.appendNeeded = true;
        plan.held = HeldFile::open(key.logFile);
    } else {
        FollowPlan follow = planFollow(record_, loadProblem_, key);
        // Cleared once handed over, so that a later plan of the same run does not receive the old
        // problem again.
        loadProblem_.clear();
        if (!follow.warning.empty())
            console_.message("vigilog-scan: entry " + std::to_string(entry_) + ": " + follow.warning);
        if (follow.oldFile) {
            plan.file = *follow.oldFile;
            plan.start = std::move(follow.oldStart);
            plan.earlierFile = true;
            plan.fromStart = false;
            plan.held = std::move(follow.oldHeld);
        } else {
            plan.file = key.logFile;
            plan.start = std::move(follow.logStart);
            plan.fromStart = !follow.resumed;
            plan.held = std::move(follow.logHeld);
        }
    }
    // passCompleted() is not given the plan, so it learns from this field which kind of file was
    // read.
    plannedEarlierFile_ = plan.earlierFile;
    return plan;
}

void StateKeeper::passCompleted(const PassContext& end, const std::optional<PassContext>& unended, DateTime now) {
    ScanStateRecord r;
    r.configFile = key_.configFile;
    r.logFile = key_.logFile;
    r.logType = key_.logType;
    r.allDays = key_.allDays;
    r.criticalOnly = key_.criticalOnly;
    r.device = end.device;
    r.inode = end.inode;
    // The stored size is never below the offset: a size of 1000 with an offset of 1040 is kept as
    // 1040.
    r.size = std::max<uint64_t>(end.size, end.offset);
    r.fingerprintLength = end.head.size();
    r.fingerprint = fingerprintOf(end.head);
    r.scannedAt = now;
    r.context = end;
    r.unended = unended;
    // A pass that found nothing new leaves an unended last line as it was: still to be read whole.
    if (!r.unended && record_ && record_->unended && record_->device == r.device && record_->inode == r.inode &&
        record_->context.offset == end.offset)
        r.unended = record_->unended;
    // A failed save is reported but does not end the run: record_ still advances below, so later
    // passes of this run go on from the new position.
    try {
        writeFileAtomically(statePath(), formatState(r), 0600);
    } catch (const Failure& failure) {
        console_.message("vigilog-scan: entry " + std::to_string(entry_) + ": cannot save the state file " +
                         statePath() + ": " + failure.description() + "; the next run reads these lines again");
    }
    // Replaced only now, since the test for an unended line above compares with the previous
    // record.
    record_ = std::move(r);
    // Set only by a completed pass: if the earlier file's pass is cut off, the next plan goes
    // through planFollow() again and does not skip to the log.
    if (plannedEarlierFile_) {
        logNext_ = true;
        carriedNewest_ = end.newestDated;
    }
}

std::optional<ScanStateRecord> storedState(const std::string& dir, int entry) {
    const auto text = readPrefix(joined(dir, stateFileName(entry)), kLargestStateFile);
    if (!text) return std::nullopt;
    return parseState(*text).record;
}

std::string stateTable(const std::array<bool, 41>& inUse, const std::string& dir) {
    std::string out = "Entry        Offset       Lines  Last scan\n";
    for (int i = 1; i <= 40; ++i) {
        if (!inUse[i]) continue;
        char row[128];
        // A missing, unreadable or unusable state file gives no record, and all three show as
        // "never".
        if (const auto r = storedState(dir, i)) {
            std::snprintf(row, sizeof row, "%5d  %12llu  %10.0f  ", i,
                          static_cast<unsigned long long>(r->context.offset), r->context.lineCount);
            out += row + generalDate(r->scannedAt) + "\n";
        } else {
            std::snprintf(row, sizeof row, "%5d  %12s  %10s  never\n", i, "-", "-");
            out += row;
        }
    }
    return out;
}

}  // namespace vigilog::cli
