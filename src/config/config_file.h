#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "model/form_controls.h"
#include "model/scanner_state.h"
#include "platform/file_table.h"

namespace vigilog {

namespace config {

struct EntryRules;

// One log entry as the file holds it.
struct Entry {
    std::string source, type, result, server;
    // What the drop-in files add to the entry's slot, compiled; null where they add nothing.
    std::shared_ptr<const EntryRules> rules = nullptr;
    std::string name = {};  // a log beyond the forty ([log.NAME]): its NAME; empty for the forty
    bool unused() const { return type.empty() && source.empty(); }
};

// The configuration as the file holds it: the result file of line 2 and the 40 entries.
struct Entries {
    std::string resultFile;
    // 1..40 the file's, as in the state record; kNamedSlot holds the log beyond the forty that a scan
    // runs in the record's spare slot.
    static constexpr int kNamedSlot = 41;
    std::array<Entry, kNamedSlot + 1> entry;
    std::vector<Entry> named;  // the logs beyond the forty, in the order of the drop-in files
    Entry& operator[](int n) { return entry[static_cast<size_t>(n)]; }
    const Entry& operator[](int n) const { return entry[static_cast<size_t>(n)]; }
};

// Reads the whole 242-line file at `path`: the one reader of the window and of vigilog-scan. Throws
// Failure naming the file when it cannot be read whole.
Entries readEntries(FileTable& files, const std::string& path);

// The command that creates an empty configuration at `path`, as an operator can paste it into a shell:
// what both programs name when the file is missing.
std::string newConfigCommand(const std::string& path);

}  // namespace config

// Puts the entries into the record and selects entry 1's type.
void loadEntries(const config::Entries& entries, ScannerState& s);
// ... and shows entry 1's log and type on the window.
void loadEntries(const config::Entries& entries, ScannerState& s, FormControls& controls);

// Reads the 242-line file at s.sCfgFile into the entries and selects entry 1's type. The type flags
// are cleared first; the entries stay as they were when the file cannot be read whole.
void loadConfigFile(FileTable& files, ScannerState& s, FormControls& controls);

// Writes the entries to `path` in the same layout, replacing the file in one step. A value holding a
// line break fails the save and leaves the file as it was.
void saveConfigFile(const ScannerState& s, const std::string& path);

}  // namespace vigilog
