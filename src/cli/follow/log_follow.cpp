#include "cli/follow/log_follow.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <string_view>
#include <thread>

#include "platform/file_table.h"
#include "platform/gzip_file.h"

namespace vigilog::cli {

namespace {

// Fewer first bytes than this tell one log from another too seldom to take a file on them alone.
constexpr uint64_t kShortestContentMatch = 64;

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joined(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What rotation appends to a log's name: ".N", or a date ("-YYYYMMDD", "-YYYY-MM-DD-HH", ".YYYYMMDD").
std::optional<Generation> rotationSuffix(std::string_view rest) {
    Generation g;
    static constexpr std::array<std::string_view, 6> kCompressors = {".gz", ".bz2", ".xz", ".zst", ".lz4", ".Z"};
    for (const auto ending : kCompressors) {
        if (rest.size() > ending.size() && rest.ends_with(ending)) {
            g.compressor = std::string(ending.substr(1));
            rest.remove_suffix(ending.size());
            break;
        }
    }
    if (rest.size() < 2) return std::nullopt;
    const std::string_view body = rest.substr(1);
    if (rest[0] == '.' && allDigits(body) && body.size() < 8) {
        g.numbered = true;
        g.number = std::stoull(std::string(body));
        return g;
    }
    const bool dateLike = body[0] >= '0' && body[0] <= '9' && std::all_of(body.begin(), body.end(), [](char c) {
                              return (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
                          });
    if ((rest[0] == '-' || rest[0] == '.' || rest[0] == '_') && dateLike) {
        g.date = std::string(body);
        return g;
    }
    return std::nullopt;
}

bool settingsDiffer(const ScanStateRecord& r, const FollowKey& key) {
    return r.configFile != key.configFile || r.logFile != key.logFile || r.logType != key.logType ||
           r.allDays != key.allDays || r.criticalOnly != key.criticalOnly || r.rules != key.rules;
}

std::string lostRange(const ScanStateRecord& r) {
    return "bytes from " + std::to_string(r.context.offset) + " on of the earlier " + r.logFile + " (lines after" +
           " " + std::to_string(static_cast<long long>(r.context.lineCount)) + ")";
}

// A last line that had no end is read again from its start, even from a file that looks unchanged: its
// rest may come after this look and before the pass reads, and read from the stored offset it would be
// a line of its own. Only an unchanged one longer than the cut is gone past: each pass would read it all.
PassContext resumePoint(const ScanStateRecord& r, uint64_t size) {
    if (!r.unended) return r.context;
    const bool grown = size > r.context.offset;
    return grown || r.context.offset - r.unended->offset <= FileTable::kMaxLineBytes ? *r.unended : r.context;
}

using ByteReader = std::function<std::string(uint64_t from, size_t count)>;

// The stored first bytes, and the bytes just before the offset where they are known.
bool contentAsStored(const ScanStateRecord& r, const ByteReader& bytes) {
    if (fingerprintOf(bytes(0, r.fingerprintLength)) != r.fingerprint) return false;
    if (r.context.offset <= ScanStateRecord::kFingerprintBytes || !r.tailFingerprint) return true;
    const uint64_t from = r.context.offset - ScanStateRecord::kFingerprintBytes;
    return fingerprintOf(bytes(from, ScanStateRecord::kFingerprintBytes)) == *r.tailFingerprint;
}

// Taken on content alone only when both ends of what was read match, and there is enough of it.
bool strongContentMatch(const ScanStateRecord& r, const ByteReader& bytes) {
    if (r.fingerprintLength < kShortestContentMatch) return false;
    if (r.context.offset > ScanStateRecord::kFingerprintBytes && !r.tailFingerprint) return false;
    return contentAsStored(r, bytes);
}

ByteReader heldBytes(const HeldFile& f) {
    return [&f](uint64_t from, size_t count) { return f.bytesAt(from, count); };
}

ByteReader gzipBytes(const std::string& path, const FollowKey& key) {
    return [path, stop = key.stop, env = key.env](uint64_t from, size_t count) {
        return gunzipBytes(path, from, count, stop, *env).value_or(std::string());
    };
}

// What the pass that goes on at `start.offset` needs of the bytes before it for its own fingerprints.
void withBytesBefore(PassContext& start, const ByteReader& bytes) {
    const size_t kept = static_cast<size_t>(std::min<uint64_t>(start.offset, PassContext::kHeadBytes));
    start.head = bytes(0, kept);
    start.tail = bytes(start.offset - kept, kept);
}

bool atLineStart(const HeldFile& f, uint64_t offset) {
    if (offset == 0) return true;
    const std::string before = f.bytesAt(offset - 1, 1);
    return before == "\n" || before == "\r";
}

// The stored offset must be where a line starts, or the end of the kept line that had no end yet.
bool positionFits(const ScanStateRecord& r, const HeldFile& f) {
    return atLineStart(f, r.unended ? r.unended->offset : r.context.offset);
}

// Whether the log still holds the whole of `copy`, as it does between the copy and the truncation.
bool stillInLog(const HeldFile& copy, const HeldFile& log) {
    const uint64_t size = copy.facts().size;
    if (log.facts().size < size) return false;
    const size_t head = static_cast<size_t>(std::min<uint64_t>(size, ScanStateRecord::kFingerprintBytes));
    return copy.bytesAt(0, head) == log.bytesAt(0, head) &&
           copy.bytesAt(size - head, head) == log.bytesAt(size - head, head);
}

bool isForeign(const FollowKey& key, const FileSnapshot& id) {
    return std::find(key.foreign.begin(), key.foreign.end(), id.identity()) != key.foreign.end();
}

// The renamed file's position as a record of its own, for the checks that a stored log gets.
ScanStateRecord asRecord(const ScanStateRecord::Renamed& m) {
    ScanStateRecord r;
    r.device = m.device;
    r.inode = m.inode;
    r.fingerprintLength = m.fingerprintLength;
    r.fingerprint = m.fingerprint;
    r.tailFingerprint = m.tailFingerprint;
    r.context = m.context;
    r.unended = m.unended;
    return r;
}

FollowSection logFromStart(const FollowKey& key, std::optional<HeldFile> held,
                           const std::optional<std::string>& newestDated) {
    FollowSection s;
    s.file = key.logFile;
    s.start.newestDated = newestDated;
    s.held = std::move(held);
    return s;
}

}  // namespace

bool sameLog(const ScanStateRecord& record, const HeldFile& log) {
    const FileSnapshot& id = log.facts();
    if (id.device != record.device || id.inode != record.inode || id.size < record.context.offset) return false;
    return contentAsStored(record, heldBytes(log));
}

std::vector<Generation> generationsOf(const std::string& logFile, Env& env) {
    const std::string dir = folderOf(logFile);
    const std::string base = nameOf(logFile);
    std::vector<Generation> found;
    for (const std::string& name : folderEntries(dir, env)) {
        if (name.size() <= base.size() || !name.starts_with(base)) continue;
        auto g = rotationSuffix(std::string_view(name).substr(base.size()));
        if (!g) continue;
        g->path = joined(dir, name);
        found.push_back(std::move(*g));
    }
    auto sameGeneration = [](const Generation& a, const Generation& b) {
        return a.numbered == b.numbered && a.number == b.number && a.date == b.date;
    };
    // Oldest first; a generation that is there both plain and compressed (its compressor still at
    // work) is read plain.
    std::sort(found.begin(), found.end(), [](const Generation& a, const Generation& b) {
        if (a.numbered != b.numbered) return !a.numbered;
        if (a.numbered ? a.number != b.number : a.date != b.date)
            return a.numbered ? a.number > b.number : a.date < b.date;
        return a.compressor < b.compressor;
    });
    for (size_t i = 0; i + 1 < found.size(); ++i)
        if (found[i].compressor.empty() && sameGeneration(found[i], found[i + 1])) found[i].compressing = true;
    found.erase(std::unique(found.begin(), found.end(), sameGeneration), found.end());
    return found;
}

namespace {

void listGenerations(const FollowKey& key, std::vector<Generation>& generations,
                     std::vector<FileIdentity>& identities) {
    for (auto& g : generationsOf(key.logFile, *key.env)) {
        const auto id = snapshotOf(g.path, *key.env);
        if (!id || !id->regular || isForeign(key, *id)) continue;
        identities.push_back(id->identity());
        generations.push_back(std::move(g));
    }
}

// One look at the folder; `vanished` tells that the folder or the log changed while it was looked at
// (a generation renamed, compressed or made, the log emptied), and the look should be taken again.
// `added` gets what was written into the file the log was renamed to since a run read it.
FollowPlan planLog(const std::optional<ScanStateRecord>& stored, const std::string& storedProblem, const FollowKey& key,
                   bool& vanished, std::optional<FollowSection>& added) {
    FollowPlan plan;
    // The generations are listed before the log is opened: each one listed was made before the pass
    // reads the log, so a later run knows it holds none of the lines this pass leaves unread.
    std::vector<Generation> generations;
    std::vector<FileIdentity> identities;
    listGenerations(key, generations, identities);
    std::optional<HeldFile> logHeld = HeldFile::open(key.logFile, *key.env);
    // ... and none was made between the listing and the open: a copy made then holds lines older than
    // the log this pass reads, and a later run must not take it for a newer one.
    {
        std::vector<Generation> again;
        std::vector<FileIdentity> againIds;
        listGenerations(key, again, againIds);
        if (againIds != identities) vanished = true;
    }
    // A generation opened by its listed name is the file listed, or the folder changed meanwhile.
    auto openListed = [&](size_t i) {
        auto held = HeldFile::open(generations[i].path, *key.env);
        if (!held || held->facts().identity() != identities[i]) vanished = true;
        return held;
    };
    if (logHeld) {
        // A rename between the listing and the open may show the log among its generations.
        for (size_t i = 0; i < generations.size(); ++i) {
            if (identities[i] != logHeld->facts().identity()) continue;
            generations.erase(generations.begin() + static_cast<long>(i));
            identities.erase(identities.begin() + static_cast<long>(i));
            break;
        }
    }
    // Device and inode 0: there was none. A generation whose compressor is at work is soon another
    // file: the one before it stands in.
    // So is a copy that the log still holds whole: its log is yet to be emptied (copytruncate), and
    // what this pass reads of the log may be in that copy too.
    // A generation's first bytes, kept with its identity when it is the one older than a file read.
    auto headOf = [&](long i) -> std::optional<ScanStateRecord::Head> {
        if (i < 0) return std::nullopt;
        const auto held = openListed(static_cast<size_t>(i));
        if (!held) return std::nullopt;
        const std::string head = held->head(ScanStateRecord::kFingerprintBytes);
        return ScanStateRecord::Head{head.size(), fingerprintOf(head)};
    };
    FileIdentity newestListed;
    long newestListedAt = -1;
    for (size_t i = generations.size(); i-- > 0;) {
        if (generations[i].compressing) continue;
        if (logHeld && generations[i].compressor.empty()) {
            const auto copy = openListed(i);
            if (copy && stillInLog(*copy, *logHeld)) continue;
        }
        newestListed = identities[i];
        newestListedAt = static_cast<long>(i);
        break;
    }
    auto logSection = [&](const std::optional<std::string>& newestDated) {
        FollowSection s = logFromStart(key, std::move(logHeld), newestDated);
        s.olderGeneration = newestListed;
        s.olderGenerationHead = headOf(newestListedAt);
        return s;
    };
    // A pipe or a device has no position to keep: it is read as it would be without a state folder.
    if (logHeld && !logHeld->facts().regular && !logHeld->facts().directory) {
        plan.sections.push_back(logSection(std::nullopt));
        plan.sections.back().noPosition = true;
        return plan;
    }
    if (!stored) {
        if (!storedProblem.empty()) plan.warning = "the stored position is ignored, " + storedProblem + "; full scan";
        plan.sections.push_back(logSection(std::nullopt));
        return plan;
    }
    const ScanStateRecord& r = *stored;
    if (settingsDiffer(r, key)) {
        // The drop-ins' rules are named alone when they alone changed: the operator changed no option.
        ScanStateRecord same = r;
        same.rules = key.rules;
        plan.warning = !settingsDiffer(same, key)
                           ? "the stored position was taken with other rules for the entry from the drop-in "
                             "files (errors, ignore or age_limit_minutes); full scan"
                           : "the stored position was taken with other settings (configuration, log, type, "
                             "--all-days or --critical-only); full scan";
        plan.sections.push_back(logSection(std::nullopt));
        return plan;
    }
    // The stored age verdict goes on in every case: it is the newest dated line until a newer one is read.
    const auto& newest = r.context.newestDated;

    // The renamed file, by its device and inode and its bytes as read: grown since, plain, and where a
    // line starts. Found unchanged, compressed or gone, it is followed no further.
    if (r.renamed) {
        const ScanStateRecord m = asRecord(*r.renamed);
        for (size_t i = 0; i < generations.size(); ++i) {
            if (identities[i] != FileIdentity{m.device, m.inode} || !generations[i].compressor.empty()) continue;
            auto held = openListed(i);
            if (!held || !held->facts().regular || held->facts().size <= m.context.offset || !sameLog(m, *held) ||
                !positionFits(m, *held))
                break;
            FollowSection s;
            s.file = generations[i].path;
            s.start = resumePoint(m, held->facts().size);
            withBytesBefore(s.start, heldBytes(*held));
            s.start.newestDated = newest;
            s.fromStart = false;
            s.held = std::move(held);
            s.renamedAddition = true;
            added = std::move(s);
            break;
        }
        // The last pass ended in the renamed file, the log between its two names: the log there now
        // was made since and is read whole. Still missing, the renamed file is the stored file below,
        // and read there only: taken as both, what was added to it would be read twice.
        if (FileIdentity{m.device, m.inode} == FileIdentity{r.device, r.inode}) {
            if (!logHeld) {
                added.reset();
            } else if (logHeld->facts().identity() != FileIdentity{r.device, r.inode}) {
                plan.sections.push_back(logSection(newest));
                return plan;
            }
        }
    }

    // Rotated, truncated or replaced: the stored file among the log's generations, by its device and
    // inode with its first bytes as stored, else by a strong match of its content. Generations that
    // were there before the stored pass began are not it; of those made since, the oldest that
    // matches is (a log that begins with the same line each time matches in every one of them).
    // The index of the newest generation that is too old; -1 for none. When it is gone, the newest
    // match is taken.
    std::optional<long> boundary;
    if (r.olderGeneration && *r.olderGeneration == FileIdentity{}) boundary = -1;
    // Its inode freed (compressed, removed), the older generation's number may be the next file made:
    // the copy of a log then emptied in place (copytruncate after delaycompress) can bear it. Once the
    // stored file has been emptied, a file of that number that holds the stored bytes at both ends is
    // that copy, not what came before it.
    const bool emptiedInPlace = logHeld && logHeld->facts().device == r.device && logHeld->facts().inode == r.inode &&
                                logHeld->facts().size < r.context.offset;
    const auto copyOfStored = [&](size_t i) {
        if (!emptiedInPlace || !generations[i].compressor.empty()) return false;
        const auto held = openListed(i);
        return held && held->facts().size >= r.context.offset && strongContentMatch(r, heldBytes(*held));
    };
    // With its first bytes kept, a file of that number that begins otherwise was made since the stored
    // pass, and so were those newer than it. The older generation itself is then gone, compressed into
    // a file of its own. Not found by its bytes either, content enough to match decides alone, as when
    // the generation is gone; with fewer bytes, the files before the one of its number are taken to be
    // the older generation's successors (one rotation since, the most common case).
    const bool shortStored = r.fingerprintLength < kShortestContentMatch;
    const auto reusedSince = [&](size_t i) {
        if (!r.olderGenerationHead) return false;
        const auto held = openListed(i);
        return held && fingerprintOf(held->head(r.olderGenerationHead->length)) != r.olderGenerationHead->fingerprint;
    };
    // Gone by its number (compressed since into a file of its own, its number maybe given to another),
    // the older generation is the one file that begins with its kept bytes, when enough were kept: the
    // generations after it were all made since the stored pass, however many rotations came between.
    const auto foundByHead = [&]() -> std::optional<long> {
        if (!r.olderGenerationHead || r.olderGenerationHead->length < kShortestContentMatch) return std::nullopt;
        const size_t length = r.olderGenerationHead->length;
        std::optional<long> found;
        for (size_t i = 0; i < generations.size(); ++i) {
            const Generation& g = generations[i];
            if (g.compressing) continue;  // its compressed twin stands for it
            std::string head;
            if (g.compressor == "gz") {
                head = gunzipBytes(g.path, 0, length, key.stop, *key.env).value_or(std::string());
            } else if (g.compressor.empty()) {
                if (const auto held = openListed(i)) head = held->head(length);
            }
            if (head.size() != length || fingerprintOf(head) != r.olderGenerationHead->fingerprint) continue;
            if (found) return std::nullopt;  // two begin alike: neither can be told for it
            found = static_cast<long>(i);
        }
        return found;
    };
    std::optional<long> reusedAt;
    if (r.olderGeneration)
        for (size_t i = 0; i < identities.size(); ++i) {
            if (identities[i] != *r.olderGeneration) continue;
            if (reusedSince(i)) {
                reusedAt = static_cast<long>(i);
            } else if (!copyOfStored(i)) {
                boundary = static_cast<long>(i);
            }
        }
    // A generation that held fewer bytes than a match needs cannot vouch for its number, which may
    // since have gone to a file made after the stored pass: the stored file's own content, enough to
    // match, then decides alone.
    if (boundary && *boundary >= 0 && !shortStored && r.olderGenerationHead &&
        r.olderGenerationHead->length < kShortestContentMatch)
        boundary.reset();
    if (!boundary && r.olderGeneration && *r.olderGeneration != FileIdentity{}) boundary = foundByHead();
    if (!boundary && reusedAt && shortStored) boundary = *reusedAt - 1;
    // What was older than the stored file is older than the log too: the log's own look never steps
    // back past it (it would, while that generation's compressor is at work, and a later run would then
    // take the generation for a newer one).
    if (boundary && *boundary > newestListedAt) {
        newestListedAt = *boundary;
        newestListed = identities[static_cast<size_t>(*boundary)];
    }
    // Fewer bytes than a content match needs: a generation made since the stored pass (after the
    // boundary, which is known by device and inode) that begins with them is the one made of it.
    auto madeSince = [&](size_t i) { return boundary && static_cast<long>(i) > *boundary; };
    auto contentTaken = [&](size_t i, const ByteReader& bytes) {
        return shortStored ? madeSince(i) && contentAsStored(r, bytes) : strongContentMatch(r, bytes);
    };
    // A copy made since the stored pass that holds the stored bytes means the log was copied and
    // emptied in place, even when it has grown again with the same first bytes; while the log still
    // holds the whole copy, it has not been emptied yet and goes on as it is. A compressed copy is
    // looked at only for a short stored log: with more, the log itself no longer matches once emptied.
    auto copiedSince = [&] {
        if (!boundary) return false;
        for (size_t i = static_cast<size_t>(*boundary + 1); i < generations.size(); ++i) {
            if (generations[i].compressor == "gz" && shortStored) {
                if (contentTaken(i, gzipBytes(generations[i].path, key))) return true;
                continue;
            }
            if (!generations[i].compressor.empty()) continue;
            const auto copy = openListed(i);
            if (!copy || copy->facts().size < r.context.offset || !contentTaken(i, heldBytes(*copy))) continue;
            if (!stillInLog(*copy, *logHeld)) return true;
            // A copy of just what the stored pass read, and a log that holds just those bytes again but
            // was written after the copy: emptied and given the same first line again (a generation
            // that held nothing more), which the bytes alone cannot tell from a copy not yet emptied.
            const uint64_t size = copy->facts().size;
            if (size == r.context.offset && logHeld->facts().size == size &&
                logHeld->facts().modifiedNs > copy->facts().modifiedNs)
                return true;
        }
        return false;
    };

    if (logHeld && sameLog(r, *logHeld) && !copiedSince()) {
        const bool fits = positionFits(r, *logHeld);
        PassContext start = resumePoint(r, logHeld->facts().size);
        if (fits) withBytesBefore(start, heldBytes(*logHeld));
        // What was looked at must still be the stored file's after the look: a log copied and emptied
        // meanwhile would lend its new bytes to the old position. Changed, it is looked for beside
        // the log like any other rotated log.
        if (sameLog(r, *logHeld)) {
            if (!fits) {
                plan.warning = "the stored position is ignored, its offset " + std::to_string(r.context.offset) +
                               " is not where a line of " + key.logFile + " starts; full scan";
                plan.sections.push_back(logSection(newest));
                return plan;
            }
            FollowSection s = logSection(newest);
            s.start = std::move(start);
            s.fromStart = false;
            plan.sections.push_back(std::move(s));
            plan.resumed = true;
            return plan;
        }
        vanished = true;
    }

    struct Match {
        size_t at;
        HeldFile held;
        bool gzip;
    };
    std::optional<Match> byIdentity, byContent;
    for (size_t i = generations.size(); i-- > 0 && !byIdentity;) {  // newest first
        const Generation& g = generations[i];
        if (!g.compressor.empty() && g.compressor != "gz") continue;
        const bool mayMatch = !boundary || static_cast<long>(i) > *boundary;
        const bool takeContent = mayMatch && (!byContent || boundary);  // the newest, or the oldest after the boundary
        auto held = openListed(i);
        if (!held || !held->facts().regular) continue;
        if (g.compressor == "gz" || looksGzip(held->head(2))) {
            if (takeContent && contentTaken(i, gzipBytes(g.path, key))) byContent = Match{i, std::move(*held), true};
            continue;
        }
        const FileSnapshot& id = held->facts();
        if (id.size < r.context.offset || !positionFits(r, *held)) continue;
        if (id.device == r.device && id.inode == r.inode && contentAsStored(r, heldBytes(*held))) {
            byIdentity = Match{i, std::move(*held), false};
        } else if (takeContent && contentTaken(i, heldBytes(*held))) {
            byContent = Match{i, std::move(*held), false};
        }
    }
    // The renamed file itself wins over a copy of it.
    std::optional<Match> found = byIdentity ? std::move(byIdentity) : std::move(byContent);

    if (!found) {
        // The stored file may have been between two names (or its compressor at work) as the folder
        // was listed: another look first.
        vanished = true;
        // A log that is missing has its open fail in the pass, which names the problem.
        if (!logHeld) {
            plan.sections.push_back(logFromStart(key, std::nullopt, newest));
            return plan;
        }
        // A copy from before the stored pass that ends where the pass ended: nothing was left unread.
        for (long i = 0; boundary && i <= *boundary; ++i) {
            const auto copy = openListed(static_cast<size_t>(i));
            if (copy && copy->facts().size == r.context.offset && contentAsStored(r, heldBytes(*copy))) {
                plan.sections.push_back(logSection(newest));
                return plan;
            }
        }
        std::string unreadable;
        uint64_t unreadableSince = 0;  // of those made since the stored pass: each a rotation not followed
        for (size_t i = 0; i < generations.size(); ++i) {
            const Generation& g = generations[i];
            if (g.compressor.empty() || g.compressor == "gz") continue;
            unreadable += ", " + g.path;
            if (!boundary || static_cast<long>(i) > *boundary) ++unreadableSince;
        }
        // The stored file's rest at least, whose size nobody knows.
        plan.losses.unfollowedRotations = std::max<uint64_t>(1, unreadableSince);
        plan.warning =
            "the log was rotated or truncated and no file beside it is its earlier file (by device and "
            "inode, or by its first bytes and those before the stored offset); " +
            lostRange(r) + " could not be read" +
            (unreadable.empty()
                 ? ""
                 : " (it may be among the compressed files that cannot be read here: " + unreadable.substr(2) + ")") +
            "; the log is scanned whole";
        plan.sections.push_back(logSection(newest));
        return plan;
    }

    FollowSection first;
    first.file = generations[found->at].path;
    first.gzip = found->gzip;
    // The uncompressed size is not known without reading it all; a kept line read again whole is
    // not counted twice.
    first.start = first.gzip ? (r.unended ? *r.unended : r.context) : resumePoint(r, found->held.facts().size);
    first.fromStart = false;
    first.held = std::move(found->held);
    withBytesBefore(first.start, first.gzip ? gzipBytes(first.file, key) : heldBytes(*first.held));
    first.olderGeneration = found->at > 0 ? identities[found->at - 1] : FileIdentity{};
    first.olderGenerationHead = headOf(static_cast<long>(found->at) - 1);
    plan.sections.push_back(std::move(first));
    // Every generation rotated after it is read whole, oldest first; one that cannot be read is named.
    std::string unread;
    size_t lastPlanned = found->at;
    for (size_t i = found->at + 1; i < generations.size(); ++i) {
        lastPlanned = i;
        const Generation& g = generations[i];
        auto held = openListed(i);
        const bool gzip = g.compressor == "gz" || (held && g.compressor.empty() && looksGzip(held->head(2)));
        if (!held || (!gzip && !g.compressor.empty())) {
            unread += (unread.empty() ? "" : ", ") + g.path;
            ++plan.losses.unfollowedRotations;
            continue;
        }
        FollowSection s;
        s.file = g.path;
        s.gzip = gzip;
        s.start.newestDated = newest;
        s.held = std::move(held);
        s.olderGeneration = identities[i - 1];
        s.olderGenerationHead = headOf(static_cast<long>(i) - 1);
        plan.sections.push_back(std::move(s));
    }
    if (!unread.empty())
        plan.warning =
            "the log was rotated more than once since the last run and these generations cannot be "
            "read (compressed other than with gzip, or gone): " +
            unread + "; their lines were not scanned";
    if (logHeld) {
        // Every generation this plan reads is older than what the log holds after it, whatever the
        // listing thought of the copy the log still seemed to hold.
        const long lastRead = static_cast<long>(lastPlanned);
        if (lastRead > newestListedAt) {
            newestListed = identities[static_cast<size_t>(lastRead)];
            newestListedAt = lastRead;
        }
        plan.sections.push_back(logSection(newest));
    }
    return plan;
}

FollowPlan planOnce(const std::optional<ScanStateRecord>& stored, const std::string& storedProblem,
                    const FollowKey& key, bool& vanished) {
    std::optional<FollowSection> added;
    FollowPlan plan = planLog(stored, storedProblem, key, vanished, added);
    // It is older than anything else the plan reads.
    if (added) plan.sections.insert(plan.sections.begin(), std::move(*added));
    return plan;
}

}  // namespace

FollowPlan planFollow(const std::optional<ScanStateRecord>& stored, const std::string& storedProblem,
                      const FollowKey& key) {
    // Rotation renames and compresses files while they are looked at; a few looks settle it.
    for (int look = 1;; ++look) {
        bool vanished = false;
        FollowPlan plan = planOnce(stored, storedProblem, key, vanished);
        // A look the stop cut short read too little to judge the rotation by.
        if (key.stop != nullptr && key.stop->raised()) {
            plan.warning.clear();
            return plan;
        }
        if (!vanished || look == 5) return plan;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace vigilog::cli
