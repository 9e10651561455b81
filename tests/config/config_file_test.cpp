// The 242-line file format on its own: the reader both programs share, and the writer, with no form.
#include "config/config_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/failure.h"
#include "support/config_fixture.h"
#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

// Empty values and stray bytes go through as they are.
ConfigValues sampleValues() {
    // Entry 3 becomes an unused one. The server of entry 7 holds bytes that are not valid UTF-8
    // and a control character, so a reader or writer that converts text would change them.
    ConfigValues v = sampleConfigValues();
    v.entries[3] = {"", "", "", ""};
    v.entries[7].server = "caf\xE9 \x01\xFF";
    return v;
}

class ConfigFileTest : public ::testing::Test {
protected:
    // Must stay declared before cfg, whose initializer asks it for a path.
    TempDir dir;
    std::string cfg = dir.file("Setup.cfg");
    FileTable files;
};

// Follows the values through the whole round: file to entries, entries to the scanner state and
// the form controls, and state back to a second file. Comparing that file with the canonical text
// also catches a value that was read properly but saved on the wrong line.
TEST_F(ConfigFileTest, EntriesReadByLineNumberGoIntoTheRecordAndSaveBackToTheSameBytes) {
    const ConfigValues v = sampleValues();
    writeFile(cfg, canonicalConfig(v));
    const config::Entries entries = config::readEntries(files, cfg);
    EXPECT_EQ(entries.resultFile, v.resultLine);
    for (int i = 1; i <= 40; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].source, v.entries[i].source);
        EXPECT_EQ(entries[i].type, v.entries[i].type);
        EXPECT_EQ(entries[i].result, v.entries[i].result);
        EXPECT_EQ(entries[i].server, v.entries[i].server);
    }
    EXPECT_TRUE(entries[3].unused());
    // With no file open the first free number is 1; a higher one would mean that the reader left
    // its file open.
    EXPECT_EQ(files.freeFile(), 1) << "the file is closed";

    ScannerState s;
    FormControls c;
    loadEntries(entries, s, c);
    EXPECT_EQ(s.sCurResult, v.resultLine);
    // Loading also makes entry 1 the current one, which is why its type and log path appear in the
    // state and the controls.
    EXPECT_EQ(s.sCurType, "Orch");
    EXPECT_EQ(s.nIsOrch, 1);
    EXPECT_EQ(c.LogFile.Text, v.entries[1].source);
    const std::string copy = dir.file("copy.cfg");
    saveConfigFile(s, copy);
    EXPECT_EQ(readFile(copy), canonicalConfig(v));
}

TEST_F(ConfigFileTest, AFileThatCannotBeReadWholeFailsNamingIt) {
    std::string full = canonicalConfig(sampleValues());
    size_t cut = 0;
    // Each turn moves past one line end, so after 241 turns cut is the length of the first 241
    // lines. The last line is then left out in one case and replaced in the other.
    for (int i = 0; i < 241; ++i) cut = full.find("\r\n", cut) + 2;
    // Two bytes over the limit: 2 for "/x" and 65536 for the rest.
    const std::string longLine = "/x" + std::string(size_t{64} << 10, 'y');
    const struct {
        const char* what;
        std::string bytes;
        const char* named;
    } cases[] = {{"241 lines", full.substr(0, cut), "ends after line 241"},
                 {"a line over 64 KiB", full.substr(0, cut) + longLine + "\r\n", "is longer than 65536 bytes"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(cfg, c.bytes);
        try {
            config::readEntries(files, cfg);
            // Reached only when the read did not throw.
            ADD_FAILURE() << "read";
        } catch (const Failure& f) {
            EXPECT_NE(f.description().find(cfg), std::string::npos) << f.description();
            EXPECT_NE(f.description().find(c.named), std::string::npos) << f.description();
        }
        // The number must be free after a failure too, or each failed read would use up another
        // one.
        EXPECT_EQ(files.freeFile(), 1) << "the file is closed";
    }
    EXPECT_THROW(config::readEntries(files, dir.file("nowhere.cfg")), Failure);
}

TEST_F(ConfigFileTest, AValueWithALineBreakOrAPathThatIsNoFileIsNotSaved) {
    ScannerState s;
    FormControls c;
    loadEntries({}, s, c);
    // The format holds one value per line, so this value would take two lines and push every later
    // one down.
    s.sServerName[5] = "two\r\nlines";
    EXPECT_THROW(saveConfigFile(s, cfg), Failure);
    // The value is refused before the file is created, so no partial configuration stays behind.
    EXPECT_FALSE(std::filesystem::exists(cfg));
    s.sServerName[5] = "one line";
    // Opening a FIFO for writing normally blocks until a reader comes, and replacing it would
    // destroy it. The save must fail at once and leave it in place.
    ASSERT_EQ(::mkfifo(dir.file("fifo.cfg").c_str(), 0600), 0);
    EXPECT_THROW(saveConfigFile(s, dir.file("fifo.cfg")), Failure);
    EXPECT_TRUE(std::filesystem::is_fifo(dir.file("fifo.cfg")));
    // The same state saves once the value is a single line, so the first refusal was due to the
    // line break.
    saveConfigFile(s, cfg);
    EXPECT_EQ(config::readEntries(files, cfg)[5].server, "one line");
}

}  // namespace
}  // namespace vigilog::testing
