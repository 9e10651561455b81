/*
 * Carries a log's read position from one run of vigilog-scan to the next. A StateKeeper takes the
 * entry's lock, loads the state file, then alternates planPass, which says what to read and from
 * where, with passCompleted, which turns the pass's end into a new record in memory. The record
 * reaches the disk in two steps, prepare() beside the state file and commit() in place, so that
 * the run's output can go out between them. StateCommits owns a run's keepers and takes these
 * steps for them together, or pass by pass when scanning continuously; once refused, it starts no
 * more of them.
 */
#include "cli/follow/state_keeper.h"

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

std::string joined(const std::string& dir, const std::string& name) {
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

// The order matters: the folder must exist before it can be judged, and be judged before a lock is
// made in it. The state is read under the lock, so no other run holding that lock can replace it
// between this read and our commit.
StateKeeper::StateKeeper(const std::string& dir, int entry, std::chrono::milliseconds patience, Console& console,
                         Env& env, const std::string& name)
    : dir_(dir),
      entry_(entry),
      stem_(name.empty() ? "entry-" + std::to_string(entry) : "log-" + name),
      who_(name.empty() ? "entry " + std::to_string(entry) : "log " + name),
      console_(console),
      env_(env) {
    try {
        ensurePrivateFolder(dir_, env_);
    } catch (const Failure& failure) {
        throw Failure(failure, "cannot create the state folder " + dir_ + ": " + failure.description());
    }
    // Whoever may write the folder may plant a state that skips lines, or a link that a run as root
    // would write through.
    if (const std::string why = untrustedFolderReason(dir_, env_); !why.empty())
        throw Failure::ofSystem(EPERM, "the state folder " + dir_ + " is refused: " + why);
    const std::string lockPath = joined(dir_, stem_ + ".lock");
    try {
        lock_.emplace(lockPath, patience, env_);
    } catch (const Failure& failure) {
        if (failure.error() == EWOULDBLOCK) {
            // Cut to whole seconds: a patience of 1500 ms is reported as 1 s.
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(patience).count();
            throw Failure(failure, "another vigilog-scan held the state of " + who_ + " (" + lockPath + ") for " +
                                       std::to_string(seconds) + " s");
        }
        throw Failure(failure, "cannot lock " + lockPath + ": " + failure.description());
    }
    load();
}

std::string StateKeeper::statePath() const { return joined(dir_, stem_ + ".state"); }

// Three outcomes: a record to go on from, no file and no problem, or loadProblem_, which the next
// plan hands to planFollow.
void StateKeeper::load() {
    std::optional<std::string> text;
    try {
        text = readRegularFile(statePath(), kLargestStateFile, env_);
    } catch (const Failure& failure) {
        // These two errors end the run, as the exception leaves the constructor; other read
        // failures only cost the stored position.
        if (failure.error() == ELOOP || failure.error() == EINVAL)
            throw Failure(failure, "the state file " + statePath() + " is refused: " + failure.description());
        loadProblem_ = "the state file " + statePath() + " cannot be read: " + failure.description();
        return;
    }
    if (!text) return;  // the first run: nothing to say
    ParsedState parsed = parseState(*text);
    if (parsed.record) {
        record_ = std::move(parsed.record);
    } else {
        loadProblem_ = "the state file " + statePath() + " is unusable: " + parsed.problem;
    }
}

StateKeeper::PassPlan StateKeeper::planPass(FollowKey key) {
    // Looked up anew for each plan. A file that does not exist yet, such as the state file on a
    // first run, adds nothing.
    for (const std::string& name : {stem_ + ".state", stem_ + ".lock"})
        if (const auto id = snapshotOf(joined(dir_, name), *key.env)) key.foreign.push_back(id->identity());
    PassPlan plan;
    FollowSection section;
    // One plan may take several passes: with sections A, B and the log, the first call returns A
    // and leaves two in due_, and each completed pass releases the next. At the first call due_ is
    // empty, so a plan is made.
    if (lastCompleted_ && !due_.empty()) {
        // The next file of this run's plan, in the result file of the one before.
        section = std::move(due_.front());
        due_.erase(due_.begin());
        // The plan was made before the preceding file was read, so its newest date is put in here.
        section.start.newestDated = carriedNewest_;
        plan.appendNeeded = true;
    } else {
        // A pass that did not end leaves the rest of its plan; the files are looked at afresh.
        due_.clear();
        lastGeneration_.reset();
        // A position kept in the renamed file itself goes on being followed there, as the log's would be.
        if (record_ && record_->renamed && record_->renamed->device == record_->device &&
            record_->renamed->inode == record_->inode)
            lastGeneration_ = record_->renamed;
        FollowPlan follow = planFollow(record_, loadProblem_, key);
        // Handed over once; a later plan in this run does not repeat it.
        loadProblem_.clear();
        if (!follow.warning.empty()) console_.message("vigilog-scan: " + who_ + ": " + follow.warning);
        plan.losses = follow.losses;
        section = std::move(follow.sections.front());
        due_.assign(std::make_move_iterator(follow.sections.begin() + 1),
                    std::make_move_iterator(follow.sections.end()));
    }
    // Said once per keeper, however many passes a continuous scan plans.
    if (section.noPosition && !pipeNamed_) {
        pipeNamed_ = true;
        console_.message("vigilog-scan: " + who_ + ": the log " + section.file +
                         " is not a regular file (a pipe or a device): no position is kept, it is read as without "
                         "--state-dir");
    }
    key_ = std::move(key);
    plan.file = std::move(section.file);
    plan.start = std::move(section.start);
    plan.fromStart = section.fromStart;
    plan.gzip = section.gzip;
    plan.keepsPosition = !section.noPosition;
    plan.held = std::move(section.held);
    // What passCompleted needs to know about the pass now handed out; the next planPass overwrites
    // it, so the two calls must alternate.
    plannedNoPosition_ = section.noPosition;
    plannedAddition_ = section.renamedAddition;
    plannedGeneration_ = !section.renamedAddition && !section.gzip && plan.file != key_.logFile;
    plannedOlder_ = section.olderGeneration;
    plannedOlderHead_ = section.olderGenerationHead;
    lastCompleted_ = false;
    return plan;
}

// A pass without a position passes on just its newest date, one over the renamed file updates that
// part of the record, and others build a whole new record.
void StateKeeper::passCompleted(const PassContext& end, const std::optional<PassContext>& unended, DateTime now) {
    lastCompleted_ = true;
    carriedNewest_ = end.newestDated;
    if (plannedNoPosition_) return;
    ScanStateRecord::Renamed read{
        end.device, end.inode, end.head.size(), fingerprintOf(end.head), fingerprintOf(end.tail), end, unended};
    if (plannedAddition_) {
        // The log's stored position stays where it was; the renamed file's moves on.
        lastGeneration_ = std::move(read);
        // With no record yet, the position waits in lastGeneration_ until a later pass of this
        // plan builds one.
        if (record_) {
            record_->renamed = lastGeneration_;
            staged_ = true;
        }
        return;
    }
    ScanStateRecord r;
    r.configFile = key_.configFile;
    r.logFile = key_.logFile;
    r.logType = key_.logType;
    r.allDays = key_.allDays;
    r.criticalOnly = key_.criticalOnly;
    r.rules = key_.rules;
    r.device = end.device;
    r.inode = end.inode;
    // Never stored smaller than the offset: a size of 900 with an offset of 1000 is kept as 1000.
    r.size = std::max<uint64_t>(end.size, end.offset);
    r.fingerprintLength = end.head.size();
    r.fingerprint = fingerprintOf(end.head);
    r.tailFingerprint = fingerprintOf(end.tail);
    r.olderGeneration = plannedOlder_;
    r.olderGenerationHead = plannedOlderHead_;
    r.scannedAt = now;
    r.context = end;
    r.unended = unended;
    r.renamed = lastGeneration_;
    // A pass that found nothing new leaves an unended last line as it was: still to be read whole.
    if (!r.unended && record_ && record_->unended && record_->device == r.device && record_->inode == r.inode &&
        record_->context.offset == end.offset)
        r.unended = record_->unended;
    if (plannedGeneration_) {
        // Takes over the unended line possibly restored just above, so both copies of this
        // position agree.
        read.unended = r.unended;
        // Set after r.renamed was filled: for a plan of log.1 and then the log, it is the log's
        // record that names log.1 as its renamed file.
        lastGeneration_ = std::move(read);
        // The plan ended here, the log missing (between two names as it is rotated): the position is
        // the renamed file's, so that the next plan follows it there and reads the new log whole.
        if (due_.empty()) r.renamed = lastGeneration_;
    }
    // Replaced in memory at once, so the next plan of this run goes on from here even before
    // anything is written.
    record_ = std::move(r);
    staged_ = true;
}

std::string StateKeeper::prepare() {
    if (!staged_ || !record_) return {};
    // Cleared before the attempt, so a failed write is not tried again until another pass stages a
    // position.
    staged_ = false;
    try {
        prepared_ = std::make_unique<PreparedFile>(statePath(), formatState(*record_), 0600);
    } catch (const Failure& failure) {
        return cannotSave(failure);
    }
    return {};
}

std::string StateKeeper::commit() {
    if (staged_) {
        if (std::string problem = prepare(); !problem.empty()) return problem;
    }
    if (!prepared_) return {};
    // Taken out of the member first: whether this succeeds or fails, a second commit() does not
    // repeat it.
    const std::unique_ptr<PreparedFile> prepared = std::move(prepared_);
    try {
        prepared->commit();
    } catch (const Failure& failure) {
        return cannotSave(failure);
    }
    return {};
}

std::string StateKeeper::cannotSave(const Failure& failure) {
    const std::string problem = "cannot save the state file " + statePath() + ": " + failure.description();
    console_.message("vigilog-scan: " + who_ + ": " + problem + "; the next run reads these lines again");
    return problem;
}

StateKeeper& StateCommits::keep(std::unique_ptr<StateKeeper> keeper) {
    std::lock_guard lock(mutex_);
    keepers_.push_back(std::move(keeper));
    // The reference stays good as the vector grows, since the keeper itself does not move.
    return *keepers_.back();
}

void StateCommits::passOutputWritten(StateKeeper& keeper) {
    if (!eachPass_ || refused_) return;
    // Saved outside the mutex, so that one entry's disk write does not hold up another's; the lock
    // guards problem_.
    std::string problem = keeper.commit();
    std::lock_guard lock(mutex_);
    if (problem_.empty()) problem_ = std::move(problem);
}

std::string StateCommits::prepareAll() {
    std::lock_guard lock(mutex_);
    std::string first = problem_;
    if (refused_) return first;
    // Goes on after a failure, so one entry's trouble does not cost the others their positions.
    for (auto& keeper : keepers_) {
        std::string problem = keeper->prepare();
        if (first.empty()) first = std::move(problem);
    }
    return first;
}

std::string StateCommits::commitAll() {
    if (refused_) return {};
    std::lock_guard lock(mutex_);
    std::string first;
    for (auto& keeper : keepers_) {
        std::string problem = keeper->commit();
        if (first.empty()) first = std::move(problem);
    }
    return first;
}

// Reads without taking the entry's lock, and gives nothing alike for a missing, unreadable or
// unusable file.
std::optional<ScanStateRecord> storedState(const std::string& dir, int entry) {
    try {
        const auto text = readRegularFile(joined(dir, stateFileName(entry)), kLargestStateFile);
        if (!text) return std::nullopt;
        return parseState(*text).record;
    } catch (const Failure&) {
        return std::nullopt;
    }
}

// Entries count from 1, so inUse[0] is not looked at. An entry in use without a readable state is
// shown as "never".
std::string stateTable(const std::array<bool, 41>& inUse, const std::string& dir) {
    std::string out = "Entry        Offset       Lines  Last scan\n";
    for (int i = 1; i <= 40; ++i) {
        if (!inUse[i]) continue;
        char row[128];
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
