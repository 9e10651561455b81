#include <array>
#include <cerrno>
#include <string>

#include "config/config_file.h"

#include "detectors/log_types.h"
#include "platform/atomic_file.h"
#include "platform/failure.h"
#include "platform/numbers.h"

namespace vigilog {

namespace {

constexpr int kConfigLines = 242;
// No path or server name comes near it; a longer line is a file that is no configuration (/dev/zero,
// say), and is never read whole.
constexpr size_t kMaxConfigLineBytes = size_t{64} << 10;
const char* const kResultComment = ";Result Filename";
const char* const kTypeComment = "; Log File type  (one of these)    Orch   Repl   SqlSvr  BdwSvr";

// A failure that names the configuration file, so that the operator knows which file is wrong.
[[noreturn]] void failAbout(const std::string& path, const Failure& cause, const char* doing) {
    throw Failure(cause,
                  std::string("Cannot ") + doing + " the configuration file " + path + ": " + cause.description());
}

// Reads the file's 242 lines into `lines`; nothing of ScannerState changes when it fails.
void readConfigLines(FileTable& files, const std::string& path, std::array<std::string, kConfigLines>& lines) {
    const int fileNo = files.freeFile();
    try {
        files.openInput(fileNo, path);
    } catch (const Failure& f) {
        failAbout(path, f, "read");
    }
    int read = 0;
    try {
        for (; read < kConfigLines; ++read) {
            const bool atEnd = files.eof(fileNo);
            const bool whole =
                atEnd || files.readStopped(fileNo) || files.readLineUpTo(fileNo, lines[read], kMaxConfigLineBytes);
            if (files.readStopped(fileNo)) throw Failure::ofSystem(EINTR, "the read was stopped");
            if (atEnd) break;
            if (!whole) {
                throw Failure(FailureKind::InvalidValue, "line " + plainNumberText(read + 1) + " is longer than " +
                                                             plainNumberText(static_cast<double>(kMaxConfigLineBytes)) +
                                                             " bytes");
            }
        }
    } catch (const Failure& f) {
        files.close(fileNo);
        failAbout(path, f, "read");
    }
    files.close(fileNo);
    if (read < kConfigLines) {
        throw Failure(FailureKind::PastEnd, "The configuration file " + path + " ends after line " +
                                                plainNumberText(read) + "; it needs " + plainNumberText(kConfigLines) +
                                                " lines");
    }
}

}  // namespace

config::Entries config::readEntries(FileTable& files, const std::string& path) {
    std::array<std::string, kConfigLines> lines;
    readConfigLines(files, path, lines);
    Entries out;
    out.resultFile = std::move(lines[1]);  // line 1 is a comment and never examined
    for (int i = 1; i <= ScannerState::kEntries; ++i) {
        const int first = 6 * i - 4;  // zero-based index of the entry's numbered comment line
        out[i] = {std::move(lines[first + 1]), std::move(lines[first + 3]), std::move(lines[first + 4]),
                  std::move(lines[first + 5])};
    }
    return out;
}

namespace {

// A path as the operator can paste it into a shell: as it is when nothing in it means anything there.
std::string shellWord(const std::string& path) {
    const bool plain = !path.empty() && path.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789/._-+,:=@%") == std::string::npos;
    if (plain) return path;
    std::string quoted = "'";
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

std::string config::newConfigCommand(const std::string& path) {
    return "vigilog-scan --new-config --config " + shellWord(path);
}

void loadEntries(const config::Entries& entries, ScannerState& s) {
    s.sCurResult = entries.resultFile;
    for (int i = 1; i <= config::Entries::kNamedSlot; ++i) {
        s.sSourceFile[i] = entries[i].source;
        s.sLogType[i] = entries[i].type;
        s.sResultFile[i] = entries[i].result;
        s.sServerName[i] = entries[i].server;
    }
    s.sCurSource = s.sSourceFile[1];
    selectLogType(s, s.sLogType[1]);
    s.sCurType = s.sLogType[1];  // even a code of no type, as the file has it
}

void loadEntries(const config::Entries& entries, ScannerState& s, FormControls& controls) {
    loadEntries(entries, s);
    controls.LogFile.Text = s.sSourceFile[1];
    markLogType(controls, logTypeIndex(s.sLogType[1]));
}

void loadConfigFile(FileTable& files, ScannerState& s, FormControls& controls) {
    clearTypeFlags(s);
    // The whole file is read before the record changes: a short file leaves the entries as they were.
    loadEntries(config::readEntries(files, s.sCfgFile), s, controls);
}

void saveConfigFile(const ScannerState& s, const std::string& path) {
    std::array<const std::string*, kConfigLines> values{};
    std::array<std::string, kConfigLines> comments;
    comments[0] = kResultComment;
    values[1] = &s.sCurResult;
    for (int16_t i = 1; i <= ScannerState::kEntries; ++i) {
        const int first = 6 * i - 4;
        comments[first] = "; " + plainNumberText(i) + " Source File name";
        values[first + 1] = &s.sSourceFile[i];
        comments[first + 2] = kTypeComment;
        values[first + 3] = &s.sLogType[i];
        values[first + 4] = &s.sResultFile[i];
        values[first + 5] = &s.sServerName[i];
    }

    std::string text;
    for (int line = 0; line < kConfigLines; ++line) {
        const std::string& value = values[line] != nullptr ? *values[line] : comments[line];
        // A line break inside a value would shift every later line of the file by one.
        if (value.find_first_of("\r\n") != std::string::npos) {
            throw Failure(FailureKind::InvalidValue, "Cannot save the configuration file " + path +
                                                         ": the value for line " + plainNumberText(line + 1) +
                                                         " holds a line break; the file is left as it was");
        }
        text += value;
        text += "\r\n";
    }
    // A save that fails partway must not cost the operator the previous file.
    try {
        writeFileAtomically(path, text, LinkAtPath::FollowToItsFile);
    } catch (const Failure& f) {
        failAbout(path, f, "save");
    }
}

}  // namespace vigilog
