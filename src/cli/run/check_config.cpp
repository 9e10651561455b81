/*
 * Checks a configuration together with its drop-in files, either gathering the problems of both
 * into one list or stopping with a Failure at the first and otherwise returning the entries with
 * their rules attached.
 */
#include "cli/run/check_config.h"

#include <optional>

#include "cli/run/entry_runner.h"
#include "config/drop_ins.h"
#include "detectors/log_types.h"
#include "platform/failure.h"

namespace vigilog::cli {

std::vector<std::string> configurationProblems(const std::string& configFile) {
    std::vector<std::string> problems;
    // Stays empty when the read throws, which skips the type check below and passes a null pointer
    // to the drop-in check.
    std::optional<ConfigEntries> entries;
    try {
        entries = readEntries(configFile);
    } catch (const Failure& failure) {
        problems.push_back(configFile + ": " + failure.description());
    }
    if (entries) {
        for (int n = 1; n <= 40; ++n) {
            const config::Entry& e = (*entries)[n];
            if (e.unused() || logTypeIndex(e.type) >= 0) continue;
            // The type is the sixth line of an entry's six.
            problems.push_back(configFile + ":" + std::to_string(6 * n) + ": entry " + std::to_string(n) +
                               ": log type \"" + e.type + "\" is not one of Orch, Repl, SqlSvr, BdwSvr");
        }
    }
    // The drop-ins are checked even when the configuration cannot be read, without the entries' types.
    config::DropIns dropIns = config::readDropIns(configFile, entries ? &*entries : nullptr);
    problems.insert(problems.end(), dropIns.problems.begin(), dropIns.problems.end());
    return problems;
}

ConfigEntries readEntriesWithRules(const std::string& configFile, const StopSignal* stop) {
    // A Failure from this read goes straight to the caller, before any drop-in is looked at.
    ConfigEntries entries = readEntries(configFile, stop);
    const config::DropIns dropIns = config::readDropIns(configFile, &entries);
    if (!dropIns.problems.empty()) throw Failure(FailureKind::InvalidValue, config::firstProblemText(dropIns));
    // Reached only with no drop-in problem, so rules are never attached from a faulty set.
    config::attachRules(dropIns, entries);
    return entries;
}

}  // namespace vigilog::cli
