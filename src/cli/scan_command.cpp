#include "cli/scan_command.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/entry_runner.h"
#include "cli/machine_output.h"
#include "cli/new_config.h"
#include "cli/options.h"
#include "cli/state_keeper.h"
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

// How long a run may take to end after its --timeout before it is given up.
constexpr auto kTimeoutGrace = std::chrono::milliseconds(500);

// --timeout: when it passes, the run is stopped as SIGTERM stops it. A scan stops at its next line,
// so one whose read never returns would hold the run for good: after a short grace `stuck` is called.
class RunTimeout {
public:
    RunTimeout(int seconds, StopSignal& stop, std::function<void()> stuck) {
        if (seconds <= 0) return;
        thread_ = std::thread([this, seconds, &stop, stuck = std::move(stuck)] {
            std::unique_lock lock(mutex_);
            if (done_cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) return;
            expired_ = true;
            stop.request();
            if (!done_cv_.wait_for(lock, kTimeoutGrace, [this] { return done_; }) && stuck) stuck();
        });
    }
    ~RunTimeout() { finish(); }
    RunTimeout(const RunTimeout&) = delete;
    RunTimeout& operator=(const RunTimeout&) = delete;

    // Called when the scans are over; afterwards expired() no longer changes.
    void finish() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    bool expired() const noexcept { return expired_; }

private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::atomic<bool> expired_{false};
    std::thread thread_;
};

// An entry whose pass had not ended when the time ran out is UNKNOWN; one that had ended keeps what
// its pass found.
void markTimedOut(EntryOutcome& o, int seconds) {
    if (!o.interrupted) return;
    o.status = Status::Unknown;
    o.text = "timed out after " + std::to_string(seconds) + " s";
}

}  // namespace

int runScanCommand(const std::vector<std::string>& args, const CommandContext& context) {
    const ParsedArguments parsed = parseArguments(args, defaultConfigFile());
    if (!parsed.options) {
        // A JSON reader gets its one object; a human and an engine get the plugin line, and the usage
        // goes to standard error with the problem. getopt stops at the problem, so a --format json
        // after it is looked for by hand.
        bool json = parsed.jsonAsked;
        for (size_t k = 0; k < args.size(); ++k)
            json |=
                args[k] == "--format=json" || (args[k] == "--format" && k + 1 < args.size() && args[k + 1] == "json");
        print(context.out,
              (json ? jsonProblemLine(parsed.problem) : "VIGILOG UNKNOWN - " + plainText(parsed.problem)) + "\n");
        context.console.message("vigilog-scan: " + parsed.problem);
        context.console.message(usageText() + "Try 'vigilog-scan --help' for more information.");
        return exitStatus(Status::Unknown);
    }
    const ScanOptions& options = *parsed.options;
    const SummaryStyle style{options.thresholds, options.verbosity};
    const bool json = options.format == ScanOptions::Format::Json;
    auto unknown = [&](const std::string& problem) {
        print(context.out, (json ? jsonProblemLine(problem) : problemLine(problem, style)) + "\n");
        return exitStatus(Status::Unknown);
    };

    switch (options.mode) {
        case ScanOptions::Mode::Help:
            print(context.out, helpText());
            return 0;
        case ScanOptions::Mode::Version:
            print(context.out, "vigilog-scan " VIGILOG_VERSION "\n");
            return 0;
        case ScanOptions::Mode::NewConfig:
            try {
                writeNewConfig(options.configFile);
            } catch (const Failure& failure) {
                context.console.message("vigilog-scan: cannot create " + options.configFile + ": " +
                                        failure.description());
                return exitStatus(Status::Unknown);
            }
            print(context.out, options.configFile + "\n");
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
    MachineOutput output(json ? context.out : nullptr, options.prometheusFile, *clock, context.console);
    auto stuck = [&]() {
        if (!context.abandon) return;
        const std::string problem =
            "timed out after " + std::to_string(options.timeoutSeconds) + " s; a read of a log did not return";
        print(context.out, (json ? jsonProblemLine(problem) : problemLine(problem, style)) + "\n");
        context.console.message("vigilog-scan: " + problem + ", ending without the closing lines");
        context.abandon(exitStatus(Status::Unknown));
    };

    if (options.mode == ScanOptions::Mode::Entry) {
        RunTimeout timeout(options.timeoutSeconds, context.stop, stuck);
        EntryOutcome outcome =
            scanEntry(options, options.entry, *clock, context.stop, context.console, nullptr, &output);
        timeout.finish();
        if (timeout.expired()) markTimedOut(outcome, options.timeoutSeconds);
        output.runEnded({outcome});
        if (!json) print(context.out, entrySummaryLine(outcome, style) + "\n");
        return exitStatus(outcome.status);
    }

    ConfigEntries entries;
    try {
        entries = readEntries(options.configFile);
    } catch (const Failure& failure) {
        return unknown(failure.description());
    }
    if (options.mode == ScanOptions::Mode::List) {
        if (!json) {
            print(context.out, entryTable(entries));
        } else {
            for (int i = 1; i <= 40; ++i) print(context.out, jsonEntryLine(i, entries[i]) + "\n");
        }
        if (!json && !options.stateDir.empty()) {
            std::array<bool, 41> inUse{};
            for (int i = 1; i <= 40; ++i) inUse[i] = !entries[i].unused();
            print(context.out,
                  "\nStored positions in " + options.stateDir + ":\n" + stateTable(inUse, options.stateDir));
        }
        return 0;
    }

    if (options.continuous) {
        if (const std::string problem = sharedResultFileProblem(entries); !problem.empty()) return unknown(problem);
    }
    const unsigned jobs = options.jobs ? static_cast<unsigned>(*options.jobs) : context.threads;
    const auto started = std::chrono::steady_clock::now();
    RunTimeout timeout(options.timeoutSeconds, context.stop, stuck);
    auto outcomes = scanAll(options, entries, jobs, *clock, context.stop, context.console, &output);
    timeout.finish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (timeout.expired())
        for (auto& o : outcomes) markTimedOut(o, options.timeoutSeconds);
    output.runEnded(outcomes);
    if (!json) print(context.out, allSummaryLines(outcomes, seconds, style));
    return exitStatus(overallStatus(outcomes));
}

}  // namespace vigilog::cli
