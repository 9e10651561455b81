#include "cli/run/scan_command.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/follow/state_keeper.h"
#include "cli/options/options.h"
#include "cli/report/machine_output.h"
#include "cli/report/summary.h"
#include "cli/run/check_config.h"
#include "cli/run/entry_runner.h"
#include "cli/run/new_config.h"
#include "config/drop_ins.h"
#include "platform/failure.h"

#ifndef VIGILOG_VERSION
#define VIGILOG_VERSION "unknown"
#endif

namespace vigilog::cli {

namespace {

// False when the text could not be written whole (the reader has gone, the disk is full).
bool print(std::FILE* out, const std::string& text) {
    const bool whole = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fflush(out) == 0 && whole;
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

// The number a log beyond the forty is scanned under (41 on, in file order); 0 when no drop-in gives it.
int namedLogNumber(const ConfigEntries& entries, const std::string& name) {
    for (size_t k = 0; k < entries.named.size(); ++k)
        if (entries.named[k].name == name) return config::Entries::kNamedSlot + static_cast<int>(k);
    return 0;
}

// How long a run may take to end after its --timeout before it is given up.
constexpr auto kTimeoutGrace = std::chrono::milliseconds(500);

// --timeout's deadline: when it passes, the run is stopped as SIGTERM stops it. A scan stops at its next line, or
// in the read it waits in; a call that no stop ends (the open of a FIFO nobody reads, a read of a hung
// network share) would hold the run for good: after a short grace `stuck` is called.
class Deadline {
public:
    Deadline(int seconds, StopSignal& stop, std::function<void()> stuck) {
        if (seconds <= 0) return;
        thread_ = std::thread([this, seconds, &stop, stuck = std::move(stuck)] {
            std::unique_lock lock(mutex_);
            if (done_cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) return;
            expired_ = true;
            stop.request();
            if (!done_cv_.wait_for(lock, kTimeoutGrace, [this] { return done_; }) && stuck) stuck();
        });
    }
    ~Deadline() { finish(); }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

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
        print(context.out, (json ? jsonProblemLine(parsed.problem) : problemLine(parsed.problem)) + "\n");
        context.console.message("vigilog-scan: " + parsed.problem);
        context.console.message(usageText() + "Try 'vigilog-scan --help' for more information.");
        return exitStatus(Status::Unknown);
    }
    const ScanOptions& options = *parsed.options;
    const SummaryStyle style{options.thresholds, options.verbosity};
    const bool json = options.format == ScanOptions::Format::Json;
    auto unknown = [&](const std::string& problem) {
        print(context.out, (json ? jsonProblemLine(problem) : problemLine(problem)) + "\n");
        return exitStatus(Status::Unknown);
    };

    // Every command but these two needs a configuration file; without one nothing is read or written.
    const bool answersAlone = options.mode == ScanOptions::Mode::Help || options.mode == ScanOptions::Mode::Version;
    if (!answersAlone && options.configFile.empty()) {
        context.console.message("vigilog-scan: " + noDefaultConfigProblem());
        return unknown(noDefaultConfigProblem());
    }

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
        case ScanOptions::Mode::CheckConfig: {
            const std::vector<std::string> problems = configurationProblems(options.configFile);
            for (const std::string& problem : problems) print(context.out, problem + "\n");
            return problems.empty() ? 0 : exitStatus(Status::Unknown);
        }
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
    MachineOutput output(
        json ? context.out : nullptr, options.prometheusFile, *clock, context.console,
        [&stop = context.stop] { stop.request(); }, options.continuous);
    // Positions are committed after the output they account for; a run given up, or whose metrics or
    // answer went nowhere, commits none.
    StateCommits commits(options.continuous);
    output.whenOutputLost([&commits] { commits.refuse(); });
    // What makes the run UNKNOWN whatever the entries found: metrics that went nowhere, or positions that
    // cannot be saved (written beside their state files now, put in place once the answer is out).
    auto runProblem = [&] {
        std::string problem = output.metricsProblem();
        return problem.empty() ? commits.prepareAll() : problem;
    };
    // The run's end: its outcome as text or JSON, and UNKNOWN when its own output failed, whatever the
    // entries found: a check whose metrics, state or answer went nowhere must not look healthy.
    auto finish = [&](Status status, const std::string& text, const std::string& problem) {
        if (json && !problem.empty()) print(context.out, jsonProblemLine(problem) + "\n");
        const bool printed = print(context.out, text);
        if (!printed || output.outputFailed()) {
            if (!output.outputFailed())
                context.console.message("vigilog-scan: cannot write to standard output: " + errnoText(errno));
            commits.refuse();
            return exitStatus(Status::Unknown);
        }
        // Only now is the output written; a failed metrics write has refused it already.
        const bool saved = commits.commitAll().empty();
        return exitStatus(problem.empty() && saved ? status : Status::Unknown);
    };
    auto stuck = [&]() {
        if (!context.abandon) return;
        const std::string problem = "timed out after " + std::to_string(options.timeoutSeconds) +
                                    " s, a read or write of a file did not return";
        print(context.out, (json ? jsonProblemLine(problem) : problemLine(problem)) + "\n");
        context.console.message("vigilog-scan: " + problem + ", ending without the closing lines");
        context.abandon(exitStatus(Status::Unknown));
    };

    if (options.mode == ScanOptions::Mode::Entry) {
        Deadline timeout(options.timeoutSeconds, context.stop, stuck);
        EntryOutcome outcome;
        try {
            // Read once, here: the configuration may be a pipe, which gives its lines only once.
            const ConfigEntries entries = readEntriesWithRules(options.configFile, &context.stop);
            const int number = options.entryName.empty() ? options.entry : namedLogNumber(entries, options.entryName);
            if (number == 0) {
                outcome.name = options.entryName;
                outcome.text = "no drop-in file of " + config::dropInFolder(options.configFile) + " gives [log." +
                               options.entryName + "]";
            } else {
                const RunContext run{options, entries, *clock,  context.stop, context.console, jobsWanted(options),
                                     nullptr, &output, &commits};
                outcome = scanEntry(run, number);
            }
        } catch (const Failure& failure) {
            outcome.entry = options.entry;
            outcome.name = options.entryName;
            outcome.text = failure.description();
        }
        timeout.finish();
        if (timeout.expired()) {
            markTimedOut(outcome, options.timeoutSeconds);
            commits.refuse();
        }
        output.runEnded({outcome});
        const std::string problem = runProblem();
        std::string text;
        if (!json)
            text =
                problem.empty() ? entrySummaryLine(outcome, style) + "\n" : entryProblemLines(problem, outcome, style);
        return finish(outcome.status, text, problem);
    }

    ConfigEntries entries;
    try {
        entries = readEntriesWithRules(options.configFile, &context.stop);
    } catch (const Failure& failure) {
        return unknown(failure.description());
    }
    if (options.mode == ScanOptions::Mode::List) {
        if (!json) {
            print(context.out, entryTable(entries));
        } else {
            for (int i = 1; i <= 40; ++i) print(context.out, jsonEntryLine(i, entries[i]) + "\n");
            for (size_t k = 0; k < entries.named.size(); ++k)
                print(context.out, jsonEntryLine(41 + static_cast<int>(k), entries.named[k]) + "\n");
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
    const RunContext run{options, entries, *clock,  context.stop, context.console, jobsWanted(options),
                         nullptr, &output, &commits};
    const auto started = std::chrono::steady_clock::now();
    Deadline timeout(options.timeoutSeconds, context.stop, stuck);
    auto outcomes = scanAll(run);
    timeout.finish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (timeout.expired()) {
        for (auto& o : outcomes) markTimedOut(o, options.timeoutSeconds);
        commits.refuse();
    }
    output.runEnded(outcomes);
    const std::string problem = runProblem();
    const std::string text = json ? std::string() : allSummaryLines(outcomes, seconds, style, problem);
    return finish(overallStatus(outcomes), text, problem);
}

}  // namespace vigilog::cli
