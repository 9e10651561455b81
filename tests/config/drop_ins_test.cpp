// The drop-in files beside the configuration: what they give, and every problem named by FILE:LINE.
#include "config/drop_ins.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

using config::DropIns;
using config::readDropInText;

// Entry 2 is a SQL Server log, which judges no age; entry 3 an Orchestrator log; the rest unused.
config::Entries sampleEntries() {
    // Unset slots keep their default values. Giving entry 3 an age limit brings no complaint
    // because this table says its type is Orch.
    config::Entries e;
    // The values are log path, type, result file and server. The type is the one that matters
    // here: SqlSvr is what makes an age limit for entry 2 a problem.
    e[2] = {"/logs/sql.log", "SqlSvr", "/results/2.txt", "DB1"};
    e[3] = {"/logs/orch.log", "Orch", "/results/3.txt", "APP1"};
    return e;
}

// Reads one text under the fixed name 10-a.toml, so every problem it yields starts with that name
// and needs no file on disk. Each call fills a fresh DropIns, so no rule, name or problem carries
// over from one case to the next.
DropIns readText(const std::string& text) {
    const config::Entries entries = sampleEntries();
    DropIns d;
    readDropInText("10-a.toml", text, &entries, d);
    return d;
}

TEST(DropIns, EntryRulesAndNamedLogsAreReadAsGiven) {
    const DropIns d = readText(
        "[entry.3]\n"
        "errors = [\"^FATAL\", \"disk (full|quota)\"]\n"
        "ignore = [\"harmless\"]\n"
        "age_limit_minutes = 10\n"
        "warning = 1\n"
        "critical = \"@5:9\"\n"
        "\n"
        "[log.zeta]\n"
        "path = \"/var/log/zeta.log\"\n"
        "type = \"Text\"\n"
        "errors = [\"panic\"]\n"
        "[log.alpha-1]\n"
        "path = \"/var/log/a.log\"\n"
        "type = \"Repl\"\n"
        "result = \"/var/lib/vigilog/a.txt\"\n"
        "server = \"REPL 1\"\n"
        "age_limit_minutes = 30\n");
    // The whole list is compared, so a failure prints the unexpected problems instead of just
    // their count.
    EXPECT_EQ(d.problems, std::vector<std::string>{});
    const config::Rules& r = d.entry[3];
    EXPECT_EQ(r.errors, (std::vector<std::string>{"^FATAL", "disk (full|quota)"}));
    EXPECT_EQ(r.ignore, std::vector<std::string>{"harmless"});
    EXPECT_EQ(r.ageLimitMinutes, 10);
    // Both are optional values that the next lines dereference, so the test has to stop here if
    // either is unset.
    ASSERT_TRUE(r.warning && r.critical);
    // The file gives a bare number, not a string, and the range still keeps it as the text 1.
    EXPECT_EQ(r.warning->text, "1");
    // The leading @ turns the range round, so that it alerts inside its bounds. With @5:9 the
    // value 5 alerts, since the bound itself counts, and 4 does not.
    EXPECT_TRUE(r.critical->inside && r.critical->alerts(5) && !r.critical->alerts(4));
    // An entry's position is that of its table header, not of its first key.
    EXPECT_EQ(d.entryAt[3], "10-a.toml:1");
    // Entry 1 has no table in the text, so both its rules and its position stay empty.
    EXPECT_TRUE(d.entry[1].empty() && d.entryAt[1].empty());
    // The order of the file, not of the names.
    ASSERT_EQ(d.logs.size(), 2u);
    EXPECT_EQ(d.logs[0].name, "zeta");
    EXPECT_EQ(d.logs[0].where, "10-a.toml:8");
    EXPECT_EQ(d.logs[0].rules.errors, std::vector<std::string>{"panic"});
    EXPECT_EQ(d.logs[1].name, "alpha-1");
    EXPECT_EQ(d.logs[1].path, "/var/log/a.log");
    EXPECT_EQ(d.logs[1].type, "Repl");
    EXPECT_EQ(d.logs[1].result, "/var/lib/vigilog/a.txt");
    EXPECT_EQ(d.logs[1].server, "REPL 1");
    EXPECT_EQ(d.logs[1].rules.ageLimitMinutes, 30);
}

TEST(DropIns, EveryProblemIsNamedByItsFileAndLine) {
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> problems;
    } cases[] = {
        {"an unknown top-level key", "\n\nlogs_dir = \"/x\"\n", {"10-a.toml:3: unknown key \"logs_dir\""}},
        {"an unknown table", "[entries.1]\nerrors = []\n", {"10-a.toml:1: unknown table [entries]"}},
        {"an unknown key in an entry",
         "[entry.1]\nerrros = [\"x\"]\n",
         {"10-a.toml:2: unknown key \"errros\" in [entry.1]"}},
        {"an unknown key in a log",
         "[log.web]\npath = \"/l\"\ntype = \"Text\"\nfile = \"/x\"\n",
         {"10-a.toml:4: unknown key \"file\" in [log.web]"}},
        {"a pattern that does not compile, at its own line",
         "[entry.1]\nerrors = [\n  \"ok\",\n  \"(open\",\n]\n",
         {"10-a.toml:4: errors: pattern \"(open\": missing ): (open"}},
        {"a list that holds no patterns",
         "[entry.1]\nignore = [\"a\", 3]\n",
         {"10-a.toml:2: ignore must be a list of patterns, as [\"text\"]"}},
        {"an ill-formed log name",
         "[log.9lives]\npath = \"/l\"\ntype = \"Text\"\n",
         {"10-a.toml:1: log name \"9lives\" is not a letter, then up to 63 letters, digits, - and _ (and not "
          "entry followed by digits)"}},
        {"a log name that reads as an entry",
         "[log.entry7]\npath = \"/l\"\ntype = \"Text\"\n",
         {"10-a.toml:1: log name \"entry7\" is not a letter, then up to 63 letters, digits, - and _ (and not "
          "entry followed by digits)"}},
        {"an entry number out of range",
         "[entry.41]\n[entry.0]\n",
         {"10-a.toml:1: entry number 41 is out of range 1 to 40",
          "10-a.toml:2: entry number 0 is out of range 1 to 40"}},
        {"an entry that is no number",
         "[entry.one]\n[entry.01]\n",
         {"10-a.toml:1: entry \"one\" is not an entry number from 1 to 40",
          "10-a.toml:2: entry \"01\" is not an entry number from 1 to 40"}},
        {"a relative path and result",
         "[log.web]\ntype = \"Text\"\npath = \"logs/web.log\"\nresult = \"r.txt\"\n",
         {"10-a.toml:3: path \"logs/web.log\" is a relative path; give it from /",
          "10-a.toml:4: result \"r.txt\" is a relative path; give it from /"}},
        {"a log without path or type",
         "\n[log.web]\nserver = \"W\"\n",
         {"10-a.toml:2: [log.web] has no path", "10-a.toml:2: [log.web] has no type"}},
        {"an unknown type",
         "[log.web]\npath = \"/l\"\ntype = \"Apache\"\n",
         {"10-a.toml:3: type \"Apache\" is not one of Orch, Repl, SqlSvr, BdwSvr, Text"}},
        {"a bad range",
         "[entry.1]\nwarning = \"10:5\"\ncritical = \"x\"\n",
         {"10-a.toml:2: warning range \"10:5\" is not a range such as 10, 10:, ~:10, 10:20 or @10:20",
          "10-a.toml:3: critical range \"x\" is not a range such as 10, 10:, ~:10, 10:20 or @10:20"}},
        {"an age limit out of range",
         "[entry.3]\nage_limit_minutes = 0\n",
         {"10-a.toml:2: age_limit_minutes must be a whole number of minutes from 1 to 32767"}},
        {"an age limit for the SQL Server entry",
         "[entry.2]\nage_limit_minutes = 5\n",
         {"10-a.toml:2: age_limit_minutes is given for entry 2's type SqlSvr, which judges no age"}},
        {"an age limit for a Text log",
         "[log.web]\npath = \"/l\"\ntype = \"Text\"\nage_limit_minutes = 5\n",
         {"10-a.toml:4: age_limit_minutes is given for type Text, which judges no age"}},
        {"a line break in a value",
         "[log.web]\npath = \"/l\"\ntype = \"Text\"\nserver = \"a\\nb\"\n",
         {"10-a.toml:4: server holds a line break or a NUL byte"}},
        {"problems in the order of the file",
         "[log.b]\npath = \"/l\"\ntype = \"Text\"\nzz = 1\n[entry.99]\n",
         {"10-a.toml:4: unknown key \"zz\" in [log.b]", "10-a.toml:5: entry number 99 is out of range 1 to 40"}},
    };
    for (const auto& c : cases) {
        // Puts the case's description into a failure message, since all cases share the one check
        // below.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readText(c.text).problems, c.problems);
    }
}

// The text is toml++'s own; the position is what the operator needs from us.
TEST(DropIns, ATomlErrorIsNamedWithItsLineAndColumnAndNothingOfTheFileIsTaken) {
    const DropIns d =
        readText("[entry.1]\nignore = [\"a\"]\n[log.web]\npath = \"/l\"\ntype = \"Text\"\nerrors = [\"a\",\n  oops]\n");
    // The lines below index the first problem, so an empty list must end the test here.
    ASSERT_EQ(d.problems.size(), 1u);
    EXPECT_TRUE(d.problems[0].starts_with("10-a.toml:7: ")) << d.problems[0];
    EXPECT_TRUE(d.problems[0].ends_with(" (column 3)")) << d.problems[0];
    EXPECT_TRUE(d.entry[1].empty() && d.logs.empty());
}

TEST(DropIns, ANameOrEntryGivenTwiceIsNamedWithWhereItWasFirst) {
    const config::Entries entries = sampleEntries();
    // Both reads fill this one object. The second can tell that a name is taken, and where it was
    // first given, only from what the first left in it.
    DropIns d;
    readDropInText("a.toml", "[entry.3]\nignore = [\"x\"]\n[log.web]\npath = \"/l\"\ntype = \"Text\"\n", &entries, d);
    readDropInText("b.toml", "[log.web]\npath = \"/m\"\ntype = \"Text\"\n\n[entry.3]\nignore = [\"y\"]\n", &entries, d);
    EXPECT_EQ(d.problems, (std::vector<std::string>{"b.toml:1: log name \"web\" is given again; first at a.toml:3",
                                                    "b.toml:5: [entry.3] is given again; first at a.toml:1"}));
    EXPECT_EQ(d.entry[3].ignore, std::vector<std::string>{"x"}) << "the first file's rules stand";
    ASSERT_EQ(d.logs.size(), 1u);
    // The path is still that of a.toml. The repeated table neither replaces the first log nor adds
    // a second one.
    EXPECT_EQ(d.logs[0].path, "/l");
}

// Holds paths only and creates neither the configuration nor the folder, so each test makes just
// what it needs. The directory is declared first because the two paths are built from it.
class DropInFolderTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string cfg = dir.file("Setup.cfg");
    std::string folder = dir.file("Setup.d");
    // Tests create the folder before they call this.
    void drop(const std::string& name, const std::string& text) { writeFile(folder + "/" + name, text); }
};

TEST_F(DropInFolderTest, NoFolderIsNothing) {
    const DropIns d = config::readDropIns(cfg, nullptr);
    EXPECT_TRUE(d.files.empty() && d.logs.empty() && d.problems.empty());
    // Entries are numbered from 1 to 40, so slot 0 is not looked at.
    for (int n = 1; n <= 40; ++n) EXPECT_TRUE(d.entry[n].empty());
}

TEST_F(DropInFolderTest, TomlFilesAreReadInByteOrderOfTheirNamesAndNothingElse) {
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // The files are written in another order than the expected one, so creation order cannot pass
    // for sorting.
    drop("b.toml", "[log.b]\npath = \"/b\"\ntype = \"Text\"\n");
    drop("B.toml", "[log.upper]\npath = \"/B\"\ntype = \"Text\"\n");  // 'B' sorts before 'a'
    drop("a.toml", "[log.a]\npath = \"/a\"\ntype = \"Text\"\n");
    drop("10-x.toml", "[log.ten]\npath = \"/10\"\ntype = \"Text\"\n");
    drop("9-x.toml", "[log.nine]\npath = \"/9\"\ntype = \"Text\"\n");
    // Leftovers of package upgrades and editors, and hidden files, are never read: each would be a problem.
    for (const char* name : {"a.toml.dpkg-old", "a.toml~", ".hidden.toml", "notes.txt", "a.toml.swp"})
        drop(name, "not = [toml");
    const DropIns d = config::readDropIns(cfg, nullptr);
    EXPECT_EQ(d.problems, std::vector<std::string>{});
    std::vector<std::string> names;
    for (const auto& log : d.logs) names.push_back(log.name);
    // Bytes decide, not numbers or letter case: '1' comes before '9', so 10-x precedes 9-x, and
    // capitals come before small letters.
    EXPECT_EQ(names, (std::vector<std::string>{"ten", "nine", "upper", "a", "b"}));
    EXPECT_EQ(d.files, (std::vector<std::string>{folder + "/10-x.toml", folder + "/9-x.toml", folder + "/B.toml",
                                                 folder + "/a.toml", folder + "/b.toml"}));
}

TEST_F(DropInFolderTest, WhatIsNoFileIsAProblemNamedByItsPath) {
    // First case: the name exists but is a plain file, which is a problem, unlike a folder that is
    // simply absent.
    writeFile(folder, "a file where the folder should be");
    EXPECT_EQ(config::readDropIns(cfg, nullptr).problems,
              std::vector<std::string>{folder + ": not a folder; the drop-in files go in a folder of this name"});
    // The plain file has to go before a folder can take its name.
    ASSERT_EQ(::unlink(folder.c_str()), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // A folder whose name ends in .toml passes the name test, so it must be turned down for its
    // kind.
    ASSERT_EQ(::mkdir((folder + "/sub.toml").c_str(), 0755), 0);
    // Two bytes, 1048576 letters and a line feed make 1048579 bytes, just over the limit. The text
    // is a valid TOML comment, so only its length can be objected to.
    drop("big.toml", "# " + std::string(size_t{1} << 20, 'x') + "\n");
    // Both are reported, in name order: the first problem does not end the reading of the folder.
    EXPECT_EQ(config::readDropIns(cfg, nullptr).problems,
              (std::vector<std::string>{folder + "/big.toml: longer than 1048576 bytes",
                                        folder + "/sub.toml: not a regular file"}));
}

TEST(DropInFolder, IsSetupDBesideTheConfiguration) {
    // The extension is replaced, not added to. A bare file name gives a bare folder name, with no
    // directory put before it.
    EXPECT_EQ(config::dropInFolder("/etc/vigilog/Setup.cfg"), "/etc/vigilog/Setup.d");
    EXPECT_EQ(config::dropInFolder("Setup.cfg"), "Setup.d");
}

}  // namespace
}  // namespace vigilog::testing
