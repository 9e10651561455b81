#include "cli/report/machine_output.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include <cerrno>

#include "config/drop_ins.h"
#include "platform/atomic_file.h"
#include "platform/failure.h"
#include "platform/local_time.h"

namespace vigilog::cli {

namespace {

using nlohmann::json;

// The length of the valid UTF-8 sequence at `s[i]`, or 0 when the byte there starts none.
size_t utf8Length(std::string_view s, size_t i) {
    // The lead byte gives the length and the smallest code point that needs it; a sequence cut off
    // by the end of the text counts as invalid.
    const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = at(i);
    if (b < 0x80) return 1;
    size_t n;
    unsigned lowest;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        lowest = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        lowest = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    // The shift keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // E2 82 AC thus gives 0x2, then 0x82, then 0x20AC.
    unsigned cp = b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((at(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (at(i + k) & 0x3F);
    }
    // Overlong forms such as E0 80 80, surrogates and values past the Unicode range have
    // well-formed bytes but are still not valid UTF-8.
    if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// A time of 0 leaves scanned_at empty, so two outcomes that differ only in when they ended compare
// equal.
std::string statusKey(const EntryOutcome& o) { return jsonLine(o, 0); }

std::string labels(const EntryOutcome& o) {
    auto escaped = [](std::string_view raw) {
        std::string out;
        for (char c : latin1Fallback(raw)) {
            if (c == '\\') {
                out += "\\\\";
            } else if (c == '"') {
                out += "\\\"";
            } else if (c == '\n') {
                out += "\\n";
            } else {
                out += c;
            }
        }
        return out;
    };
    // A log beyond the forty is labelled by its NAME, which cannot be taken for a number.
    return "{entry=\"" + (o.name.empty() ? std::to_string(o.entry) : o.name) + "\",server=\"" + escaped(o.server) +
           "\",type=\"" + escaped(o.type) + "\"}";
}

// The shortest text that reads back as the same number: 4.7731e-05, not the 4.7731000000000001e-05
// that 17 digits would give.
std::string sample(double v) {
    char buf[64];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    return std::string(buf, end);
}

}  // namespace

std::string latin1Fallback(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = utf8Length(bytes, i);
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            // Only bytes from 0x80 up get here, so two output bytes always suffice: a lone E9
            // becomes C3 A9. One byte is consumed, and the next is judged afresh.
            const auto b = static_cast<unsigned char>(bytes[i++]);
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::string jsonLine(const EntryOutcome& o, DateTime at) {
    json j;
    // A log beyond the forty has no number and gains its name; the forty's objects are as they were.
    j["entry"] = o.name.empty() ? json(o.entry) : json(nullptr);
    if (!o.name.empty()) j["name"] = o.name;
    j["server"] = latin1Fallback(o.server);
    j["type"] = latin1Fallback(o.type);
    j["log"] = latin1Fallback(o.log);
    // A named log scanned without a result file has none to name, as it has no number.
    j["result_file"] = o.resultFile.empty() && !o.name.empty() ? json(nullptr) : json(latin1Fallback(o.resultFile));
    j["status"] = statusName(o.status);
    j["text"] = latin1Fallback(o.text);
    const auto& p = o.lastPass;
    // The counters are whole numbers kept in doubles, as the window keeps them.
    j["errors"] = p ? json(static_cast<int64_t>(p->report.errorCount)) : json(nullptr);
    j["lines"] = p ? json(static_cast<int64_t>(p->report.linesRead)) : json(nullptr);
    j["seconds"] = p ? json(p->seconds) : json(nullptr);
    j["failures"] = p ? json(p->failures) : json(nullptr);
    j["stale"] = p ? json(p->report.timedOut) : json(nullptr);
    const auto& newest = p ? p->report.newestEntry : std::nullopt;
    j["newest_entry_age_min"] = newest && !newest->earlierDay ? json(newest->minutes) : json(nullptr);
    j["newest_entry_earlier_day"] = newest ? json(newest->earlierDay) : json(nullptr);
    if (p && p->lastMatched) {
        j["last_error"] = {{"line", static_cast<int64_t>(p->lastMatched->number)},
                           {"text", latin1Fallback(p->lastMatched->text)}};
    } else {
        j["last_error"] = nullptr;
    }
    // Always there, 0 when nothing was lost: a reader need not tell a missing field from none lost.
    j["unread_bytes"] = o.losses.unreadBytes;
    j["unfollowed_rotations"] = o.losses.unfollowedRotations;
    j["error"] = o.status == Status::Unknown ? json(latin1Fallback(o.text)) : json(nullptr);
    j["scanned_at"] = at == 0 ? std::string() : isoLocalTime(p ? p->endedAt : at);
    // ASCII only: every character past 0x7F, a Latin-1 stand-in for a stray byte included, as \uXXXX.
    return j.dump(-1, ' ', true);
}

std::string jsonEntryLine(int number, const config::Entry& e) {
    json j = {{"entry", e.name.empty() ? json(number) : json(nullptr)},
              {"type", latin1Fallback(e.type)},
              {"server", latin1Fallback(e.server)},
              {"log", latin1Fallback(e.source)},
              {"result_file", e.result.empty() && !e.name.empty() ? json(nullptr) : json(latin1Fallback(e.result))}};
    if (!e.name.empty()) {
        j["name"] = e.name;
        j["type"] = config::reportedType(e);
    }
    return j.dump(-1, ' ', true);
}

std::string jsonProblemLine(const std::string& problem) {
    const json j = {{"status", "UNKNOWN"}, {"error", latin1Fallback(problem)}};
    return j.dump(-1, ' ', true);
}

std::string prometheusText(const std::map<int, EntryOutcome>& latest) {
    struct Metric {
        const char* name;
        const char* help;
        double (*value)(const EntryOutcome&);
    };
    static const Metric metrics[] = {
        {"vigilog_errors", "Known error texts found by the entry's last completed pass.",
         [](const EntryOutcome& o) { return static_cast<double>(o.lastPass->report.errorCount); }},
        {"vigilog_lines_read", "Log lines read by the entry's last completed pass.",
         [](const EntryOutcome& o) { return static_cast<double>(o.lastPass->report.linesRead); }},
        {"vigilog_stale", "1 when the newest entry of the log was older than its limit.",
         [](const EntryOutcome& o) { return o.lastPass->report.timedOut ? 1.0 : 0.0; }},
        {"vigilog_scan_seconds", "Seconds the entry's last completed pass took to read and judge the log.",
         [](const EntryOutcome& o) { return o.lastPass->seconds; }},
        {"vigilog_unread_bytes", "Bytes the entry's last run knows it left unread (a damaged compressed generation).",
         [](const EntryOutcome& o) { return static_cast<double>(o.losses.unreadBytes); }},
        {"vigilog_unfollowed_rotations",
         "Rotations the entry's last run could not follow (no earlier file beside the log).",
         [](const EntryOutcome& o) { return static_cast<double>(o.losses.unfollowedRotations); }},
        {"vigilog_last_scan_timestamp_seconds", "When the entry's last completed pass ended, in Unix time.",
         [](const EntryOutcome& o) { return unixSeconds(o.lastPass->endedAt); }},
    };
    std::string out;
    for (const Metric& m : metrics) {
        out += std::string("# HELP ") + m.name + " " + m.help + "\n# TYPE " + m.name + " gauge\n";
        for (const auto& [entry, o] : latest)
            if (o.lastPass) out += m.name + labels(o) + " " + sample(m.value(o)) + "\n";
    }
    out +=
        "# HELP vigilog_up 0 when the entry's last scan was UNKNOWN or none was completed, else 1.\n"
        "# TYPE vigilog_up gauge\n";
    for (const auto& [entry, o] : latest)
        out += "vigilog_up" + labels(o) + (o.lastPass && o.status != Status::Unknown ? " 1\n" : " 0\n");
    return out;
}

void MachineOutput::expect(const EntryOutcome& placeholder) {
    std::lock_guard lock(mutex_);
    latest_.try_emplace(placeholder.entry, placeholder);
}

void MachineOutput::passEnded(const EntryOutcome& outcome) {
    std::lock_guard lock(mutex_);
    latest_[outcome.entry] = outcome;
    // A single run writes its objects at its end, in entry order, whichever pass ends first.
    if (json_ != nullptr && continuous_) writeJsonLocked(outcome, clock_.now());
    writeMetricsLocked(outcome.entry);
}

void MachineOutput::passFailed(const EntryOutcome& outcome) { passEnded(outcome); }

void MachineOutput::runEnded(const std::vector<EntryOutcome>& outcomes) {
    std::lock_guard lock(mutex_);
    for (const auto& o : outcomes) {
        const auto it = lastWritten_.find(o.entry);
        // Compared with the entry's last line that was really written, so an unchanged outcome is
        // not printed twice, while one that changed after its pass gets a further line.
        const bool reported = it != lastWritten_.end() && it->second == statusKey(o);
        latest_[o.entry] = o;
        if (json_ != nullptr && !reported) writeJsonLocked(o, clock_.now());
    }
    writeMetricsLocked(-1);
}

std::string MachineOutput::metricsProblem() const {
    std::lock_guard lock(mutex_);
    return metricsProblem_;
}

bool MachineOutput::outputFailed() const {
    std::lock_guard lock(mutex_);
    return outputFailed_;
}

// The first failure is final: later calls return at once, so the message and closed_ come only
// once. lastWritten_ changes only after a successful write.
void MachineOutput::writeJsonLocked(const EntryOutcome& outcome, DateTime at) {
    if (outputFailed_) return;
    const std::string line = jsonLine(outcome, at) + "\n";
    // Cleared so that a stale errno from earlier work is not reported as the reason. Flushing each
    // line hands it to the reader at once and brings a failure to light at the line that met it.
    errno = 0;
    const bool written = std::fwrite(line.data(), 1, line.size(), json_) == line.size() && std::fflush(json_) == 0;
    if (!written) {
        // Nobody reads the rest: the run ends as after SIGTERM, with every pass's closing lines.
        outputFailed_ = true;
        // Called before closed_, so the loss is known before the run is told to end.
        if (lost_) lost_();
        console_.message("vigilog-scan: cannot write to standard output: " +
                         (errno != 0 ? errnoText(errno) : std::string("write error")) + "; ending the run");
        if (closed_) closed_();
        return;
    }
    lastWritten_[outcome.entry] = statusKey(outcome);
}

// Unlike standard output, a failed write here is retried at the next call, and a success clears
// the problem and namedBy_. If entries 1, 2 and 3 keep failing for the same reason in a continuous
// run, entry 1 names it, 2 and 3 stay silent, and 1 names it again in its next pass; a different
// reason is named at once.
void MachineOutput::writeMetricsLocked(int entry) {
    if (metricsFile_.empty()) return;
    try {
        writeFileAtomically(metricsFile_, prometheusText(latest_), 0644);
        metricsProblem_.clear();
        namedBy_ = 0;
    } catch (const Failure& failure) {
        // The scan goes on: the collector keeps the last whole file, and the next pass tries again.
        std::string problem = "cannot write the metrics file " + metricsFile_ + ": " + failure.description();
        // Once a pass of the entry that first met it, not once for every entry's pass of the round.
        const bool name = continuous_ && (namedBy_ == 0 || namedBy_ == entry || problem != metricsProblem_);
        // Stored only after the comparison above, which needs the previous problem's text.
        metricsProblem_ = std::move(problem);
        if (lost_) lost_();
        if (name) {
            console_.message("vigilog-scan: " + metricsProblem_);
            namedBy_ = entry;
        }
    }
}

}  // namespace vigilog::cli
