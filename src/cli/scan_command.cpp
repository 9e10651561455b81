#include "cli/scan_command.h"

#include <chrono>
#include <memory>

#include "cli/entry_runner.h"
#include "cli/options.h"
#include "cli/summary.h"
#include "platform/failure.h"

#ifndef VIGILOG_VERSION
#define VIGILOG_VERSION "unknown"
#endif

namespace vigilog::cli {

namespace {

void print(std::FILE* out, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
}

int unknown(std::FILE* out, const std::string& problem, const std::string& after = {}) {
    print(out, "VIGILOG UNKNOWN - " + problem + " | " + noPerfData() + "\n" + after);
    return exitStatus(Status::Unknown);
}

// Continuous passes never end by themselves, so entries queued behind another on one result file
// would never be scanned.
std::string sharedResultFileProblem(const ConfigEntries& entries) {
    for (const auto& group : resultFileGroups(entries)) {
        if (group.size() < 2) continue;
        return "entries " + std::to_string(group[0]) + " and " + std::to_string(group[1]) + " share the result file " +
               entries[group[0]].result + "; --all --continuous needs a result file of its own for every entry";
    }
    return {};
}

}  // namespace

int runScanCommand(const std::vector<std::string>& args, const CommandContext& context) {
    const ParsedArguments parsed = parseArguments(args, defaultConfigFile());
    if (!parsed.options) return unknown(context.out, parsed.problem, usageText());
    const ScanOptions& options = *parsed.options;

    switch (options.mode) {
        case ScanOptions::Mode::Help:
            print(context.out, helpText());
            return 0;
        case ScanOptions::Mode::Version:
            print(context.out, "vigilog-scan " VIGILOG_VERSION "\n");
            return 0;
        default:
            break;
    }

    // The clock starts now: --at names the time the program starts at.
    std::unique_ptr<Clock> clock;
    if (options.at) {
        clock = std::make_unique<OffsetClock>(*options.at);
    } else {
        clock = std::make_unique<SystemClock>();
    }

    if (options.mode == ScanOptions::Mode::Entry) {
        const EntryOutcome outcome = scanEntry(options, options.entry, *clock, context.stop, context.console);
        print(context.out, entrySummaryLine(outcome) + "\n");
        return exitStatus(outcome.status);
    }

    ConfigEntries entries;
    try {
        entries = readEntries(options.configFile);
    } catch (const Failure& failure) {
        return unknown(context.out, failure.description());
    }
    if (options.mode == ScanOptions::Mode::List) {
        print(context.out, entryTable(entries));
        return 0;
    }

    if (options.continuous) {
        if (const std::string problem = sharedResultFileProblem(entries); !problem.empty())
            return unknown(context.out, problem);
    }
    const auto started = std::chrono::steady_clock::now();
    const auto outcomes =
        scanAll(options, entries, options.jobs ? static_cast<unsigned>(*options.jobs) : context.threads, *clock,
                context.stop, context.console);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    print(context.out, allSummaryLines(outcomes, seconds));
    return exitStatus(overallStatus(outcomes));
}

}  // namespace vigilog::cli
