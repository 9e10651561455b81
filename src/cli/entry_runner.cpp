#include "cli/entry_runner.h"

#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <thread>
#include <variant>

#include <cstdint>

#include "cli/cli_host.h"
#include "cli/machine_output.h"
#include "cli/state_keeper.h"
#include "cli/summary.h"
#include "core/frm1.h"
#include "detectors/log_types.h"
#include "model/quiet_host.h"
#include "platform/file_identity.h"
#include "platform/numbers.h"

namespace vigilog::cli {

namespace {

// Enough of a host to read the configuration with: nothing is shown and nothing waits.
class ReaderHost final : public QuietHost {
public:
    ReaderHost() : QuietHost(systemClock_) {}
    [[noreturn]] void endProgram(int exitStatus) override { throw EntryEnded{exitStatus}; }

private:
    SystemClock systemClock_;
};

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

// The window's selection of entry N, then the check boxes and fields as the options set them.
void prepare(Frm1& frm, const ScanOptions& options, int entry) {
    auto& c = frm.controls;
    c.VScroll1.Value = static_cast<int16_t>(entry);
    frm.VScroll1_Change();
    c.Check2.Value = options.continuous ? 1 : 0;
    frm.Check2_Click();
    c.ScanDelay.Text = numberText(options.delayMinutes);
    c.Check3.Value = options.append ? 1 : 0;
    c.Check4.Value = options.allDays ? 1 : 0;
    c.Check5.Value = options.criticalOnly ? 1 : 0;
    frm.state.nReplDelay = static_cast<int16_t>(options.replDelayMinutes);
}

}  // namespace

bool knownType(const std::string& type) { return logTypeIndex(type) >= 0; }

ConfigEntries readEntries(const std::string& cfgFile) {
    ReaderHost host;
    Frm1 frm(host, cfgFile);
    frm.Load_CFG();
    ConfigEntries entries;
    for (int i = 1; i <= ScannerState::kEntries; ++i) {
        entries[i] = {frm.state.sSourceFile[i], frm.state.sLogType[i], frm.state.sResultFile[i],
                      frm.state.sServerName[i]};
    }
    return entries;
}

namespace {

// Runs after the options have set up the entry, before Start Scanner.
using Adjustment = std::function<void(Frm1&, CliHost&)>;

EntryOutcome runEntry(const ScanOptions& options, int entry, const Clock& clock, const StopSignal& stop,
                      Console& console, PassGate* gate, MachineOutput* output, const Adjustment& adjust) {
    EntryOutcome out;
    out.entry = entry;
    CliHost host(entry, clock, stop, console, gate);
    host.keepMatchedLines(options.verbosity == 0 ? 0 : options.verbosity == 1 ? 20 : SIZE_MAX);
    Frm1 frm(host, options.configFile);
    host.attach(frm);
    try {
        frm.Form_Load();
    } catch (const Failure& failure) {
        out.text = failure.description();
        return out;
    }
    out.server = frm.state.sServerName[entry];
    out.type = frm.state.sLogType[entry];
    out.log = frm.state.sSourceFile[entry];
    out.resultFile = frm.state.sResultFile[entry];
    if (output != nullptr && output->wanted()) {
        host.onPassEnded([&](const PassSummary& pass) {
            EntryOutcome now = out;
            now.status = statusOf(pass, options.thresholds);
            now.text = describedStatus(pass);
            now.lastPass = pass;
            output->passEnded(now);
        });
    }
    if (!knownType(frm.state.sLogType[entry])) {
        out.text = unknownTypeText(entry, frm.state.sLogType[entry]);
        return out;
    }
    prepare(frm, options, entry);
    if (adjust) adjust(frm, host);

    int endStatus = -1;  // the run ended without the program's end
    for (;;) {
        try {
            frm.StartBut_Click();
        } catch (const EntryEnded& ended) {
            endStatus = ended.status;
        } catch (const Failure& failure) {
            // Nothing the loop leaves untrapped should get here; if it does, it still ends this entry only.
            frm.files().closeAll();
            out.text = failure.description();
            return out;
        } catch (const std::bad_alloc&) {
            // Memory ran out outside a guarded step: this entry is lost, the others and the summary are not.
            frm.files().closeAll();
            out.text = "scanning the log " + frm.state.sCurSource + " failed: Out of memory (error 7)";
            return out;
        }
        if (endStatus != 1 || !options.continuous || stop.requested()) break;
        // Scanning continuously, a failed pass ends only itself: the run starts again after the delay.
        const std::string& reason = host.abortReason().empty() ? "the scan was aborted" : host.abortReason();
        console.message("vigilog-scan: entry " + std::to_string(entry) +
                        ": pass failed, the next follows after the delay: " + reason);
        frm.state.nOpenFiles = 0;  // the program's end has closed every file
        stop.sleepFor(static_cast<double>(frm.state.nSecsPerMin) * frm.state.nScanDelay);
        if (stop.requested()) break;
    }

    out.lastPass = host.lastPass();
    out.interrupted = host.stoppedInPass() || (endStatus == 0 && !out.lastPass && stop.requested());
    if (!host.abortReason().empty()) {
        out.text = host.abortReason();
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
    out.status = statusOf(*out.lastPass, options.thresholds);
    out.text = describedStatus(*out.lastPass);
    return out;
}

// How long a second process on the same entry waits for the first one: --timeout, else 10 s.
std::chrono::milliseconds lockPatience(const ScanOptions& options) {
    return std::chrono::seconds(options.timeoutSeconds > 0 ? options.timeoutSeconds : 10);
}

// The earlier file's pass and the log's pass of one run, counted as one.
EntryOutcome joinedOutcome(const ScanOptions& options, const EntryOutcome& earlier, EntryOutcome log) {
    if (!earlier.lastPass || !log.lastPass) return log;
    PassSummary& p = *log.lastPass;
    const PassSummary& e = *earlier.lastPass;
    p.report.errorCount += e.report.errorCount;
    p.report.linesRead += e.report.linesRead;
    p.seconds += e.seconds;
    p.failures += e.failures;
    p.matched.insert(p.matched.begin(), e.matched.begin(), e.matched.end());
    if (!p.lastMatched) p.lastMatched = e.lastMatched;
    if (!p.report.timedOut) p.statusText = "Scanning Completed " + numberText(p.report.errorCount) + " errors found";
    log.status = statusOf(p, options.thresholds);
    log.text = describedStatus(p);
    return log;
}

// Each pass reads only what the last completed pass of this entry left, and leaves its own end.
EntryOutcome scanEntryWithState(const ScanOptions& options, int entry, const Clock& clock, const StopSignal& stop,
                                Console& console, PassGate* gate, MachineOutput* output) {
    std::optional<StateKeeper> keeper;
    try {
        keeper.emplace(options.stateDir, entry, lockPatience(options), console);
    } catch (const Failure& failure) {
        EntryOutcome out;
        out.entry = entry;
        out.text = failure.description();
        return out;
    }
    std::error_code ec;
    const auto config = std::filesystem::absolute(options.configFile, ec);
    const std::string configKey = ec ? options.configFile : config.lexically_normal().string();

    const Adjustment adjust = [&](Frm1& frm, CliHost& host) {
        frm.keepPassContexts();
        const FollowKey key{configKey, frm.state.sSourceFile[entry], frm.state.sLogType[entry], options.allDays,
                            options.criticalOnly};
        const int16_t appendChosen = frm.controls.Check3.Value;
        host.setPassHooks(
            [&frm, &keeper, key, appendChosen] {
                auto plan = keeper->planPass(key);
                if (plan.fromStart) {
                    // A pass from the start knows the history it would have had anyway.
                    plan.start.sLine1 = frm.state.sLine1;
                    plan.start.sLine2 = frm.state.sLine2;
                    plan.start.sLine3 = frm.state.sLine3;
                }
                frm.state.sCurSource = plan.file;
                if (plan.held) frm.files().pinInput(plan.file, plan.held->release());
                frm.controls.Check3.Value = plan.appendNeeded ? int16_t{1} : appendChosen;
                frm.resumeNextPass(std::move(plan.start));
            },
            [&frm, &keeper, &clock](const PassReport&) {
                if (frm.lastPassContext())
                    keeper->passCompleted(*frm.lastPassContext(), frm.lastPassUnendedLine(), clock.now());
            });
    };
    // A single run reports once, the earlier file's pass and the log's together, when the run ends.
    MachineOutput* const perPass = options.continuous ? output : nullptr;
    EntryOutcome out = runEntry(options, entry, clock, stop, console, gate, perPass, adjust);
    // A rotated log's earlier file was finished; the log itself follows in the same result file.
    if (keeper->logPassDue() && out.lastPass && !stop.requested())
        out = joinedOutcome(options, out, runEntry(options, entry, clock, stop, console, gate, perPass, adjust));
    return out;
}

}  // namespace

EntryOutcome scanEntry(const ScanOptions& options, int entry, const Clock& clock, const StopSignal& stop,
                       Console& console, PassGate* gate, MachineOutput* output) {
    if (!options.stateDir.empty()) return scanEntryWithState(options, entry, clock, stop, console, gate, output);
    return runEntry(options, entry, clock, stop, console, gate, output, {});
}

std::vector<std::vector<int>> resultFileGroups(const ConfigEntries& entries) {
    std::vector<std::vector<int>> groups;
    std::map<ResultFileKey, size_t> groupOf;
    for (int i = 1; i <= ScannerState::kEntries; ++i) {
        if (entries[i].unused() || !knownType(entries[i].type)) continue;
        const auto [it, added] = groupOf.emplace(resultFileKey(entries[i].result), groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(i);
    }
    return groups;
}

std::vector<EntryOutcome> scanAll(const ScanOptions& options, const ConfigEntries& entries, unsigned jobs,
                                  const Clock& clock, const StopSignal& stop, Console& console, MachineOutput* output) {
    // Each entry has its own slot, written by the one thread that scans it.
    std::array<std::optional<EntryOutcome>, 41> outcomes;
    for (int i = 1; i <= ScannerState::kEntries; ++i) {
        if (!entries[i].unused() && !knownType(entries[i].type)) {
            outcomes[i] = EntryOutcome{i,
                                       entries[i].server,
                                       Status::Unknown,
                                       unknownTypeText(i, entries[i].type),
                                       {},
                                       false,
                                       entries[i].type,
                                       entries[i].source,
                                       entries[i].result};
        }
    }

    // A thread for every group, and the gate for the processors: a continuous group never finishes,
    // so a group must not wait for a thread, only each of its passes for a slot.
    PassGate gate(jobs);
    auto work = [&](const std::vector<int>& group) {
        for (int entry : group) {
            if (stop.requested()) {
                const auto& e = entries[entry];
                outcomes[entry] =
                    EntryOutcome{entry,  e.server, Status::Unknown, "not scanned: stopped by a signal", {}, true,
                                 e.type, e.source, e.result};
            } else {
                outcomes[entry] = scanEntry(options, entry, clock, stop, console, &gate, output);
            }
        }
    };
    const auto groups = resultFileGroups(entries);
    std::vector<std::thread> pool;
    pool.reserve(groups.size());
    for (const auto& group : groups) pool.emplace_back(work, std::cref(group));
    for (auto& t : pool) t.join();

    std::vector<EntryOutcome> out;
    for (auto& o : outcomes)
        if (o) out.push_back(std::move(*o));
    return out;
}

}  // namespace vigilog::cli
