#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/follow/scan_state.h"
#include "cli/report/outcome.h"
#include "platform/file_identity.h"
#include "platform/file_probe.h"
#include "platform/stop_descriptor.h"

namespace vigilog::cli {

// The settings a stored position is valid for, and the files that are never taken for a rotated log.
struct FollowKey {
    std::string configFile, logFile, logType;
    bool allDays = false, criticalOnly = false;
    // The configuration, every configured log and result file, the entry's state and lock files.
    std::vector<FileIdentity> foreign;
    // Ends a look into a compressed generation, which may inflate gigabytes to reach a stored offset.
    const StopDescriptor* stop = nullptr;
    std::string rules = {};  // the drop-ins' rules the entry's lines are judged by, as a key; empty for none
    // What the folder, the log and its generations are looked at through.
    Env* env = &Env::real();
};

// One file a run reads for an entry.
struct FollowSection {
    std::string file;
    PassContext start;
    bool fromStart = true;         // read from its start: `start` carries only the age verdict
    bool gzip = false;             // a compressed generation, read through its decompressor
    bool noPosition = false;       // a pipe or a device: read as without a state folder, nothing kept
    std::optional<HeldFile> held;  // the file as it was looked at, for the pass to read
    // The newest generation that was older than this file when the plan was made: kept with the
    // position, so that a later run never takes it, or one older, for this file's rotated copy.
    std::optional<FileIdentity> olderGeneration;
    std::optional<ScanStateRecord::Head> olderGenerationHead;  // its first bytes as they were then
    // What was added to the file the log was renamed to (ScanStateRecord::renamed) after a run had read
    // it: the stored position in the log stays as it is.
    bool renamedAddition = false;
};

// How this run reads a log, given what the last completed pass left: the rest of the stored file
// when the log was rotated, every generation rotated after it (oldest first), and the log itself last.
struct FollowPlan {
    std::vector<FollowSection> sections;  // never empty
    bool resumed = false;                 // the log itself goes on from the stored position
    std::string warning;                  // for standard error: why the stored position was not used, or what was lost
    Losses losses;                        // ... and what was lost, for the monitoring engine
};

// Whether `record` still describes `log`: same file, not shorter than the offset, same first bytes
// (and the same bytes before the offset, where the record holds them).
bool sameLog(const ScanStateRecord& record, const HeldFile& log);

// A file beside the log that rotation may have made of it: NAME.N or NAME-DATE, uncompressed or with
// a compressor's suffix.
struct Generation {
    std::string path;
    std::string compressor;  // "" for none, else the suffix without its dot ("gz", "xz", ...)
    bool numbered = false;   // NAME.N: a larger N is older; NAME-DATE: a later date is newer
    uint64_t number = 0;
    std::string date;
    bool compressing = false;  // there is also a compressed file of it: its compressor is at work
};
// The generations of `logFile` in its folder, oldest first.
std::vector<Generation> generationsOf(const std::string& logFile, Env& env = Env::real());

// `stored` is the state file's record, if one was read; `storedProblem` why it could not be. A plan
// made while `key.stop` is raised names no problem: the pass it starts ends at once.
FollowPlan planFollow(const std::optional<ScanStateRecord>& stored, const std::string& storedProblem,
                      const FollowKey& key);

}  // namespace vigilog::cli
