#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "config/config_file.h"
#include "core/line_context.h"
#include "core/line_skips.h"
#include "core/pass_context.h"
#include "core/pass_scanner.h"
#include "detectors/line_judge.h"
#include "model/form_controls.h"
#include "model/host.h"
#include "model/scan_settings.h"
#include "model/scanner_state.h"
#include "platform/failure.h"
#include "platform/file_table.h"

namespace vigilog {

// The window's logic without the window: the state record, what the controls hold, and the procedures
// under their own names. Each room of src/core defines its own members (see the comments below); the
// detectors and the configuration file format live below the form, and their members forward there.
class Frm1 {
public:
    Frm1(Host& host, std::string cfgFile);
    // The operator, the pace and the pass events from three places: none of them calls back.
    Frm1(Operator& anOperator, Pacer& pacer, PassSink& sink, std::string cfgFile);
    // A form whose configuration its caller has read already: start-up takes `entries` instead of
    // reading the file, which Load Configuration still reads. `entries` outlives the form.
    Frm1(Host& host, std::string cfgFile, const config::Entries& entries);
    Frm1(const Frm1&) = delete;
    Frm1& operator=(const Frm1&) = delete;

    ScannerState state;
    FormControls controls;

    // Scans from now on as `settings` say, whatever the controls show: for a caller without a window.
    // Its result file, when it names one, becomes the one in use.
    void useSettings(const ScanSettings& settings);
    // What the scan is asked to do now: the settings given, or the window's controls as they stand.
    ScanSettings scanSettings() const;
    // Selects entry `n` as moving the entry bar to it does.
    void selectEntry(int n);
    // Run at the start of every pass, before its files are opened: a caller that plans where each pass
    // reads (the state between runs) sets it up here.
    void beforeEachPass(std::function<void()> plan) { beforePass_ = std::move(plan); }
    // Every pass whose log is a plain regular file asks `planner` for lines it may go past unread,
    // once the log is open and the pass knows where it starts (the headless program's split scan).
    void planSkipsWith(SkipPlanner planner) { scanner_.planSkipsWith(std::move(planner)); }

    // The three parts of the form's outside world.
    Operator& operatorAtWindow() noexcept { return operator_; }
    Pacer& pacer() noexcept { return pacer_; }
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
    bool step(Action&& action) {
        return guardedStep(action, [this](const Failure& failure) { return answerFailedStep(failure); });
    }

    // ---- clock and wait (core/clock_wait.cpp) ----
    int16_t nExpire(int16_t nHours);
    void wait(int16_t nSeconds);
    DateTime dGetDate();
    DateTime tGetTime();

    // ---- log and result file access (core/file_access.cpp) ----
    void nOpenLog(std::string sFilename);
    void sGetOneLogLine(std::string& line) { scanner_.readLine(line); }  // into `line`, its buffer reused
    bool logAtEnd();
    // The stop that the file table watches cut the last read of the log short: no line came.
    bool logReadStopped() const noexcept { return files_.readStopped(state.nLogFileNo); }
    void CloseLog();
    void OpenErrorFile();
    void CloseErrorFile();
    void ErrorHandler(const Failure& failure);

    // ---- the result file's lines and groups (written by the pass scanner); each line is one step ----
    void writeResultLine(std::string_view text) { scanner_.writeResultLine(text); }  // unguarded
    void writePassHeader() { scanner_.writePassHeader(); }
    void writeOrchRecord() { scanner_.writeOrchRecord(); }  // from sLine1..sLine3, numbered dLineCount - 2 ..
    // "#1" then the arrow lines of `line` numbered dLineCount and the lines before it that exist.
    void writeSqlRecord(const std::string* before2, const std::string* before1, const std::string& line) {
        scanner_.writeSqlRecord(before2, before1, line);
    }
    void writeBdwRecord(const std::string* before2, const std::string* before1, const std::string& line) {
        scanner_.writeBdwRecord(before2, before1, line);
    }
    void writeTimeoutRecord() { scanner_.writeTimeoutRecord(); }
    void writeNoErrorsLines() { scanner_.writeNoErrorsLines(); }
    void writePassFooter() { scanner_.writePassFooter(); }
    void writeInterruptionLine() { scanner_.writeInterruptionLine(); }

    // ---- detectors (core/frm1.cpp): each asks its own in src/detectors, and the pass scanner applies
    // the verdict ----
    int16_t nTestOrchErrors(std::string_view sString);
    int16_t nTestReplErrors(std::string_view sString);
    int16_t nTestSQLSvrErrors(std::string_view sString);
    int16_t nTestDBCCout();
    int16_t nTestBDW();

    // ---- scan loop (core/scan_loop.cpp) ----
    // A scanning run; returns how it ended. The files of the run are closed either way.
    RunEnd StartBut_Click();
    void Clear_Click();
    void StopBut_Click();
    void ShowStatus();
    bool scanRunning() const noexcept { return run_.running; }

    // ---- passes that go on from an earlier scan (kept by the pass scanner) ----
    // The next pass reads from `context` on instead of the log's start.
    void resumeNextPass(PassContext context) { scanner_.resumeNextPass(std::move(context)); }
    // From now on every pass that reaches the end of its log leaves where it ended in lastPassContext().
    void keepPassContexts() noexcept { scanner_.keepPassContexts(); }
    const std::optional<PassContext>& lastPassContext() const noexcept { return scanner_.lastPassContext(); }
    // When that pass's last line had no line end yet: where the line began, to read it whole once
    // its writer has finished it.
    const std::optional<PassContext>& lastPassUnendedLine() const noexcept { return scanner_.lastPassUnendedLine(); }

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

    const LineContext& lineContext() const noexcept { return scanner_.lineContext(); }
    const PassScanner& scanner() const noexcept { return scanner_; }

    // What lives for one click of Start Scanner (not part of the state record).
    struct RunState {
        bool running = false;
        bool stopClicked = false;  // Stop prevails over the Scan Continuously box for the rest of the run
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
    void scanningRun();
    void onePass();
    void oneLineStep();
    void runEnd();
    RetryAnswer showLoopRetryDialog(const Failure& failure);
    // The loop's answer to a failed step: true to run it again, false to leave it out; Abort ends the program.
    bool answerFailedStep(const Failure& failure);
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
    // A yield to the host; a stop asked for from outside ends the run as Quit Program does.
    void yieldToHost() {
        if (pacer_.yield()) StopBut_Click();
    }

    Operator& operator_;
    Pacer& pacer_;
    PassSink& sink_;
    FileTable files_;
    std::string cfgFile_;
    const config::Entries* givenEntries_ = nullptr;  // start-up's configuration, when the caller read it
    std::optional<ScanSettings> givenSettings_;      // useSettings: the controls are not read
    std::function<void()> beforePass_;
    // The pass's progress as a host that shows it reads it.
    class Progress final : public ScanProgress {
    public:
        explicit Progress(const Frm1& form) : form_(form) {}
        uint64_t bytesRead() const override { return form_.files_.bytesRead(form_.state.nLogFileNo); }
        double linesRead() const override { return form_.state.dLineCount; }

    private:
        const Frm1& form_;
    } progress_{*this};
    RunState run_;
    // What the pass scanner asks of the window's loop.
    class LoopDriver final : public PassDriver {
    public:
        explicit LoopDriver(Frm1& form) noexcept : form_(form) {}
        void beforeLine() override;
        void yield() override { form_.yieldToHost(); }
        bool retryStep(const Failure& failure, std::optional<FileRole> file) override;

    private:
        Frm1& form_;
    } loopDriver_{*this};
    PassScanner scanner_;
    std::optional<FileRole> failedFile_;  // the file behind the failure of the step running now
    FileRole opening_ = FileRole::Log;    // the file the open being retried is for
};

// Asks the desktop to open a document for the owner window; nothing is reported (core/help_about.cpp).
void OpenDocument(Frm1& frmOwner, std::string sDocument);

}  // namespace vigilog
