/*
 * Turns the outcomes of a run into the text a monitoring engine reads, and the configuration's
 * entries into a table. An outcome's last completed pass becomes figures, the figures and the
 * thresholds in force become performance data, and this is joined to a cleaned status text, with
 * matched lines after it if asked for. The summary lines print each outcome's status and text as
 * they stand and judge nothing again, so the judging and describing of a pass must come before
 * them. No state is kept between calls.
 */
#include "cli/report/summary.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "config/drop_ins.h"
#include "platform/numbers.h"

namespace vigilog::cli {

namespace {

// The start of the last matched line that the status text quotes.
constexpr size_t kQuotedBytes = 100;
// With -v, the matched lines listed after each entry's line.
constexpr size_t kLinesAtOneV = 20;

std::string fixed(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

// Gives "entry 7 SRV1", or "log NAME SRV1" for an outcome with a name; an empty server leaves no
// trailing space.
std::string who(const EntryOutcome& o) {
    return (o.name.empty() ? "entry " + std::to_string(o.entry) : "log " + o.name) +
           (o.server.empty() ? "" : " " + o.server);
}

// The figures of a completed pass; labels are plain words, never quoted.
struct Figures {
    // All start at zero, so a fresh value can also serve as the start of the totals.
    double errors = 0, lines = 0, seconds = 0;
    int failures = 0;
    Losses losses;
};

// Only what was lost: a run that read everything shows the figures it always has.
std::string lossData(const std::string& prefix, const Losses& l) {
    // Each field brings its own leading space, so the result can be appended as it is, empty or
    // not. With the prefix "entry3_", 512 unread bytes give " entry3_unread=512B;;;0".
    std::string out;
    if (l.unreadBytes != 0) out += " " + prefix + "unread=" + std::to_string(l.unreadBytes) + "B;;;0";
    if (l.unfollowedRotations != 0)
        out += " " + prefix + "unfollowed=" + std::to_string(l.unfollowedRotations) + ";;;0";
    return out;
}

// Fields are label=value;warning;critical;minimum, and only the error count carries ranges. 2
// errors with a warning range "5" and no critical one give "errors=2;5;;0".
std::string perfData(const std::string& prefix, const Figures& f, const Thresholds& t) {
    const std::string warn = t.warning ? t.warning->text : "", crit = t.critical ? t.critical->text : "";
    return prefix + "errors=" + fixed(f.errors, 0) + ";" + warn + ";" + crit + ";0 " + prefix +
           "lines=" + fixed(f.lines, 0) + ";;;0 " + prefix + "seconds=" + fixed(f.seconds, 3) + "s;;;0 " + prefix +
           "failures=" + fixed(f.failures, 0) + ";;;0" + lossData(prefix, f.losses);
}

// The engines take no `U` for a missing figure (Icinga 2 rejects the whole check, and Perl's parser
// every field), so a check without a completed pass has no performance data at all.
std::string perfPart(const std::string& data) { return data.empty() ? std::string() : " | " + data; }

// Nothing without a completed pass, which callers take as the sign to leave the figures out. The
// losses come from the outcome, not from the pass.
std::optional<Figures> figuresOf(const EntryOutcome& o) {
    if (!o.lastPass) return std::nullopt;
    const auto& p = *o.lastPass;
    return Figures{static_cast<double>(p.report.errorCount), static_cast<double>(p.report.linesRead), p.seconds,
                   p.failures, o.losses};
}

// Each matched line starts with its line break instead of ending with one, so the result goes
// straight after the entry's line and the caller closes the last line.
std::string longOutput(const EntryOutcome& o, int verbosity) {
    if (verbosity == 0 || !o.lastPass) return {};
    const auto& lines = o.lastPass->matched;
    const size_t count = verbosity == 1 ? std::min(lines.size(), kLinesAtOneV) : lines.size();
    std::string out;
    for (size_t k = 0; k < count; ++k)
        out += "\n  line " + plainNumberText(static_cast<double>(lines[k].number)) + ": " + plainText(lines[k].text);
    return out;
}

}  // namespace

std::string plainText(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '|') c = '!';
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and all
        // UTF-8 text beyond ASCII would turn into `?`. A line break becomes `?` too, so a text
        // cannot start a line of its own.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return out;
}

std::string firstLineText(std::string_view text) {
    std::string out = plainText(text);
    std::replace(out.begin(), out.end(), ';', ':');
    return out;
}

std::string describedStatus(const PassSummary& pass) {
    std::string text = pass.statusText;
    const PassReport& r = pass.report;
    // Without the end reached, the status text stays as it is, even if errors were counted.
    if (!r.reachedEnd) return text;
    if (r.timedOut) {
        if (r.newestEntry) {
            const auto& n = *r.newestEntry;
            // Commas, not semicolons: Nagios rewrites a `;` in the output it keeps.
            text += n.earlierDay ? ", newest entry from an earlier day"
                                 : ", newest entry " + std::to_string(n.minutes) + " min old";
            // An entry 90 minutes old under a limit of 60 reads ", newest entry 90 min old, limit
            // 60".
            text += ", limit " + std::to_string(n.limitMinutes);
        }
    } else if (r.errorCount > 0 && pass.lastMatched) {
        // Cleaning replaces byte for byte, so the quote stays within its limit; a shorter line is
        // quoted whole.
        text += ", last: " + plainText(std::string_view(pass.lastMatched->text).substr(0, kQuotedBytes));
    }
    return text;
}

// Each threshold falls back by itself: with only -c 10 given, an entry that has its own ranges 5
// and 8 is judged by warning 5 and critical 10.
Thresholds thresholdsFor(const EntryOutcome& o, const Thresholds& commandLine) {
    Thresholds t = commandLine;
    if (!t.warning) t.warning = o.warning;
    if (!t.critical) t.critical = o.critical;
    return t;
}

Status statusOf(const PassSummary& pass, const Thresholds& t) noexcept {
    if (!t.given()) return statusOf(pass);
    // Before the counts, so a stale log without a single error is still CRITICAL.
    if (pass.report.timedOut) return Status::Critical;
    const double errors = pass.report.errorCount;
    // Critical is asked before warning, because a high count usually lies in both alert ranges.
    if (t.critical && t.critical->alerts(errors)) return Status::Critical;
    if (t.warning && t.warning->alerts(errors)) return Status::Warning;
    return Status::Ok;
}

std::string entrySummaryLine(const EntryOutcome& o, const SummaryStyle& style) {
    // Figures only from a completed pass: the status text already says why there are none.
    const auto f = figuresOf(o);
    // The performance data must precede the long output, which begins with a line break: the data
    // belongs to the first line. No line end is added here, unlike in the summaries of several
    // lines.
    return std::string("VIGILOG ") + statusName(o.status) + " - " + firstLineText(who(o) + ": " + o.text) +
           perfPart(f ? perfData("", *f, thresholdsFor(o, style.thresholds)) : "") + longOutput(o, style.verbosity);
}

std::string entryProblemLines(const std::string& runProblem, const EntryOutcome& o, const SummaryStyle& style) {
    const auto f = figuresOf(o);
    // The entry's own status moves to the second line, so an entry that was OK cannot hide the
    // run's problem.
    return "VIGILOG UNKNOWN - " + firstLineText(runProblem) +
           perfPart(f ? perfData("", *f, thresholdsFor(o, style.thresholds)) : "") + "\n" + statusName(o.status) +
           " - " + plainText(who(o) + ": " + o.text) + longOutput(o, style.verbosity) + "\n";
}

std::string problemLine(const std::string& problem) { return "VIGILOG UNKNOWN - " + firstLineText(problem); }

Status overallStatus(const std::vector<EntryOutcome>& outcomes) {
    // Without this, the loop's starting value would report OK for a run that looked at nothing.
    if (outcomes.empty()) return Status::Unknown;
    Status s = Status::Ok;
    for (const auto& o : outcomes) s = worse(s, o.status);
    return s;
}

std::string allSummaryLines(const std::vector<EntryOutcome>& outcomes, double seconds, const SummaryStyle& style,
                            const std::string& runProblem) {
    const Status overall = runProblem.empty() ? overallStatus(outcomes) : Status::Unknown;
    std::string first = std::string("VIGILOG ") + statusName(overall) + " - ";
    if (!runProblem.empty()) {
        first += firstLineText(runProblem);
    } else if (outcomes.empty()) {
        first += "no entry of the configuration is in use";
    } else {
        // Indexed by the values of Status, 0 to 3; a further status needs a larger array and a
        // place in the order below.
        std::array<int, 4> count{};
        for (const auto& o : outcomes) ++count[static_cast<int>(o.status)];
        first += std::to_string(outcomes.size()) + (outcomes.size() == 1 ? " entry: " : " entries: ");
        // From worst to best, which is not the numeric order. Statuses nobody has are left out: "3
        // entries: 1 CRITICAL, 2 OK".
        const Status order[] = {Status::Critical, Status::Unknown, Status::Warning, Status::Ok};
        bool firstCount = true;
        for (Status s : order) {
            if (count[static_cast<int>(s)] == 0) continue;
            first += (firstCount ? "" : ", ") + std::to_string(count[static_cast<int>(s)]) + " " + statusName(s);
            firstCount = false;
        }
    }
    // The totals count the entries that completed a pass; the thresholds judge each entry, not the sum.
    std::optional<Figures> total;
    for (const auto& o : outcomes) {
        const auto f = figuresOf(o);
        if (!f) continue;
        // Created by the first completed pass, so a run without one shows no performance data
        // instead of zeros.
        if (!total) total = Figures{};
        total->errors += f->errors;
        total->lines += f->lines;
        total->failures += f->failures;
        total->losses += f->losses;
    }
    // The caller's figure, not a sum: two passes of 5 seconds side by side would add up to 10.
    if (total) total->seconds = seconds;
    std::string data;
    if (total) {
        data = perfData("", *total, {});
        // The prefix keeps an entry's labels apart from the totals: "errors" is the run's,
        // "entry3_errors" that of entry 3.
        for (const auto& o : outcomes)
            if (const auto f = figuresOf(o))
                data += " " + perfData((o.name.empty() ? "entry" + std::to_string(o.entry) : o.name) + "_", *f,
                                       thresholdsFor(o, style.thresholds));
    }
    std::string out = first + perfPart(data) + "\n";
    // Every outcome gets its line, with or without a completed pass.
    for (const auto& o : outcomes) {
        out += std::string(statusName(o.status)) + " - " + plainText(who(o) + ": " + o.text) +
               longOutput(o, style.verbosity) + "\n";
    }
    return out;
}

namespace {

// Rows under their heads, each column as wide as its widest cell; the first column's cells are numbers
// set right when `numbered`.
std::string alignedTable(const std::vector<std::array<std::string, 5>>& rows, bool numbered) {
    // Widths are taken over all rows first, heads included, and count bytes.
    std::array<size_t, 5> width{};
    for (const auto& cells : rows)
        for (size_t k = 0; k < cells.size(); ++k) width[k] = std::max(width[k], cells[k].size());
    std::string out;
    for (const auto& cells : rows) {
        std::string line;
        for (size_t k = 0; k < cells.size(); ++k) {
            std::string cell = cells[k];
            // Under the head "Entry", "7" gets four spaces in front; the cell is then full width,
            // and only the gap of two follows.
            if (k == 0 && numbered) cell.insert(0, width[0] > cell.size() ? width[0] - cell.size() : 0, ' ');
            line += cell;
            if (k + 1 < cells.size()) line += std::string(width[k] - std::min(width[k], cell.size()) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

}  // namespace

std::string entryTable(const config::Entries& entries) {
    // The result column is as wide as its head only: it is the last, and nothing follows it.
    std::vector<std::array<std::string, 5>> rows = {{"Entry", "Type", "Server", "Source", "Result"}};
    // Entries count from 1, and all forty are listed, empty ones too.
    for (int i = 1; i <= 40; ++i) {
        const auto& e = entries[i];
        rows.push_back({std::to_string(i), e.type, e.server, e.source, e.result});
    }
    std::string out = alignedTable(rows, true);
    if (entries.named.empty()) return out;
    // The named logs form a table of their own, with its own widths and names set left.
    rows = {{"Log", "Type", "Server", "Source", "Result"}};
    for (const auto& e : entries.named) rows.push_back({e.name, config::reportedType(e), e.server, e.source, e.result});
    return out + "\n" + alignedTable(rows, false);
}

}  // namespace vigilog::cli
