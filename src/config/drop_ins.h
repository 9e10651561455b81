#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_file.h"
#include "detectors/line_rules.h"
#include "platform/threshold_range.h"

namespace vigilog::config {

// What the operator adds to an entry, or gives a named log: the patterns of its two kinds, its own
// staleness limit and its own ranges. Read and checked here; what a scan does with them is the
// engine's.
struct Rules {
    std::vector<std::string> errors, ignore;  // RE2 patterns, each known to compile
    std::optional<int> ageLimitMinutes;
    std::optional<Range> warning, critical;
    bool empty() const noexcept {
        return errors.empty() && ignore.empty() && !ageLimitMinutes && !warning && !critical;
    }
};

// A log beyond the forty: [log.NAME].
struct NamedLog {
    std::string name, path, type, result, server;  // type: a code of the table, or "Text"
    Rules rules;
    std::string where;  // FILE:LINE of its table
};

// Everything the drop-in files of one configuration say, with every problem found in them.
struct DropIns {
    std::vector<std::string> files;       // the files read, in the order read
    std::array<Rules, 41> entry;          // 1..40 used, as the entries
    std::array<std::string, 41> entryAt;  // FILE:LINE of [entry.N]; empty where none gives it
    std::vector<NamedLog> logs;           // in the order of the files, then of each file
    std::vector<std::string> problems;    // "FILE:LINE: problem", in the order found
};

// An entry's rules as a scan applies them: compiled once, shared by the pass and its threads.
struct EntryRules {
    Rules given;
    LineRules judging;
    // Tells these rules' judging apart from other rules' in the state kept between runs: a digest of
    // the patterns and the age limit, which change what is judged (the ranges change only the status).
    // Empty when they judge as no rules do.
    std::string stateKey;
};

// Compiles `rules`; nothing when they are empty. Throws Failure when they cannot be compiled now
// (the patterns were checked when read, so only a want of memory can do that).
std::shared_ptr<const EntryRules> compiledRules(const Rules& rules, bool patternsOnly = false);

// The type a scan of `entry` reports: Text for a named log of that type, else its own.
std::string reportedType(const Entry& entry);

// The type a Text log is scanned as: its records are written as an Orchestrator log writes them, and
// its rules say it has none of that type's texts, gates or age.
inline constexpr const char* kTextScannedAs = "Orch";

// Gives each of the forty entries the rules of its [entry.N], and the named logs to `entries.named`, each
// as an entry with its NAME. Throws Failure as compiledRules.
void attachRules(const DropIns& dropIns, Entries& entries);

// The rules of each of the forty slots, 1..40 used.
using EntryRuleSlots = std::array<std::shared_ptr<const EntryRules>, 41>;

// The first problem of the drop-ins as one text that names its file and line (and how many more there
// are); empty for none.
std::string firstProblemText(const DropIns& dropIns);

// What loadConfigFile does, with the drop-in files read beside the configuration: their rules for each
// slot are returned. A drop-in problem throws Failure naming it, and leaves the record as it was.
EntryRuleSlots loadConfigWithRules(FileTable& files, ScannerState& s, FormControls& controls);

// The folder of drop-ins: Setup.d beside the configuration file.
std::string dropInFolder(const std::string& configFile);

// Adds what the TOML text of one drop-in says to `into`, and its problems, `file` naming it. `entries`,
// when given, are the forty whose types say whether an age limit has a meaning.
void readDropInText(const std::string& file, std::string_view text, const Entries* entries, DropIns& into);

// Every `*.toml` in dropInFolder(configFile), in byte order of the names; other names (hidden files,
// `*.dpkg-old`, `*~`) are left alone. Without the folder: nothing, and no problem.
DropIns readDropIns(const std::string& configFile, const Entries* entries);

}  // namespace vigilog::config
