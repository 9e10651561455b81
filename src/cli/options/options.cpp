/*
 * Turns the argument lists of the scanner and of the window into checked option structs, and
 * supplies the default configuration path and the usage and help texts. Both parsers give
 * readOptions a table and a callback; it runs getopt_long and passes on the row index and value of
 * each option it recognises. The callback fills the struct or returns a one-line problem, which
 * ends the reading. Since getopt_long keeps its position in global variables, two parses must not
 * run at the same time.
 */
#include "cli/options/options.h"

#include <getopt.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace vigilog::cli {

namespace {

// A whole number of plain decimal digits within [low, high]; nothing for anything else.
std::optional<int> wholeNumber(std::string_view text, int low, int high) {
    // Six digits give at most 999999, so the sum below cannot overflow an int. The length counts
    // leading zeros too: "0000005" is refused although its value is 5.
    if (text.empty() || text.size() > 6) return std::nullopt;
    int value = 0;
    for (char c : text) {
        // Signs, blanks and decimal points end here as well, so "+5" and " 5" are not numbers.
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return std::nullopt;
    return value;
}

// Plain decimal digits, then K, M or G for KiB, MiB or GiB; at most 1 TiB. Nothing for anything else.
std::optional<uint64_t> byteCount(std::string_view text) {
    // With "8M" the unit becomes 1048576 and the text "8", which gives 8388608. Without a suffix
    // the unit stays 1 and the digits count single bytes.
    uint64_t unit = 1;
    if (!text.empty()) {
        const char last = text.back();
        // Only capital letters count as a suffix. Another last character leaves the unit at 1 and
        // stays in the text, so "8m" fails in the digit loop.
        unit = last == 'K' ? uint64_t{1} << 10 : last == 'M' ? uint64_t{1} << 20 : last == 'G' ? uint64_t{1} << 30 : 1;
        if (unit != 1) text.remove_suffix(1);
    }
    // A lone "K" is empty by now and refused. Thirteen digits are enough for 1 TiB, 1099511627776,
    // and far too few to overflow 64 bits.
    if (text.empty() || text.size() > 13) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    // The limit is divided instead of multiplying the value first, so the product below cannot
    // overflow. For G the quotient is 1024: "1024G" passes and "1025G" does not.
    if (value > (uint64_t{1} << 40) / unit) return std::nullopt;
    return value * unit;
}

// Reads one fixed-width field: pos 5 and count 2 in "2026-12-22 10:00:00" give 12. A field that
// would run past the end yields nothing, where substr would cut it short or throw.
std::optional<int> digits(std::string_view text, size_t pos, size_t count) {
    if (pos + count > text.size()) return std::nullopt;
    return wholeNumber(text.substr(pos, count), 0, 9999);
}

// One row of an option table. Its position in the table is the option's identity: readOptions
// hands that index to the callback.
struct OptionDef {
    const char* name;
    char shortName;  // 0 for a long option only
    bool takesValue;
    const char* missing;  // what the problem says when the value is missing
};

// Runs getopt_long over `args` and hands each option (its index in `table`) and value to `handle`,
// which returns a problem or nothing. Returns the first problem; empty when every argument was read.
std::string readOptions(const std::vector<std::string>& args, const std::vector<OptionDef>& table,
                        const std::function<std::string(size_t, const std::string&)>& handle) {
    std::string shorts = ":";  // a missing value comes back as ':', told apart from an unknown option
    std::vector<option> longs;
    for (size_t k = 0; k < table.size(); ++k) {
        // Long-only options get values from 256 up, above the ASCII letters used as short names,
        // so the two kinds cannot collide. Row 0, "config", becomes 256, while "timeout" keeps the
        // code of 't'.
        const int val = table[k].shortName != 0 ? table[k].shortName : 256 + static_cast<int>(k);
        longs.push_back({table[k].name, table[k].takesValue ? required_argument : no_argument, nullptr, val});
        // A colon after a letter tells getopt that the option takes a value; the scanner's table
        // yields ":t:w:c:vhV".
        if (table[k].shortName != 0) shorts += std::string(1, table[k].shortName) + (table[k].takesValue ? ":" : "");
    }
    // getopt_long finds the end of the array by this all-zero row.
    longs.push_back({nullptr, 0, nullptr, 0});
    // Leads from getopt's value back to the table row. The loop stops at the table's size, so the
    // closing row with value 0 is not matched, and an optopt of 0 finds nothing.
    auto optionOf = [&](int val) -> std::optional<size_t> {
        for (size_t k = 0; k < table.size(); ++k)
            if (longs[k].val == val) return k;
        return std::nullopt;
    };

    // getopt_long skips argv[0], so a program name has to stand in front. The strings are copied
    // because argv needs writable char pointers; storage must not grow once these are taken, or
    // they would dangle.
    std::vector<std::string> storage{"vigilog"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    optind = 0;  // glibc: 0 starts the scan afresh, forgetting any earlier call's state
    // Keeps getopt from printing its own messages; the caller gets the problem as text instead.
    opterr = 0;
    for (;;) {
        const int c = getopt_long(argc, argv.data(), shorts.c_str(), longs.data(), nullptr);
        if (c == -1) break;
        // For a long option optind has already moved on, so the argument just read lies one before
        // it. The text serves the messages only.
        const std::string given = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        if (c == ':') {
            // optopt holds the value of the option that lacks its argument. The message uses the
            // table's long name even for a short option: a final "-t" gives "option --timeout
            // needs a number of seconds from 1 to 86400".
            const auto k = optionOf(optopt);
            return k ? std::string("option --") + table[*k].name + " needs " + table[*k].missing
                     : "option \"" + given + "\" needs a value";
        }
        if (c == '?') {
            // '?' stands for several mistakes. With glibc optopt is the option's value when a flag
            // was given an argument, as in "--all=1", the letter for an unknown short option, and
            // 0 for an unknown or ambiguous long one.
            const auto k = optionOf(optopt);
            if (optopt != 0 && k && given.starts_with("--"))
                return std::string("option --") + table[*k].name + " takes no value";
            if (optopt != 0 && !given.starts_with("--"))
                return "unknown option \"-" + std::string(1, char(optopt)) + "\"";
            // Drops a value joined with '=', so "--foo=1" is reported as "--foo".
            const std::string name = given.substr(0, given.find('='));
            size_t matches = 0;
            // getopt_long accepts unique abbreviations, so a refused name may be the start of
            // several options. "--co" begins both config and continuous, which makes two matches
            // and the answer "ambiguous".
            for (const auto& s : table) matches += std::string_view(s.name).starts_with(name.substr(2)) ? 1 : 0;
            if (matches > 1) return "option \"" + name + "\" is ambiguous";
            return "unknown option \"" + name + "\"";
        }
        const auto k = optionOf(c);
        if (!k) return "unknown option \"" + given + "\"";
        // An option without a value arrives as an empty string, just like "--config=". Handlers
        // that need some text therefore test for empty themselves.
        std::string problem = handle(*k, optarg != nullptr ? std::string(optarg) : std::string());
        // The first problem wins: later arguments are not looked at, and what earlier ones stored
        // stays in the caller's struct.
        if (!problem.empty()) return problem;
    }
    // By default getopt_long moves arguments that are no options to the end, so optind now points
    // at the first of them. A faulty option is thus reported before a stray word, even if the word
    // came first.
    if (optind < argc) return "unexpected argument \"" + std::string(argv[optind]) + "\"";
    return {};
}

// The values are row numbers of scanOptionTable, so both lists must keep the same order: kDelay is
// 7 and "delay" is the row with index 7. A new option goes into the same place in both.
enum ScanOption {
    kConfig,
    kEntry,
    kAll,
    kList,
    kNewConfig,
    kCheckConfig,
    kContinuous,
    kDelay,
    kAppend,
    kAllDays,
    kCriticalOnly,
    kReplDelay,
    kAt,
    kJobs,
    kSplitSize,
    kTimeout,
    kWarning,
    kCritical,
    kVerbose,
    kFormat,
    kPrometheus,
    kStateDir,
    kHelp,
    kVersion
};

// The last column repeats in words the limits that scanOption enforces, so a changed range has to
// be changed in both places. The table is built once, at the first call.
const std::vector<OptionDef>& scanOptionTable() {
    static const std::vector<OptionDef> table = {
        {"config", 0, true, "a file name"},
        {"entry", 0, true, "an entry number from 1 to 40"},
        {"all", 0, false, ""},
        {"list", 0, false, ""},
        {"new-config", 0, false, ""},
        {"check-config", 0, false, ""},
        {"continuous", 0, false, ""},
        {"delay", 0, true, "a number of minutes from 0 to 546"},
        {"append", 0, false, ""},
        {"all-days", 0, false, ""},
        {"critical-only", 0, false, ""},
        {"repl-delay", 0, true, "a number of minutes from 1 to 32767"},
        {"at", 0, true, "a local time \"YYYY-MM-DD HH:MM:SS\""},
        {"jobs", 0, true, "a number of passes from 1 to 1024"},
        {"split-size", 0, true, "a number of bytes from 4096 on, with K, M or G for KiB, MiB or GiB"},
        {"timeout", 't', true, "a number of seconds from 1 to 86400"},
        {"warning", 'w', true, "a range such as 10, 10:, ~:10, 10:20 or @10:20"},
        {"critical", 'c', true, "a range such as 10, 10:, ~:10, 10:20 or @10:20"},
        {"verbose", 'v', false, ""},
        {"format", 0, true, "text or json"},
        {"prometheus", 0, true, "a file name"},
        {"state-dir", 0, true, "a folder name"},
        {"help", 'h', false, ""},
        {"version", 'V', false, ""},
    };
    return table;
}

// Checks one option's value and stores it in `out`; returns the problem, or an empty string. A
// second --delay replaces the first, while each -v adds to the count. `modeGiven` lives in the
// caller because it must last from one option to the next.
std::string scanOption(size_t option, const std::string& v, ScanOptions& out, bool& modeGiven) {
    // Mode::Entry is also the default, so the mode alone cannot show whether one was asked for;
    // modeGiven does. "--all --all" passes, "--all --list" is refused, and a refusal leaves the
    // earlier mode in place.
    auto setMode = [&](ScanOptions::Mode mode) {
        if (modeGiven && out.mode != mode) return false;
        modeGiven = true;
        out.mode = mode;
        return true;
    };
    const char* const modesClash = "--entry, --all, --list and --new-config exclude one another";
    // Meant for use right after setMode has refused, when out.mode still holds the earlier mode.
    // Looking at both sides gives the same message for "--check-config --all" and "--all
    // --check-config".
    auto clash = [&](ScanOptions::Mode mode) {
        const bool checking = mode == ScanOptions::Mode::CheckConfig || out.mode == ScanOptions::Mode::CheckConfig;
        return checking ? "--check-config goes with none of --entry, --all, --list and --new-config" : modesClash;
    };
    switch (option) {
        case kConfig:
            if (v.empty()) return "option --config needs a file name";
            out.configFile = v;
            return {};
        case kEntry: {
            // A value is tried as a number and as a name. The two cannot both match, since a name
            // needs a letter in front: "7" is a number, "web-1" a name, and "41" and "7a" are
            // neither.
            const auto n = wholeNumber(v, 1, 40);
            // A name starts with a letter; whether a drop-in gives it is known once they are read.
            auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
            const bool name = !v.empty() && letter(v[0]) && std::all_of(v.begin(), v.end(), [&](char c) {
                return letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_';
            });
            // Picks the message that fits: "web.1" starts like a name and is told the rules for
            // names, while "41" or an empty value is told the range of numbers.
            if (!n && !name && !v.empty() && letter(v[0]))
                return "entry \"" + v +
                       "\" is neither a number from 1 to 40 nor a log's NAME (letters, digits, - and _)";
            if (!n && !name) return "entry number \"" + v + "\" is not a whole number from 1 to 40";
            if (!setMode(ScanOptions::Mode::Entry)) return clash(ScanOptions::Mode::Entry);
            if (n) out.entry = *n;
            if (!n) out.entryName = v;
            return {};
        }
        case kAll:
            return setMode(ScanOptions::Mode::All) ? "" : clash(ScanOptions::Mode::All);
        case kList:
            return setMode(ScanOptions::Mode::List) ? "" : clash(ScanOptions::Mode::List);
        case kNewConfig:
            return setMode(ScanOptions::Mode::NewConfig) ? "" : clash(ScanOptions::Mode::NewConfig);
        case kCheckConfig:
            return setMode(ScanOptions::Mode::CheckConfig) ? "" : clash(ScanOptions::Mode::CheckConfig);
        case kContinuous:
            out.continuous = true;
            return {};
        case kAppend:
            out.append = true;
            return {};
        case kAllDays:
            out.allDays = true;
            return {};
        case kCriticalOnly:
            out.criticalOnly = true;
            return {};
        case kDelay: {
            const auto n = wholeNumber(v, 0, 546);
            if (!n) return "re-scan delay \"" + v + "\" is not a whole number of minutes from 0 to 546";
            out.delayMinutes = *n;
            return {};
        }
        case kReplDelay: {
            const auto n = wholeNumber(v, 1, 32767);
            if (!n) return "Replicator delay \"" + v + "\" is not a whole number of minutes from 1 to 32767";
            out.replDelayMinutes = *n;
            return {};
        }
        case kAt:
            // A failed parse leaves `at` empty, which would mean the real clock; the problem
            // returned here makes parseArguments drop the options instead.
            out.at = parseAtTime(v);
            if (!out.at) return "time \"" + v + "\" is not a valid local time \"YYYY-MM-DD HH:MM:SS\"";
            return {};
        case kJobs: {
            const auto n = wholeNumber(v, 1, 1024);
            if (!n) return "job count \"" + v + "\" is not a whole number from 1 to 1024";
            out.jobs = *n;
            return {};
        }
        case kSplitSize: {
            // byteCount sets the upper limit of 1 TiB and the test below the lower one: "4K" is
            // exactly 4096 and passes, "4095" does not.
            const auto n = byteCount(v);
            if (!n || *n < 4096)
                return "split size \"" + v + "\" is not a whole number of bytes from 4096 on (K, M, G: KiB, MiB, GiB)";
            out.splitSize = *n;
            return {};
        }
        case kTimeout: {
            const auto n = wholeNumber(v, 1, 86400);
            if (!n) return "timeout \"" + v + "\" is not a whole number of seconds from 1 to 86400";
            out.timeoutSeconds = *n;
            return {};
        }
        // Both options share the parsing and the message; the option decides the wording and which
        // threshold is set, so each can be given without the other.
        case kWarning:
        case kCritical: {
            auto range = parseRange(v);
            const char* which = option == kWarning ? "warning" : "critical";
            if (!range)
                return std::string(which) + " range \"" + v +
                       "\" is not a range such as 10, 10:, ~:10, 10:20 or @10:20";
            (option == kWarning ? out.thresholds.warning : out.thresholds.critical) = std::move(range);
            return {};
        }
        case kVerbose:
            // getopt_long reports "-vv" as two options, so it adds 2, the same as "-v -v".
            ++out.verbosity;
            return {};
        case kFormat:
            // Stored as soon as it is read, because parseArguments looks at the format even when a
            // later option fails. "--format json --delay x" reports in JSON, "--delay x --format
            // json" does not.
            if (v == "text") {
                out.format = ScanOptions::Format::Text;
            } else if (v == "json") {
                out.format = ScanOptions::Format::Json;
            } else {
                return "format \"" + v + "\" is neither text nor json";
            }
            return {};
        case kPrometheus:
            if (v.empty()) return "option --prometheus needs a file name";
            out.prometheusFile = v;
            return {};
        case kStateDir:
            if (v.empty()) return "option --state-dir needs a folder name";
            out.stateDir = v;
            return {};
        // --help and --version land here; parseArguments has already noted them.
        default:
            return {};
    }
}

}  // namespace

ParsedArguments parseArguments(const std::vector<std::string>& args, const std::string& defaultConfig) {
    ScanOptions options;
    options.configFile = defaultConfig;
    bool modeGiven = false;
    // --help and --version answer at once, whatever follows them.
    std::optional<ScanOptions::Mode> answer;
    std::string problem =
        readOptions(args, scanOptionTable(), [&](size_t option, const std::string& value) -> std::string {
            // Once an answer is fixed, the values of later options are no longer checked: "--help
            // --delay x" shows the help. In "--delay x --help" the reading stops at the delay, and
            // its problem is reported.
            if (answer) return {};
            if (option == kHelp) answer = ScanOptions::Mode::Help;
            if (option == kVersion) answer = ScanOptions::Mode::Version;
            return scanOption(option, value, options, modeGiven);
        });
    // Comes before the look at `problem`, since readOptions may still stop at an unknown option
    // after --help; the answer holds all the same.
    if (answer) {
        options.mode = *answer;
        return {options, {}};
    }
    // Tested after all arguments are read, so that the order of --list and --prometheus makes no
    // difference.
    if (problem.empty() && !options.prometheusFile.empty() && options.mode == ScanOptions::Mode::List)
        problem = "--prometheus does not go with --list";
    if (!problem.empty()) return {std::nullopt, std::move(problem), options.format == ScanOptions::Format::Json};
    return {options, {}};
}

ParsedWindowArguments parseWindowArguments(const std::vector<std::string>& args, const std::string& defaultConfig) {
    // The callback below names these rows by plain index: 0 is --config, 1 --help and 2 --version.
    // Moving a row means changing those numbers.
    static const std::vector<OptionDef> table = {
        {"config", 0, true, "a file name"},
        {"help", 'h', false, ""},
        {"version", 'V', false, ""},
    };
    WindowOptions options;
    options.configFile = defaultConfig;
    std::optional<WindowOptions::Mode> answer;
    std::string problem = readOptions(args, table, [&](size_t option, const std::string& value) -> std::string {
        if (answer) return {};
        if (option == 1) answer = WindowOptions::Mode::Help;
        if (option == 2) answer = WindowOptions::Mode::Version;
        if (option == 0) {
            if (value.empty()) return "option --config needs a file name";
            options.configFile = value;
        }
        return {};
    });
    // As for the scanner, an answer outranks a problem found after it.
    if (answer) {
        options.mode = *answer;
        return {options, {}};
    }
    if (!problem.empty()) return {std::nullopt, std::move(problem)};
    return {options, {}};
}

// The length is tested before any separator, which keeps the fixed indexes within the text.
std::optional<DateTime> parseAtTime(std::string_view text) {
    // Exactly 2026-12-22 10:00:00: fixed positions, no carry-over, so that a typo cannot shift the day.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // The day has only its lower bound here; its upper bound depends on month and year and is left
    // to the calendar check below.
    if (*year < 100 || *month < 1 || *month > 12 || *day < 1 || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    const std::optional<DateTime> date = dateSerial(*year, *month, *day);
    if (!date) return std::nullopt;
    // Turning the serial back into a date shows whether the day exists: 29 February holds only in
    // a leap year.
    const CivilDateTime check = civilFromDateTime(*date);
    if (check.month != *month || check.day != *day) return std::nullopt;  // 31 April and the like
    return *date + timeSerial(*hour, *minute, *second);
}

namespace {

// Null and the empty string both count as not absolute; the null test has to come first.
bool absolutePath(const char* path) { return path != nullptr && path[0] == '/'; }

// The help's lines on --config's default, indented to the column of the option texts.
std::string configDefaultLines(const std::string& indent) {
    // Asks for the path at each call, so the help shows the default that holds in the current
    // environment.
    const std::string file = defaultConfigFile();
    if (file.empty()) return "(no default: HOME is unset,\n" + indent + "empty or relative)\n";
    // The bracket continues the line that the caller began; only the path on the next line needs
    // the indent.
    return "(default\n" + indent + file + ")\n";
}

}  // namespace

std::string defaultConfigFile() {
    // A relative XDG_CONFIG_HOME is ignored, as the base-directory convention asks; so is a relative
    // HOME, which would name a file below whatever folder the program was started in.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // With XDG_CONFIG_HOME=/cfg the result is /cfg/vigilog/Setup.cfg, and HOME is not consulted.
    // Whether the file exists is not tested here.
    if (absolutePath(xdg)) return std::string(xdg) + "/vigilog/Setup.cfg";
    const char* home = std::getenv("HOME");
    if (absolutePath(home)) return std::string(home) + "/.config/vigilog/Setup.cfg";
    return {};
}

// Call this only when defaultConfigFile() is empty. The last branch takes every non-empty HOME for
// a relative one, so an absolute HOME would get a false reason.
std::string noDefaultConfigProblem() {
    const char* home = std::getenv("HOME");
    const std::string why = home == nullptr   ? "HOME is not set"
                            : home[0] == '\0' ? "HOME is empty"
                                              : "HOME (" + std::string(home) + ") is not an absolute path";
    return "no configuration file: there is no default, since " + why +
           " and XDG_CONFIG_HOME names no absolute path; name one with --config FILE";
}

std::string usageText() {
    return "usage: vigilog-scan [--config FILE] [--entry N | --all | --list | --new-config]\n"
           "         [--continuous] [--delay MINUTES] [--append] [--all-days]\n"
           "         [--critical-only] [--repl-delay MINUTES] [--at \"YYYY-MM-DD HH:MM:SS\"]\n"
           "         [--jobs N] [--split-size BYTES] [-t SECONDS] [-w RANGE] [-c RANGE]\n"
           "         [-v[v]] [--format text|json] [--prometheus FILE] [--state-dir DIR]\n"
           "         [-h] [-V]\n"
           "       vigilog-scan [--config FILE] --check-config\n";
}

// The ranges and defaults in this text are written by hand; they have to follow the checks in
// scanOption and the initial values in ScanOptions. The indent of 24 blanks matches the column
// where the descriptions start.
std::string helpText() {
    return usageText() +
           "\n"
           "Scans log entries of the Vigilog configuration without a window and reports\n"
           "like a monitoring check: the first line is VIGILOG OK, WARNING, CRITICAL or\n"
           "UNKNOWN with performance data; the exit status is 0, 1, 2 or 3 accordingly.\n"
           "\n"
           "  --config FILE         the configuration file " +
           configDefaultLines("                        ") +
           "  --entry N|NAME        scan entry N, 1 to 40 (default 1), or the log NAME\n"
           "  --all                 scan every entry in use; one line per entry follows\n"
           "  --list                print the 40 entries and exit\n"
           "  --new-config          write an empty configuration to the --config file\n"
           "  --check-config        check the configuration and the drop-in files of\n"
           "                        Setup.d beside it; print each problem as FILE:LINE\n"
           "  --continuous          scan again after the re-scan delay until SIGINT/SIGTERM\n"
           "  --delay MINUTES       re-scan delay, 0 to 546 (default 5)\n"
           "  --append              add each pass to the result file instead of emptying it\n"
           "  --all-days            judge every line, dated or not (Scan all days)\n"
           "  --critical-only       Orch, BdwSvr: judge only the age, no error texts;\n"
           "                        Repl and SqlSvr logs are scanned as without it\n"
           "  --repl-delay MINUTES  staleness limit of Replicator logs, 1 to 32767 (def. 22)\n"
           "  --at TIME             run as if the clock showed this local time at start\n"
           "  --jobs N              at most N passes and threads at once, 1 to 1024\n"
           "                        (default: CPUs); 1: one thread that judges ahead\n"
           "  --split-size BYTES    the smallest piece of a log a thread judges, 4096 on,\n"
           "                        K/M/G for KiB/MiB/GiB (default 8M)\n"
           "  -t, --timeout SECONDS end the whole run after 1 to 86400 seconds\n"
           "  -w, --warning RANGE   WARNING when an entry's error count is outside RANGE\n"
           "  -c, --critical RANGE  CRITICAL when an entry's error count is outside RANGE\n"
           "                        (10, 10:, ~:10, 10:20 or @10:20 for inside)\n"
           "  -v, --verbose         list up to 20 matched lines per entry; given twice, all\n"
           "  --format text|json    json: one JSON object per entry and pass, one a line\n"
           "  --prometheus FILE     after each pass, write the metrics to FILE atomically\n"
           "  --state-dir DIR       remember where each entry's scan stopped; judge only the\n"
           "                        lines written since\n"
           "  -h, --help            print this text and exit\n"
           "  -V, --version         print the version and exit\n"
           "\n"
           "Exit status: 0 nothing found, 1 error texts found, 2 a server may have\n"
           "stopped, 3 the configuration, a log or a result file failed, an unknown log\n"
           "type, a timeout, or bad arguments.\n";
}

std::string windowUsageText() { return "usage: vigilog [--config FILE] [-h|--help] [-V|--version]\n"; }

// The descriptions start at column 18 here, hence the shorter indent.
std::string windowHelpText() {
    return windowUsageText() +
           "\n"
           "The scanner's window: scans the log entries of the Vigilog configuration.\n"
           "\n"
           "  --config FILE   the configuration file " +
           configDefaultLines("                  ") +
           "  -h, --help      print this text and exit\n"
           "  -V, --version   print the version and exit\n"
           "\n"
           "The toolkit's own options (-platform NAME and the like) are accepted as well.\n";
}

}  // namespace vigilog::cli
