#pragma once

#include <optional>
#include <string>

#include "cli/scan_state.h"
#include "platform/file_probe.h"

namespace vigilog::cli {

// How this run reads a log, given what the last completed pass left.
struct FollowPlan {
    // Where the log itself is read from: its start (a full scan) unless the stored position still holds.
    PassContext logStart;
    bool resumed = false;  // logStart goes on from the stored position
    // The log was rotated or truncated and its earlier file is still there: its lines after the stored
    // position are read first, from `oldStart`.
    std::optional<std::string> oldFile;
    PassContext oldStart;
    std::string warning;  // for standard error: why the stored position was not used, or what was lost
    // The files as they were looked at, held open so that the passes read those very files.
    std::optional<HeldFile> logHeld;
    std::optional<HeldFile> oldHeld;
};

// The settings a stored position is valid for.
struct FollowKey {
    std::string configFile, logFile, logType;
    bool allDays = false, criticalOnly = false;
};

// Whether `record` still describes `log`: same file, not shorter than the offset, same first bytes.
bool sameLog(const ScanStateRecord& record, const HeldFile& log);

// The earlier file of a rotated or truncated log in the log's folder: the file with the stored device
// and inode, or else an uncompressed file that starts with the stored first bytes and is not shorter
// than the offset. Nothing when none is there.
std::optional<std::string> findEarlierFile(const ScanStateRecord& record, const std::string& logFile);

// `stored` is the state file's record, if one was read; `storedProblem` why it could not be.
FollowPlan planFollow(const std::optional<ScanStateRecord>& stored, const std::string& storedProblem,
                      const FollowKey& key);

}  // namespace vigilog::cli
