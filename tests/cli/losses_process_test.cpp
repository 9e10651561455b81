// What a run knows it did not read reaches the monitoring engine: the performance data, the JSON line
// and the metrics file, as well as standard error.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "scan_fixture.h"

namespace vigilog::testing {
namespace {

namespace fs = std::filesystem;

// Long enough for the stored first bytes to be taken on content alone.
std::string longLine(const std::string& message) { return orchLine(message + std::string(60, '.')); }

// The value of `label` among the first line's performance data, or "" when it is not there.
std::string datum(const std::string& firstLine, const std::string& label) {
    const size_t bar = firstLine.find(" | ");
    if (bar == std::string::npos) return "";
    const std::string data = " " + firstLine.substr(bar + 3) + " ";
    const size_t at = data.find(" " + label + "=");
    if (at == std::string::npos) return "";
    const size_t from = at + label.size() + 2;
    return data.substr(from, data.find(' ', from) - from);
}

class LossesProcessTest : public ScanFixture {
protected:
    std::string stateDir = dir.file("state");

    void SetUp() override {
        setEntry(1, "Orch", "orch.log", "orch.txt", "ORCH-01");
        writeConfig();
    }
    ProcessResult run(std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"--at", kAt, "--state-dir", stateDir};
        if (std::find(more.begin(), more.end(), "--all") == more.end()) args.insert(args.begin(), {"--entry", "1"});
        args.insert(args.end(), more.begin(), more.end());
        return scan(args);
    }
    void append(const std::string& name, const std::vector<std::string>& lines) {
        std::ofstream out(dir.file(name), std::ios::binary | std::ios::app);
        for (const auto& l : lines) out << l << "\r\n";
    }
    // A run that stores the log's position, lines written after it, then the rotation `rotate` makes;
    // a new log with one error.
    void rotatedAfterARun(const std::function<void()>& rotate) {
        fs::remove_all(stateDir);
        fs::remove_all(dir.file("old"));
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().starts_with("orch.log")) fs::remove(e.path());
        writeLog("orch.log", {longLine(" started")});
        ASSERT_EQ(run().exitStatus, 0);
        std::vector<std::string> tail;
        for (int i = 0; i < 3000; ++i)
            tail.push_back(orchLine(i % 1000 == 0 ? "Failed to post" : " posted " + std::to_string(i)));
        append("orch.log", tail);
        rotate();
        writeLog("orch.log", {orchLine("Failed to in the new log")});
    }
    void gzipped(const std::function<void(std::string&)>& damage) {
        fs::rename(dir.file("orch.log"), dir.file("orch.log.1"));
        ASSERT_EQ(std::system(("gzip -n '" + dir.file("orch.log.1") + "'").c_str()), 0);
        std::string bytes = readFile(dir.file("orch.log.1.gz"));
        damage(bytes);
        writeFile(dir.file("orch.log.1.gz"), bytes);
    }
};

TEST_F(LossesProcessTest, WhatARunLeftUnreadIsAFigureInEveryOutputAndItsReasonIsOnStandardError) {
    const struct {
        const char* name;
        std::function<void()> rotate;
        uint64_t unfollowed;  // 0: a damaged generation, whose every compressed byte is counted unread
        const char* reason;
        int errors;  // of the three in the rotated tail and the new log's one; -1: some of the tail's
    } cases[] = {
        // logrotate's olddir: the earlier file is not beside the log, and how much of it was not read
        // nobody knows.
        {"olddir",
         [this] {
             fs::create_directory(dir.file("old"));
             fs::rename(dir.file("orch.log"), dir.file("old/orch.log.1"));
         },
         1, "no file beside it is its earlier file", 1},
        {"a bad CRC", [this] { gzipped([](std::string& b) { b[b.size() - 8] ^= 0x55; }); }, 0, "is damaged", 4},
        {"cut short", [this] { gzipped([](std::string& b) { b.resize(b.size() / 2); }); }, 0, "is cut short", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool gz = c.unfollowed == 0;
        auto expectedUnread = [&] { return gz ? static_cast<uint64_t>(fs::file_size(dir.file("orch.log.1.gz"))) : 0; };

        // The plugin's figures, only those that are not 0.
        rotatedAfterARun(c.rotate);
        const auto text = run();
        EXPECT_EQ(text.exitStatus, 1) << "the new log is still read: " << text.out << text.err;
        EXPECT_TRUE(contains(text.err, c.reason)) << text.err;
        const uint64_t lost = expectedUnread();
        EXPECT_EQ(datum(text.firstLine(), "unread"), lost ? std::to_string(lost) + "B;;;0" : "") << text.firstLine();
        EXPECT_EQ(datum(text.firstLine(), "unfollowed"), c.unfollowed ? std::to_string(c.unfollowed) + ";;;0" : "")
            << text.firstLine();
        const std::string errors = datum(text.firstLine(), "errors");
        if (c.errors >= 0) {
            EXPECT_EQ(errors, std::to_string(c.errors) + ";;;0");
        } else {
            EXPECT_TRUE(errors == "2;;;0" || errors == "3;;;0") << errors;
        }
        // Once read as far as it can be, the generation holds up no later run.
        const auto next = run();
        EXPECT_EQ(next.exitStatus, 0) << next.out << next.err;
        EXPECT_EQ(datum(next.firstLine(), "lines"), "0;;;0") << next.firstLine();
        EXPECT_EQ(datum(next.firstLine(), "unread"), "") << next.firstLine();
        EXPECT_EQ(datum(next.firstLine(), "unfollowed"), "") << next.firstLine();
        EXPECT_EQ(next.err, "");

        // Per entry under --all, and its total.
        rotatedAfterARun(c.rotate);
        const auto all = run({"--all"});
        EXPECT_EQ(datum(all.firstLine(), "entry1_unread"), lost ? std::to_string(expectedUnread()) + "B;;;0" : "")
            << all.firstLine();
        EXPECT_EQ(datum(all.firstLine(), "entry1_unfollowed"),
                  c.unfollowed ? std::to_string(c.unfollowed) + ";;;0" : "")
            << all.firstLine();

        // JSON always carries both; the metrics file has both as samples.
        rotatedAfterARun(c.rotate);
        const std::string prom = dir.file("vigilog.prom");
        const auto json = run({"--format", "json", "--prometheus", prom});
        const auto j = nlohmann::json::parse(json.firstLine());
        EXPECT_EQ(j.at("unread_bytes"), expectedUnread());
        EXPECT_EQ(j.at("unfollowed_rotations"), c.unfollowed);
        const std::string metrics = readFile(prom);
        const std::string labels = R"({entry="1",server="ORCH-01",type="Orch"} )";
        EXPECT_TRUE(contains(metrics, "\nvigilog_unread_bytes" + labels + std::to_string(expectedUnread()) + "\n"))
            << metrics;
        EXPECT_TRUE(contains(metrics, "\nvigilog_unfollowed_rotations" + labels + std::to_string(c.unfollowed) + "\n"))
            << metrics;
        const auto quiet = nlohmann::json::parse(run({"--format", "json"}).firstLine());
        EXPECT_EQ(quiet.at("unread_bytes"), 0) << "0 when nothing was lost";
        EXPECT_EQ(quiet.at("unfollowed_rotations"), 0);
    }
}

}  // namespace
}  // namespace vigilog::testing
