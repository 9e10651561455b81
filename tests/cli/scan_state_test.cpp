#include "cli/follow/scan_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "cli/follow/log_follow.h"
#include "support/temp_dir.h"

namespace vigilog::cli {
namespace {

using vigilog::testing::TempDir;
using vigilog::testing::writeFile;

ScanStateRecord sample() {
    ScanStateRecord r;
    r.configFile = "/etc/vigilog/Setup.cfg";
    r.logFile = "/var/log/with blank %41 and\ttab";
    r.logType = "SqlSvr";
    r.allDays = true;
    r.device = 65024;
    r.inode = 1234567890123ull;
    r.size = 5000;
    r.context.offset = 4999;
    r.fingerprintLength = 4096;
    r.fingerprint = 0xfedcba9876543210ull;
    r.scannedAt = 46378.416666666664;
    r.context.lineCount = 321;
    r.context.sLine1 = std::string("nul\0byte", 8);
    r.context.sLine2 = "\x80\xff latin-1 bytes %";
    r.context.sLine3 = " ";
    r.context.before1 = "cr\rin the middle";
    r.context.linesKept = 2;
    r.context.keptInHistory = true;
    r.context.newestDated = "12/22/2026 09:50:00 newest";
    PassContext& u = r.unended.emplace();
    u.offset = 4980;
    u.lineCount = 320;
    u.sLine3 = "before the unended line";
    u.linesKept = 1;
    u.lineWasError = true;
    r.tailFingerprint = 0x0123456789abcdefull;
    r.olderGeneration = FileIdentity{65024, 77};
    r.olderGenerationHead = ScanStateRecord::Head{4096, 0xfedcba9876543210ull};
    ScanStateRecord::Renamed& m = r.renamed.emplace();
    m.device = 65024;
    m.inode = 78;
    m.context.offset = 9000;
    m.context.lineCount = 700;
    m.context.sLine3 = "last line of the renamed log\r";
    m.fingerprintLength = 4096;
    m.fingerprint = 11;
    m.tailFingerprint = 12;
    m.unended.emplace().offset = 8990;
    m.unended->lineCount = 699;
    return r;
}

TEST(ScanStateTest, EveryFieldSurvivesTheFileWhateverBytesItHolds) {
    const ScanStateRecord r = sample();
    const std::string text = formatState(r);
    EXPECT_TRUE(text.starts_with("vigilog-scan state 1\n"));
    const ParsedState parsed = parseState(text);
    ASSERT_TRUE(parsed.record) << parsed.problem;
    const ScanStateRecord& p = *parsed.record;
    EXPECT_EQ(p.configFile, r.configFile);
    EXPECT_EQ(p.logFile, r.logFile);
    EXPECT_EQ(p.logType, r.logType);
    EXPECT_EQ(p.allDays, r.allDays);
    EXPECT_EQ(p.criticalOnly, r.criticalOnly);
    EXPECT_EQ(p.device, r.device);
    EXPECT_EQ(p.inode, r.inode);
    EXPECT_EQ(p.size, r.size);
    EXPECT_EQ(p.fingerprintLength, r.fingerprintLength);
    EXPECT_EQ(p.fingerprint, r.fingerprint);
    EXPECT_EQ(p.scannedAt, r.scannedAt);
    EXPECT_EQ(p.context.offset, r.context.offset);
    EXPECT_EQ(p.context.lineCount, r.context.lineCount);
    EXPECT_EQ(p.context.sLine1, r.context.sLine1);
    EXPECT_EQ(p.context.sLine2, r.context.sLine2);
    EXPECT_EQ(p.context.sLine3, r.context.sLine3);
    EXPECT_EQ(p.context.before1, r.context.before1);
    EXPECT_EQ(p.context.before2, r.context.before2);
    EXPECT_EQ(p.context.linesKept, r.context.linesKept);
    EXPECT_EQ(p.context.keptInHistory, r.context.keptInHistory);
    EXPECT_EQ(p.context.newestDated, r.context.newestDated);
    ASSERT_TRUE(p.unended);
    EXPECT_EQ(p.unended->offset, 4980u);
    EXPECT_EQ(p.unended->lineCount, 320);
    EXPECT_EQ(p.unended->sLine3, "before the unended line");
    EXPECT_EQ(p.unended->linesKept, 1);
    EXPECT_FALSE(p.unended->newestDated);
    EXPECT_TRUE(p.unended->rereadsLine);
    EXPECT_TRUE(p.unended->lineWasError);
    EXPECT_EQ(p.tailFingerprint, r.tailFingerprint);
    EXPECT_EQ(p.olderGeneration, r.olderGeneration);
    EXPECT_EQ(p.olderGenerationHead, r.olderGenerationHead);
    ASSERT_TRUE(p.renamed);
    EXPECT_EQ(p.renamed->inode, 78u);
    EXPECT_EQ(p.renamed->context.offset, 9000u);
    EXPECT_EQ(p.renamed->context.lineCount, 700);
    EXPECT_EQ(p.renamed->context.sLine3, r.renamed->context.sLine3);
    EXPECT_EQ(p.renamed->fingerprint, 11u);
    EXPECT_EQ(p.renamed->tailFingerprint, 12u);
    ASSERT_TRUE(p.renamed->unended);
    EXPECT_EQ(p.renamed->unended->offset, 8990u);
    EXPECT_TRUE(p.renamed->unended->rereadsLine);

    ScanStateRecord plain = r;
    plain.context.newestDated.reset();
    plain.unended.reset();
    const auto parsedPlain = parseState(formatState(plain)).record;
    EXPECT_FALSE(parsedPlain->context.newestDated);
    EXPECT_FALSE(parsedPlain->unended);

    // Files of earlier versions of format 1 lack the fingerprint before the offset, the generation
    // and whether the unended line was an error: they are still read.
    std::string earlier;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at) + 1;
        const std::string line = text.substr(at, end - at);
        if (!line.starts_with("tail-") && !line.starts_with("older-") && !line.starts_with("unended-error") &&
            !line.starts_with("renamed-"))
            earlier += line;
        at = end;
    }
    const auto old = parseState(earlier);
    ASSERT_TRUE(old.record) << old.problem;
    EXPECT_FALSE(old.record->tailFingerprint);
    EXPECT_FALSE(old.record->olderGeneration);
    EXPECT_FALSE(old.record->olderGenerationHead);
    EXPECT_FALSE(old.record->renamed);
    ASSERT_TRUE(old.record->unended);
    EXPECT_FALSE(old.record->unended->lineWasError);  // counted again rather than never
}

TEST(ScanStateTest, TextsThatAreNotAWholeStateOfThisFormatAreRefusedWithAReason) {
    const std::string good = formatState(sample());
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    const struct {
        std::string text, reason;
    } cases[] = {
        {"", "not a vigilog-scan state file"},
        {"vigilog-scan state 0\n" + good.substr(good.find('\n') + 1), "format 0"},
        {"vigilog-scan state 2\n", "format 2"},
        {"vigilog-scan state x\n", "format line is broken"},
        {good.substr(0, good.size() - 4), "cut short"},
        {replaced("\ninode ", "\nnode "), "inode is missing"},
        {replaced("\nlines 321\n", "\nlines 3x1\n"), "lines is not a whole number"},
        {replaced("\nall-days 1\n", "\nall-days 2\n"), "all-days is neither"},
        {replaced("\nhistory2 ", "\nhistory1 "), "repeated"},
        {replaced("\nhistory3  \n", "\nhistory3 %4\n"), "broken escape"},
        {replaced("\nfingerprint-length 4096\n", "\nfingerprint-length 10\n"), "do not agree"},
        {replaced("\noffset 4999\n", "\noffset 5001\n"), "do not agree"},
        {replaced("\nunended-offset 4980\n", "\nunended-offset 4999999\n"), "do not agree"},
        {replaced("\nunended-history2 ", "\nunended-history9 "), "unended-history2 is missing"},
        {replaced("\nrenamed-offset 9000\n", "\nrenamed-offset 99\n"), "do not agree"},
        {replaced("\nrenamed-inode 78\n", "\nrenamed-inode x\n"), "renamed-inode is not a number"},
    };
    for (const auto& c : cases) {
        const ParsedState parsed = parseState(c.text);
        EXPECT_FALSE(parsed.record) << c.reason;
        EXPECT_NE(parsed.problem.find(c.reason), std::string::npos) << c.reason << ": " << parsed.problem;
    }
}

class LogFollowTest : public ::testing::Test {
protected:
    // Must stay declared before log, whose initializer calls dir.file().
    TempDir dir;
    std::string log = dir.file("app.log");

    // The state after a pass that read all of `bytes` from the log.
    ScanStateRecord storedAfter(const std::string& bytes) {
        // The file is really written, so device and inode are those of the log on disk. A second
        // call overwrites the log, which tests that keep an earlier record have to allow for.
        writeFile(log, bytes);
        const auto id = snapshotOf(log);
        ScanStateRecord r;
        r.logFile = log;
        r.logType = "Orch";
        r.device = id->device;
        r.inode = id->inode;
        r.size = bytes.size();
        r.context.offset = bytes.size();
        // A log shorter than the limit is fingerprinted whole: 20 bytes give a length of 20.
        r.fingerprintLength = std::min<uint64_t>(bytes.size(), ScanStateRecord::kFingerprintBytes);
        r.fingerprint = fingerprintOf(std::string_view(bytes).substr(0, r.fingerprintLength));
        return r;
    }
    // Agrees with what storedAfter() records, so a plan is not turned down over its settings
    // unless a test changes a field.
    FollowKey key() const { return {"", log, "Orch", false, false, {}}; }
};

TEST_F(LogFollowTest, TheRenamedFileWinsOverACopyAndOnlyRotationNamesOfTheLogAreCandidates) {
    const std::string bytes = "line one of the log, long enough to be told apart\r\nline two\r\n";
    const ScanStateRecord r = storedAfter(bytes);
    writeFile(dir.file("app.log.2.bz2"), bytes + "more");          // compressed other than with gzip
    writeFile(dir.file("app.log.short"), bytes.substr(0, 12));     // not a rotation name
    writeFile(dir.file("app.log.copy"), bytes + "after");          // not a rotation name either
    writeFile(dir.file("app.log-20261221"), bytes + "after\r\n");  // a copy with the same bytes
    // Renaming keeps the inode, so app.log.1 is now the file the state describes, while the dated
    // copy merely has the same bytes. It has to happen before the log is written again, or the new
    // text would replace the old content in that same file.
    std::filesystem::rename(log, dir.file("app.log.1"));
    writeFile(log, "new\r\n");
    const FollowPlan plan = planFollow(r, "", key());
    ASSERT_EQ(plan.sections.size(), 2u);
    EXPECT_EQ(plan.sections[0].file, dir.file("app.log.1"));
    // All 61 bytes were read before the rename, so the old file is continued at its end and the
    // new log follows from its start.
    EXPECT_EQ(plan.sections[0].start.offset, bytes.size());
    EXPECT_FALSE(plan.sections[0].fromStart);
    EXPECT_EQ(plan.sections[1].file, log);
    EXPECT_TRUE(plan.sections[1].fromStart);
    EXPECT_FALSE(plan.resumed);
}

TEST_F(LogFollowTest, AGrownLogResumesAndAShrunkOrRewrittenOneDoesNot) {
    const std::string bytes = "line one\r\nline two\r\n";
    ScanStateRecord r = storedAfter(bytes);
    // The first 20 bytes are unchanged, so the fingerprint still matches and the added line is new
    // text after offset 20.
    writeFile(log, bytes + "three\r\n");
    EXPECT_TRUE(planFollow(r, "", key()).resumed);

    writeFile(log, bytes.substr(0, 10));  // truncated in place
    FollowPlan shrunk = planFollow(r, "", key());
    EXPECT_FALSE(shrunk.resumed);
    EXPECT_EQ(shrunk.sections.size(), 1u);
    EXPECT_NE(shrunk.warning.find("bytes from 20 on"), std::string::npos) << shrunk.warning;

    // At 27 bytes the file is larger than the stored 20, so size cannot give the rewrite away; the
    // fingerprint of the first 20 bytes does.
    writeFile(log, "LINE ONE\r\nline two\r\nthree\r\n");  // same inode, larger, other first bytes
    EXPECT_FALSE(planFollow(r, "", key()).resumed);

    // A position that is not where a line starts is not gone on from.
    ScanStateRecord midLine = storedAfter(bytes);
    // The second line starts at 10, so 13 falls after its "lin". Length and fingerprint are made
    // to fit the new offset, which leaves the position as the sole reason to refuse.
    midLine.context.offset = 13;
    midLine.fingerprintLength = 13;
    midLine.fingerprint = fingerprintOf(bytes.substr(0, 13));
    const FollowPlan inLine = planFollow(midLine, "", key());
    EXPECT_FALSE(inLine.resumed);
    EXPECT_NE(inLine.warning.find("offset 13 is not where a line"), std::string::npos) << inLine.warning;

    FollowKey other = key();
    other.criticalOnly = true;
    // The log holds exactly the stored bytes again, so the changed setting alone stops the resume.
    writeFile(log, bytes);
    const FollowPlan changed = planFollow(r, "", other);
    EXPECT_FALSE(changed.resumed);
    EXPECT_NE(changed.warning.find("other settings"), std::string::npos);
}

TEST_F(LogFollowTest, ALogOfOnlyItsFirstLineCopiedEmptiedAndGivenThatLineAgainIsReadAgain) {
    // Every generation of this log begins with the same line, and this one held nothing more.
    const std::string banner = "12/22/2026 09:50:00 the server opened its log, the same first line each time\r\n";
    ScanStateRecord r = storedAfter(banner);
    r.olderGeneration = FileIdentity{};  // no generation was there before
    // Every time is set from one fixed moment, none read back: a preloaded fake clock shifts the times
    // stat gives but not the ones it sets, so a time read and set again would move by the fake's offset.
    const auto stamp = std::chrono::file_clock::from_sys(
        std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::December / 22 / 2026}});
    std::filesystem::last_write_time(log, stamp);
    const std::string copy = dir.file("app.log.1");
    writeFile(copy, banner);
    std::filesystem::last_write_time(copy, stamp + std::chrono::seconds(1));

    // Copied, not yet emptied: the log goes on where it was.
    EXPECT_TRUE(planFollow(r, "", key()).resumed);

    // Emptied and written again after the copy: the same bytes, but a new line.
    writeFile(log, banner);
    std::filesystem::last_write_time(log, stamp + std::chrono::seconds(2));
    const FollowPlan plan = planFollow(r, "", key());
    EXPECT_FALSE(plan.resumed);
    ASSERT_EQ(plan.sections.size(), 2u);
    EXPECT_EQ(plan.sections[0].file, copy);
    EXPECT_EQ(plan.sections[0].start.offset, banner.size()) << "nothing of the copy is left to read";
    EXPECT_EQ(plan.sections[1].file, log);
    EXPECT_TRUE(plan.sections[1].fromStart);
    EXPECT_EQ(plan.warning, "");
}

TEST_F(LogFollowTest, ACopyThatBearsTheInodeOfTheGenerationBeforeIsStillTheStoredLogsCopy) {
    // Copied and emptied after delaycompress: the generation before was compressed and removed, and
    // the copy made next was given its inode.
    const std::string bytes =
        "12/22/2026 09:50:00 line one of the log, long enough to be told apart\r\n"
        "12/22/2026 09:51:00 line two\r\n";
    ScanStateRecord r = storedAfter(bytes);
    const std::string copy = dir.file("app.log.1");
    writeFile(copy, bytes + "12/22/2026 09:52:00 written before the copy\r\n");
    writeFile(dir.file("app.log.2.gz"), "the generation before, compressed anew");
    r.olderGeneration = snapshotOf(copy)->identity();
    std::filesystem::resize_file(log, 0);

    const FollowPlan plan = planFollow(r, "", key());
    EXPECT_EQ(plan.warning, "");
    ASSERT_EQ(plan.sections.size(), 2u);
    EXPECT_EQ(plan.sections[0].file, copy);
    EXPECT_EQ(plan.sections[0].start.offset, bytes.size());
    EXPECT_EQ(plan.sections[1].file, log);
    EXPECT_TRUE(plan.sections[1].fromStart);
}

TEST_F(LogFollowTest, ACopyGivenTheFreedInodeOfTheGenerationBeforeIsToldByItsFirstBytesWhateverWasStored) {
    // The stored pass read an emptied log; the generation before it then held other lines. Copied and
    // emptied again after delaycompress, that generation was compressed and removed, and the copy of
    // what was written since was given its inode.
    const std::string before = "12/22/2026 09:40:00 a line of the generation before, read long ago\r\n";
    ScanStateRecord r = storedAfter("");
    r.olderGenerationHead = ScanStateRecord::Head{before.size(), fingerprintOf(before)};
    const std::string copy = dir.file("app.log.1");
    const std::string written = "12/22/2026 09:50:00 written after the stored pass\r\n";
    writeFile(copy, written);
    writeFile(dir.file("app.log.2.gz"), "the generation before, compressed anew");
    r.olderGeneration = snapshotOf(copy)->identity();

    const FollowPlan plan = planFollow(r, "", key());
    EXPECT_EQ(plan.warning, "");
    ASSERT_EQ(plan.sections.size(), 2u);
    EXPECT_EQ(plan.sections[0].file, copy);
    EXPECT_EQ(plan.sections[0].start.offset, 0u);
    EXPECT_EQ(plan.sections[1].file, log);
    // The log's own section keeps the copy, with its first bytes, as the generation before it.
    ASSERT_TRUE(plan.sections[1].olderGenerationHead);
    EXPECT_EQ(*plan.sections[1].olderGenerationHead, (ScanStateRecord::Head{written.size(), fingerprintOf(written)}));

    // Where the file of that number still begins as it did, it is the generation before: nothing new.
    writeFile(copy, before);
    const FollowPlan same = planFollow(r, "", key());
    EXPECT_TRUE(same.resumed) << same.warning;
    ASSERT_EQ(same.sections.size(), 1u);
}

TEST_F(LogFollowTest, AGenerationBeforeThatWasCompressedSinceIsFoundByItsFirstBytesOrTheStoredFileByItsOwn) {
    // Two rotations after a pass over an emptied log: the generation before it was compressed and its
    // number given to the newest copy, and what the emptied log got since was compressed in turn.
    const std::string before = "12/22/2026 09:40:00 a line of the generation before, long enough\r\n";
    ScanStateRecord r = storedAfter("");
    r.olderGenerationHead = ScanStateRecord::Head{before.size(), fingerprintOf(before)};
    const auto gzipped = [&](const std::string& name, const std::string& bytes) {
        writeFile(dir.file(name), bytes);
        ASSERT_EQ(std::system(("gzip -n '" + dir.file(name) + "'").c_str()), 0);
    };
    gzipped("app.log.3", before + "12/22/2026 09:41:00 and its last line\r\n");
    gzipped("app.log.2", "12/22/2026 09:50:00 written into the emptied log after the stored pass\r\n");
    const std::string copy = dir.file("app.log.1");
    writeFile(copy, "12/22/2026 09:55:00 the rotation after\r\n");
    r.olderGeneration = snapshotOf(copy)->identity();  // the number the generation before gave up

    const FollowPlan plan = planFollow(r, "", key());
    EXPECT_EQ(plan.warning, "");
    ASSERT_EQ(plan.sections.size(), 3u);
    EXPECT_EQ(plan.sections[0].file, dir.file("app.log.2.gz"));
    EXPECT_TRUE(plan.sections[0].gzip);
    EXPECT_EQ(plan.sections[1].file, copy);
    EXPECT_TRUE(plan.sections[1].fromStart);
    EXPECT_EQ(plan.sections[2].file, log);

    // A generation before that was empty cannot vouch for its number: the stored file's own content,
    // enough to match, is found whatever the name of the file that bears it.
    const std::string bytes = "12/22/2026 09:50:00 line one of the log, long enough to be told apart\r\n";
    ScanStateRecord full = storedAfter(bytes);
    full.olderGenerationHead = ScanStateRecord::Head{0, fingerprintOf("")};
    full.olderGeneration = snapshotOf(copy)->identity();
    std::filesystem::remove(dir.file("app.log.2.gz"));
    gzipped("app.log.2", bytes + "12/22/2026 09:51:00 written before its rotation\r\n");
    writeFile(log, "12/22/2026 09:56:00 the newest log\r\n");
    const FollowPlan found = planFollow(full, "", key());
    EXPECT_EQ(found.warning, "");
    ASSERT_EQ(found.sections.size(), 3u);
    EXPECT_EQ(found.sections[0].file, dir.file("app.log.2.gz"));
    EXPECT_EQ(found.sections[0].start.offset, bytes.size());
}

TEST_F(LogFollowTest, AGenerationWhoseCompressorIsAtWorkNeverMakesTheLogOlderThanItsStoredFile) {
    const std::string banner = "12/22/2026 09:50:00 the server opened its log, the same first line each time\r\n";
    writeFile(dir.file("app.log.2.gz"), "the generation before, compressed");
    const std::string earlier = dir.file("app.log.1");
    // This file begins with the very bytes the state of the new log covers, so by content it could
    // pass for that log after a rotation. Its error line would then be read a second time.
    writeFile(earlier, banner + "an error line of the earlier log\r\nand another line\r\n");
    ScanStateRecord r = storedAfter(banner);  // the new log, read after the earlier one was rotated
    // Records app.log.1 as the generation before the log, which tells the planner that it is not
    // the stored log under a new name.
    r.olderGeneration = snapshotOf(earlier)->identity();
    writeFile(dir.file("app.log.1.gz"), "half written by the compressor");

    // While both names of the earlier log stand, the log goes on and stays newer than it.
    for (int pass = 1; pass <= 2; ++pass) {
        const FollowPlan plan = planFollow(r, "", key());
        EXPECT_TRUE(plan.resumed) << "pass " << pass;
        ASSERT_EQ(plan.sections.size(), 1u) << "pass " << pass << ": the earlier log is not read again";
        ASSERT_TRUE(plan.sections[0].olderGeneration);
        EXPECT_EQ(*plan.sections[0].olderGeneration, *r.olderGeneration) << "pass " << pass;
        // Feeding the result into the second pass shows a drift that one pass would hide, such as
        // storing the half-written .gz as the older generation.
        r.olderGeneration = plan.sections[0].olderGeneration;  // what that pass would store
    }
}

}  // namespace
}  // namespace vigilog::cli
