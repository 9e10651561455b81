/*
 * Turns scan outcomes into text: a status line for one entry, a combined report for several, and
 * the table of configured entries. In a status line the readable part comes first, then " | " and
 * the figures, which all come from perfData() and so share one format. The combined report takes
 * its status from overallStatus(), adds up the figures of the entries that completed a pass, and
 * then gives each entry a line with its own figures in brackets.
 */
#include "cli/summary.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace vigilog::cli {

namespace {

// Rounds to `decimals` places, so 0.0042 with 3 gives "0.004". Text beyond 63 characters is cut to
// fit the buffer.
std::string fixed(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

std::string who(const EntryOutcome& o) {
    return "entry " + std::to_string(o.entry) + (o.server.empty() ? "" : " " + o.server);
}

// Failures appear only when there are some: all zeros give "errors=0 lines=0 seconds=0.000".
std::string perfData(double errors, double lines, double seconds, int failures) {
    std::string out = "errors=" + fixed(errors, 0) + " lines=" + fixed(lines, 0) + " seconds=" + fixed(seconds, 3);
    if (failures > 0) out += " failures=" + std::to_string(failures);
    return out;
}

std::string perfData(const PassSummary& p) {
    return perfData(p.report.errorCount, p.report.linesRead, p.seconds, p.failures);
}

}  // namespace

std::string noPerfData() { return perfData(0, 0, 0, 0); }

std::string entrySummaryLine(const EntryOutcome& o) {
    std::string line = std::string("VIGILOG ") + statusName(o.status) + " - " + who(o) + ": " + o.text;
    // The data always follows the summary, so that a monitoring engine graphs every check the same way;
    // without a completed pass there is nothing to count.
    line += " | " + (o.lastPass ? perfData(*o.lastPass) : noPerfData());
    return line;
}

Status overallStatus(const std::vector<EntryOutcome>& outcomes) {
    // Without this test the loop below would leave an empty list at Ok, though nothing was
    // checked.
    if (outcomes.empty()) return Status::Unknown;
    Status s = Status::Ok;
    for (const auto& o : outcomes) s = worse(s, o.status);
    return s;
}

std::string allSummaryLines(const std::vector<EntryOutcome>& outcomes, double seconds) {
    const Status overall = overallStatus(outcomes);
    std::string first = std::string("VIGILOG ") + statusName(overall) + " - ";
    if (outcomes.empty()) {
        first += "no entry of the configuration is in use";
    } else {
        // Indexed by the status value, so the values must stay within 0 to 3; a further status
        // needs a larger array.
        std::array<int, 4> count{};
        for (const auto& o : outcomes) ++count[static_cast<int>(o.status)];
        first += std::to_string(outcomes.size()) + (outcomes.size() == 1 ? " entry: " : " entries: ");
        // The counts follow this order, and a status with no entries is left out: two warnings
        // alone give "2 entries: 2 WARNING".
        const Status order[] = {Status::Critical, Status::Unknown, Status::Warning, Status::Ok};
        bool firstCount = true;
        for (Status s : order) {
            if (count[static_cast<int>(s)] == 0) continue;
            first += (firstCount ? "" : ", ") + std::to_string(count[static_cast<int>(s)]) + " " + statusName(s);
            firstCount = false;
        }
    }
    double errors = 0, lines = 0;
    int failures = 0;
    for (const auto& o : outcomes) {
        if (!o.lastPass) continue;
        errors += o.lastPass->report.errorCount;
        lines += o.lastPass->report.linesRead;
        failures += o.lastPass->failures;
    }
    // The time is the one passed in, not the sum of the passes' own times, which may overlap.
    std::string out = first + " | " + perfData(errors, lines, seconds, failures) + "\n";
    for (const auto& o : outcomes) {
        out += std::string(statusName(o.status)) + " - " + who(o) + ": " + o.text;
        if (o.lastPass) out += " [" + perfData(*o.lastPass) + "]";
        out += "\n";
    }
    return out;
}

std::string entryTable(const ConfigEntries& entries) {
    const std::array<std::string, 5> heads = {"Entry", "Type", "Server", "Source", "Result"};
    std::array<size_t, 5> width{};
    // Entry and Result keep their heading's width: the numbers have at most two digits, and the
    // last column is never padded.
    for (size_t k = 0; k < heads.size(); ++k) width[k] = heads[k].size();
    for (int i = 1; i <= 40; ++i) {
        const auto& e = entries[i];
        width[1] = std::max(width[1], e.type.size());
        width[2] = std::max(width[2], e.server.size());
        width[3] = std::max(width[3], e.source.size());
    }
    auto row = [&](const std::array<std::string, 5>& cells) {
        std::string line;
        for (size_t k = 0; k < cells.size(); ++k) {
            std::string cell = cells[k];
            if (k == 0) cell.insert(0, width[0] > cell.size() ? width[0] - cell.size() : 0, ' ');  // numbers right
            line += cell;
            // The min keeps the unsigned subtraction from wrapping when a cell is wider than its
            // column. "Orch" in a column of 6 is followed by 4 spaces, two of them the gap.
            if (k + 1 < cells.size()) line += std::string(width[k] - std::min(width[k], cell.size()) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        return line + "\n";
    };
    std::string out = row(heads);
    for (int i = 1; i <= 40; ++i) {
        const auto& e = entries[i];
        out += row({std::to_string(i), e.type, e.server, e.source, e.result});
    }
    return out;
}

}  // namespace vigilog::cli
