#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options/thresholds.h"
#include "platform/datetime.h"

namespace vigilog::cli {

// What the command line asks for. The ranges are checked here, so that the window's overflow dialogs
// can never arise inside a scan.
struct ScanOptions {
    enum class Mode { Entry, All, List, NewConfig, CheckConfig, Help, Version };
    enum class Format { Text, Json };
    Mode mode = Mode::Entry;
    std::string configFile;  // empty: none was given and there is no default
    int entry = 1;
    std::string entryName;  // --entry NAME: a log beyond the forty, from the drop-ins
    bool continuous = false;
    int delayMinutes = 5;
    bool append = false;
    bool allDays = false;
    bool criticalOnly = false;
    int replDelayMinutes = 22;
    std::string stateDir;        // empty: every run reads the whole log
    std::optional<DateTime> at;  // the local time the clock shows at start; nothing for the real clock
    std::optional<int> jobs;     // passes at once, and threads a split log's pieces; nothing: the processors
    uint64_t splitSize = uint64_t{8} << 20;  // the smallest piece a thread judges: 65 MiB makes 7 pieces
    int timeoutSeconds = 0;                  // the whole run's bound; 0 for none
    Thresholds thresholds;                   // on each entry's error count
    int verbosity = 0;                       // -v: 20 matched lines per entry, -vv: all
    Format format = Format::Text;
    std::string prometheusFile;  // empty: no metrics file
};

// The options, or the one line that names what is wrong with them.
struct ParsedArguments {
    std::optional<ScanOptions> options;
    std::string problem;
    bool jsonAsked = false;  // --format json was read before any problem, so the problem is told in JSON
};

// `args` without the program's name; `defaultConfig` is used when --config is not given.
ParsedArguments parseArguments(const std::vector<std::string>& args, const std::string& defaultConfig);

// What the window's command line asks for.
struct WindowOptions {
    enum class Mode { Run, Help, Version };
    Mode mode = Mode::Run;
    std::string configFile;  // empty: none was given and there is no default
};
struct ParsedWindowArguments {
    std::optional<WindowOptions> options;
    std::string problem;
};

// The window's arguments, Qt's own already taken out, without the program's name.
ParsedWindowArguments parseWindowArguments(const std::vector<std::string>& args, const std::string& defaultConfig);

// "YYYY-MM-DD HH:MM:SS" as a local date-time; nothing unless every field is present and in range.
std::optional<DateTime> parseAtTime(std::string_view text);

// $XDG_CONFIG_HOME/vigilog/Setup.cfg, by default ~/.config/vigilog/Setup.cfg: the window's own default.
// Empty when neither names an absolute path: there is then no default, and a command needs --config.
std::string defaultConfigFile();
// The problem to report when a command needs the default configuration file and there is none.
std::string noDefaultConfigProblem();

std::string usageText();  // the synopsis, a few lines
std::string helpText();   // the synopsis and what each option does
std::string windowUsageText();
std::string windowHelpText();

}  // namespace vigilog::cli
