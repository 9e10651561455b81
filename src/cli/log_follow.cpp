#include "cli/log_follow.h"

#include <array>
#include <string_view>

namespace vigilog::cli {

namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string joined(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// Compressed copies cannot be read as lines; they are known by name or by their first bytes.
bool looksCompressed(const std::string& name, std::string_view head) {
    static constexpr std::array<std::string_view, 7> kEndings = {".gz", ".bz2", ".xz", ".zst", ".lz4", ".Z", ".zip"};
    for (const auto ending : kEndings)
        if (name.ends_with(ending)) return true;
    static constexpr std::array<std::string_view, 5> kMagic = {"\x1f\x8b", "BZh",
                                                               "\xfd"
                                                               "7zXZ",
                                                               "\x28\xb5\x2f\xfd", "PK\x03\x04"};
    for (const auto magic : kMagic)
        if (head.starts_with(magic)) return true;
    return false;
}

bool startsAsStored(const ScanStateRecord& record, const std::string& path) {
    const auto prefix = readPrefix(path, record.fingerprintLength);
    return prefix && prefix->size() == record.fingerprintLength && fingerprintOf(*prefix) == record.fingerprint;
}

bool settingsDiffer(const ScanStateRecord& r, const FollowKey& key) {
    return r.configFile != key.configFile || r.logFile != key.logFile || r.logType != key.logType ||
           r.allDays != key.allDays || r.criticalOnly != key.criticalOnly;
}

std::string lostRange(const ScanStateRecord& r) {
    return "bytes from " + std::to_string(r.context.offset) + " on of the earlier " + r.logFile + " (lines after" +
           " " + std::to_string(static_cast<long long>(r.context.lineCount)) + ")";
}

// A last line that had no end is read again, whole, once the file has grown past it; a file that has
// not changed since has nothing new.
PassContext resumePoint(const ScanStateRecord& r, uint64_t size) {
    return r.unended && size > r.context.offset ? *r.unended : r.context;
}

}  // namespace

bool sameLog(const ScanStateRecord& record, const HeldFile& log) {
    const FileSnapshot& id = log.facts();
    if (id.device != record.device || id.inode != record.inode || id.size < record.context.offset) return false;
    const std::string prefix = log.head(record.fingerprintLength);
    return prefix.size() == record.fingerprintLength && fingerprintOf(prefix) == record.fingerprint;
}

std::optional<std::string> findEarlierFile(const ScanStateRecord& record, const std::string& logFile) {
    const std::string dir = folderOf(logFile);
    const auto logIdentity = snapshotOf(logFile);
    std::optional<std::string> byContent;
    for (const std::string& name : folderEntries(dir)) {
        const std::string path = joined(dir, name);
        const auto id = snapshotOf(path);
        if (!id || !id->regular || id->size < record.context.offset) continue;
        if (logIdentity && id->device == logIdentity->device && id->inode == logIdentity->inode) continue;
        const auto head = readPrefix(path, 8);
        if (!head || looksCompressed(name, *head)) continue;
        if (!startsAsStored(record, path)) continue;
        // The renamed file itself wins over a copy of it.
        if (id->device == record.device && id->inode == record.inode) return path;
        if (!byContent) byContent = path;
    }
    return byContent;
}

FollowPlan planFollow(const std::optional<ScanStateRecord>& stored, const std::string& storedProblem,
                      const FollowKey& key) {
    FollowPlan plan;
    if (!stored) {
        if (!storedProblem.empty()) plan.warning = "the stored position is ignored, " + storedProblem + "; full scan";
        return plan;
    }
    const ScanStateRecord& r = *stored;
    if (settingsDiffer(r, key)) {
        plan.warning =
            "the stored position was taken with other settings (configuration, log, type, --all-days or "
            "--critical-only); full scan";
        return plan;
    }
    // The stored age verdict goes on in every case: it is the newest dated line until a newer one is read.
    plan.logStart.newestDated = r.context.newestDated;

    // A log that is missing may be between its rename and its successor's creation: its earlier file
    // is still finished first. Without one, the open will say what is wrong with the log.
    plan.logHeld = HeldFile::open(key.logFile);
    if (plan.logHeld && sameLog(r, *plan.logHeld)) {
        plan.logStart = resumePoint(r, plan.logHeld->facts().size);
        plan.resumed = true;
        return plan;
    }

    if (auto earlier = findEarlierFile(r, key.logFile)) {
        // Checked again once held: only the file looked at is read.
        plan.oldHeld = HeldFile::open(*earlier);
        const bool still = plan.oldHeld && plan.oldHeld->facts().size >= r.context.offset &&
                           fingerprintOf(plan.oldHeld->head(r.fingerprintLength)) == r.fingerprint;
        if (still) {
            plan.oldStart = resumePoint(r, plan.oldHeld->facts().size);
            plan.oldFile = std::move(earlier);
            return plan;
        }
        plan.oldHeld.reset();
    }
    if (!plan.logHeld) return plan;
    plan.warning = "the log was rotated or truncated and its earlier file is not found uncompressed beside it; " +
                   lostRange(r) + " could not be read";
    return plan;
}

}  // namespace vigilog::cli
