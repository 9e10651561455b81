/*
 * Turns the TOML files of the folder Setup.d, beside the configuration file, into compiled rules
 * for the forty entries and into the logs beyond them. readDropIns goes through the folder in name
 * order and hands each text to a DropInReader. The readers add to one shared DropIns, which is how
 * a name or entry number repeated in a later file is noticed. Faults found on the way are gathered
 * as texts instead of thrown, so one reading reports as many as it can. attachRules then compiles
 * the rules into the Entries, and loadConfigWithRules runs the whole chain, refusing everything
 * when there is a single problem.
 */
#include "config/drop_ins.h"

#include <algorithm>
#include <cstdio>

#include <toml++/toml.h>

#include "detectors/log_types.h"
#include "detectors/pattern_set.h"
#include "platform/failure.h"
#include "platform/file_probe.h"

namespace vigilog::config {

namespace {

// A drop-in is a few rules; anything longer is not one, and is not read into memory whole.
constexpr size_t kMaxDropInBytes = size_t{1} << 20;
// As --repl-delay's, the longest limit the detectors hold.
constexpr int64_t kMaxAgeLimitMinutes = 32767;
// A name becomes part of the state files' names, and of labels: short enough for both.
constexpr size_t kMaxLogNameBytes = 64;
// Accepted for a [log.NAME] only. attachRules replaces it with kTextScannedAs and marks the rules
// patternsOnly, from which reportedType gets the name back.
constexpr std::string_view kTextType = "Text";

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Empty text is not a number: an entry key of no characters is refused, while a log may be called
// plain `entry`, whose rest after the fifth letter is empty.
bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Starts with a letter, then letters, digits, - and _; never `entry` and digits, which would read as one
// of the forty.
bool wellFormedLogName(std::string_view name) {
    // Plain ASCII ranges, so that the answer does not depend on the locale as isalpha would.
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // The test for an empty name must come first, since name[0] is read last in the same
    // condition.
    if (name.empty() || name.size() > kMaxLogNameBytes || !letter(name[0])) return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '_') return false;
    // `entry7` is refused, but `entry` and `entry7b` pass, as what follows the word is not all
    // digits.
    return !(name.starts_with("entry") && allDigits(name.substr(5)));
}

// Whether a log of type `code` judges the age of its lines, so that a limit means something.
bool judgesAge(std::string_view code) { return code != "SqlSvr" && code != kTextType; }

// One drop-in's reading: its problems are kept with their lines, to be told in the order of the file.
class DropInReader {
public:
    // `file` and `out` are kept by reference and must outlive the reader. `entries` may be null;
    // the types of the forty are then unknown and an age limit is accepted for each of them.
    DropInReader(const std::string& file, const Entries* entries, DropIns& out)
        : file_(file), entries_(entries), out_(out) {}

    // The text is parsed whole before a rule is looked at, so a syntax error gives one problem and
    // nothing else from that file.
    void read(std::string_view text) {
        try {
            const toml::table top = toml::parse(text, file_);
            readTop(top);
        } catch (const toml::parse_error& e) {
            problem(e.source(),
                    std::string(e.description()) + " (column " + std::to_string(e.source().begin.column) + ")");
        }
        std::stable_sort(logs_.begin(), logs_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [line, log] : logs_) out_.logs.push_back(std::move(log));
        std::stable_sort(problems_.begin(), problems_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [line, text] : problems_) out_.problems.push_back(std::move(text));
    }

private:
    // The form file:line is also what entryAt and NamedLog::where store, to be quoted later as
    // "first at".
    std::string at(const toml::source_region& where) const { return file_ + ":" + std::to_string(where.begin.line); }
    void problem(const toml::source_region& where, const std::string& text) {
        problems_.emplace_back(where.begin.line, at(where) + ": " + text);
    }

    void readTop(const toml::table& top) {
        for (const auto& [key, value] : top) {
            // The is_table test is part of the condition so that `entry = 5` falls through to the
            // branch that tells the expected form, instead of being called an unknown key.
            if (key.str() == "entry" && value.is_table()) {
                for (const auto& [number, rules] : *value.as_table()) readEntry(number, rules);
            } else if (key.str() == "log" && value.is_table()) {
                for (const auto& [name, log] : *value.as_table()) readLog(name, log);
            } else if (key.str() == "entry" || key.str() == "log") {
                problem(key.source(), std::string(key.str()) + " must be a table, as [" + std::string(key.str()) +
                                          (key.str() == "entry" ? ".N]" : ".NAME]"));
            } else {
                problem(key.source(), value.is_table() ? "unknown table [" + std::string(key.str()) + "]"
                                                       : "unknown key " + quoted(key.str()));
            }
        }
    }

    void readEntry(const toml::key& key, const toml::node& value) {
        const std::string_view text = key.str();
        const std::string name = "[entry." + std::string(text) + "]";
        // At most three digits reach std::stoi, so it cannot overflow. A leading zero is refused
        // so that 7 and 07 cannot both name one entry; 0 and 100 pass here and fail the range test
        // below.
        if (!allDigits(text) || text.size() > 3 || (text.size() > 1 && text[0] == '0')) {
            problem(key.source(), "entry " + quoted(text) + " is not an entry number from 1 to 40");
            return;
        }
        const int n = std::stoi(std::string(text));
        if (n < 1 || n > 40) {
            problem(key.source(), "entry number " + std::string(text) + " is out of range 1 to 40");
            return;
        }
        if (!value.is_table()) {
            problem(key.source(), name + " must be a table");
            return;
        }
        // TOML itself refuses the same table twice in one file, so the earlier one found here
        // stands in a file read before.
        if (!out_.entryAt[n].empty()) {
            problem(key.source(), name + " is given again; first at " + out_.entryAt[n]);
            return;
        }
        // Noted before the rules are read, so an entry whose table is empty or faulty still counts
        // as given.
        out_.entryAt[n] = at(key.source());
        // With a temporary as one operand the conditional yields a new string, not a reference
        // into entries_; binding it to a const reference keeps it alive to the end of the
        // function.
        const std::string& type = entries_ != nullptr ? (*entries_)[n].type : std::string();
        // The type is the 242-line file's, which the window may change: only a type that judges no age
        // refuses a limit now.
        const bool ageMeans = entries_ == nullptr || logTypeIndex(type) < 0 || judgesAge(type);
        for (const auto& [ruleKey, rule] : *value.as_table()) {
            // The phrase ends up in the message: for entry 3 of type SqlSvr it reads
            // "age_limit_minutes is given for entry 3's type SqlSvr, which judges no age".
            if (readRule(ruleKey, rule, ageMeans ? std::string() : "entry " + std::to_string(n) + "'s type " + type,
                         out_.entry[n]))
                continue;
            problem(ruleKey.source(), "unknown key " + quoted(ruleKey.str()) + " in " + name);
        }
    }

    void readLog(const toml::key& key, const toml::node& value) {
        const std::string name(key.str());
        if (!wellFormedLogName(name)) {
            problem(key.source(), "log name " + quoted(name) +
                                      " is not a letter, then up to 63 letters, digits, - and _ (and not entry "
                                      "followed by digits)");
            return;
        }
        if (!value.is_table()) {
            problem(key.source(), "[log." + name + "] must be a table");
            return;
        }
        if (const NamedLog* first = logNamed(name)) {
            problem(key.source(), "log name " + quoted(name) + " is given again; first at " + first->where);
            return;
        }
        NamedLog log;
        log.name = name;
        log.where = at(key.source());
        const toml::table& table = *value.as_table();
        // Fetched ahead of the loop, because in key order age_limit_minutes comes before type, and
        // whether a limit is allowed depends on the type.
        const toml::node* type = table.get("type");
        if (type != nullptr && type->is_string()) log.type = type->as_string()->get();
        // While the type is not a known one, an age limit is let through below, so that one wrong
        // type is not reported twice.
        const bool typeKnown = log.type == kTextType || logTypeIndex(log.type) >= 0;
        for (const auto& [field, v] : table) {
            const std::string_view f = field.str();
            if (f == "path" || f == "result" || f == "server") {
                readLogText(field, v, f == "path" ? log.path : f == "result" ? log.result : log.server);
            } else if (f == "type") {
                if (!typeKnown)
                    problem(field.source(), "type " + (v.is_string() ? quoted(log.type) : std::string("of log")) +
                                                " is not one of Orch, Repl, SqlSvr, BdwSvr, Text");
            } else if (!readRule(field, v, !typeKnown || judgesAge(log.type) ? std::string() : "type " + log.type,
                                 log.rules)) {
                problem(field.source(), "unknown key " + quoted(f) + " in [log." + name + "]");
            }
        }
        // Only the key's absence counts here; a path that is there but wrong has been reported by
        // readLogText.
        if (!table.contains("path")) problem(key.source(), "[log." + name + "] has no path");
        if (!table.contains("type")) problem(key.source(), "[log." + name + "] has no type");
        // A log with problems is kept too, so that its name still counts as taken when a later
        // file gives it again.
        logs_.emplace_back(key.source().begin.line, std::move(log));
    }

    // The log of that name given earlier in this file or in a file before it, or nothing.
    const NamedLog* logNamed(const std::string& name) const {
        // The pointer returned leads into one of the two vectors and holds only until a log is
        // added there.
        for (const NamedLog& log : out_.logs)
            if (log.name == name) return &log;
        for (const auto& [line, log] : logs_)
            if (log.name == name) return &log;
        return nullptr;
    }

    // path and result must be absolute: a check run by cron starts in a folder nobody chose.
    void readLogText(const toml::key& field, const toml::node& value, std::string& into) {
        const std::string_view f = field.str();
        if (!value.is_string()) {
            problem(value.source(), std::string(f) + " must be a string");
            return;
        }
        into = value.as_string()->get();
        // The length 3 is given because a string_view made from the bare literal would stop at the
        // NUL and never look for it.
        if (into.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            problem(value.source(), std::string(f) + " holds a line break or a NUL byte");
        } else if (f != "server" && !into.starts_with('/')) {
            problem(value.source(), std::string(f) + " " + quoted(into) + " is a relative path; give it from /");
        }
    }

    // Reads `key` into `rules` when it is one of the rules, and says so. `noAge` names the type that
    // judges no age, empty when an age limit is allowed.
    bool readRule(const toml::key& key, const toml::node& value, const std::string& noAge, Rules& rules) {
        // True means that the key is known, even when its value was refused; the caller then adds
        // no "unknown key" to the problem already noted.
        const std::string_view k = key.str();
        if (k == "errors" || k == "ignore") {
            readPatterns(key, value, k == "errors" ? rules.errors : rules.ignore);
        } else if (k == "age_limit_minutes") {
            // value_exact converts nothing: 5.0 and "5" are refused as well as 0. The upper bound
            // also lets compiledRules narrow the number to int16_t without loss.
            const auto minutes = value.value_exact<int64_t>();
            if (!minutes || *minutes < 1 || *minutes > kMaxAgeLimitMinutes) {
                problem(value.source(), "age_limit_minutes must be a whole number of minutes from 1 to 32767");
            } else if (!noAge.empty()) {
                problem(key.source(), "age_limit_minutes is given for " + noAge + ", which judges no age");
            } else {
                rules.ageLimitMinutes = static_cast<int>(*minutes);
            }
        } else if (k == "warning" || k == "critical") {
            readRange(key, value, k == "warning" ? rules.warning : rules.critical);
        } else {
            return false;
        }
        return true;
    }

    void readRange(const toml::key& key, const toml::node& value, std::optional<Range>& into) {
        std::string text;
        // An integer is turned into text first, so 10 and "10" go through the same parser and give
        // the same range.
        if (const auto number = value.value_exact<int64_t>()) {
            text = std::to_string(*number);
        } else if (value.is_string()) {
            text = value.as_string()->get();
        }
        into = parseRange(text);
        if (!into)
            problem(value.source(), std::string(key.str()) + " range " +
                                        (value.is_string() || value.is_integer() ? quoted(text) + " " : "") +
                                        "is not a range such as 10, 10:, ~:10, 10:20 or @10:20");
    }

    void readPatterns(const toml::key& key, const toml::node& value, std::vector<std::string>& into) {
        const toml::array* list = value.as_array();
        // `errors = []` passes the inner test and ends as a list of no patterns.
        if (list == nullptr || !list->is_homogeneous(toml::node_type::string)) {
            // An empty array is homogeneous in any type; only a list with a non-string is refused.
            if (list == nullptr || !list->empty()) {
                problem(value.source(), std::string(key.str()) + " must be a list of patterns, as [\"text\"]");
                return;
            }
        }
        std::vector<std::string> patterns;
        for (const toml::node& item : *list) patterns.push_back(item.as_string()->get());
        // Compiled only to find the faults while their lines are known; the set is dropped, and
        // compiledRules compiles the kept texts again.
        PatternSet set;
        const auto problems = PatternSet::compile(patterns, PatternBudget{}, set);
        for (const PatternProblem& p : problems) {
            // In a list spread over several lines the problem names the pattern's own line; one
            // that concerns the set as a whole names the key's.
            const toml::source_region& where =
                p.index == PatternProblem::kWholeSet ? key.source() : (*list)[p.index].source();
            problem(where, std::string(key.str()) + ": " + p.text);
        }
        // All or nothing: one bad pattern leaves the rule's list as it was.
        if (problems.empty()) into = std::move(patterns);
    }

    const std::string& file_;
    const Entries* entries_;
    DropIns& out_;
    // The logs of this file alone, each with its line as the sort key; read() moves them to
    // out_.logs at the end.
    std::vector<std::pair<uint32_t, NamedLog>> logs_;
    std::vector<std::pair<uint32_t, std::string>> problems_;
};

}  // namespace

std::string dropInFolder(const std::string& configFile) {
    const size_t slash = configFile.rfind('/');
    if (slash == std::string::npos) return "Setup.d";
    return configFile.substr(0, slash + 1) + "Setup.d";
}

void readDropInText(const std::string& file, std::string_view text, const Entries* entries, DropIns& into) {
    DropInReader(file, entries, into).read(text);
}

DropIns readDropIns(const std::string& configFile, const Entries* entries) {
    DropIns out;
    const std::string folder = dropInFolder(configFile);
    const auto facts = snapshotOf(folder);
    // Without the folder there are simply no drop-ins, which is no problem.
    if (!facts) return out;
    if (!facts->directory) {
        out.problems.push_back(folder + ": not a folder; the drop-in files go in a folder of this name");
        return out;
    }
    std::vector<std::string> names = folderEntries(folder);
    // Byte order, whatever the locale: 10-web.toml before 9-db.toml, as in the other *.d folders.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (name.starts_with('.') || !name.ends_with(".toml")) continue;
        const std::string file = folder + "/" + name;
        // Tested before the file is read, so that a folder or a pipe with a .toml name is reported
        // and not opened by readPrefix.
        const auto it = snapshotOf(file);
        if (!it || !it->regular) {
            out.problems.push_back(file + ": not a regular file");
            continue;
        }
        // A file of exactly 1048576 bytes is still accepted.
        if (it->size > kMaxDropInBytes) {
            out.problems.push_back(file + ": longer than " + std::to_string(kMaxDropInBytes) + " bytes");
            continue;
        }
        const auto text = readPrefix(file, kMaxDropInBytes + 1);
        if (!text) {
            out.problems.push_back(file + ": cannot be read");
            continue;
        }
        out.files.push_back(file);
        readDropInText(file, *text, entries, out);
    }
    return out;
}

}  // namespace vigilog::config

namespace vigilog::config {

namespace {

// FNV-1a: a digest that stays the same from one build and machine to the next, unlike std::hash.
uint64_t digest(std::string_view bytes) noexcept {
    uint64_t h = 14695981039346656037ull;
    // Taken as unsigned char so that bytes above 127 give the same digest where char is signed.
    // The product wraps at 64 bits, as the method intends.
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Each pattern with its length, so that no two lists read the same.
void putPatterns(std::string& out, char kind, const std::vector<std::string>& patterns) {
    // The errors "ab" and "c" give e2:abe1:c, while the single "abc" gives e3:abc. The order of
    // the patterns counts as well.
    for (const std::string& p : patterns) out.append(1, kind).append(std::to_string(p.size())).append(":").append(p);
}

}  // namespace

// Null stands for "nothing added", except with patternsOnly, whose mark must reach the scan even
// when no rule is given.
std::shared_ptr<const EntryRules> compiledRules(const Rules& rules, bool patternsOnly) {
    if (rules.empty() && !patternsOnly) return nullptr;
    auto out = std::make_shared<EntryRules>();
    out->judging.patternsOnly = patternsOnly;
    out->given = rules;
    for (auto [patterns, set] :
         {std::pair{&rules.errors, &out->judging.errors}, {&rules.ignore, &out->judging.ignore}}) {
        const auto problems = PatternSet::compile(*patterns, PatternBudget{}, *set);
        // Patterns from a drop-in have compiled once in readPatterns under the same budget, so a
        // failure now is thrown as a lack of memory and not listed as a fault of the file.
        if (!problems.empty()) throw Failure(FailureKind::OutOfMemory, problems.front().text);
    }
    if (rules.ageLimitMinutes) out->judging.ageLimitMinutes = static_cast<int16_t>(*rules.ageLimitMinutes);
    // Holds what changes the judging of a line: patterns, age limit, patternsOnly. The warning and
    // critical ranges are left out, so changing them keeps stateKey, and rules of ranges alone
    // leave it unset.
    std::string judged;
    putPatterns(judged, 'e', rules.errors);
    putPatterns(judged, 'i', rules.ignore);
    if (rules.ageLimitMinutes) judged += "a" + std::to_string(*rules.ageLimitMinutes);
    if (patternsOnly) judged += "t";
    if (!judged.empty()) {
        // Sixteen digits, padded with zeros, and the closing NUL.
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest(judged)));
        out->stateKey = hex;
    }
    return out;
}

void attachRules(const DropIns& dropIns, Entries& entries) {
    // compiledRules may throw partway, leaving some entries with new rules and others without; the
    // caller must then discard `entries`.
    for (int n = 1; n <= 40; ++n) entries[n].rules = compiledRules(dropIns.entry[static_cast<size_t>(n)]);
    entries.named.clear();
    for (const NamedLog& log : dropIns.logs) {
        const bool text = log.type == "Text";
        // The initializers follow the order of Entry's members: source, type, result, server.
        Entry e{log.path, text ? kTextScannedAs : log.type, log.result, log.server};
        e.rules = compiledRules(log.rules, text);
        e.name = log.name;
        entries.named.push_back(std::move(e));
    }
}

std::string reportedType(const Entry& entry) {
    return entry.rules && entry.rules->judging.patternsOnly ? std::string("Text") : entry.type;
}

}  // namespace vigilog::config

namespace vigilog::config {

std::string firstProblemText(const DropIns& dropIns) {
    if (dropIns.problems.empty()) return {};
    // With three problems the text is the first one followed by "(and 2 more; ...)".
    const size_t more = dropIns.problems.size() - 1;
    return "drop-in " + dropIns.problems.front() +
           (more == 0 ? std::string()
                      : " (and " + std::to_string(more) + " more; vigilog-scan --check-config lists them)");
}

// Throws Failure when the configuration cannot be read whole or a drop-in has a problem. The type
// flags are cleared even then, but the entries in `s` stay as they were.
EntryRuleSlots loadConfigWithRules(FileTable& files, ScannerState& s, FormControls& controls) {
    clearTypeFlags(s);
    // As loadConfigFile: everything is read before the record changes.
    Entries entries = readEntries(files, s.sCfgFile);
    // The entries go along so that an age limit can be checked against the type each one has in
    // the file.
    const DropIns dropIns = readDropIns(s.sCfgFile, &entries);
    if (!dropIns.problems.empty()) throw Failure(FailureKind::InvalidValue, firstProblemText(dropIns));
    attachRules(dropIns, entries);
    loadEntries(entries, s, controls);
    EntryRuleSlots slots;
    // Shares the compiled rules with the caller, since `entries` ends here. The logs beyond the
    // forty are checked and compiled like the rest, but are not handed back.
    for (int n = 1; n <= 40; ++n) slots[static_cast<size_t>(n)] = entries[n].rules;
    return slots;
}

}  // namespace vigilog::config
