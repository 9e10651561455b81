// A log judged in pieces by several threads gives what the scan line by line gives: the same result
// files, summary, JSON lines, metrics and state, byte for byte, whatever lies at the pieces' edges.
// Every run is at 10:00:00 on 22 December 2026 (--at), so that the texts of the result file and the
// state that hold the time match too; only the seconds a pass took differ.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include "scan_fixture.h"
#include "support/dice.h"

namespace vigilog::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The moment `secondsBack` (less than ten hours) before 10:00:00 on 22 December 2026, or that time
// of day a day earlier: what the stamps are made from.
struct Moment {
    int month = 12, day = 22, hour = 10, minute = 0, second = 0;
};
Moment momentBefore(int secondsBack, bool dayBefore = false) {
    const int t = 10 * 3600 - secondsBack;
    return {12, dayBefore ? 21 : 22, t / 3600, t / 60 % 60, t % 60};
}
std::string orchStamp(const Moment& m) {
    char s[32];
    std::snprintf(s, sizeof s, "%02d/%02d/2026 %02d:%02d:%02d", m.month, m.day, m.hour, m.minute, m.second);
    return s;
}
std::string replStamp(const Moment& m) {
    char s[40];
    const int hour12 = m.hour % 12 == 0 ? 12 : m.hour % 12;
    std::snprintf(s, sizeof s, " %d/%d/26 %d:%02d:%02d %s  ", m.month, m.day, hour12, m.minute, m.second,
                  m.hour < 12 ? "AM" : "PM");
    return s;
}

const char* const kQuiet[] = {"Heartbeat ok",
                              "Queue manager started, 12 workers",
                              "Posted order 4711",
                              " Failed to (one blank early)",
                              "failed to, in small letters",
                              "F",
                              "Replicated 10 rows"};
const char* const kErrors[] = {"Failed to open queue", "Could not reach robot 4", "Cannot process batch 7/3",
                               "Action Note could not be saved", "Attempt to insert invalid row"};
const char* const kUndated[] = {"",
                                "short",
                                "    continuation: retry scheduled in 30 s",
                                ".  SQL Error 1205 in the whole line",
                                "DBCC execution completed. If DBCC printed error messages, contact a user.",
                                "1234567890123456789Failed to",
                                "12/22/2026 99:00:00Failed to (a stamp that is no time)",
                                "99/99/9999 10:00:00Could not (a stamp that is no date)",
                                "\t\x01\xff\xfe bytes of every kind Failed to"};

// One log of one type, line by line, with the line ends of its case.
class LogBuilder {
public:
    LogBuilder(Dice& dice, const std::string& type, const std::vector<std::string>& ends)
        : d_(dice), type_(type), ends_(ends) {}

    std::string text;

    void line(const std::string& body, const std::string& end) { text += body + end; }
    void line(const std::string& body) { line(body, end()); }

    // A line like the type's own logs hold: mostly news, now and then an error, a stale or an
    // undated line, or one of another type.
    void randomLine() {
        const int k = d_.below(1000);
        if (k < 15) return line(finding());
        if (k < 55) return line(d_.pick(kUndated));
        if (type_ == "SqlSvr") {
            const char* const quiet[] = {"Msg 2536, Level 10 Checking table sysobjects",
                                         "Msg 8989, Level 10 CHECKDB found 0 allocation errors", "DBCC done",
                                         "Msg 1, Level 16 Failed to read B"};
            return line(d_.perMille(900) ? quiet[d_.below(2)] : quiet[2 + d_.below(2)]);
        }
        // Some of yesterday, some about the type's limit (40 minutes, 22 for Repl), most well inside it.
        const bool repl = (type_ == "Repl") != (k < 100);
        const int limit = type_ == "Repl" ? 22 * 60 : 40 * 60;
        const int back = k >= 100 && k < 160 ? limit - 90 + d_.below(180) : d_.below(limit * 3 / 4);
        const Moment m = momentBefore(back, k >= 160 && k < 200);
        line((repl ? replStamp(m) : orchStamp(m)) + (d_.perMille(100) ? " " : "") + d_.pick(kQuiet));
    }

    // A line the pass must read: an error text, or for Replicator logs a stale entry.
    std::string finding() {
        if (type_ == "SqlSvr") return "Msg 7995, Level 16 Failed to read page 1:" + std::to_string(d_.below(9999));
        if (type_ == "Repl") return replStamp(momentBefore(1800 + d_.below(600))) + "Replicated 0 rows";
        return orchStamp(momentBefore(d_.below(600))) + d_.pick(kErrors);
    }

    // Lines up to exactly `at` bytes (at least 70 more than now), the last ended by `lastEnd` if given.
    void fillTo(size_t at, const std::string& lastEnd = "") {
        if (at < text.size() + 70) throw std::logic_error("no room for a line before " + std::to_string(at));
        while (at - text.size() > 400) randomLine();
        while (at - text.size() > 200) filler(100, end());
        filler(at - text.size(), lastEnd.empty() ? end() : lastEnd);
    }

    // Findings at, across, just after and just before each edge in `edges`, in turn.
    void findingsAt(const std::vector<size_t>& edges) {
        int turn = 0;
        for (size_t edge : edges) {
            const std::string f = finding();
            const std::string e = end();
            const size_t need = text.size() + 70 + f.size() + e.size() + 20;
            if (edge < need) continue;  // too close to the last one
            switch (turn++ % 4) {
                case 0:  // the finding is the first line of the piece
                    fillTo(edge);
                    break;
                case 1:  // it runs across the edge
                    fillTo(edge - 10);
                    break;
                case 2:  // the edge falls between the CR and the LF before it
                    fillTo(edge + 1, "\r\n");
                    break;
                default:  // it ends just before the edge
                    fillTo(edge - f.size() - e.size());
            }
            line(f, e);
        }
    }

    // A line of more than 1 MiB, of which the reader keeps the first.
    void longLine() {
        const std::string head = type_ == "SqlSvr" ? "Msg 7995, Level 16 Failed to "
                                 : type_ == "Repl" ? replStamp(momentBefore(60)) + "Replicated "
                                                   : orchStamp(momentBefore(60)) + "Failed to ";
        line(head + std::string((size_t{1} << 20) + 100, 'x'));
    }

    std::string end() { return ends_[d_.below(static_cast<int>(ends_.size()))]; }

private:
    // A line of news of exactly `length` bytes with its end.
    void filler(size_t length, const std::string& end) {
        const std::string head = type_ == "SqlSvr" ? "Msg 2536, Level 10 Checking "
                                 : type_ == "Repl" ? replStamp(momentBefore(300)) + "Replicated "
                                                   : orchStamp(momentBefore(300)) + "Heartbeat ";
        line(head + std::string(length - head.size() - end.size(), '.'), end);
    }

    Dice& d_;
    std::string type_;
    std::vector<std::string> ends_;
};

// Where the pieces of the part of a log from `start` to `size` begin, as vigilog-scan cuts it for
// `jobs` threads and a split size of 4096.
std::vector<size_t> pieceEdges(size_t start, size_t size, unsigned jobs) {
    size_t count = (size - start) / 4096;
    if (count > jobs) count -= count % jobs;
    std::vector<size_t> edges;
    for (size_t i = 1; i < count; ++i) edges.push_back(start + (size - start) / count * i);
    return edges;
}

constexpr unsigned kJobs[] = {2, 3, 8};

std::vector<size_t> edgesOfEveryJobs(size_t start, size_t size) {
    std::set<size_t> all;
    for (unsigned jobs : kJobs)
        for (size_t e : pieceEdges(start, size, jobs)) all.insert(e);
    return {all.begin(), all.end()};
}

enum class Tail { Ended, Unended, LoneCr };  // how the log's last line ends

struct Case {
    const char* name;
    std::vector<std::string> types;  // the entries' log types; more than one is a run of --all
    size_t bytes;                    // each log's size (a long line comes on top)
    bool edges = false;              // findings at the pieces' edges of every --jobs
    Tail tail = Tail::Ended;
    bool longLine = false;    // one of more than 1 MiB, 20000 bytes in
    bool undatedEnd = false;  // the last lines carry no stamp: the newest one lies before them
    size_t appended = 0;      // a second run, with a state folder, after this many more bytes
    bool json = false, prometheus = false;
    std::vector<std::string> ends = {"\r\n", "\n", "\r"};
    std::vector<std::string> options = {};  // for every run
    const char* splitSize = "4096";         // `edges` are those of this size
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The logs of a case's first run, and what the second run finds appended.
struct Logs {
    std::vector<std::string> first, appended;
};

Logs makeLogs(const Case& c) {
    uint64_t seed = 0xCBF29CE484222325ull;
    for (const char* p = c.name; *p != '\0'; ++p) seed = (seed ^ static_cast<unsigned char>(*p)) * 0x100000001B3ull;
    Dice d(seed);
    Logs logs;
    for (const std::string& type : c.types) {
        LogBuilder b(d, type, c.ends);
        if (c.edges) b.findingsAt(edgesOfEveryJobs(0, c.bytes));
        if (c.longLine) {
            b.fillTo(20000);
            b.longLine();
        }
        const size_t size = c.bytes + (c.longLine ? b.text.size() - 20000 : 0);
        std::string ending;  // the log's last lines, after those that fill it to its size
        if (c.undatedEnd)
            for (int i = 0; i < 6; ++i) ending += "    continuation: retry scheduled in 30 s" + b.end();
        if (c.tail == Tail::Unended) ending += c.undatedEnd ? "    and no line end" : b.finding();
        b.fillTo(size - ending.size(), c.tail == Tail::LoneCr ? "\r" : "");
        b.text += ending;
        logs.first.push_back(b.text);
        if (c.appended == 0) continue;

        // Goes on where the first run stopped: its unended line, the LF of its last CR, or a new line.
        LogBuilder more(d, type, c.ends);
        more.text = b.text;
        if (c.tail == Tail::Unended) more.line(" and the rest of it");
        if (c.tail == Tail::LoneCr) more.text += "\n";
        const size_t start = more.text.size();
        if (c.edges) more.findingsAt(edgesOfEveryJobs(start, start + c.appended));
        more.fillTo(start + c.appended);
        logs.appended.push_back(more.text.substr(b.text.size()));
    }
    return logs;
}

// Where two outputs first differ, shown with what is around the spot rather than as two whole files.
std::string difference(const std::string& split, const std::string& sequential) {
    if (split == sequential) return {};
    const size_t at = static_cast<size_t>(
        std::mismatch(split.begin(), split.begin() + std::min(split.size(), sequential.size()), sequential.begin())
            .first -
        split.begin());
    auto around = [at](const std::string& s) {
        std::string out;
        for (char ch : s.substr(at < 60 ? 0 : at - 60, 120)) {
            if (ch == '\r') {
                out += "\\r";
            } else if (ch == '\n') {
                out += "\\n";
            } else {
                out += ch;
            }
        }
        return out;
    };
    return "differs at byte " + std::to_string(at) + " (sizes " + std::to_string(split.size()) + " and " +
           std::to_string(sequential.size()) + "):\n  split:      " + around(split) +
           "\n  sequential: " + around(sequential);
}

// The seconds a pass took, read off the monotonic clock: the one figure that may differ.
std::string withoutSeconds(const std::string& text) {
    static const std::regex summary(R"(seconds=[0-9]+\.[0-9]+s)");
    static const std::regex json(R"("seconds":[-+.0-9eE]+)");
    static const std::regex metric(R"((vigilog_scan_seconds\{[^}\n]*\}) [^\n]*)");
    std::string out = std::regex_replace(text, summary, "seconds=<s>s");
    out = std::regex_replace(out, json, "\"seconds\":<s>");
    return std::regex_replace(out, metric, "$1 <s>");
}

// Under --all the passes of several entries run side by side whatever the threads of one pass do, so
// their JSON lines and messages come in the order the passes end: each entry's own lines, in order.
std::string byEntry(const std::string& text) {
    static const std::regex entry(R"((?:"entry":|entry )([0-9]+))");
    std::vector<std::pair<int, std::string>> lines;
    for (const auto& l : outputLines(text)) {
        std::smatch m;
        lines.emplace_back(std::regex_search(l, m, entry) ? std::stoi(m[1]) : 0, l);
    }
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& [n, l] : lines) out += l + "\n";
    return out;
}

using Outputs = std::map<std::string, std::string>;  // what a run left, by name

class SplitProcessTest : public ScanFixture, public ::testing::WithParamInterface<Case> {
protected:
    std::string stateDir = dir.file("state");
    std::string metrics = dir.file("vigilog.prom");

    // One run with `jobs` threads, and everything it wrote.
    Outputs run(const Case& c, unsigned jobs, const std::string& label) {
        std::vector<std::string> args{"--config", cfg, "--split-size", c.splitSize, "--jobs", std::to_string(jobs)};
        if (c.types.size() > 1) {
            args.push_back("--all");
        } else {
            args.insert(args.end(), {"--entry", "1"});
        }
        if (c.json) args.insert(args.end(), {"--format", "json"});
        if (c.prometheus) args.insert(args.end(), {"--prometheus", metrics});
        if (c.appended > 0) args.insert(args.end(), {"--state-dir", stateDir});
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"--at", kAt});
        const ProcessResult r = runScan(args);

        Outputs out;
        out[label + "exit status"] = std::to_string(r.exitStatus);
        const bool all = c.types.size() > 1;
        out[label + "standard output"] = withoutSeconds(all && c.json ? byEntry(r.out) : r.out);
        out[label + "standard error"] = all ? byEntry(r.err) : r.err;
        for (size_t n = 1; n <= c.types.size(); ++n) {
            const std::string result = dir.file("result" + std::to_string(n) + ".txt");
            out[label + "result file " + std::to_string(n)] = fs::exists(result) ? readFile(result) : "<none>";
        }
        if (c.prometheus) out[label + "metrics"] = fs::exists(metrics) ? withoutSeconds(readFile(metrics)) : "<none>";
        if (c.appended > 0 && fs::exists(stateDir))
            for (const auto& name : namesIn(stateDir)) out[label + "state " + name] = readFile(stateDir + "/" + name);
        return out;
    }

    // The case's one or two runs from its first logs, with nothing left of an earlier run.
    Outputs runs(const Case& c, const Logs& logs, unsigned jobs) {
        fs::remove_all(stateDir);
        fs::remove(metrics);
        for (size_t n = 1; n <= c.types.size(); ++n) {
            fs::remove(dir.file("result" + std::to_string(n) + ".txt"));
            writeFile(dir.file("log" + std::to_string(n) + ".log"), logs.first[n - 1]);  // the same inode again
        }
        Outputs out = run(c, jobs, "run 1: ");
        if (c.appended == 0) return out;
        for (size_t n = 1; n <= c.types.size(); ++n) {
            std::ofstream log(dir.file("log" + std::to_string(n) + ".log"), std::ios::binary | std::ios::app);
            log << logs.appended[n - 1];
        }
        out.merge(run(c, jobs, "run 2: "));
        return out;
    }
};

TEST_P(SplitProcessTest, EveryOutputIsThatOfTheScanLineByLine) {
    const Case& c = GetParam();
    for (size_t n = 1; n <= c.types.size(); ++n) {
        const std::string k = std::to_string(n);
        setEntry(static_cast<int>(n), c.types[n - 1], "log" + k + ".log", "result" + k + ".txt", "SRV" + k);
    }
    writeConfig();
    const Logs logs = makeLogs(c);

    const Outputs sequential = runs(c, logs, 1);
    // The outputs compared must be those of passes that read the logs.
    for (const auto& [name, bytes] : sequential) {
        if (name.ends_with("exit status")) {
            EXPECT_TRUE(bytes == "0" || bytes == "1" || bytes == "2") << name << " is " << bytes;
        }
        if (name.find("result file") != std::string::npos) {
            EXPECT_TRUE(contains(bytes, kFooterStart))
                << name << " has no closing lines; " << sequential.at("run 1: standard error");
        }
    }
    if (c.appended > 0) {
        EXPECT_TRUE(sequential.count("run 1: state entry-1.state")) << "the first run kept its place";
    }

    for (unsigned jobs : kJobs) {
        SCOPED_TRACE("--jobs " + std::to_string(jobs));
        const Outputs split = runs(c, logs, jobs);
        for (const auto& [name, bytes] : sequential) {
            const auto it = split.find(name);
            ASSERT_NE(it, split.end()) << name << " is missing";
            EXPECT_EQ(difference(it->second, bytes), "") << name;
        }
        EXPECT_EQ(split.size(), sequential.size());
    }
}

// An error every twenty lines: a skip every twenty, more than a piece may hold before the pass takes
// them, so its worker waits for room, once in the piece the pass reads and once ahead of it.
TEST_F(SplitProcessTest, ALogDenseWithSkipsGivesTheScanLineByLineWhileItsWorkersWaitForRoom) {
    setEntry(1, "Orch", "log1.log", "result1.txt", "SRV1");
    writeConfig();
    std::string block;
    for (int i = 0; i < 19; ++i) block += orchStamp(momentBefore(60 + i)) + "Heartbeat ok\r\n";
    block += orchStamp(momentBefore(30)) + "Failed to open queue\r\n";
    std::string text;
    while (text.size() < (size_t{24} << 20)) text += block;
    const Case c{.name = "Dense", .types = {"Orch"}, .bytes = text.size(), .splitSize = "12M"};
    const Logs logs{{text}, {}};
    const Outputs sequential = runs(c, logs, 1);
    ASSERT_TRUE(contains(sequential.at("run 1: result file 1"), kFooterStart)) << sequential.at("run 1: standard error");
    for (unsigned jobs : {2u, 3u}) {
        SCOPED_TRACE("--jobs " + std::to_string(jobs));
        const Outputs split = runs(c, logs, jobs);
        for (const auto& [name, bytes] : sequential) EXPECT_EQ(difference(split.at(name), bytes), "") << name;
    }
}

// Designated, so that each row names what sets it apart.
const Case kCases[] = {
    {.name = "OrchMixedEnds20KUndatedEnd", .types = {"Orch"}, .bytes = 20000, .undatedEnd = true},
    {.name = "OrchFindingsAtEdges64K", .types = {"Orch"}, .bytes = 65536, .edges = true},
    {.name = "OrchUnended200KJsonMetrics",
     .types = {"Orch"},
     .bytes = 200000,
     .tail = Tail::Unended,
     .json = true,
     .prometheus = true},
    {.name = "OrchLongLine", .types = {"Orch"}, .bytes = 60000, .longLine = true},
    {.name = "OrchStateEdgesMetricsUndatedEnd",
     .types = {"Orch"},
     .bytes = 50000,
     .edges = true,
     .undatedEnd = true,
     .appended = 30000,
     .prometheus = true},
    {.name = "OrchStateUnendedJson",
     .types = {"Orch"},
     .bytes = 40000,
     .edges = true,
     .tail = Tail::Unended,
     .appended = 20000,
     .json = true},
    {.name = "OrchStateLfAfterLastCr", .types = {"Orch"}, .bytes = 40000, .tail = Tail::LoneCr, .appended = 20000},
    {.name = "OrchCrOnlyEdges", .types = {"Orch"}, .bytes = 65536, .edges = true, .ends = {"\r"}},
    {.name = "OrchLfOnlyEdgesUnended",
     .types = {"Orch"},
     .bytes = 100000,
     .edges = true,
     .tail = Tail::Unended,
     .ends = {"\n"}},
    {.name = "OrchAllDays", .types = {"Orch"}, .bytes = 80000, .edges = true, .json = true, .options = {"--all-days"}},
    {.name = "OrchCriticalOnly", .types = {"Orch"}, .bytes = 80000, .edges = true, .options = {"--critical-only"}},
    {.name = "ReplMixedEnds30KUndatedEnd", .types = {"Repl"}, .bytes = 30000, .undatedEnd = true},
    {.name = "ReplFindingsAtEdges64KJson", .types = {"Repl"}, .bytes = 65536, .edges = true, .json = true},
    {.name = "ReplUnended150KMetricsDelay5",
     .types = {"Repl"},
     .bytes = 150000,
     .tail = Tail::Unended,
     .prometheus = true,
     .options = {"--repl-delay", "5"}},
    {.name = "ReplStateUndatedEnd",
     .types = {"Repl"},
     .bytes = 40000,
     .edges = true,
     .undatedEnd = true,
     .appended = 20000,
     .json = true,
     .prometheus = true},
    {.name = "ReplLongLine", .types = {"Repl"}, .bytes = 40000, .longLine = true},
    // Pieces of 2 MiB, so that the long line is not the last of its piece, which the pass reads anyway.
    {.name = "ReplLongLineInsideAPiece", .types = {"Repl"}, .bytes = 3000000, .longLine = true, .splitSize = "2M"},
    {.name = "SqlSvrMixedEnds20K", .types = {"SqlSvr"}, .bytes = 20000},
    {.name = "SqlSvrFindingsAtEdges64K", .types = {"SqlSvr"}, .bytes = 65536, .edges = true},
    {.name = "SqlSvrUnended200KJsonMetrics",
     .types = {"SqlSvr"},
     .bytes = 200000,
     .edges = true,
     .tail = Tail::Unended,
     .json = true,
     .prometheus = true},
    {.name = "SqlSvrState",
     .types = {"SqlSvr"},
     .bytes = 40000,
     .edges = true,
     .tail = Tail::Unended,
     .appended = 20000},
    {.name = "SqlSvrLongLine", .types = {"SqlSvr"}, .bytes = 40000, .longLine = true},
    {.name = "BdwSvrMixedEnds25K", .types = {"BdwSvr"}, .bytes = 25000},
    {.name = "BdwSvrFindingsAtEdgesCrOnly",
     .types = {"BdwSvr"},
     .bytes = 65536,
     .edges = true,
     .tail = Tail::LoneCr,
     .ends = {"\r"}},
    {.name = "BdwSvrUnendedUndated120KJsonMetrics",
     .types = {"BdwSvr"},
     .bytes = 120000,
     .edges = true,
     .tail = Tail::Unended,
     .undatedEnd = true,
     .json = true,
     .prometheus = true},
    {.name = "BdwSvrState", .types = {"BdwSvr"}, .bytes = 40000, .edges = true, .appended = 25000, .prometheus = true},
    {.name = "BdwSvrLongLineUnended", .types = {"BdwSvr"}, .bytes = 40000, .tail = Tail::Unended, .longLine = true},
    {.name = "AllThreeEdgesUndatedEnd",
     .types = {"Orch", "SqlSvr", "Repl"},
     .bytes = 60000,
     .edges = true,
     .undatedEnd = true},
    {.name = "AllThreeUnendedJsonMetrics",
     .types = {"BdwSvr", "Repl", "Orch"},
     .bytes = 100000,
     .edges = true,
     .tail = Tail::Unended,
     .json = true,
     .prometheus = true},
    {.name = "AllThreeState",
     .types = {"SqlSvr", "BdwSvr", "Orch"},
     .bytes = 40000,
     .edges = true,
     .appended = 20000,
     .json = true,
     .prometheus = true},
};

INSTANTIATE_TEST_SUITE_P(Logs, SplitProcessTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A pipe is read as it comes, never split: with threads to spare it still gives the scan line by line.
class SplitPipeTest : public ScanFixture {};

TEST_F(SplitPipeTest, ALogReadFromAPipeGivesTheScanLineByLine) {
    setEntry(1, "Orch", "pipe.log", "result.txt", "PIPE");
    writeConfig();
    Dice d(7);
    LogBuilder b(d, "Orch", {"\r\n", "\n", "\r"});
    b.fillTo(100000);
    const std::string path = dir.file("pipe.log");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);

    auto scanThroughPipe = [&](unsigned jobs) {
        fs::remove(dir.file("result.txt"));
        // A writer before the scan opens it, else the scan finds a pipe without one: an empty log. Held
        // for reading too, so that a scan that ends early leaves the writes waiting, not failing.
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        ScanProcess scan({"--config", cfg, "--entry", "1", "--split-size", "4096", "--jobs", std::to_string(jobs),
                          "--at", kAt});
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        for (size_t at = 0; at < b.text.size() && std::chrono::steady_clock::now() < deadline;) {
            const ssize_t n = ::write(fd, b.text.data() + at, b.text.size() - at);
            if (n > 0) {
                at += static_cast<size_t>(n);
            } else if (n < 0 && errno != EAGAIN) {
                break;
            } else {
                std::this_thread::sleep_for(1ms);  // full: the scan has not caught up yet
            }
        }
        ::close(fd);
        const ProcessResult r = scan.finish();
        return std::vector<std::string>{
            std::to_string(r.exitStatus), withoutSeconds(r.out), r.err,
            fs::exists(dir.file("result.txt")) ? readFile(dir.file("result.txt")) : "<none>"};
    };
    const auto sequential = scanThroughPipe(1);
    EXPECT_TRUE(contains(sequential[1], " errors found")) << sequential[1];
    EXPECT_GT(sequential[3].size(), 500u);
    const auto threaded = scanThroughPipe(8);
    const char* const names[] = {"exit status", "standard output", "standard error", "result file"};
    for (size_t i = 0; i < sequential.size(); ++i) EXPECT_EQ(difference(threaded[i], sequential[i]), "") << names[i];
}

}  // namespace
}  // namespace vigilog::testing
