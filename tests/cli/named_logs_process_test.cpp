// Logs beyond the forty, from the drop-ins' [log.NAME] tables, scanned by vigilog-scan.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "scan_fixture.h"

namespace vigilog::testing {
namespace {

namespace fs = std::filesystem;

// Each test starts with one configured Orch entry whose log holds one error, and adds named logs
// by writing TOML files into the drop-in folder beside the configuration. Named logs are picked
// with --entry and their name, where a numbered entry is picked by its number.
class NamedLogsTest : public ScanFixture {
protected:
    // Built from the base class's dir, which is constructed before this member.
    std::string folder = dir.file("Setup.d");
    void SetUp() override {
        setEntry(1, "Orch", "orch.log", "orch.txt", "ORCH-01");
        writeConfig();
        writeLog("orch.log", {orchLine("Failed to post."), orchLine("Posted.")});
    }
    // May be called several times in one test: the result of mkdir is not looked at, so the second
    // call just finds the folder there.
    void drop(const std::string& name, const std::string& text) {
        ::mkdir(folder.c_str(), 0755);
        writeFile(folder + "/" + name, text);
    }
    // A [log.NAME] table of a Text log beside the configuration.
    std::string textLog(const std::string& name, const std::string& rules) {
        // The rules go into the same table as they stand, so they must be whole TOML lines; an
        // empty string gives a log without any pattern.
        return "[log." + name + "]\npath = \"" + dir.file(name + ".log") + "\"\ntype = \"Text\"\nresult = \"" +
               dir.file(name + ".txt") + "\"\nserver = \"WEB\"\n" + rules + "\n";
    }
    void append(const std::string& name, const std::vector<std::string>& lines) {
        // Append mode leaves the bytes already scanned in place, so a position kept in the state
        // folder still points at the first new line.
        std::ofstream out(dir.file(name), std::ios::binary | std::ios::app);
        for (const auto& l : lines) out << l << "\r\n";
    }
};

TEST_F(NamedLogsTest, ATextLogIsJudgedByItsPatternsAloneAndFollowedAcrossARotationWithAStateFolder) {
    drop("10-web.toml", textLog("web", "errors = [\"ERROR\"]\nignore = [\"ERROR harmless\"]"));
    // No gates and no age: a short line and a line of any day count; nothing is ever stale.
    writeLog("web.log", {"ERROR x", "GET / 200", "ERROR harmless retry", "12/01/1999 08:00:00 ERROR disk"});
    const std::string stateDir = dir.file("state");
    const std::vector<std::string> args = {"--entry", "web", "--at", kAt, "--state-dir", stateDir};
    const auto first = scan(args);
    EXPECT_EQ(first.exitStatus, 1) << first.out << first.err;
    EXPECT_TRUE(startsWith(first.firstLine(), "VIGILOG WARNING - log web WEB: Scanning Completed  2 errors found"))
        << first.out;
    // The state and lock files are named after the log's name, apart from the entry-N names of
    // numbered entries, and scanning web leaves entry 1 without a state.
    EXPECT_TRUE(fs::exists(stateDir + "/log-web.state"));
    EXPECT_TRUE(fs::exists(stateDir + "/log-web.lock"));
    EXPECT_FALSE(fs::exists(stateDir + "/entry-1.state"));
    // Records as an Orchestrator log's: the error line with the two before it, then the mark.
    const auto lines = resultLines("web.txt");
    const std::vector<std::string> record = {" 2 GET / 200", " 3 ERROR harmless retry",
                                             " 4 12/01/1999 08:00:00 ERROR disk", "#1-=-=-=-=- "};
    EXPECT_NE(std::search(lines.begin(), lines.end(), record.begin(), record.end()), lines.end())
        << ::testing::PrintToString(lines);

    // This line is written before the rename, so it is unread when the log is rotated. The next
    // scan has to finish web.log.1 from the kept position and then read the new web.log: 1 + 2
    // lines, with one error in each file.
    append("web.log", {"ERROR after"});
    fs::rename(dir.file("web.log"), dir.file("web.log.1"));
    writeLog("web.log", {"GET / 200", "ERROR new"});
    const auto next = scan(args);
    EXPECT_EQ(next.exitStatus, 1) << next.out << next.err;
    EXPECT_EQ(figure(next, "errors"), 2) << next.out;
    EXPECT_EQ(figure(next, "lines"), 3) << next.out;
}

TEST_F(NamedLogsTest, ANamedLogWithoutAResultFileIsScannedAndWritesNoFile) {
    // No server is given either, so the status line says "log web:" with nothing between the name
    // and the colon, and the Prometheus label is an empty string.
    drop("10-web.toml", "[log.web]\npath = \"" + dir.file("web.log") + "\"\ntype = \"Text\"\nerrors = [\"ERROR\"]\n");
    writeLog("web.log", {"ERROR x", "GET / 200", "ERROR y"});
    const std::string stateDir = dir.file("state"), prom = dir.file("m.prom");
    const auto first = scan({"--entry", "web", "--at", kAt, "--state-dir", stateDir});
    EXPECT_EQ(first.exitStatus, 1) << first.out << first.err;
    EXPECT_TRUE(startsWith(first.firstLine(), "VIGILOG WARNING - log web: Scanning Completed  2 errors found"))
        << first.out;

    // The state goes on from where the first run ended: only the line added since is read.
    append("web.log", {"ERROR z"});
    const auto next =
        scan({"--entry", "web", "--at", kAt, "--state-dir", stateDir, "--format", "json", "--prometheus", prom});
    EXPECT_EQ(next.exitStatus, 1) << next.out << next.err;
    const auto object = nlohmann::json::parse(next.firstLine());
    EXPECT_EQ(object["status"], "WARNING");
    // Only "ERROR z" is new. A scan from the start of the log would count 3 errors in 4 lines.
    EXPECT_EQ(object["errors"], 1);
    EXPECT_EQ(object["lines"], 1);
    EXPECT_TRUE(object["result_file"].is_null()) << next.out;
    EXPECT_TRUE(contains(readFile(prom), "vigilog_errors{entry=\"web\",server=\"\",type=\"Text\"} 1\n"))
        << readFile(prom);

    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(dir.path())) made.push_back(e.path().filename().string());
    std::sort(made.begin(), made.end());
    // The whole folder is compared, so a result file under any name would show. The names are
    // sorted because directory_iterator gives them in no set order; capitals sort before small
    // letters.
    EXPECT_EQ(made, (std::vector<std::string>{"Setup.cfg", "Setup.d", "m.prom", "orch.log", "state", "web.log"}));
    made.clear();
    for (const auto& e : fs::directory_iterator(stateDir)) made.push_back(e.path().filename().string());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"log-web.lock", "log-web.state"}));
}

TEST_F(NamedLogsTest, AllScansTheFortyThenTheNamedLogsInFileOrderInEveryOutput) {
    // The file names run against the log names: 10-a.toml gives zeta and 20-b.toml gives alpha.
    // Zeta coming first therefore shows file order, not name order, and the files are not written
    // in that order either.
    drop("20-b.toml", textLog("alpha", "errors = [\"ERROR\"]"));
    // A critical threshold of 0 still lets a count of 0 pass as OK, and it shows up as the third
    // field of zeta_errors=0;;0;0.
    drop("10-a.toml", textLog("zeta", "errors = [\"ERROR\"]\ncritical = 0"));
    writeLog("alpha.log", {"ERROR a"});
    writeLog("zeta.log", {"fine"});
    const std::string prom = dir.file("m.prom");
    const auto r = scan({"--all", "--at", kAt, "--prometheus", prom});
    EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
    const auto lines = outputLines(r.out);
    // One summary line, then one line for each of the three logs.
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_TRUE(contains(lines[0], "3 entries: 2 WARNING, 1 OK")) << lines[0];
    EXPECT_TRUE(contains(lines[0], " entry1_errors=1;;;0 ")) << lines[0];
    EXPECT_TRUE(contains(lines[0], " zeta_errors=0;;0;0 ")) << lines[0];
    EXPECT_TRUE(contains(lines[0], " alpha_errors=1;;;0 ")) << lines[0];
    EXPECT_LT(lines[0].find("zeta_errors"), lines[0].find("alpha_errors"));
    EXPECT_TRUE(startsWith(lines[1], "WARNING - entry 1 ORCH-01: ")) << lines[1];
    EXPECT_TRUE(startsWith(lines[2], "OK - log zeta WEB: ")) << lines[2];
    EXPECT_TRUE(startsWith(lines[3], "WARNING - log alpha WEB: ")) << lines[3];
    const std::string metrics = readFile(prom);
    EXPECT_TRUE(contains(metrics, "vigilog_errors{entry=\"alpha\",server=\"WEB\",type=\"Text\"} 1\n")) << metrics;
    EXPECT_TRUE(contains(metrics, "vigilog_errors{entry=\"1\",server=\"ORCH-01\",type=\"Orch\"} 1\n")) << metrics;

    const auto json = scan({"--all", "--at", kAt, "--format", "json"});
    const auto objects = outputLines(json.out);
    // JSON has no summary object, so there are three lines here against four above.
    ASSERT_EQ(objects.size(), 3u) << json.out;
    const auto one = nlohmann::json::parse(objects[0]);
    EXPECT_EQ(one["entry"], 1);
    EXPECT_FALSE(one.contains("name"));
    const auto zeta = nlohmann::json::parse(objects[1]), alpha = nlohmann::json::parse(objects[2]);
    // In JSON a named log has a null entry and a name, while a numbered entry has its number and
    // no name key at all.
    EXPECT_TRUE(zeta["entry"].is_null());
    EXPECT_EQ(zeta["name"], "zeta");
    EXPECT_EQ(zeta["status"], "OK");
    EXPECT_EQ(alpha["name"], "alpha");
    EXPECT_EQ(alpha["type"], "Text");
    EXPECT_EQ(alpha["errors"], 1);

    const auto list = scan({"--list"});
    EXPECT_EQ(list.exitStatus, 0);
    EXPECT_TRUE(contains(list.out, "\nLog    Type  Server  Source")) << list.out;
    EXPECT_LT(list.out.find("zeta   Text  WEB"), list.out.find("alpha  Text  WEB")) << list.out;
}

TEST_F(NamedLogsTest, WhatARunSaysOfANamedLogOnStandardErrorNamesIt) {
    drop("10-web.toml", textLog("web", "errors = [\"ERROR\"]"));
    // The first line is a little over 2 MiB long. It still counts as an error, since its ERROR
    // stands at the start, and the remark about its length goes to standard error.
    writeLog("web.log", {"ERROR " + std::string(size_t{1} << 21, 'x'), "fine"});
    const auto r = scan({"--entry", "web", "--at", kAt});
    EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "vigilog-scan: log web: line 1 holds ")) << r.err;
}

TEST_F(NamedLogsTest, AnUnknownOrTwiceGivenNameIsUnknown) {
    // No log file is written here: both problems lie in the configuration and are reported as
    // such, with status 3.
    drop("10-a.toml", textLog("web", ""));
    auto r = scan({"--entry", "db"});
    EXPECT_EQ(r.exitStatus, 3) << r.out;
    EXPECT_TRUE(startsWith(r.firstLine(), "VIGILOG UNKNOWN - log db: no drop-in file of " + folder + " gives [log.db]"))
        << r.out;
    drop("20-b.toml", textLog("web", ""));
    r = scan({"--all"});
    EXPECT_EQ(r.exitStatus, 3) << r.out;
    EXPECT_TRUE(contains(r.firstLine(),
                         folder + "/20-b.toml:1: log name \"web\" is given again: first at " + folder + "/10-a.toml:1"))
        << r.out;
}

}  // namespace
}  // namespace vigilog::testing
