/*
 * Checks that running short of memory and reading huge lines stay within bounds. An allocation
 * failure inside a step becomes an ordinary failed step that goes to the host for an answer, and
 * the buffers a long line has filled are shrunk again when the pass ends.
 */
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "core/frm1.h"
#include "support/config_fixture.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

// Keeps the failures the loop's retry dialog was shown for.
class RecordingHost : public ScriptedHost {
public:
    std::vector<Failure> failures;
    // Keeps the failure itself, because its kind cannot be read from the prompt text, and then
    // lets the scripted answers decide.
    RetryAnswer stepFailed(const Failure& failure, std::string_view prompt, std::string_view title) override {
        failures.push_back(failure);
        return ScriptedHost::stepFailed(failure, prompt, title);
    }
};

class MemoryBoundTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string cfg = dir.file("Setup.cfg");
    std::string log = dir.file("server.log");
    RecordingHost host;
};

// Retry runs the step a second time and Ignore gives it up, so it runs twice and step returns
// false instead of letting the exception out.
TEST_F(MemoryBoundTest, AllocationFailureInAStepIsAFailedStepThatCanBeRetriedOrIgnored) {
    Frm1 frm(host, cfg);
    host.retryAnswers = {RetryAnswer::Retry, RetryAnswer::Ignore};
    int runs = 0;
    EXPECT_FALSE(frm.step([&] {
        ++runs;
        throw std::bad_alloc();
    }));
    EXPECT_EQ(runs, 2);
    ASSERT_EQ(host.failures.size(), 2u);
    EXPECT_EQ(host.failures[0].kind(), FailureKind::OutOfMemory);
    EXPECT_EQ(host.failures[0].description(), "Out of memory");
    EXPECT_EQ(host.shownOfKind("retry").size(), 2u);
}

TEST_F(MemoryBoundTest, BuffersGrownByALongLineAreGivenBackAtThePassEnd) {
    // A little over 3 MiB, well past the limit for one line, so the reader has to cut it.
    const std::string longLine = "12/22/2026 09:00:00Failed to reach queue " + std::string(3 << 20, 'x');
    for (const char* type : {"Orch", "Repl", "SqlSvr"}) {
        SCOPED_TRACE(type);
        writeFile(log, "short 1\r\n" + longLine + "\r\nshort 2\r\nshort 3\r\nshort 4\r\n");
        ConfigValues v;
        v.entries[1] = {log, type, dir.file("result.txt"), "SRV1"};
        writeFile(cfg, canonicalConfig(v));
        host.fakeClock.set(2026, 12, 22, 10, 0, 0);
        Frm1 frm(host, cfg);
        frm.Form_Load();
        // Turns continuous scanning off, so that StartBut_Click returns after a single pass.
        frm.controls.Check2.Value = 0;
        frm.Check2_Click();
        frm.controls.Check4.Value = 1;
        size_t largest = 0;
        // The capacity is sampled while the pass runs, since it has been given back by the time
        // StartBut_Click returns. The upper bound of twice the limit leaves room for a string that
        // grows by doubling.
        host.onYield = [&](int) { largest = std::max(largest, frm.state.sCurLine.capacity()); };
        frm.StartBut_Click();
        EXPECT_GE(largest, FileTable::kMaxLineBytes) << "the long line went through the line buffer";
        EXPECT_LE(largest, 2 * FileTable::kMaxLineBytes) << "but no more than its first MiB was held";
        for (const std::string* buffer :
             {&frm.state.sCurLine, &frm.state.sLine1, &frm.state.sLine2, &frm.state.sLine3}) {
            // What a buffer still shows (the last error on display) stays; the room around it does not.
            EXPECT_LT(buffer->capacity() - buffer->size(), size_t{64} << 10);
        }
        // The context lines and the box hold at most the long line's first MiB, with little room around it.
        for (const size_t held :
             {frm.lineContext().capacity(1), frm.lineContext().capacity(2), frm.controls.ErrMsgDisp.ownCapacity()})
            EXPECT_LT(held, FileTable::kMaxLineBytes + (size_t{64} << 10));
        if (std::string(type) == "Orch") {
            // The long line is the second in the log, hence the 2. The record ends right after the
            // cut, which shows that the rest of the line was dropped and not written as a line of
            // its own.
            const std::string record = " 2 " + longLine.substr(0, FileTable::kMaxLineBytes) + "\r\n";
            EXPECT_NE(readFile(dir.file("result.txt")).find(record), std::string::npos) << "recorded by its first MiB";
        }
    }
}

}  // namespace
}  // namespace vigilog::testing
