// The configuration file through the form's own commands: start-up, Load and Save Configuration.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/frm1.h"
#include "platform/atomic_file.h"
#include "support/config_fixture.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

// Each test gets its own temporary folder, a path for the configuration file inside it and a host
// whose clock stands still. The file does not exist until a test writes it, so a test decides what
// the form will find there.
class ConfigCommandsTest : public ::testing::Test {
protected:
    TempDir dir;
    // Must stay below dir: members are initialised in the order of their declaration, and this
    // path is built from the folder.
    std::string cfg = dir.file("Setup.cfg");
    ScriptedHost host;

    ConfigCommandsTest() { host.fakeClock.set(2026, 12, 22, 10, 0, 0); }
};

TEST_F(ConfigCommandsTest, SaveAfterStartUpWritesTheCanonicalFileWithEntryOnesResultOnLineTwo) {
    ConfigValues v = sampleConfigValues();
    v.entries[3] = {"", "", "", ""};  // empty values are empty lines
    // A byte that is not valid UTF-8, a control byte and 0xFF must come back from the save as they
    // were read. The values are plain bytes, and no character conversion may touch them.
    v.entries[7].server = "caf\xE9 \x01\xFF";
    writeFile(cfg, canonicalConfig(v));
    Frm1 frm(host, cfg);
    frm.Form_Load();
    frm.mnuSaveCFG_Click();

    ConfigValues expected = v;
    expected.resultLine = v.entries[1].result;
    EXPECT_EQ(readFile(cfg), canonicalConfig(expected));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"Setup.cfg"}) << "no temporary is left";
}

TEST_F(ConfigCommandsTest, HandEditedFileReadsByLineNumberAloneAndSavesValuesBackUnchanged) {
    ConfigValues v = sampleConfigValues();
    v.entries[2].source = "  padded value with blanks  ";
    v.entries[5].type = "orch";
    v.entries[9].result = "\xC4\xD6\xDC\x80";
    // Comments rewritten by hand, LF-only line ends, and lines after 242 that must be ignored.
    std::string edited;
    std::string canonical = canonicalConfig(v);
    int lineNo = 0;
    size_t pos = 0;
    while (pos < canonical.size()) {
        const size_t end = canonical.find("\r\n", pos);
        std::string line = canonical.substr(pos, end - pos);
        ++lineNo;
        const bool isComment = lineNo == 1 || (lineNo >= 3 && ((lineNo - 3) % 6 == 0 || (lineNo - 3) % 6 == 2));
        edited += (isComment ? (lineNo % 4 == 0 ? std::string() : "# whatever " + std::to_string(lineNo)) : line);
        edited += "\n";
        // Steps over the CRLF. This needs every line, the last one included, to end in CRLF:
        // without it find gives npos, npos + 2 wraps round to 1, and the loop would start over and
        // never end.
        pos = end + 2;
    }
    edited += "line 243 is never read\nnor 244\n";
    writeFile(cfg, edited);

    Frm1 frm(host, cfg);
    frm.Form_Load();
    for (int i = 1; i <= 40; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frm.state.sSourceFile[i], v.entries[i].source);
        EXPECT_EQ(frm.state.sLogType[i], v.entries[i].type);
        EXPECT_EQ(frm.state.sResultFile[i], v.entries[i].result);
        EXPECT_EQ(frm.state.sServerName[i], v.entries[i].server);
    }
    // The arrays have a slot on either side of the entries 1 to 40. Both must stay empty after a
    // load; a reader shifted by one entry would fill one of them.
    EXPECT_TRUE(frm.state.sSourceFile[0].empty());
    EXPECT_TRUE(frm.state.sSourceFile[41].empty());

    frm.mnuSaveCFG_Click();
    ConfigValues expected = v;
    expected.resultLine = v.entries[1].result;
    EXPECT_EQ(readFile(cfg), canonicalConfig(expected));
}

TEST_F(ConfigCommandsTest, NumberedCommentsCarryTheEntryNumberWithoutBlanks) {
    writeFile(cfg, canonicalConfig(sampleConfigValues()));
    Frm1 frm(host, cfg);
    frm.Form_Load();
    frm.mnuSaveCFG_Click();
    const std::string saved = readFile(cfg);
    EXPECT_NE(saved.find("\r\n; 10 Source File name\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\r\n; 40 Source File name\r\n"), std::string::npos);
    EXPECT_EQ(saved.substr(0, 20), ";Result Filename\r\n/r");
}

TEST_F(ConfigCommandsTest, ShortOrMissingFileFailsNamingTheFileAndLeavesEntriesAlone) {
    std::string full = canonicalConfig(sampleConfigValues());
    size_t cut = 0;
    for (int i = 0; i < 241; ++i) cut = full.find("\r\n", cut) + 2;
    writeFile(cfg, full.substr(0, cut));  // 241 lines

    Frm1 frm(host, cfg);
    try {
        frm.Load_CFG();
        FAIL() << "a 241-line file was accepted";
    } catch (const Failure& f) {
        EXPECT_NE(f.description().find(cfg), std::string::npos) << f.description();
        EXPECT_NE(f.description().find("ends after line 241"), std::string::npos) << f.description();
    }
    // Entry 1 stood complete in the lines that were read, yet it must not show up in the state: a
    // load takes over all the entries or none. Form_Load was not called, so empty is what the slot
    // held before.
    EXPECT_TRUE(frm.state.sSourceFile[1].empty());
    EXPECT_EQ(frm.files().freeFile(), 1) << "the file was left open";

    Frm1 missing(host, dir.file("nowhere.cfg"));
    try {
        missing.Load_CFG();
        FAIL() << "a missing file was accepted";
    } catch (const Failure& f) {
        EXPECT_NE(f.description().find(dir.file("nowhere.cfg")), std::string::npos) << f.description();
        EXPECT_NE(f.description().find("No such file"), std::string::npos) << f.description();
    }
}

TEST_F(ConfigCommandsTest, ALineOverSixtyFourKibibytesFailsLikeAShortFileAndAnEndlessOneIsNotReadOn) {
    // The limit of 65536 bytes is inclusive: a line of that length loads, and one of 65537 bytes
    // fails.
    constexpr size_t kLimit = size_t{64} << 10;
    const auto withSource = [](const std::string& source) {
        ConfigValues v = sampleConfigValues();
        v.entries[3].source = source;
        return canonicalConfig(v);
    };
    const struct {
        const char* what;
        std::string path;  // the test's file when empty
        std::string content;
        const char* problem;  // nothing: it loads
    } cases[] = {
        {"a source of exactly the limit", "", withSource(std::string(kLimit, 's')), nullptr},
        {"a source one byte longer", "", withSource(std::string(kLimit + 1, 's')),
         "line 16 is longer than 65536 bytes"},
        {"no line end at all", "/dev/zero", "", "line 1 is longer than 65536 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The device is only read, never written. It supplies bytes without end and without a line
        // break, so a reader that looked for the line end before it checked the length would never
        // return.
        const std::string path = c.path.empty() ? cfg : c.path;
        if (c.path.empty()) writeFile(cfg, c.content);
        Frm1 frm(host, path);
        if (c.problem == nullptr) {
            frm.Load_CFG();
            EXPECT_EQ(frm.state.sSourceFile[3].size(), kLimit);
            continue;
        }
        try {
            frm.Load_CFG();
            // ADD_FAILURE lets the remaining cases run, where FAIL would leave the whole test at
            // the first one.
            ADD_FAILURE() << "the file was accepted";
        } catch (const Failure& f) {
            EXPECT_EQ(f.description(), "Cannot read the configuration file " + path + ": " + c.problem);
        }
        EXPECT_TRUE(frm.state.sSourceFile[1].empty()) << "the entries stay as they were";
        EXPECT_EQ(frm.files().freeFile(), 1) << "the file was left open";
    }
}

TEST_F(ConfigCommandsTest, LoadConfigurationPresentsEntryOneTypeAndKeepsLineTwoAsResult) {
    ConfigValues v = sampleConfigValues();
    v.entries[1].type = "BdwSvr";
    // The last entry gets a different type from entry 1, so a load that left the type of the entry
    // it read last on show would be caught by the checks on flags and option buttons below.
    v.entries[40].type = "Orch";
    writeFile(cfg, canonicalConfig(v));
    Frm1 frm(host, cfg);
    frm.Form_Load();
    EXPECT_EQ(frm.state.sCurResult, v.entries[1].result);

    // Moves away from entry 1 first. Otherwise the checks could not tell whether the load presents
    // entry 1 itself or merely leaves the window as it was.
    frm.controls.VScroll1.Value = 2;
    frm.VScroll1_Change();
    frm.mnuLoadCFG_Click();
    EXPECT_EQ(frm.state.sCurResult, v.resultLine);
    EXPECT_EQ(frm.state.sCurSource, v.entries[1].source);
    EXPECT_EQ(frm.controls.LogFile.Text, v.entries[1].source);
    EXPECT_EQ(frm.state.sCurType, "BdwSvr");
    EXPECT_EQ(frm.state.nIsBdwSvr, 1);
    EXPECT_EQ(frm.state.nIsOrch + frm.state.nIsRepl + frm.state.nIsSqlSvr, 0);
    EXPECT_TRUE(frm.controls.Option4.Value);
    EXPECT_FALSE(frm.controls.Option1.Value);
    // The reader leaves the entry on show alone.
    EXPECT_EQ(frm.state.nCurEntry, 2);
    EXPECT_EQ(frm.controls.LogFileNr.Text, " 2");
    EXPECT_EQ(frm.controls.ServerName.Text, "SERVER2");
}

TEST_F(ConfigCommandsTest, FailedSaveKeepsThePreviousFileAndNamesIt) {
    const std::string original = canonicalConfig(sampleConfigValues());
    writeFile(cfg, original);
    Frm1 frm(host, cfg);
    frm.Form_Load();
    // The state now differs from the file, so a save that got through at any stage would show in
    // the comparison with the original text.
    frm.state.sSourceFile[1] = "changed";
    for (const char* stage : {"create", "write", "rename"}) {
        SCOPED_TRACE(stage);
        // The probe is called with the name of the stage the write has reached, and throwing from
        // it stands for a disk that is full at that point. ENOSPC is what gives the system text
        // checked below.
        setAtomicWriteProbe([&](std::string_view at, const std::string&) {
            if (at == stage) throw Failure::ofSystem(ENOSPC);
        });
        try {
            frm.mnuSaveCFG_Click();
            ADD_FAILURE() << "the save reported success";
        } catch (const Failure& f) {
            EXPECT_NE(f.description().find(cfg), std::string::npos) << f.description();
            EXPECT_NE(f.description().find("No space left on device"), std::string::npos) << f.description();
        }
        EXPECT_EQ(readFile(cfg), original);
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"Setup.cfg"}) << "no temporary is left";
    }
    // The probe is set through a free function and not on the form, so it would outlast this test
    // and still refer to its loop variable.
    setAtomicWriteProbe({});
    EXPECT_EQ(frm.files().freeFile(), 1);
}

TEST_F(ConfigCommandsTest, ValueHoldingALineBreakIsNeverWrittenAndTheFileStaysWhole) {
    const std::string original = canonicalConfig(sampleConfigValues());
    writeFile(cfg, original);
    Frm1 frm(host, cfg);
    frm.Form_Load();
    // A break in the middle, at the end and at the start, as a pair and as a lone LF or CR: any of
    // them would move the lines that follow, and values are found by line number alone.
    for (const char* value : {"SERVER\r\nX", "SERVER\n", "\rSERVER"}) {
        SCOPED_TRACE(value);
        frm.state.sServerName[40] = value;  // written on line 242
        try {
            frm.mnuSaveCFG_Click();
            ADD_FAILURE() << "the save reported success";
        } catch (const Failure& f) {
            EXPECT_NE(f.description().find(cfg), std::string::npos) << f.description();
            EXPECT_NE(f.description().find("line 242 holds a line break"), std::string::npos) << f.description();
        }
        EXPECT_EQ(readFile(cfg), original);
    }
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"Setup.cfg"});
}

TEST_F(ConfigCommandsTest, SaveKeepsThePermissionsAndWritesThroughALink) {
    namespace fs = std::filesystem;
    const std::string real = dir.file("real.cfg");
    writeFile(real, canonicalConfig(sampleConfigValues()));
    // Owner read and write only. A file newly created in its place would usually get wider
    // permissions from the process defaults, so the save has to carry these over.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    // The form knows only the link. Renaming a new file onto that path would put a regular file in
    // place of the link and leave real.cfg with the old text, so the save must work on the target.
    fs::create_symlink(real, cfg);
    Frm1 frm(host, cfg);
    frm.Form_Load();
    frm.state.sServerName[2] = "RENAMED";
    frm.mnuSaveCFG_Click();

    EXPECT_TRUE(fs::is_symlink(cfg)) << "the link stays a link";
    EXPECT_NE(readFile(real).find("\r\nRENAMED\r\n"), std::string::npos);
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"Setup.cfg", "real.cfg"}));
}

TEST_F(ConfigCommandsTest, SaveToAPathThatIsNoRegularFileIsRefusedAndReplacesNothing) {
    writeFile(cfg, canonicalConfig(sampleConfigValues()));
    Frm1 frm(host, cfg);
    frm.Form_Load();
    const std::string fifo = dir.file("fifo.cfg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Frm1 elsewhere(host, fifo);
    // The state is copied from a form that has loaded a good file. Loading from the FIFO itself
    // would not do, since opening one for reading blocks until a writer turns up.
    elsewhere.state = frm.state;
    try {
        elsewhere.mnuSaveCFG_Click();
        ADD_FAILURE() << "the FIFO was replaced";
    } catch (const Failure& f) {
        EXPECT_EQ(f.description(), "Cannot save the configuration file " + fifo +
                                       ": a FIFO stands there, and only a regular file is replaced");
    }
    // A rename would replace a FIFO without complaint, so the kind of file must be checked before
    // that step.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"Setup.cfg", "fifo.cfg"}));
}

TEST_F(ConfigCommandsTest, SaveIntoAMissingFolderFails) {
    writeFile(cfg, canonicalConfig(sampleConfigValues()));
    Frm1 frm(host, cfg);
    frm.Form_Load();
    Frm1 elsewhere(host, dir.file("no-such-folder/Setup.cfg"));
    elsewhere.state = frm.state;
    EXPECT_THROW(elsewhere.mnuSaveCFG_Click(), Failure);
    // The save must not create the folder on its way to failing.
    EXPECT_FALSE(std::filesystem::exists(dir.file("no-such-folder")));
}

}  // namespace
}  // namespace vigilog::testing
