/*
 * Turns the program's arguments into a ScanOptions or a one-line problem, and supplies the default
 * configuration path and the help texts. parseArguments seeds the options with their defaults and
 * lets Parser overwrite them while it walks the arguments from left to right; the first problem
 * ends the walk, and the half-filled options are then dropped. Numbers pass through wholeNumber
 * and times through parseAtTime, so both are range-checked before a caller sees them. Nothing is
 * kept between calls, and the environment is read afresh each time the default path is asked for.
 */
#include "cli/options.h"

#include <cstdlib>

namespace vigilog::cli {

namespace {

// A whole number of plain decimal digits within [low, high]; nothing for anything else.
std::optional<int> wholeNumber(std::string_view text, int low, int high) {
    // Six digits reach 999999 at most, so the multiplication below cannot overflow an int. Leading
    // zeros count towards the length: "000005" is 5, but a seventh character refuses the text. A
    // sign or a space fails the digit test.
    if (text.empty() || text.size() > 6) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return std::nullopt;
    return value;
}

// Reads one fixed-width field of a longer text. A field that would run past the end gives nothing;
// the bound of 9999 merely admits four digits, so the caller must still check the range that suits
// the field.
std::optional<int> digits(std::string_view text, size_t pos, size_t count) {
    if (pos + count > text.size()) return std::nullopt;
    return wholeNumber(text.substr(pos, count), 0, 9999);
}

class Parser {
public:
    // Both references are kept, not copied, so the arguments and the options must outlive the
    // parser.
    Parser(const std::vector<std::string>& args, ScanOptions& out) : args_(args), out_(out) {}

    // Empty when all went well, else the problem.
    std::string run() {
        // Tells a mode that was asked for from the default Entry. Without it, --all alone would
        // clash with the default mode.
        bool modeGiven = false;
        for (size_t i = 0; i < args_.size(); ++i) {
            std::string name = args_[i];
            std::optional<std::string> inlineValue;
            // The split is at the first '=', so "--config=a=b" gives the value "a=b". Arguments
            // with a single dash are left whole, which makes "-h=1" an unknown option.
            if (const size_t eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name.resize(eq);
            }
            // An inline value wins; otherwise the next argument is consumed by moving the loop's
            // own index, so that it is not read again as an option. Call this at most once per
            // option, or a second argument is swallowed. The next argument is taken even when it
            // begins with a dash.
            auto value = [&]() -> std::optional<std::string> {
                if (inlineValue) return inlineValue;
                if (i + 1 < args_.size()) return args_[++i];
                return std::nullopt;
            };
            auto takesNoValue = [&] { return !inlineValue; };
            // Repeating the same mode is allowed: "--entry 3 --entry 5" scans entry 5. A different
            // second mode is refused.
            auto setMode = [&](ScanOptions::Mode mode) {
                if (modeGiven && out_.mode != mode) return false;
                modeGiven = true;
                out_.mode = mode;
                return true;
            };

            if (name == "--help" || name == "-h") {
                if (!takesNoValue()) return "option --help takes no value";
                // Set directly and not through setMode, so "--all --help" is no clash. Returning
                // here leaves later arguments unread, while a problem in an earlier one has
                // already been reported.
                out_.mode = ScanOptions::Mode::Help;
                return {};
            }
            if (name == "--version") {
                if (!takesNoValue()) return "option --version takes no value";
                out_.mode = ScanOptions::Mode::Version;
                return {};
            }
            if (name == "--config") {
                const auto v = value();
                // "--config=" does carry a value, an empty one, so emptiness is tested as well as
                // absence.
                if (!v || v->empty()) return "option --config needs a file name";
                out_.configFile = *v;
            } else if (name == "--entry") {
                const auto v = value();
                if (!v) return "option --entry needs an entry number from 1 to 40";
                // The number is checked before the mode, so a bad number is what gets reported
                // when both are wrong.
                const auto n = wholeNumber(*v, 1, 40);
                if (!n) return "entry number \"" + *v + "\" is not a whole number from 1 to 40";
                if (!setMode(ScanOptions::Mode::Entry)) return "--entry, --all and --list exclude one another";
                out_.entry = *n;
            } else if (name == "--all" || name == "--list") {
                if (!takesNoValue()) return "option " + name + " takes no value";
                if (!setMode(name == "--all" ? ScanOptions::Mode::All : ScanOptions::Mode::List))
                    return "--entry, --all and --list exclude one another";
            } else if (name == "--continuous" || name == "--append" || name == "--all-days" ||
                       name == "--critical-only") {
                if (!takesNoValue()) return "option " + name + " takes no value";
                // The last alternative needs no test because the enclosing condition admits just
                // these four names. An option added to that condition needs its own arm here, or
                // it would set criticalOnly.
                bool& flag = name == "--continuous" ? out_.continuous
                             : name == "--append"   ? out_.append
                             : name == "--all-days" ? out_.allDays
                                                    : out_.criticalOnly;
                flag = true;
            } else if (name == "--delay") {
                const auto v = value();
                if (!v) return "option --delay needs a number of minutes from 0 to 546";
                const auto n = wholeNumber(*v, 0, 546);
                if (!n) return "re-scan delay \"" + *v + "\" is not a whole number of minutes from 0 to 546";
                out_.delayMinutes = *n;
            } else if (name == "--repl-delay") {
                const auto v = value();
                if (!v) return "option --repl-delay needs a number of minutes from 1 to 32767";
                const auto n = wholeNumber(*v, 1, 32767);
                if (!n) return "Replicator delay \"" + *v + "\" is not a whole number of minutes from 1 to 32767";
                out_.replDelayMinutes = *n;
            } else if (name == "--jobs") {
                const auto v = value();
                if (!v) return "option --jobs needs a number of passes from 1 to 1024";
                // Stored before it is checked: a refused number leaves jobs empty, which is
                // harmless because the returned problem makes parseArguments drop the options.
                out_.jobs = wholeNumber(*v, 1, 1024);
                if (!out_.jobs) return "job count \"" + *v + "\" is not a whole number from 1 to 1024";
            } else if (name == "--at") {
                const auto v = value();
                if (!v) return "option --at needs a local time \"YYYY-MM-DD HH:MM:SS\"";
                out_.at = parseAtTime(*v);
                if (!out_.at) return "time \"" + *v + "\" is not a valid local time \"YYYY-MM-DD HH:MM:SS\"";
            } else if (name.starts_with("-")) {
                // An inline value was cut off above, so "--foo=3" is reported as "--foo". A lone
                // "-" ends here too.
                return "unknown option \"" + name + "\"";
            } else {
                return "unexpected argument \"" + name + "\"";
            }
        }
        return {};
    }

private:
    const std::vector<std::string>& args_;
    ScanOptions& out_;
};

}  // namespace

ParsedArguments parseArguments(const std::vector<std::string>& args, const std::string& defaultConfig) {
    ScanOptions options;
    options.configFile = defaultConfig;
    // The parser is a temporary that lives just for this call, writing straight into the local
    // options.
    std::string problem = Parser(args, options).run();
    if (!problem.empty()) return {std::nullopt, std::move(problem)};
    return {options, {}};
}

std::optional<DateTime> parseAtTime(std::string_view text) {
    // Exactly 2026-12-22 10:00:00: fixed positions, no carry-over, so that a typo cannot shift the day.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // The day has no upper limit here, since that depends on the month; the conversion there and
    // back below settles it.
    if (*year < 100 || *month < 1 || *month > 12 || *day < 1 || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    const std::optional<DateTime> date = dateSerial(*year, *month, *day);
    if (!date) return std::nullopt;
    // A day the month does not have cannot come back unchanged: 31 April could at best return as 1
    // May, and month 5 is not 4.
    const CivilDateTime check = civilFromDateTime(*date);
    if (check.month != *month || check.day != *day) return std::nullopt;  // 31 April and the like
    return *date + timeSerial(*hour, *minute, *second);
}

std::string defaultConfigFile() {
    // A relative XDG_CONFIG_HOME is ignored, as the base-directory convention asks.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // An empty variable fails this test too, its first character being the terminator, and HOME is
    // used instead.
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/vigilog/Setup.cfg";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.config/vigilog/Setup.cfg";
}

std::string usageText() {
    return "usage: vigilog-scan [--config FILE] [--entry N | --all | --list]\n"
           "                    [--continuous] [--delay MINUTES] [--append]\n"
           "                    [--all-days] [--critical-only] [--repl-delay MINUTES] [--jobs N]\n"
           "                    [--at \"YYYY-MM-DD HH:MM:SS\"] [--help] [--version]\n";
}

std::string helpText() {
    // The ranges and defaults in this text are written out by hand. Change them together with the
    // checks in Parser::run and the initial values in ScanOptions, for example 546 and 5 for
    // --delay. The default path is the one that holds for the current environment.
    return usageText() +
           "\n"
           "Scans log entries of the Vigilog configuration without a window and reports like a\n"
           "monitoring check: the first line is VIGILOG OK, WARNING, CRITICAL or UNKNOWN with\n"
           "performance data; the exit status is 0, 1, 2 or 3 accordingly.\n"
           "\n"
           "  --config FILE        the configuration file (default " +
           defaultConfigFile() +
           ")\n"
           "  --entry N            scan entry N, 1 to 40 (default 1)\n"
           "  --all                scan every entry in use, in parallel; one line per entry follows\n"
           "  --list               print the 40 entries and exit\n"
           "  --continuous         scan again after the re-scan delay until SIGINT or SIGTERM\n"
           "  --delay MINUTES      re-scan delay, 0 to 546 (default 5)\n"
           "  --append             add each pass to the result file instead of emptying it\n"
           "  --all-days           judge every line, dated or not (Scan all days)\n"
           "  --critical-only      look only for a stalled server (Critical errors only)\n"
           "  --repl-delay MINUTES staleness limit of Replicator logs, 1 to 32767 (default 22)\n"
           "  --jobs N             under --all, at most N passes at once, 1 to 1024 (default: the\n"
           "                       processors this process may run on)\n"
           "  --at TIME            run as if the clock showed this local time at start\n"
           "  --help, --version    print this text or the version and exit\n"
           "\n"
           "Exit status: 0 nothing found, 1 error texts found, 2 a server may have stopped,\n"
           "3 the configuration, a log or a result file failed, an unknown log type, or bad arguments.\n";
}

}  // namespace vigilog::cli
