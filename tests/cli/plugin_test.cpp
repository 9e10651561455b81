/*
 * Runs vigilog-scan on temporary configurations and logs and checks what a monitoring system gets
 * from it: the exit status, the status line with its performance data, JSON lines and the
 * Prometheus file. A test sets its entries, writes the configuration and the logs, and then scans.
 * Small parsers split the output and check its grammar, so that tests compare fields and not whole
 * texts. The later tests watch a continuous scan while it runs, and the making of a new
 * configuration.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "platform/atomic_file.h"
#include "scan_fixture.h"

namespace vigilog::testing {
namespace {

using namespace std::chrono_literals;

// Collects only lines ended by a newline: "a\n\nb" gives "a" and an empty line, and the unfinished
// "b" is dropped. Empty output gives no lines, so a size check also catches a missing final
// newline.
std::vector<std::string> outLines(const std::string& out) {
    std::vector<std::string> lines;
    for (size_t pos = 0, end; (end = out.find('\n', pos)) != std::string::npos; pos = end + 1)
        lines.push_back(out.substr(pos, end - pos));
    return lines;
}

// Each performance datum as the plugin guidelines write it: label=value[UOM];[warn];[crit];[min];[max], a
// number always (the engines reject `U`).
void expectPerfDataGrammar(const std::string& line) {
    // A failing ASSERT leaves only this helper, not the test that called it. It guards the
    // searches below, which need the bar to be there.
    ASSERT_EQ(std::count(line.begin(), line.end(), '|'), 1) << line;
    EXPECT_EQ(line.substr(0, line.find('|')).find(';'), std::string::npos)
        << "Nagios rewrites a ; in the text: " << line;
    // Steps over the bar and the blank after it.
    const std::string data = line.substr(line.find('|') + 2);
    // Takes a signed number with an optional unit, exactly two threshold fields, a minimum and
    // perhaps a maximum. In errors=3;2;;0 the value is 3, the warning 2, the critical empty and
    // the minimum 0.
    static const std::regex datum(
        R"(^[A-Za-z0-9_]+=(-?[0-9]+(\.[0-9]+)?(s|%|B|KB|MB|TB|c)?)(;[-0-9.:~@]*){2};[-0-9.]*(;[-0-9.]*)?$)");
    size_t count = 0;
    // The loop also runs when pos equals the size, so a trailing blank yields an empty datum,
    // which the pattern rejects.
    for (size_t pos = 0; pos <= data.size(); ++count) {
        const size_t end = std::min(data.find(' ', pos), data.size());
        const std::string one = data.substr(pos, end - pos);
        EXPECT_TRUE(std::regex_match(one, datum)) << one;
        pos = end + 1;
    }
    // A single entry already gives four: errors, lines, seconds and failures.
    EXPECT_GE(count, 4u);
}

// Adds a ready-made log with a known count to the scan fixture; the tests rely on its 3 errors in
// 5 lines.
class PluginTest : public ScanFixture {
protected:
    // Entry 1 with three error lines in a fresh log of five.
    void threeErrors(const std::string& server = "ORCH") {
        setEntry(1, "Orch", "orch.log", "orch.txt", server);
        writeConfig();
        writeLog("orch.log", {orchLine("Posted."), orchLine("Failed to post."), orchLine("Could not post."),
                              orchLine("Posted."), orchLine("Failed to post | again.")});
    }
};

TEST_F(PluginTest, ThresholdsJudgeTheErrorCountInTheGuidelinesRangeSyntax) {
    threeErrors();
    struct Case {
        std::vector<std::string> args;
        int exitStatus;
    };
    // The count is 3 in every case, so only the range decides. A plain 2 means 0 to 2 and 3 lies
    // outside, so it alerts; @1:5 alerts because 3 lies inside.
    const std::vector<Case> cases = {
        {{}, 1},  // without thresholds, errors are WARNING as ever
        {{"-w", "5"}, 0},
        {{"-w", "2"}, 1},  // 0..N
        {{"-w", "4:"}, 1},
        {{"-w", "3:"}, 0},  // N..infinity
        {{"-w", "~:2"}, 1},
        {{"-w", "~:3"}, 0},  // -infinity..N
        {{"-w", "1:5"}, 0},
        {{"-w", "4:9"}, 1},  // inside, outside
        {{"-w", "@1:5"}, 1},
        {{"-w", "@4:9"}, 0},  // @ alerts inside
        {{"-c", "10"}, 0},    // a threshold not given never alerts
        {{"-c", "2"}, 2},
        {{"-w", "1", "-c", "2"}, 2},
        {{"-w", "1", "-c", "5"}, 1},
        {{"--warning=0.5:3.5"}, 0},
    };
    // No state folder is given, so each scan reads the same log from its start and finds 3 errors
    // again.
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--at", kAt};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto r = scan(args);
        EXPECT_EQ(r.exitStatus, c.exitStatus) << r.out;
        // Indexed by the expected status, so a case in the table may only expect 0, 1 or 2.
        const char* names[] = {"OK", "WARNING", "CRITICAL"};
        EXPECT_TRUE(startsWith(r.out, std::string("VIGILOG ") + names[c.exitStatus] + " - ")) << r.out;
        std::string warn, crit;
        // Looks at each pair of neighbours. With -w 1 -c 2 the middle pair puts "-c" into crit for
        // a moment, and the last pair then overwrites it with 2.
        for (size_t k = 0; k + 1 < c.args.size(); ++k) (c.args[k] == "-w" ? warn : crit) = c.args[k + 1];
        // The --warning=RANGE form is a single argument with no neighbour, so the loop above finds
        // nothing in it.
        if (c.args.size() == 1) warn = "0.5:3.5";
        EXPECT_TRUE(contains(r.out, "| errors=3;" + warn + ";" + crit + ";0 lines=5;;;0 ")) << r.out;
    }
    // A stale log stays CRITICAL whatever the count.
    writeLog("orch.log", {orchLine("Failed to post."), orchLine("Posted.", "12/22/2026 09:00:00")});
    // The last entry is from 09:00 and the scan is set at 10:00: 60 minutes, over the limit of 40.
    // One error is well within -c 10, so the age alone makes this CRITICAL. The earlier line has
    // the later stamp, but the last entry counts.
    EXPECT_EQ(scan({"--at", kAt, "-c", "10"}).exitStatus, 2);
}

TEST_F(PluginTest, StatusLineNamesTheLastErrorAndLongOutputListsTheMatchedLines) {
    threeErrors("SRV|A");
    auto r = scan({"--at", kAt, "-v"});
    const auto lines = outLines(r.out);
    // The status line and the three matched lines.
    ASSERT_EQ(lines.size(), 4u) << r.out;
    // A bar in the server name or in a log line is written as an exclamation mark, or the engine
    // would take the rest as performance data. The long output below does the same.
    EXPECT_TRUE(startsWith(lines[0], "VIGILOG WARNING - entry 1 SRV!A: Scanning Completed  3 errors found, last: " +
                                         orchLine("Failed to post ! again.") + " | "))
        << lines[0];
    expectPerfDataGrammar(lines[0]);
    EXPECT_EQ(lines[1], "  line 2: " + orchLine("Failed to post."));
    EXPECT_EQ(lines[3], "  line 5: " + orchLine("Failed to post ! again."));

    // -v stops at 20 lines, -vv lists all; the quoted line is cut to 100 bytes, control bytes as ?.
    std::vector<std::string> many;
    for (int i = 0; i < 25; ++i) many.push_back(orchLine("Failed to post."));
    many.push_back(orchLine("Could not post\x01" + std::string(200, 'x')));
    writeLog("orch.log", many);
    // The log holds 26 errors: -v gives the status line and 20 of them, -vv the status line and
    // all 26.
    EXPECT_EQ(outLines(scan({"--at", kAt, "-v"}).out).size(), 21u);
    r = scan({"--at", kAt, "-vv"});
    EXPECT_EQ(outLines(r.out).size(), 27u);
    // The control byte is replaced by one character, so the cut at 100 bytes falls in the same
    // place whether it is made before or after.
    const std::string quoted = orchLine("Could not post?" + std::string(200, 'x')).substr(0, 100);
    EXPECT_TRUE(contains(r.firstLine(), ", last: " + quoted + " | ")) << r.firstLine();
}

// Nagios rewrites a `;` of the first line to `:`; the rest of the output and JSON keep what was there.
TEST_F(PluginTest, ASemicolonIsWrittenAsAColonInTheFirstLineOnly) {
    setEntry(1, "Orch", "orch.log", "orch.txt", "SRV;A");
    writeConfig();
    writeLog("orch.log", {orchLine("Posted."), orchLine("Failed to post; retrying.")});
    const auto one = outLines(scan({"--at", kAt, "-v"}).out);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_TRUE(startsWith(one[0], "VIGILOG WARNING - entry 1 SRV:A: Scanning Completed  1 errors found, last: " +
                                       orchLine("Failed to post: retrying.") + " | "))
        << one[0];
    expectPerfDataGrammar(one[0]);
    EXPECT_EQ(one[1], "  line 2: " + orchLine("Failed to post; retrying."));

    const auto all = outLines(scan({"--at", kAt, "--all"}).out);
    ASSERT_EQ(all.size(), 2u);
    // With --all the first line is the summary, so the entry's own line comes second and keeps its
    // semicolon.
    expectPerfDataGrammar(all[0]);
    EXPECT_TRUE(startsWith(all[1], "WARNING - entry 1 SRV;A: ")) << all[1];

    const auto j = nlohmann::json::parse(scan({"--at", kAt, "--format", "json"}).out);
    EXPECT_EQ(j.at("server"), "SRV;A");
    EXPECT_TRUE(contains(j.at("text").get<std::string>(), "post; retrying")) << j.at("text");

    // A problem that ends the check before any entry: its one line is a first line too.
    const auto bad = scan({"--config", dir.file("no;such.cfg"), "--entry", "1"});
    EXPECT_EQ(bad.exitStatus, 3);
    // There is no performance data on this line, so it must hold no semicolon at all.
    EXPECT_FALSE(contains(bad.firstLine(), ";")) << bad.firstLine();
    EXPECT_TRUE(contains(bad.firstLine(), "no:such.cfg")) << bad.firstLine();
}

// A line whose stamp cannot be judged is passed over, not matched, even right after an error.
TEST_F(PluginTest, ALineThatCannotBeJudgedIsNeverReportedAsAMatchedLine) {
    setEntry(1, "Orch", "orch.log", "orch.txt", "ORCH");
    writeConfig();
    const std::string error = orchLine("Failed to post.");
    writeLog("orch.log", {orchLine("Posted."), error, "12/99/9999 10:00:00 Posted."});
    const auto r = scan({"--at", kAt, "-vv"});
    const auto lines = outLines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_TRUE(contains(lines[0], "1 errors found, last: " + error + " | ")) << lines[0];
    // The passed-over line is counted as a failure and not as an error.
    EXPECT_TRUE(contains(lines[0], " failures=1;;;0")) << lines[0];
    EXPECT_EQ(lines[1], "  line 2: " + error);
    EXPECT_TRUE(contains(r.err, "line 3 passed over")) << r.err;
    const auto j = nlohmann::json::parse(scan({"--at", kAt, "--format", "json"}).out);
    EXPECT_EQ(j.at("last_error").at("line"), 2);
    EXPECT_EQ(j.at("last_error").at("text"), error);
}

TEST_F(PluginTest, AStaleEntryNamesTheAgeOfItsNewestEntry) {
    setEntry(1, "Orch", "orch.log", "orch.txt", "ORCH");
    writeConfig();
    writeLog("orch.log",
             {orchLine("Posted.", "12/22/2026 09:00:00"), orchLine("Posted.", "12/22/2026 09:13:00"), "undated line"});
    // From 09:13 to 10:00 is 47 minutes. The undated last line has no stamp to judge and leaves
    // the age as it was.
    EXPECT_TRUE(contains(scan({"--at", kAt}).firstLine(),
                         ": Timeout Error (server may have stopped), newest entry 47 min old, limit 40 | "));
    // This entry is from the day before, so no minutes are given, although the limit still is.
    writeLog("orch.log", {orchLine("Posted.", "12/21/2026 09:55:00")});
    EXPECT_TRUE(contains(scan({"--at", kAt}).firstLine(),
                         ": Timeout Error (server may have stopped), newest entry from an earlier day, limit 40 | "));
}

TEST_F(PluginTest, AllPutsTotalsAndEachEntrysFiguresIntoTheFirstLine) {
    threeErrors();
    // The log of entry 2 is never written, so its pass cannot complete and it ends as UNKNOWN.
    setEntry(2, "Orch", "missing.log", "two.txt", "TWO");
    writeConfig();
    const auto r = scan({"--at", kAt, "--all", "-w", "2"});
    const auto lines = outLines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    expectPerfDataGrammar(lines[0]);
    // The totals show no threshold although -w 2 was given: thresholds judge each entry, so the 2
    // appears in entry1_errors=3;2;;0 on the same line.
    EXPECT_TRUE(contains(lines[0], "| errors=3;;;0 lines=5;;;0 seconds=")) << lines[0];
    EXPECT_TRUE(contains(lines[0], " entry1_errors=3;2;;0 entry1_lines=5;;;0 entry1_seconds=")) << lines[0];
    // Entry 1's failures come last on the line, so nothing at all was written for entry 2, not
    // even zeros.
    EXPECT_TRUE(lines[0].ends_with(" entry1_failures=0;;;0")) << "entry 2 completed no pass: " << lines[0];
    EXPECT_FALSE(contains(lines[1], "[")) << lines[1];

    // With no entry completed there are no totals either, so no performance data at all.
    setEntry(1, "Orch", "missing.log", "one.txt", "ONE");
    writeConfig();
    const auto none = scan({"--at", kAt, "--all", "-w", "2"});
    EXPECT_EQ(none.exitStatus, 3);
    // The newline right after the text shows that the line ends without a bar.
    EXPECT_TRUE(startsWith(none.out, "VIGILOG UNKNOWN - 2 entries: 2 UNKNOWN\n")) << none.out;
    EXPECT_FALSE(contains(none.out, "|")) << none.out;
}

TEST_F(PluginTest, TimeoutEndsAPassThatNeverEndsAsUnknownAndKeepsFinishedEntries) {
    ::signal(SIGPIPE, SIG_IGN);
    setEntry(1, "Orch", "done.log", "done.txt", "DONE");
    setEntry(2, "Orch", "live.log", "live.txt", "LIVE");
    writeConfig();
    writeLog("done.log", {orchLine("Posted.")});
    const std::string log = dir.file("live.log");
    ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
    // Opening a FIFO for reading and writing does not wait for the other side on Linux. Holding
    // both ends also keeps the scan from seeing an end of file and the writer from failing while
    // no scan is reading.
    const int fd = ::open(log.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A log that never ends: a line every 20 ms for as long as the scan runs.
    std::atomic<bool> writing{true};
    // No ASSERT may stand between here and the join: a failing one returns from the test, and
    // destroying a thread that is still joinable ends the whole program.
    std::thread writer([&] {
        const std::string line = orchLine("Posted.") + "\r\n";
        while (writing && ::write(fd, line.data(), line.size()) > 0) std::this_thread::sleep_for(20ms);
    });
    const auto started = std::chrono::steady_clock::now();
    const auto r = scan({"--at", kAt, "--all", "-t", "1"});
    const auto took = std::chrono::steady_clock::now() - started;
    writing = false;
    writer.join();
    ::close(fd);

    // The timeout is 1 s, which leaves one more second for starting, stopping and writing the
    // results.
    EXPECT_LT(took, 2s);
    EXPECT_EQ(r.exitStatus, 3);
    const auto lines = outLines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    // Entry 1 had finished before the timeout, so its outcome is kept; only the entry still
    // running becomes UNKNOWN.
    EXPECT_TRUE(startsWith(lines[1], "OK - entry 1 DONE: Scanning Completed  0 errors found")) << lines[1];
    EXPECT_EQ(lines[2], "UNKNOWN - entry 2 LIVE: timed out after 1 s");
    const auto result = resultLines("live.txt");
    ASSERT_FALSE(result.empty());
    // The result file ends with the interruption mark, so the pass was stopped in order and could
    // still write its last line.
    EXPECT_TRUE(startsWith(result.back(), kInterrupted)) << result.back();
}

TEST_F(PluginTest, TimeoutGivesUpACallThatNeverReturns) {
    // A result file that is a FIFO nobody reads: its open waits for a reader, and no stop ends that.
    setEntry(1, "Orch", "orch.log", "stuck.fifo", "STUCK");
    writeConfig();
    writeLog("orch.log", {orchLine("Posted.")});
    // Opening the FIFO for writing blocks until someone opens it for reading, which nobody does
    // here. In the test before, the pass could still be stopped; here the process has to end
    // without it.
    ASSERT_EQ(mkfifo(dir.file("stuck.fifo").c_str(), 0600), 0);
    const auto started = std::chrono::steady_clock::now();
    const auto r = scan({"-t", "1"});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, 10s);
    EXPECT_EQ(r.exitStatus, 3);
    // The whole output is compared: no line for the entry and no performance data come with it.
    EXPECT_EQ(r.out, "VIGILOG UNKNOWN - timed out after 1 s, a read or write of a file did not return\n");
}

TEST_F(PluginTest, JsonLinesCarryEveryFieldAndStrayBytesAsLatin1) {
    // A lone \xe9 is not valid UTF-8, so JSON shows it as the Latin-1 letter U+00E9. The two bytes
    // in entry 2's server name are valid UTF-8 for the same letter and must not be converted a
    // second time.
    threeErrors("SRV\xe9");
    setEntry(2, "Orch", "caf\xe9.log", "two.txt", "Z\xc3\xa9");  // the name in UTF-8, the path in Latin-1
    setEntry(3, "Orch", "missing.log", "three.txt", "");
    writeConfig();
    writeLog("caf\xe9.log", {orchLine("Posted.", "12/22/2026 09:13:00")});
    const auto r = scan({"--at", kAt, "--all", "--format", "json"});
    EXPECT_EQ(r.exitStatus, 2);  // CRITICAL outweighs UNKNOWN
    EXPECT_TRUE(contains(r.out, "caf\\u00e9.log")) << r.out;
    const auto lines = outLines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    // Keyed by entry number, so this test does not depend on the order of the objects; the next
    // one checks that.
    std::map<int, nlohmann::json> byEntry;
    for (const auto& l : lines) {
        const auto j = nlohmann::json::parse(l);
        byEntry[j.at("entry").get<int>()] = j;
    }
    const auto& one = byEntry.at(1);
    EXPECT_EQ(one.at("server"), "SRV\u00e9");
    EXPECT_EQ(one.at("type"), "Orch");
    EXPECT_EQ(one.at("log"), dir.file("orch.log"));
    EXPECT_EQ(one.at("result_file"), dir.file("orch.txt"));
    EXPECT_EQ(one.at("status"), "WARNING");
    EXPECT_EQ(one.at("errors"), 3);
    EXPECT_EQ(one.at("lines"), 5);
    EXPECT_TRUE(one.at("seconds").is_number());
    EXPECT_EQ(one.at("failures"), 0);
    EXPECT_EQ(one.at("stale"), false);
    // The fixture's default stamp lies 10 minutes before the time given with --at.
    EXPECT_EQ(one.at("newest_entry_age_min"), 10);
    EXPECT_EQ(one.at("last_error").at("line"), 5);
    // JSON keeps the bar, which the status line has to replace.
    EXPECT_EQ(one.at("last_error").at("text"), orchLine("Failed to post | again."));
    EXPECT_TRUE(one.at("error").is_null());
    // The seconds may run from 00 to 09, and the offset is left open because it depends on the
    // time zone of the machine.
    EXPECT_TRUE(std::regex_match(one.at("scanned_at").get<std::string>(),
                                 std::regex(R"(2026-12-22T10:00:0[0-9][+-][0-9]{2}:[0-9]{2})")))
        << one.at("scanned_at");

    const auto& two = byEntry.at(2);
    EXPECT_EQ(two.at("log"), dir.file("caf\u00e9.log"));
    EXPECT_EQ(two.at("server"), "Z\u00e9") << "valid UTF-8 is kept as it is, not read as Latin-1";
    EXPECT_EQ(two.at("status"), "CRITICAL");
    EXPECT_EQ(two.at("stale"), true);
    EXPECT_EQ(two.at("newest_entry_age_min"), 47);
    EXPECT_TRUE(two.at("last_error").is_null());

    const auto& three = byEntry.at(3);
    EXPECT_EQ(three.at("status"), "UNKNOWN");
    EXPECT_TRUE(contains(three.at("error").get<std::string>(), "missing.log"));
    // The fields must be present and null: at() throws when a key is missing, so leaving one out
    // fails as well.
    for (const char* field : {"errors", "lines", "seconds", "failures", "stale", "newest_entry_age_min"})
        EXPECT_TRUE(three.at(field).is_null()) << field;

    // A failure before any entry is one object with the error; --list is one object per entry.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--form", "json", "--entry", "0"},
                                                                  {"--entry", "0", "--format", "json"}}) {
        // The second order gives the bad entry number before --format, and the error must come out
        // as JSON all the same. The first order also uses a shortened option name.
        const auto badLines = outLines(scan(args).out);
        ASSERT_EQ(badLines.size(), 1u);
        const auto bad = nlohmann::json::parse(badLines[0]);
        EXPECT_EQ(bad.at("status"), "UNKNOWN");
        EXPECT_TRUE(contains(bad.at("error").get<std::string>(), "entry number"));
    }
    const auto list = outLines(scan({"--format=json", "--list"}).out);
    // Unused entries are listed too, one object for each of the forty, so index 1 is entry 2.
    ASSERT_EQ(list.size(), 40u);
    EXPECT_EQ(nlohmann::json::parse(list[1]).at("log"), dir.file("caf\u00e9.log"));
}

// A run's objects come in entry order, whichever pass ends first: here the first entry's, whose log is
// by far the longest, ends last.
TEST_F(PluginTest, JsonOfOneRunListsTheEntriesInEntryOrder) {
    // With 200000 lines against one line in each of the others, entry 1 is still being read when
    // they are done, provided they run side by side.
    std::vector<std::string> many(200000, orchLine("Posted."));
    writeLog("one.log", many);
    setEntry(1, "Orch", "one.log", "one.txt", "ONE");
    for (int i = 2; i <= 4; ++i) {
        writeLog("small" + std::to_string(i) + ".log", {orchLine("Posted.")});
        setEntry(i, "Orch", "small" + std::to_string(i) + ".log", "small" + std::to_string(i) + ".txt", "S");
    }
    writeConfig();
    // One job and four jobs must give the same order. With four, the small logs can finish first,
    // so their objects have to wait for entry 1.
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        const auto r = scan({"--at", kAt, "--all", "--format", "json", "--jobs", jobs});
        std::vector<int> order;
        for (const auto& l : outLines(r.out)) order.push_back(nlohmann::json::parse(l).at("entry").get<int>());
        EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4})) << r.out;
    }
}

// The samples of the exposition format: name{labels} value, each family announced by HELP and TYPE.
std::map<std::string, std::string> parseExposition(const std::string& text) {
    // Keys are the name with its labels exactly as written, so lookups must use the same label
    // order and escapes as the file.
    std::map<std::string, std::string> samples;
    std::set<std::string> typed;
    static const std::regex sample(R"(^([a-z_]+)(\{[^}]*\}) (-?[0-9.e+-]+)$)");
    for (const auto& line : outLines(text)) {
        std::smatch m;
        if (line.starts_with("# TYPE ")) {
            // The name starts after the 7 characters of "# TYPE " and ends at the next blank: "#
            // TYPE vigilog_up gauge" gives vigilog_up.
            typed.insert(line.substr(7, line.find(' ', 7) - 7));
        } else if (!line.starts_with("# HELP ")) {
            EXPECT_TRUE(std::regex_match(line, m, sample)) << line;
            // A line that does not match has already failed the test; skipping it keeps its empty
            // groups out of the map.
            if (m.empty()) continue;
            // The text is read once from top to bottom, so a TYPE line that comes after its
            // samples fails here.
            EXPECT_TRUE(typed.count(m[1].str())) << line;
            samples[m[1].str() + m[2].str()] = m[3].str();
        }
    }
    return samples;
}

TEST_F(PluginTest, PrometheusFileHoldsEveryEntrysLatestSamples) {
    threeErrors("SRV \"A\"\\");
    setEntry(2, "Orch", "missing.log", "two.txt", "TWO");
    writeConfig();
    const std::string prom = dir.file("vigilog.prom");
    // Entry 1 is WARNING and entry 2 UNKNOWN, and the run ends with the 3 of UNKNOWN. The file is
    // written all the same.
    EXPECT_EQ(scan({"--at", kAt, "--all", "--prometheus", prom}).exitStatus, 3);
    const std::string text = readFile(prom);
    const auto samples = parseExposition(text);
    // The raw string shows the bytes of the file: inside a label value a quote is written as \"
    // and a backslash as \\.
    const std::string one = R"({entry="1",server="SRV \"A\"\\",type="Orch"})";
    EXPECT_EQ(samples.at("vigilog_errors" + one), "3");
    EXPECT_EQ(samples.at("vigilog_lines_read" + one), "5");
    EXPECT_EQ(samples.at("vigilog_stale" + one), "0");
    EXPECT_EQ(samples.at("vigilog_up" + one), "1");
    EXPECT_TRUE(samples.count("vigilog_scan_seconds" + one));
    EXPECT_TRUE(samples.count("vigilog_last_scan_timestamp_seconds" + one));
    const std::string two = R"({entry="2",server="TWO",type="Orch"})";
    EXPECT_EQ(samples.at("vigilog_up" + two), "0");
    EXPECT_EQ(samples.count("vigilog_errors" + two), 0u) << "no completed pass, no figures";
    struct stat st {};
    ASSERT_EQ(::stat(prom.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // The file is put in place by way of a temporary one beside it, and none of those may be left
    // behind.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_FALSE(isAtomicTemporaryOf(e.path().filename().string(), "vigilog.prom")) << e.path();

    // A skip ends the test at once, so this check has to stay last; everything above it has run by
    // then.
    if (::access("/usr/bin/promtool", X_OK) != 0)
        GTEST_SKIP() << "promtool is not installed; checked by our parser only";
    const std::string cmd = "promtool check metrics < '" + prom + "' > '" + dir.file("promtool.out") + "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << readFile(dir.file("promtool.out"));
    // Any remark from promtool fails the test, even when its exit status is 0.
    EXPECT_EQ(readFile(dir.file("promtool.out")), "");
}

TEST_F(PluginTest, ContinuousRewritesThePrometheusFileWithoutEverShowingHalfOfIt) {
    threeErrors();
    const std::string prom = dir.file("vigilog.prom");
    // With no delay between the passes the file is replaced again and again while the loop below
    // reads it.
    ScanProcess process({"--config", cfg, "--at", kAt, "--continuous", "--delay", "0", "--prometheus", prom});
    int reads = 0;
    std::set<ino_t> files;
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < until) {
        struct stat st {};
        // Until the first pass has ended there is no file, so a failing stat is no error here.
        if (::stat(prom.c_str(), &st) != 0) continue;
        // Replacing the file by a rename gives it a new inode number, while writing into it in
        // place would keep the old one. The set therefore tells the two apart at the end.
        files.insert(st.st_ino);
        const std::string text = readFile(prom);
        // A half-written file would lack its last line or its first, so both ends are checked on
        // every read. An ASSERT stops at the first bad text.
        ASSERT_TRUE(text.ends_with("vigilog_up{entry=\"1\",server=\"ORCH\",type=\"Orch\"} 1\n")) << text;
        ASSERT_TRUE(startsWith(text, "# HELP vigilog_errors ")) << text;
        ++reads;
    }
    process.signal(SIGTERM);
    process.finish(20);
    EXPECT_GT(reads, 0);
    EXPECT_GT(files.size(), 1u) << "the file was replaced while it was read";
}

TEST_F(PluginTest, ContinuousJsonGivesOneObjectPerPassAndNoneTwice) {
    threeErrors();
    // Unambiguous abbreviations are the long options they start.
    ScanProcess process({"--config", cfg, "--at", kAt, "--cont", "--delay=0", "--app", "--format=json"});
    // Counts the passes that have ended, by the footer each writes to the result file. This works
    // because --app keeps the footers of earlier passes in the file.
    auto footers = [&] {
        const auto lines = resultLines("orch.txt");
        return std::count_if(lines.begin(), lines.end(), [](const auto& l) { return startsWith(l, kFooterStart); });
    };
    // Limits the wait, so a scan that never gets to three passes fails the checks below and does
    // not hang the test.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (footers() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    process.signal(SIGTERM);
    const auto r = process.finish(20);
    const auto lines = outLines(r.out);
    ASSERT_GE(lines.size(), 3u) << r.out;
    // One object per pass that ended, and the summary of the last one is not written again.
    EXPECT_EQ(static_cast<long>(lines.size()), footers());
    for (const auto& l : lines) {
        const auto j = nlohmann::json::parse(l);
        EXPECT_EQ(j.at("entry"), 1);
        EXPECT_EQ(j.at("status"), "WARNING");
        // Each pass reads the log from its start, so the count stays 3 and does not fall to 0
        // after the first pass.
        EXPECT_EQ(j.at("errors"), 3);
    }
}

TEST_F(PluginTest, NewConfigWritesTheEmptyLayoutOnceAndNeverOverwrites) {
    // Neither a nor a/b exists yet, so the command has to make both folders.
    const std::string path = dir.file("a/b/Setup.cfg");
    auto r = runScan({"--config", path, "--new-config"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, path + "\n");
    EXPECT_EQ(readFile(path), canonicalConfig(ConfigValues{}));
    // It reads back as a configuration whose entries are all unused.
    EXPECT_TRUE(startsWith(runScan({"--config", path, "--list"}).out, "Entry  Type  "));

    // Other content takes the place of the layout, so that a second --new-config writing over it
    // would show.
    writeFile(path, "mine\r\n");
    r = runScan({"--config", path, "--new-config"});
    EXPECT_EQ(r.exitStatus, 3);
    // Standard output carries the path only on success; a failure says its one line on standard
    // error.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(outLines(r.err).size(), 1u) << r.err;
    EXPECT_TRUE(contains(r.err, path + ": File exists")) << r.err;
    EXPECT_EQ(readFile(path), "mine\r\n");

    writeFile(dir.file("plain"), "");
    // A plain file stands where a folder is needed, so the folder below it cannot be made.
    r = runScan({"--config", dir.file("plain/sub/Setup.cfg"), "--new-config"});
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_TRUE(contains(r.err, "Not a directory")) << r.err;

    // Without --config: the default file, its folder created.
    r = runScan({"--new-config"}, {"XDG_CONFIG_HOME=" + dir.file("xdg")});
    // XDG_CONFIG_HOME points into the test's own folder, so the default path does not lead to the
    // configuration of whoever runs the tests.
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(readFile(dir.file("xdg/vigilog/Setup.cfg")), canonicalConfig(ConfigValues{}));
}

// A configuration made by root for checks run as the engine's user must be readable by that user; only
// the state, which a planted file could turn into skipped lines, stays private whatever the umask.
TEST_F(PluginTest, FoldersMadeForTheConfigurationFollowTheUmaskAndTheStateFolderStaysPrivate) {
    // The mask 07777 keeps the set-user, set-group and sticky bits too, so an unexpected one of
    // these would fail the comparison.
    auto modeOf = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    };
    setEntry(1, "Orch", "orch.log", "orch.txt", "ORCH");
    writeConfig();
    writeLog("orch.log", {orchLine("Posted.")});
    // The folder for the Prometheus file is made before the umask changes; the folders under root
    // are left for the scanner to make.
    std::filesystem::create_directory(dir.file("textfile"));
    for (const mode_t mask : {mode_t{022}, mode_t{027}}) {
        SCOPED_TRACE(::testing::Message() << "umask " << std::oct << mask);
        // The number is written in decimal, so 022 gives root18 and 027 gives root23. Each round
        // needs folders that do not exist yet, since only new ones take their mode from the umask.
        const std::string root = dir.file("root" + std::to_string(mask));
        // The umask belongs to the whole process, so it is put back before the first ASSERT; a
        // failing one would otherwise leave it changed for the tests that follow.
        const mode_t before = ::umask(mask);  // the children inherit it
        const auto made = runScan({"--config", root + "/etc/vigilog/Setup.cfg", "--new-config"});
        const auto scanned = scan({"--entry", "1", "--at", kAt, "--state-dir", root + "/var/lib/vigilog",
                                   "--prometheus", dir.file("textfile/vigilog.prom")});
        ::umask(before);
        ASSERT_EQ(made.exitStatus, 0) << made.err;
        ASSERT_EQ(scanned.exitStatus, 0) << scanned.out << scanned.err;
        // With 022 the folders get 0755 and the configuration 0644; with 027 they get 0750 and
        // 0640.
        EXPECT_EQ(modeOf(root + "/etc"), 0777 & ~mask);
        EXPECT_EQ(modeOf(root + "/etc/vigilog"), 0777 & ~mask);
        EXPECT_EQ(modeOf(root + "/etc/vigilog/Setup.cfg"), 0644 & ~mask);
        // A fixed value with no umask in it: 0700 in both rounds.
        EXPECT_EQ(modeOf(root + "/var/lib/vigilog"), 0700u);
        EXPECT_EQ(modeOf(dir.file("textfile/vigilog.prom")), 0644u) << "the collector reads it as another user";
    }
}

}  // namespace
}  // namespace vigilog::testing
