#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/pass_context.h"
#include "platform/datetime.h"
#include "platform/file_identity.h"

namespace vigilog::cli {

// The first bytes of a file as they were when it was looked at.
struct StoredHead {
    uint64_t length = 0, fingerprint = 0;
    bool operator==(const StoredHead&) const = default;
};

// How far the file a log was renamed to was read (see ScanStateRecord::renamed).
struct RenamedFile {
    uint64_t device = 0, inode = 0;
    uint64_t fingerprintLength = 0, fingerprint = 0, tailFingerprint = 0;
    PassContext context;
    std::optional<PassContext> unended;
};

// What vigilog-scan remembers of one entry between runs: the settings the position is valid for, the
// log as it was, and where the last completed pass ended with what the next pass needs to go on.
struct ScanStateRecord {
    static constexpr int kFormat = 1;
    static constexpr size_t kFingerprintBytes = 4096;

    std::string configFile;
    std::string logFile;
    std::string logType;
    bool allDays = false;
    bool criticalOnly = false;
    std::string rules;  // the drop-ins' rules the lines were judged by; empty for none (and in older files)
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    uint64_t fingerprintLength = 0;  // min(kFingerprintBytes, offset)
    uint64_t fingerprint = 0;        // of the log's first fingerprintLength bytes
    // Of the min(kFingerprintBytes, offset) bytes just before the offset; files of earlier versions
    // lack it, and their position is then followed by device and inode only.
    std::optional<uint64_t> tailFingerprint;
    // The newest of the log's generations that was older than the file read, as the pass began.
    std::optional<FileIdentity> olderGeneration;
    // ... and its first bytes then (up to kFingerprintBytes), which tell it from a file made later that
    // was given its freed inode. Files of earlier versions lack it.
    using Head = StoredHead;
    std::optional<Head> olderGenerationHead;
    DateTime scannedAt = 0;  // the clock at the end of the pass
    PassContext context;     // offset, line count and the context lines
    // Where the last line began when it had no line end yet: a log that grows is read again from
    // there, so that the line is judged whole (and counted only when it was not counted already).
    std::optional<PassContext> unended;

    // The file the log was renamed to at its last rotation, as far as it was read: its writer goes on
    // writing into it until it opens the log again, so each run reads what was added to it, until
    // one finds it unchanged, compressed or gone. Files of earlier versions lack it.
    using Renamed = RenamedFile;
    std::optional<Renamed> renamed;
};

std::string formatState(const ScanStateRecord& record);

// The record, or why the text is not one that this version can go on from.
struct ParsedState {
    std::optional<ScanStateRecord> record;
    std::string problem;
};
ParsedState parseState(std::string_view text);

// A 64-bit digest of the log's first bytes; enough to tell a replaced or rewritten log from its
// continuation, not meant to withstand anyone forging one.
uint64_t fingerprintOf(std::string_view bytes) noexcept;

std::string stateFileName(int entry);  // entry-N.state
std::string lockFileName(int entry);   // entry-N.lock

}  // namespace vigilog::cli
