#include "cli/run/entry_runner.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include <cerrno>
#include <cstdint>

#include "cli/follow/state_keeper.h"
#include "cli/report/machine_output.h"
#include "cli/report/summary.h"
#include "cli/run/cli_host.h"
#include "config/drop_ins.h"
#include "core/entry_record.h"
#include "core/inline_skips.h"
#include "core/scan_run.h"
#include "core/split_scan.h"
#include "detectors/log_types.h"
#include "model/quiet_host.h"
#include "platform/env.h"
#include "platform/file_identity.h"
#include "platform/numbers.h"
#include "platform/processors.h"

namespace vigilog::cli {

namespace {

constexpr int kNamedSlot = config::Entries::kNamedSlot;

// The number an outcome is known by: the entry's own, or for the named log in the spare slot 41 on, in
// the order of the drop-in files.
int outcomeNumber(const ConfigEntries& entries, int slot) {
    if (slot != kNamedSlot) return slot;
    for (size_t k = 0; k < entries.named.size(); ++k)
        if (entries.named[k].name == entries[slot].name) return kNamedSlot + static_cast<int>(k);
    return slot;
}

// "entry N", or "log NAME" for a log beyond the forty.
std::string whoIs(const ConfigEntry& e, int entry) {
    return e.name.empty() ? "entry " + std::to_string(entry) : "log " + e.name;
}

std::string unknownTypeText(int entry, const std::string& type) {
    return "entry " + std::to_string(entry) + " has the unknown log type \"" + type +
           "\" (Orch, Repl, SqlSvr or BdwSvr)";
}

// A file that exists is known by its identity, so hard links join too; a file still to be made by
// its path, two spellings of one path being one.
using ResultFileKey = std::variant<FileIdentity, std::string>;
ResultFileKey resultFileKey(const std::string& path) {
    if (const auto identity = fileIdentity(path)) return *identity;
    std::error_code ec;
    const auto canonical = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : canonical.string();
}

// What the options ask the scan of `entry` to do; the window's controls play no part.
ScanSettings settingsOf(const ScanOptions& options, const ConfigEntries& entries, int entry) {
    return {options.continuous,    static_cast<int16_t>(options.delayMinutes),
            options.append,        options.allDays,
            options.criticalOnly,  static_cast<int16_t>(options.replDelayMinutes),
            entries[entry].result, !entries[entry].result.empty()};
}

// One entry's scan without a window: its state record, its files, and the scanning run over them.
struct EntryScan {
    EntryScan(const ConfigEntries& entries, const std::string& cfgFile, int entry, CliHost& host, const Clock& clock,
              Env& env)
        : record(entryRecord(entries, cfgFile, entry, clock)),
          handOver(env),
          scan(record, files, host, host, host, host, cfgFile, nullptr) {
        files.useEnv(handOver);
    }
    ScannerState record;
    HandOverEnv handOver;  // gives the pass the file its plan looked at
    FileTable files;
    ScanRun scan;
};

}  // namespace

bool knownType(const std::string& type) { return logTypeIndex(type) >= 0; }

namespace {
constexpr const char* kNoThreadText = "not scanned: no thread could be started for it (out of memory)";
constexpr const char* kNoMemoryText = "not scanned: out of memory";
}  // namespace

ConfigEntries readEntries(const std::string& cfgFile, const StopSignal* stop) {
    FileTable files;
    if (stop != nullptr) files.watchStop(&stop->descriptor());
    try {
        return config::readEntries(files, cfgFile);
    } catch (const Failure& failure) {
        // A first run on a new machine: name the one command that mends it, as the window does.
        if (failure.kind() != FailureKind::System || failure.error() != ENOENT) throw;
        throw Failure(failure,
                      failure.description() + ", " + config::newConfigCommand(cfgFile) + " creates an empty one");
    }
}

namespace {

// Every pass judges ahead and reads only the lines that matter. A log long enough is judged in pieces by
// threads beside the pass; under --all the threads take the gate's idle slots, so a few large logs use
// every CPU. Without a thread to spare, or for a shorter log, the pass judges ahead on its own thread.
void planSplitting(PassScanner& scanner, const RunContext& run) {
    scanner.planSkipsWith([splitSize = run.options.splitSize, &stop = run.stop, gate = run.gate,
                           jobs = run.threads](const SkipRequest& request) -> std::unique_ptr<LineSkips> {
        if (jobs <= 1 || !request.log) return planInlineSkips(request);  // one thread, or a log not cut
        SplitOptions split;
        split.splitSize = splitSize;
        split.stop = &stop.descriptor();
        // The pass keeps its own CPU: a thread sharing it would slow the one scan that writes.
        split.workers = jobs - 1;
        if (gate != nullptr) {
            // Idle slots, up to the pass's share. Without any the pass judges alone: the slots are the
            // CPUs, and a worker beside every pass would run more threads than there are.
            const unsigned more = gate->takeIdle(jobs - 1);
            if (more == 0) return planInlineSkips(request);
            split.workers = more;
            split.finished = [gate, more] {
                for (unsigned i = 0; i < more; ++i) gate->leave();
            };
        }
        auto plan = planSplitScan(request, split);
        if (plan) return plan;
        if (split.finished) split.finished();
        return planInlineSkips(request);
    });
}

// How long a second process on the same entry waits for the first one: --timeout, else 10 s.
std::chrono::milliseconds lockPatience(const ScanOptions& options) {
    return std::chrono::seconds(options.timeoutSeconds > 0 ? options.timeoutSeconds : 10);
}

// What an entry's passes knew they left unread: what the looks at the log's folder found lost, and the
// compressed generations the reads found damaged, each named on the console as the pass ends.
class LossTally {
public:
    void planned(const Losses& losses) noexcept { pending_ += losses; }
    // Since the last take.
    Losses take(FileTable& files, Console& console, const std::string& who) {
        for (const auto& d : files.takeInputDamage()) {
            console.message("vigilog-scan: " + who + ": the compressed generation " + d.path + " is " + d.damage.what +
                            " in its member at byte " + std::to_string(d.damage.memberAt) +
                            ": the lines it gave were scanned, and the " + std::to_string(d.damage.unreadBytes) +
                            " compressed bytes from that member on are counted as unread");
            pending_.unreadBytes += d.damage.unreadBytes;
        }
        return std::exchange(pending_, {});
    }

private:
    Losses pending_;
};

// The files no rotated log may be taken for: the configuration, every other entry's log, every result
// file. The entry's own log is left out: by the time the folder is looked at, the file its name gave
// may have been rotated, and it is then the very file to go on in.
std::vector<FileIdentity> configuredFiles(const ScannerState& s, const std::string& cfgFile, int entry) {
    std::vector<FileIdentity> out;
    auto add = [&out](const std::string& path) {
        if (path.empty()) return;
        if (const auto id = fileIdentity(path)) out.push_back(*id);
    };
    add(cfgFile);
    for (int i = 1; i <= kNamedSlot; ++i) {
        if (i != entry && s.sSourceFile[i] != s.sSourceFile[entry]) add(s.sSourceFile[i]);
        add(s.sResultFile[i]);
    }
    add(s.sResultFile[0]);
    return out;
}

// With a state folder: what an entry's runs share, each pass planned and committed through it.
struct KeptPositions {
    StateKeeper& keeper;
    std::string configKey;  // the configuration as the state file knows it
    LossTally tally;
};

// Reports each pass as it ends (scanning continuously), and takes what it left unread.
class PassReporter final : public PassListener {
public:
    PassReporter(const RunContext& run, const EntryOutcome& base, FileTable& files, LossTally* tally, std::string who)
        : run_(run), base_(base), files_(files), tally_(tally), who_(std::move(who)) {}
    void passEnded(const PassSummary& pass) override {
        if (tally_ != nullptr) losses_ = tally_->take(files_, run_.console, who_);
        if (run_.output == nullptr || !run_.output->wanted()) return;
        EntryOutcome now = base_;
        now.status = statusOf(pass, thresholdsFor(now, run_.options.thresholds));
        now.text = describedStatus(pass);
        now.lastPass = pass;
        now.losses = losses_;
        run_.output->passEnded(now);
    }
    // Of the last pass that ended.
    const Losses& losses() const noexcept { return losses_; }

private:
    const RunContext& run_;
    const EntryOutcome& base_;
    FileTable& files_;
    LossTally* tally_;
    std::string who_;
    Losses losses_;
};

// Each pass reads only what the last completed pass of this entry left, and leaves its own end to be
// committed once the run's output for it is written: by the run's commits, or at once without them.
class StatePlanner final : public PassPlanner, public PassListener {
public:
    StatePlanner(const RunContext& run, int entry, KeptPositions& kept, EntryScan& es)
        : run_(run), entry_(entry), kept_(kept), es_(es) {
        es.scan.scanner().keepPassContexts();
    }

    PassPlan planPass() override {
        const ScannerState& s = es_.record;
        const auto& rules = run_.entries[entry_].rules;
        const FollowKey key{kept_.configKey,
                            s.sSourceFile[entry_],
                            s.sLogType[entry_],
                            run_.options.allDays,
                            run_.options.criticalOnly,
                            configuredFiles(s, run_.options.configFile, entry_),
                            &run_.stop.descriptor(),
                            rules ? rules->stateKey : std::string(),
                            run_.env != nullptr ? run_.env : &Env::real()};
        auto plan = kept_.keeper.planPass(key);
        kept_.tally.planned(plan.losses);
        if (plan.fromStart) {
            // A pass from the start knows the history it would have had anyway.
            plan.start.sLine1 = s.sLine1;
            plan.start.sLine2 = s.sLine2;
            plan.start.sLine3 = s.sLine3;
        }
        if (plan.held) {
            SequentialFile file = plan.held->release();
            file.readCompressed(plan.gzip);
            es_.handOver.handOver(plan.file, std::move(file));
        }
        PassPlan next;
        next.log = std::move(plan.file);
        // A pipe has no position: it is read as it is without a state folder.
        if (plan.keepsPosition) next.start = std::move(plan.start);
        next.append = plan.appendNeeded;
        return next;
    }

    void passCompleted() override {
        const PassScanner& scanner = es_.scan.scanner();
        if (!scanner.lastPassContext()) return;
        kept_.keeper.passCompleted(*scanner.lastPassContext(), scanner.lastPassUnendedLine(), run_.clock.now());
        // The pass's own output went out before this: scanning continuously it may be committed.
        if (run_.commits != nullptr) {
            run_.commits->passOutputWritten(kept_.keeper);
        } else {
            kept_.keeper.commit();
        }
    }

private:
    const RunContext& run_;
    int entry_;
    KeptPositions& kept_;
    EntryScan& es_;
};

// One scanning run of `entry`; with `kept`, its passes are planned and committed by the state folder.
EntryOutcome runEntry(const RunContext& run, int entry, KeptPositions* kept) {
    const ScanOptions& options = run.options;
    const ConfigEntries& entries = run.entries;
    const StopSignal& stop = run.stop;
    Console& console = run.console;
    MachineOutput* const output = run.output;
    EntryOutcome out;
    out.entry = outcomeNumber(entries, entry);
    out.name = entries[entry].name;
    // Its number, not the slot, keys the progress display: the named logs of --all share one slot.
    CliHost host(out.entry, run.clock, stop, console, run.gate, whoIs(entries[entry], entry));
    host.keepMatchedLines(options.verbosity == 0 ? 0 : options.verbosity == 1 ? 20 : SIZE_MAX);
    host.waitForResultFile(lockPatience(options));
    std::optional<EntryScan> made;
    try {
        made.emplace(entries, options.configFile, entry, host, run.clock,
                     run.env != nullptr ? *run.env : Env::real());  // start-up reads the clock
    } catch (const Failure& failure) {
        out.text = failure.description();
        return out;
    }
    EntryScan& es = *made;
    es.files.watchStop(&stop.descriptor());  // every read waits on the stop, the log's included
    const ScannerState& record = es.record;
    out.server = record.sServerName[entry];
    out.type = entries[entry].name.empty() ? record.sLogType[entry] : config::reportedType(entries[entry]);
    out.log = record.sSourceFile[entry];
    out.resultFile = record.sResultFile[entry];
    const auto& rules = entries[entry].rules;
    if (rules) {
        out.warning = rules->given.warning;
        out.critical = rules->given.critical;
    }
    if (output != nullptr) output->expect(out);
    const bool reportsEachPass = output != nullptr && output->wanted();
    PassReporter reporter(run, out, es.files, kept != nullptr ? &kept->tally : nullptr, whoIs(entries[entry], entry));
    if (reportsEachPass || kept != nullptr) host.listen(reporter);
    if (!knownType(record.sLogType[entry])) {
        // An entry with neither type nor log was never filled in: that, not its empty type, is the news.
        out.text = out.type.empty() && out.log.empty() ? "entry " + std::to_string(entry) + " is not in use"
                                                       : unknownTypeText(entry, out.type);
        return out;
    }
    // A named log may be scanned without a result file; one of the forty always writes one.
    if (out.resultFile.empty() && entries[entry].name.empty()) {
        out.text = whoIs(entries[entry], entry) + " has no result file";
        return out;
    }
    es.scan.useSettings(settingsOf(options, entries, entry));
    if (rules) es.scan.scanner().judgeByRules(std::shared_ptr<const LineRules>(rules, &rules->judging));
    planSplitting(es.scan.scanner(), run);
    std::optional<StatePlanner> planner;
    if (kept != nullptr) {
        planner.emplace(run, entry, *kept, es);
        es.scan.planPassesWith(*planner);
        host.listen(*planner);  // after the reporter: the pass's output goes out before its commit
    }

    int endStatus = -1;  // the run ended without the program's end
    // What ended the last run that failed, as long as no pass has ended since.
    std::optional<std::string> failedBecause;
    uint64_t passesBeforeFailure = 0;
    for (;;) {
        try {
            const RunEnd end = es.scan.start();
            endStatus = end.programEnded ? end.status : -1;
            if (end.failure) {
                failedBecause = host.failureReason(end);
                passesBeforeFailure = host.passesEnded();
            }
        } catch (const Failure& failure) {
            // Nothing the loop leaves untrapped should get here; if it does, it still ends this entry only.
            es.files.closeAll();
            out.text = failure.description();
            return out;
        } catch (const std::bad_alloc&) {
            // Memory ran out outside a guarded step: this entry is lost, the others and the summary are not.
            es.files.closeAll();
            out.text = "scanning the log " + record.sCurSource + " failed: Out of memory";
            return out;
        }
        if (endStatus != 1 || !options.continuous || stop.requested()) break;
        // Scanning continuously, a failed pass ends only itself: the run starts again after the delay.
        const std::string reason = failedBecause ? *failedBecause : "the scan was aborted";
        console.message("vigilog-scan: " + whoIs(entries[entry], entry) +
                        ": pass failed, the next follows after the delay: " + reason);
        if (output != nullptr && output->wanted()) {
            EntryOutcome failed = out;
            failed.text = reason;
            output->passFailed(failed);
        }
        es.record.nOpenFiles = 0;  // the program's end has closed every file
        stop.sleepFor(static_cast<double>(record.nSecsPerMin) * record.nScanDelay);
        if (stop.requested()) break;
    }

    out.lastPass = host.lastPass();
    out.losses = reporter.losses();
    out.interrupted = host.stoppedInPass() || (endStatus == 0 && !out.lastPass && stop.requested());
    if (failedBecause && host.passesEnded() == passesBeforeFailure) {
        out.text = *failedBecause;
        return out;
    }
    if (endStatus == 1) {
        out.text = "the scan was aborted";
        return out;
    }
    if (!out.lastPass) {
        out.text = "stopped before a pass was completed";
        return out;
    }
    out.status = statusOf(*out.lastPass, thresholdsFor(out, options.thresholds));
    out.text = describedStatus(*out.lastPass);
    return out;
}

// The earlier file's pass and the log's pass of one run, counted as one.
EntryOutcome joinedOutcome(const ScanOptions& options, const EntryOutcome& earlier, EntryOutcome log) {
    log.losses += earlier.losses;
    if (!earlier.lastPass || !log.lastPass) return log;
    PassSummary& p = *log.lastPass;
    const PassSummary& e = *earlier.lastPass;
    p.report.errorCount += e.report.errorCount;
    p.report.linesRead += e.report.linesRead;
    p.seconds += e.seconds;
    p.failures += e.failures;
    p.matched.insert(p.matched.begin(), e.matched.begin(), e.matched.end());
    if (!p.lastMatched) p.lastMatched = e.lastMatched;
    if (!p.report.timedOut)
        p.statusText = "Scanning Completed " + numberText(static_cast<double>(p.report.errorCount)) + " errors found";
    log.status = statusOf(p, thresholdsFor(log, options.thresholds));
    log.text = describedStatus(p);
    return log;
}

// The entry's passes through its state folder: a run goes on from where the last one ended, and a
// rotated log's earlier files are finished first, one run each, in the same result file.
EntryOutcome scanEntryWithState(const RunContext& run, int entry) {
    const ScanOptions& options = run.options;
    std::unique_ptr<StateKeeper> owned;
    try {
        owned = std::make_unique<StateKeeper>(options.stateDir, entry, lockPatience(options), run.console,
                                              run.env != nullptr ? *run.env : Env::real(), run.entries[entry].name);
    } catch (const Failure& failure) {
        EntryOutcome out;
        out.entry = outcomeNumber(run.entries, entry);
        out.name = run.entries[entry].name;
        out.text = failure.description();
        return out;
    }
    StateKeeper& keeper = run.commits != nullptr ? run.commits->keep(std::move(owned)) : *owned;
    std::error_code ec;
    const auto config = std::filesystem::absolute(options.configFile, ec);
    KeptPositions kept{keeper, ec ? options.configFile : config.lexically_normal().string(), {}};

    // A single run reports once, the earlier files' passes and the log's together, when the run ends.
    RunContext perPass = run;
    if (!options.continuous) perPass.output = nullptr;
    EntryOutcome out = runEntry(perPass, entry, &kept);
    while (keeper.sectionsDue() && out.lastPass && !run.stop.requested())
        out = joinedOutcome(options, out, runEntry(perPass, entry, &kept));
    return out;
}

EntryOutcome scanSlot(const RunContext& run, int slot) {
    if (!run.options.stateDir.empty()) return scanEntryWithState(run, slot);
    return runEntry(run, slot, nullptr);
}

}  // namespace

unsigned jobsWanted(const ScanOptions& options) {
    return options.jobs ? static_cast<unsigned>(*options.jobs) : usableProcessors();
}

EntryOutcome scanEntry(const RunContext& run, int entry) {
    if (entry < kNamedSlot) return scanSlot(run, entry);
    // A log beyond the forty is scanned in the record's spare slot, the forty's files beside it.
    ConfigEntries withLog = run.entries;
    withLog[kNamedSlot] = run.entries.named.at(static_cast<size_t>(entry - kNamedSlot));
    const RunContext named{run.options, withLog,  run.clock,  run.stop,    run.console,
                           run.threads, run.gate, run.output, run.commits, run.env};
    return scanSlot(named, kNamedSlot);
}

const ConfigEntry& entryNumbered(const ConfigEntries& entries, int number) {
    return number < kNamedSlot ? entries[number] : entries.named.at(static_cast<size_t>(number - kNamedSlot));
}

std::vector<std::vector<int>> resultFileGroups(const ConfigEntries& entries) {
    std::vector<std::vector<int>> groups;
    std::map<ResultFileKey, size_t> groupOf;
    for (int i = 1; i < kNamedSlot + static_cast<int>(entries.named.size()); ++i) {
        const ConfigEntry& e = entryNumbered(entries, i);
        if (e.unused() || !knownType(e.type)) continue;
        // An entry without a result file writes none, so it waits for no other.
        if (e.result.empty()) {
            groups.push_back({i});
            continue;
        }
        const auto [it, added] = groupOf.emplace(resultFileKey(e.result), groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(i);
    }
    return groups;
}

std::vector<EntryOutcome> scanAll(const RunContext& run) {
    const ScanOptions& options = run.options;
    const ConfigEntries& entries = run.entries;
    const StopSignal& stop = run.stop;
    MachineOutput* const output = run.output;
    const unsigned jobs = run.threads;
    // Each entry has its own slot, written by the one thread that scans it.
    std::vector<std::optional<EntryOutcome>> outcomes(kNamedSlot + entries.named.size());
    // What is known of one before its scan: all but what the scan finds.
    auto notScanned = [&entries](int number, std::string text, bool interrupted = false) {
        const ConfigEntry& e = entryNumbered(entries, number);
        EntryOutcome o;
        o.entry = number;
        o.name = e.name;
        o.server = e.server;
        o.text = std::move(text);
        o.interrupted = interrupted;
        o.type = e.name.empty() ? e.type : config::reportedType(e);
        o.log = e.source;
        o.resultFile = e.result;
        return o;
    };
    for (int i = 1; i <= ScannerState::kEntries; ++i) {
        if (!entries[i].unused() && !knownType(entries[i].type)) {
            outcomes[i] = notScanned(i, unknownTypeText(i, entries[i].type));
        }
    }

    // A thread for every group, and the gate for the processors: a continuous group never finishes,
    // so a group must not wait for a thread, only each of its passes for a slot.
    if (output != nullptr) {
        for (int i = 1; i < static_cast<int>(outcomes.size()); ++i) {
            if (outcomes[i]) {
                output->expect(*outcomes[i]);
            } else if (!entryNumbered(entries, i).unused()) {
                output->expect(notScanned(i, "not scanned yet"));
            }
        }
    }
    const auto groups = resultFileGroups(entries);
    PassGate gate(jobs, static_cast<unsigned>(groups.size()));
    RunContext inGate = run;
    inGate.gate = &gate;
    auto work = [&](const std::vector<int>& group) {
        for (int entry : group) {
            if (stop.requested()) {
                outcomes[entry] = notScanned(entry, "not scanned: stopped by a signal", true);
            } else {
                try {
                    outcomes[entry] = scanEntry(inGate, entry);
                } catch (const std::bad_alloc&) {
                    // Out of memory before its scan could start: this entry is lost, not the run.
                    outcomes[entry] = notScanned(entry, kNoMemoryText);
                }
            }
        }
    };
    // No more threads than passes may run at once take the groups in turn, this one among them: each
    // thread's stack is address space the passes may need. One that cannot be started (under a tight
    // memory limit) leaves its groups to the others. Scanning continuously a group never ends and keeps
    // a thread of its own; a group left without one is not scanned, and says why.
    std::atomic<size_t> nextGroup{0};
    auto takeGroups = [&] {
        for (size_t g; (g = nextGroup.fetch_add(1)) < groups.size();) work(groups[g]);
    };
    const size_t threads = options.continuous ? groups.size() : std::min<size_t>(groups.size(), std::max(1u, jobs));
    std::vector<std::thread> pool;
    try {
        pool.reserve(threads);
        for (size_t g = 0; g + 1 < threads; ++g) {
            if (options.continuous) {
                pool.emplace_back(work, std::cref(groups[g]));
            } else {
                pool.emplace_back(takeGroups);
            }
        }
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    if (!options.continuous) {
        takeGroups();
    } else if (pool.size() < groups.size()) {
        for (size_t g = pool.size() + 1; g < groups.size(); ++g) {
            for (int entry : groups[g]) {
                outcomes[entry] = notScanned(entry, kNoThreadText);
            }
        }
        work(groups[pool.size()]);
    }
    for (auto& t : pool) t.join();

    std::vector<EntryOutcome> out;
    for (auto& o : outcomes)
        if (o) out.push_back(std::move(*o));
    return out;
}

}  // namespace vigilog::cli
