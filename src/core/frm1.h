#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "core/line_context.h"
#include "detectors/line_judge.h"
#include "model/form_controls.h"
#include "model/host.h"
#include "model/scanner_state.h"
#include "platform/failure.h"
#include "platform/file_table.h"

namespace vigilog {

// Where a pass begins and what it knows of the log's lines before that point, so that a scan can go on
// from where an earlier one stopped and still judge and record as a scan from the log's start would.
struct PassContext {
    uint64_t offset = 0;                     // the first byte not yet read
    double lineCount = 0;                    // the lines before it
    std::string sLine1, sLine2, sLine3;      // the Orchestrator line history
    std::string before1, before2;            // the context lines of the arrow records, before1 the newer
    int linesKept = 0;                       // how many of them the pass had read
    bool keptInHistory = false;              // written by earlier versions: the two stand in sLine3 and sLine2
    std::optional<std::string> newestDated;  // the last line whose age was judged

    // After a pass: the file it read, as it was at the pass end. The first bytes are those before
    // `offset`, at most kHeadBytes of them, to tell a continuation from a rewritten file.
    static constexpr size_t kHeadBytes = 4096;
    uint64_t device = 0, inode = 0, size = 0;
    std::string head;
};

// The window's logic without the window: the state record, what the controls hold, and the procedures
// under their own names. Each room of src/core defines its own members (see the comments below); the
// detectors and the configuration file format live below the form, and their members forward there.
class Frm1 {
public:
    Frm1(Host& host, std::string cfgFile);
    Frm1(const Frm1&) = delete;
    Frm1& operator=(const Frm1&) = delete;

    ScannerState state;
    FormControls controls;

    Host& host() noexcept { return host_; }
    FileTable& files() noexcept { return files_; }
    const std::string& cfgFile() const noexcept { return cfgFile_; }
    std::string helpFile() const;  // index.htm beside the configuration file, else the installed one

    // ---- start-up and the window's own handlers (core/frm1.cpp) ----
    void Form_Load();
    void Check1_Click();
    void Check2_Click();
    void Option1_Click();
    void Option2_Click();
    void Option3_Click();
    void Option4_Click();
    void Option5_Click();  // Tivoli: clears the other marks, leaves the type flags alone
    [[noreturn]] void mnuEnd_Click(int Index);

    // Closes every open file, then ends the program through the host.
    [[noreturn]] void endProgram(int exitStatus);

    // One guarded step of the scan loop: runs `action`; a Failure shows the loop's retry dialog.
    // Retry runs it again at once, Ignore returns false, Abort ends the program. True when it ran.
    // An allocation that fails inside the step fails the step like any other failure.
    template <class Action>
    bool step(Action&& action);

    // ---- clock and wait (core/clock_wait.cpp) ----
    int16_t nExpire(int16_t nHours);
    void wait(int16_t nSeconds);
    DateTime dGetDate();
    DateTime tGetTime();

    // ---- log and result file access (core/file_access.cpp) ----
    void nOpenLog(std::string sFilename);
    void sGetOneLogLine(std::string& line);  // the next log line, into `line` (its buffer is reused)
    bool logAtEnd();
    void CloseLog();
    void OpenErrorFile();
    void CloseErrorFile();
    void ErrorHandler(const Failure& failure);

    // ---- the result file's lines and groups (core/report_writer.cpp); each line is one step ----
    void writeResultLine(std::string_view text);  // one line to nResultFileNo, unguarded
    void writePassHeader();
    void writeOrchRecord();  // from sLine1..sLine3, numbered dLineCount - 2 .. dLineCount
    // "#1" then the arrow lines of `line` numbered dLineCount and the lines before it that exist.
    void writeSqlRecord(const std::string* before2, const std::string* before1, const std::string& line);
    void writeBdwRecord(const std::string* before2, const std::string* before1, const std::string& line);
    void writeTimeoutRecord();
    void writeNoErrorsLines();
    void writePassFooter();
    void writeInterruptionLine();

    // ---- detectors (core/frm1.cpp): each forwards to its own in src/detectors ----
    int16_t nTestOrchErrors(std::string_view sString);
    int16_t nTestReplErrors(std::string_view sString);
    int16_t nTestSQLSvrErrors(std::string_view sString);
    int16_t nTestDBCCout();
    int16_t nTestBDW();

    // ---- scan loop (core/scan_loop.cpp) ----
    void StartBut_Click();
    void Clear_Click();
    void StopBut_Click();
    void ShowStatus();
    bool scanRunning() const noexcept { return run_.running; }

    // ---- passes that go on from an earlier scan (core/pass_resume.cpp) ----
    // The next pass reads from `context` on instead of the log's start.
    void resumeNextPass(PassContext context);
    // From now on every pass that reaches the end of its log leaves where it ended in lastPassContext().
    void keepPassContexts() noexcept { keepContexts_ = true; }
    const std::optional<PassContext>& lastPassContext() const noexcept { return lastContext_; }
    // When that pass's last line had no line end yet: where the line began, to read it whole once
    // its writer has finished it.
    const std::optional<PassContext>& lastPassUnendedLine() const noexcept { return lastUnended_; }

    // ---- configuration file (core/frm1.cpp): the format lives in src/config ----
    void Load_CFG();
    void mnuLoadCFG_Click();
    void mnuSaveCFG_Click();

    // ---- entry selection and editing (core/entry_editing.cpp) ----
    void VScroll1_Change();
    void ChgLogFileNm_Click();
    void mnuChgLogFlNm_Click();
    void mnuModCFG_Click(int Index);

    // ---- Help and About (core/help_about.cpp) ----
    void MnuAbout_Click();
    void MnuHlpNdx_Click();

    const LineContext& lineContext() const noexcept { return context_; }

    // What lives for one click of Start Scanner (not part of the state record).
    struct RunState {
        bool running = false;
        double passLineCounter = 0;
        int16_t nRecordPending = 0;
        bool stopClicked = false;  // Stop prevails over the Scan Continuously box for the rest of the run
        bool passFound = false;    // the pass found an error or a timeout
        bool passTimedOut = false;
        bool passReachedEnd = false;
        double lastLineRead = 0;  // the number of the last log line read in this pass
        // The delay text last converted, so that an unchanged text is not converted again.
        std::string delayText;
        bool delayTextValid = false;
    };

private:
    void readDelay();  // ScanDelay's text into nScanDelay; throws Failure when it does not fit
    // The text readDelay converted last is still the one shown: the line step then need not call it.
    bool delayTextUnchanged() const noexcept {
        const std::string& shown = controls.ScanDelay.Text;
        const std::string& read = run_.delayText;
        if (!run_.delayTextValid || shown.size() != read.size()) return false;
        for (size_t i = 0; i < shown.size(); ++i)
            if (shown[i] != read[i]) return false;
        return true;
    }
    // wait(), ended early once *cutShort is true (checked after every yield and rest); null: never.
    void pause(int16_t nSeconds, const bool* cutShort);
    void readContinuous();
    void onePass();
    void oneLineStep();
    void takeLineReading();
    void endOfLogStep();
    void dispatchLine();
    template <size_t T>
    void dispatchRow(const std::string*& before2, const std::string*& before1);
    void runEnd();
    void writePendingRecord();
    void giveBackLineBuffers();
    void applyResume();
    void noteDatedLine();
    void noteUnendedLine();
    PassContext currentContext() const;
    void recordPassContext();
    void rejudgeAge(const std::string& line);
    RetryAnswer showLoopRetryDialog(const Failure& failure);
    const std::string& pathOf(FileRole role) const noexcept {
        return role == FileRole::Log ? state.sCurSource : state.sCurResult;
    }
    // Runs `action` on the file of `role`; a Failure is marked as that file's for the dialog of the step
    // it escapes from, which takes the mark.
    template <class Action>
    decltype(auto) onFile(FileRole role, Action&& action) {
        try {
            return action();
        } catch (const Failure&) {
            failedFile_ = role;
            throw;
        }
    }

    std::optional<NewestEntryAge> newestEntryAge();

    Host& host_;
    FileTable files_;
    JudgingMemo judging_;
    LineJudge judge_{state, controls, host_, judging_};  // made once: the detectors run at every line
    std::string cfgFile_;
    RunState run_;
    LineContext context_;

    std::optional<PassContext> resume_;
    std::optional<PassContext> lastContext_;
    std::optional<PassContext> unendedLine_;  // the context before the line in hand, which has no end
    std::optional<PassContext> lastUnended_;
    bool keepContexts_ = false;
    std::optional<std::string> newestDated_;
    double linesBefore_ = 0;              // the log's lines before this pass started reading
    std::optional<FileRole> failedFile_;  // the file behind the failure of the step running now
    FileRole opening_ = FileRole::Log;    // the file the open being retried is for
};

// Asks the desktop to open a document for the owner window; nothing is reported (core/help_about.cpp).
void OpenDocument(Frm1& frmOwner, std::string sDocument);

template <class Action>
bool Frm1::step(Action&& action) {
    for (;;) {
        try {
            try {
                action();
                return true;
            } catch (const std::bad_alloc&) {
                throw Failure(failure_number::kOutOfMemory, "Out of memory");
            }
        } catch (const Failure& failure) {
            switch (showLoopRetryDialog(failure)) {
                case RetryAnswer::Abort:
                    endProgram(1);
                case RetryAnswer::Retry:
                    continue;
                case RetryAnswer::Ignore:
                    return false;
            }
        }
    }
}

}  // namespace vigilog
