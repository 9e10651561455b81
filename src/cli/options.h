#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"

namespace vigilog::cli {

// What the command line asks for. The ranges are checked here, so that the window's overflow dialogs
// can never arise inside a scan.
struct ScanOptions {
    enum class Mode { Entry, All, List, Help, Version };
    Mode mode = Mode::Entry;
    std::string configFile;
    int entry = 1;
    bool continuous = false;
    int delayMinutes = 5;
    bool append = false;
    bool allDays = false;
    bool criticalOnly = false;
    int replDelayMinutes = 22;
    std::optional<int> jobs;     // passes at once under --all; nothing for the processors we may run on
    std::optional<DateTime> at;  // the local time the clock shows at start; nothing for the real clock
};

// The options, or the one line that names what is wrong with them.
struct ParsedArguments {
    std::optional<ScanOptions> options;
    std::string problem;
};

// `args` without the program's name; `defaultConfig` is used when --config is not given.
ParsedArguments parseArguments(const std::vector<std::string>& args, const std::string& defaultConfig);

// "YYYY-MM-DD HH:MM:SS" as a local date-time; nothing unless every field is present and in range.
std::optional<DateTime> parseAtTime(std::string_view text);

// $XDG_CONFIG_HOME/vigilog/Setup.cfg, by default ~/.config/vigilog/Setup.cfg: the window's own default.
std::string defaultConfigFile();

std::string usageText();  // the synopsis, a few lines
std::string helpText();   // the synopsis and what each option does

}  // namespace vigilog::cli
