/*
 * Turns the record of a scan's last position into text and back. formatState writes a format line,
 * one line per field (key, blank, escaped value) and a closing "end". parseState goes the other
 * way in stages: it checks the format line, splits the rest into a map, lets Fields convert the
 * values, and last compares fields with one another. A result carries a record only when all
 * stages passed; otherwise it carries a problem worded to follow on from a mention of the file.
 * The key names are spelled out in both functions, so a change to one needs the same change in the
 * other.
 */
#include "cli/follow/scan_state.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace vigilog::cli {

namespace {

// The trailing blank belongs to the prefix: what follows it on the first line must be the format
// number and nothing else.
constexpr std::string_view kMagic = "vigilog-scan state ";

// 1 January 100 and 1 January 10000, as days since 30 December 1899.
constexpr DateTime kFirstDate = -657434;
// An exclusive bound: 2958465.99 still passes date(), 2958466 does not.
constexpr DateTime kAfterLastDate = 2958466;

// Values are bytes; each one that could break the line-per-field layout is written as %XX.
std::string escape(std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // '%' is escaped too, or a value that really holds "%41" would come back as "A". Blanks
        // stay as they are, because the reader splits a line at its first blank only. A tab
        // followed by "5%" becomes "%095%25".
        if (b < 0x20 || b == 0x7f || b == '%') {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// Takes upper-case digits only, as escape() writes them; -1 makes unescape() refuse the value.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The inverse of escape(). A damaged escape gives nullopt rather than a guess at the bytes, so the
// whole file is refused.
std::optional<std::string> unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must still be there: in "ab%4" the '%' is at 2 and 2 + 2 >= 4, so it is
        // refused, while "ab%41" has size 5 and passes.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// Accepts the text only if the number fills all of it: "12x", " 12", an empty text and a value too
// large for T all fail. With "12x" `value` has already been set to 12, so a caller must not use it
// after a false.
template <class T>
bool readNumber(std::string_view text, T& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size() && !text.empty();
}

// Offsets and line counts are held in doubles further on (the line numbers, the performance data), so
// each one must be a whole number that a double holds exactly.
constexpr uint64_t kLargestCount = uint64_t{1} << 53;

// Only digits: from_chars on a double would take "inf", "nan" and "1e20" as well.
bool readCount(std::string_view text, uint64_t& value) {
    return !text.empty() && text.front() != '-' && text.front() != '+' && readNumber(text, value) &&
           value <= kLargestCount;
}

// 17 significant digits bring a double back to exactly the same value when it is read again.
std::string numberText(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", value);
    return buf;
}

// Typed access to the parsed lines. Each getter returns false on failure, so calls can be chained
// with && and stop at the first bad field, whose reason problem() then holds.
class Fields {
public:
    explicit Fields(std::map<std::string, std::string, std::less<>> values) : values_(std::move(values)) {}

    // The map holds values still escaped; this is where they are decoded, and the other getters
    // read through it.
    bool text(std::string_view key, std::string& out) {
        const auto it = values_.find(key);
        if (it == values_.end()) return fail("the field " + std::string(key) + " is missing");
        auto value = unescape(it->second);
        if (!value) return fail("the field " + std::string(key) + " holds a broken escape");
        out = std::move(*value);
        return true;
    }
    template <class T>
    bool number(std::string_view key, T& out) {
        std::string raw;
        if (!text(key, raw)) return false;
        if (!readNumber(raw, out)) return fail("the field " + std::string(key) + " is not a number");
        return true;
    }
    // A whole number from 0 to 2^53.
    template <class T>
    bool count(std::string_view key, T& out) {
        std::string raw;
        if (!text(key, raw)) return false;
        uint64_t value = 0;
        if (!readCount(raw, value))
            return fail("the field " + std::string(key) + " is not a whole number from 0 to 2^53");
        // Exact even where T is double, since readCount() has capped the value at 2^53.
        out = static_cast<T>(value);
        return true;
    }
    // A date-time of the years 100 to 9999.
    bool date(std::string_view key, DateTime& out) {
        if (!number(key, out)) return false;
        // The isfinite test is needed for "nan", which from_chars accepts and which would slip
        // through both comparisons.
        if (!std::isfinite(out) || out < kFirstDate || out >= kAfterLastDate)
            return fail("the field " + std::string(key) + " is not a date of the years 100 to 9999");
        return true;
    }
    bool flag(std::string_view key, bool& out) {
        int v = 0;
        if (!number(key, v)) return false;
        if (v != 0 && v != 1) return fail("the field " + std::string(key) + " is neither 0 nor 1");
        out = v == 1;
        return true;
    }
    // A missing field is no failure and leaves `out` as it was; one that is present but has a
    // broken escape still fails.
    bool optionalText(std::string_view key, std::optional<std::string>& out) {
        if (values_.find(key) == values_.end()) return true;
        out.emplace();
        return text(key, *out);
    }
    const std::string& problem() const { return problem_; }

private:
    bool fail(std::string why) {
        // The first reason wins, so a later failure cannot hide the one that started it.
        if (problem_.empty()) problem_ = std::move(why);
        return false;
    }
    std::map<std::string, std::string, std::less<>> values_;
    std::string problem_;
};

}  // namespace

std::string formatState(const ScanStateRecord& r) {
    const PassContext& c = r.context;
    std::string out = std::string(kMagic) + std::to_string(ScanStateRecord::kFormat) + "\n";
    // Only the value is escaped. A key goes out as it is and so must hold no blank or line end.
    auto put = [&out](std::string_view key, std::string_view value) {
        out.append(key).append(" ").append(escape(value)).append("\n");
    };
    put("config", r.configFile);
    put("log", r.logFile);
    put("type", r.logType);
    put("all-days", r.allDays ? "1" : "0");
    put("critical-only", r.criticalOnly ? "1" : "0");
    // Only with rules: a file written without them is what it always was.
    if (!r.rules.empty()) put("rules", r.rules);
    put("device", std::to_string(r.device));
    put("inode", std::to_string(r.inode));
    put("size", std::to_string(r.size));
    put("fingerprint-length", std::to_string(r.fingerprintLength));
    put("fingerprint", std::to_string(r.fingerprint));
    if (r.tailFingerprint) put("tail-fingerprint", std::to_string(*r.tailFingerprint));
    if (r.olderGeneration) {
        put("older-generation-device", std::to_string(r.olderGeneration->device));
        put("older-generation-inode", std::to_string(r.olderGeneration->inode));
    }
    if (r.olderGenerationHead) {
        put("older-generation-head-length", std::to_string(r.olderGenerationHead->length));
        put("older-generation-head", std::to_string(r.olderGenerationHead->fingerprint));
    }
    put("scanned-at", numberText(r.scannedAt));
    auto putContext = [&put](const std::string& prefix, const PassContext& c) {
        put(prefix + "offset", std::to_string(c.offset));
        // Counts up to 2^53 have at most 16 digits, so "%.17g" prints them without an exponent and
        // readCount(), which takes digits only, can read them back.
        put(prefix + "lines", numberText(c.lineCount));
        put(prefix + "history1", c.sLine1);
        put(prefix + "history2", c.sLine2);
        put(prefix + "history3", c.sLine3);
        put(prefix + "before1", c.before1);
        put(prefix + "before2", c.before2);
        put(prefix + "lines-kept", std::to_string(c.linesKept));
        put(prefix + "kept-in-history", c.keptInHistory ? "1" : "0");
        if (c.newestDated) put(prefix + "newest-dated", *c.newestDated);
    };
    // Prefixes add up: the unended part of the renamed file's position is stored under
    // "renamed-unended-offset" and so on, the names parseState looks for.
    auto putPosition = [&](const std::string& prefix, const PassContext& c, const std::optional<PassContext>& unended) {
        putContext(prefix, c);
        if (unended) {
            putContext(prefix + "unended-", *unended);
            put(prefix + "unended-error", unended->lineWasError ? "1" : "0");
        }
    };
    putPosition("", c, r.unended);
    if (r.renamed) {
        const ScanStateRecord::Renamed& m = *r.renamed;
        put("renamed-device", std::to_string(m.device));
        put("renamed-inode", std::to_string(m.inode));
        put("renamed-fingerprint-length", std::to_string(m.fingerprintLength));
        put("renamed-fingerprint", std::to_string(m.fingerprint));
        put("renamed-tail-fingerprint", std::to_string(m.tailFingerprint));
        putPosition("renamed-", m.context, m.unended);
    }
    // Must stay last: the reader takes a file without this line as cut short, and ignores whatever
    // comes after it.
    out += "end\n";
    return out;
}

// Reads what formatState wrote. Unknown keys are kept in the map but not asked for, so an extra
// field does no harm; a missing required field, a repeated key or another format number refuses
// the file.
ParsedState parseState(std::string_view text) {
    ParsedState parsed;
    const size_t firstEnd = text.find('\n');
    const std::string_view first = text.substr(0, firstEnd);
    if (!first.starts_with(kMagic)) {
        parsed.problem = "it is not a vigilog-scan state file";
        return parsed;
    }
    int format = 0;
    if (!readNumber(first.substr(kMagic.size()), format)) {
        parsed.problem = "its format line is broken";
        return parsed;
    }
    if (format != ScanStateRecord::kFormat) {
        parsed.problem = "it is of format " + std::to_string(format) + ", this vigilog-scan reads format " +
                         std::to_string(ScanStateRecord::kFormat);
        return parsed;
    }

    std::map<std::string, std::string, std::less<>> values;
    bool ended = false;
    // If the format line has no line end, the loop is skipped and the text is reported as cut
    // short.
    size_t at = firstEnd == std::string_view::npos ? text.size() : firstEnd + 1;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string_view::npos) break;  // a last line without its end is not trusted
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line == "end") {
            ended = true;
            break;
        }
        const size_t blank = line.find(' ');
        // Splits at the first blank, so "log /tmp/my app.log" gives the value "/tmp/my app.log",
        // and "history1 " gives an empty value. emplace does not overwrite, so a repeated key
        // shows up as a failed insertion.
        if (blank == std::string_view::npos || !values.emplace(line.substr(0, blank), line.substr(blank + 1)).second) {
            parsed.problem = "it holds a broken or repeated line";
            return parsed;
        }
    }
    if (!ended) {
        parsed.problem = "it is cut short";
        return parsed;
    }

    ScanStateRecord r;
    PassContext& c = r.context;
    // These must be worked out before `values` is moved into Fields below. One key stands for each
    // optional group: once it is there, the rest of its group is required, apart from
    // "unended-error".
    const bool hasUnended = values.count("unended-offset") != 0;
    const bool hasUnendedError = values.count("unended-error") != 0;
    const bool hasTail = values.count("tail-fingerprint") != 0;
    const bool hasOlder = values.count("older-generation-inode") != 0;
    const bool hasOlderHead = values.count("older-generation-head") != 0;
    const bool hasRenamed = values.count("renamed-inode") != 0;
    const bool hasRenamedUnended = values.count("renamed-unended-offset") != 0;
    Fields f(std::move(values));
    std::optional<std::string> rules;
    auto context = [&f](const std::string& prefix, PassContext& c) {
        return f.count(prefix + "offset", c.offset) && f.count(prefix + "lines", c.lineCount) &&
               f.text(prefix + "history1", c.sLine1) && f.text(prefix + "history2", c.sLine2) &&
               f.text(prefix + "history3", c.sLine3) && f.text(prefix + "before1", c.before1) &&
               f.text(prefix + "before2", c.before2) && f.number(prefix + "lines-kept", c.linesKept) &&
               f.flag(prefix + "kept-in-history", c.keptInHistory) &&
               f.optionalText(prefix + "newest-dated", c.newestDated);
    };
    // Fingerprints are read with number(), not count(): fingerprintOf() uses the full 64 bits, and
    // count() would refuse all above 2^53.
    bool ok = f.text("config", r.configFile) && f.text("log", r.logFile) && f.text("type", r.logType) &&
              f.flag("all-days", r.allDays) && f.flag("critical-only", r.criticalOnly) &&
              f.optionalText("rules", rules) && f.number("device", r.device) && f.number("inode", r.inode) &&
              f.count("size", r.size) && f.number("fingerprint-length", r.fingerprintLength) &&
              f.number("fingerprint", r.fingerprint) && f.date("scanned-at", r.scannedAt) && context("", c);
    // An absent field and empty rules mean the same, matching formatState, which leaves empty
    // rules out.
    r.rules = rules.value_or(std::string());
    if (ok && hasTail) ok = f.number("tail-fingerprint", r.tailFingerprint.emplace());
    if (ok && hasOlder) {
        FileIdentity& g = r.olderGeneration.emplace();
        ok = f.number("older-generation-device", g.device) && f.number("older-generation-inode", g.inode);
    }
    if (ok && hasOlderHead) {
        ScanStateRecord::Head& h = r.olderGenerationHead.emplace();
        ok = f.number("older-generation-head-length", h.length) && f.number("older-generation-head", h.fingerprint);
    }
    if (ok && hasUnended) {
        PassContext& u = r.unended.emplace();
        // Not stored in the file: it follows from the group being there, so it is set here.
        u.rereadsLine = true;
        // Earlier versions did not say: the line is then counted again, at worst twice, never not at all.
        ok = context("unended-", u) && (!hasUnendedError || f.flag("unended-error", u.lineWasError));
    }
    if (ok && hasRenamed) {
        ScanStateRecord::Renamed& m = r.renamed.emplace();
        ok = f.number("renamed-device", m.device) && f.number("renamed-inode", m.inode) &&
             f.number("renamed-fingerprint-length", m.fingerprintLength) &&
             f.number("renamed-fingerprint", m.fingerprint) &&
             f.number("renamed-tail-fingerprint", m.tailFingerprint) && context("renamed-", m.context);
        if (ok && hasRenamedUnended) {
            PassContext& u = m.unended.emplace();
            u.rereadsLine = true;
            // Unlike "unended-error" above, this flag is required.
            ok = context("renamed-unended-", u) && f.flag("renamed-unended-error", u.lineWasError);
        }
    }
    if (!ok) {
        // Each failing getter goes through fail(), so a reason is set whenever `ok` is false.
        parsed.problem = f.problem();
        return parsed;
    }
    auto sane = [](const PassContext& x) { return x.lineCount >= 0 && x.linesKept >= 0 && x.linesKept <= 2; };
    // The fingerprint covers the bytes before the offset up to a fixed limit, so its length
    // follows from the offset: offset 0 needs length 0. The unended position may not lie beyond
    // the main one: with offset 500 and 12 lines, an unended offset of 480 with 11 lines passes,
    // 520 does not.
    auto agree = [&sane](uint64_t fingerprintLength, const PassContext& x, const std::optional<PassContext>& u) {
        return fingerprintLength == std::min<uint64_t>(x.offset, ScanStateRecord::kFingerprintBytes) && sane(x) &&
               (!u || (sane(*u) && u->offset <= x.offset && u->lineCount <= x.lineCount));
    };
    // Only the log's own offset is held against a size; the renamed file has none stored.
    if (!agree(r.fingerprintLength, c, r.unended) || c.offset > r.size ||
        (r.renamed && !agree(r.renamed->fingerprintLength, r.renamed->context, r.renamed->unended))) {
        parsed.problem = "its position fields do not agree";
        return parsed;
    }
    parsed.record = std::move(r);
    return parsed;
}

// The xor must come before the multiplication, which wraps at 64 bits. Empty input gives the
// starting value, not 0.
uint64_t fingerprintOf(std::string_view bytes) noexcept {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (const char ch : bytes) {
        // Without the cast, a byte such as 0xE9 would be sign-extended where char is signed and
        // change the upper bits too, giving other results than where char is unsigned.
        h ^= static_cast<unsigned char>(ch);
        h *= 1099511628211ull;
    }
    return h;
}

// Entry 3 has "entry-3.state" and "entry-3.lock": the shared number pairs them, the ending keeps
// them apart.
std::string stateFileName(int entry) { return "entry-" + std::to_string(entry) + ".state"; }
std::string lockFileName(int entry) { return "entry-" + std::to_string(entry) + ".lock"; }

}  // namespace vigilog::cli
