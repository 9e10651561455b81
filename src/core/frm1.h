#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/config_file.h"
#include "config/drop_ins.h"
#include "core/form_view.h"
#include "core/line_context.h"
#include "core/line_skips.h"
#include "core/pass_context.h"
#include "core/pass_scanner.h"
#include "core/result_flushing.h"
#include "core/scan_run.h"
#include "detectors/line_judge.h"
#include "model/form_controls.h"
#include "model/host.h"
#include "model/scan_settings.h"
#include "model/scanner_state.h"
#include "platform/failure.h"
#include "platform/file_table.h"

namespace vigilog {

// The window's logic without the window: the state record, what the controls hold, and the procedures
// under their own names. Each room of src/core defines its own members (see the comments below). The
// scan itself is a scanning run (ScanRun) over a pass scanner, shown on these controls (core/form_view.h:
// the boxes are what it is asked to do, its events are written into them); the detectors
// and the configuration file format live below the form. Their members forward there.
class Frm1 : private PassPlanner {
public:
    Frm1(Host& host, std::string cfgFile);
    // The operator, the pace and the pass events from three places: none of them calls back.
    Frm1(Operator& anOperator, Pacer& pacer, PassSink& sink, std::string cfgFile);
    Frm1(const Frm1&) = delete;
    Frm1& operator=(const Frm1&) = delete;

    ScannerState state;
    FormControls controls;

    // Scans from now on as `settings` say, whatever the controls show.
    // Its result file, when it names one, becomes the one in use.
    void useSettings(const ScanSettings& settings) { scan_.useSettings(settings); }
    // What the scan is asked to do now: the settings given, or the window's controls as they stand.
    ScanSettings scanSettings() const { return scan_.scanSettings(); }
    // Selects entry `n` as moving the entry bar to it does.
    void selectEntry(int n);
    // Every pass asks `planner` for lines it may go past unread, once the log is open and the pass knows
    // where it starts: with the log to read at offsets when it is a plain regular file, and with its
    // reader (planInlineSkips: the pass judges ahead itself).
    void planSkipsWith(SkipPlanner planner) { scan_.scanner().planSkipsWith(std::move(planner)); }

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
    void Option5_Click();          // Tivoli: clears the other marks, leaves the type flags alone
    void mnuEnd_Click(int Index);  // ends the program

    // Closes every open file, then ends the program.
    void endProgram(int exitStatus) {
        untilEnd([&] { scan_.endProgram(exitStatus); });
    }
    // The status the program ended with, once a procedure has ended it (the procedure then returns at
    // once); nothing while it goes on. Only the mains end the process.
    const std::optional<int>& programEnded() const noexcept { return scan_.programEnded(); }

    // One guarded step of the scan loop: runs `action`; a Failure shows the loop's retry dialog.
    // Retry runs it again at once, Ignore returns false, Abort ends the program (false). True when it
    // ran. An allocation that fails inside the step fails the step like any other failure.
    template <class Action>
    bool step(Action&& action) {
        bool ran = false;
        untilEnd([&] { ran = scan_.step(std::forward<Action>(action)); });
        return ran;
    }

    // ---- clock and wait (the scanning run's, core/clock_wait.cpp) ----
    int16_t nExpire(int16_t nHours) { return scan_.nExpire(nHours); }
    void wait(int16_t nSeconds) {
        untilEnd([&] { scan_.wait(nSeconds); });
    }
    DateTime dGetDate() { return scan_.dGetDate(); }
    DateTime tGetTime() { return scan_.tGetTime(); }

    // ---- log and result file access (the scanning run's, core/file_access.cpp) ----
    void nOpenLog(std::string sFilename) {
        untilEnd([&] { scan_.nOpenLog(std::move(sFilename)); });
    }
    void sGetOneLogLine(std::string& line) { passScanner().readLine(line); }  // into `line`, its buffer reused
    bool logAtEnd() { return scan_.logAtEnd(); }
    void CloseLog() { scan_.CloseLog(); }
    void OpenErrorFile() {
        untilEnd([&] { scan_.OpenErrorFile(); });
    }
    void CloseErrorFile() { scan_.CloseErrorFile(); }
    void ErrorHandler(const Failure& failure) {
        untilEnd([&] { scan_.ErrorHandler(failure); });
    }

    // ---- the result file's lines and groups (written by the pass scanner); each line is one step ----
    void writeResultLine(std::string_view text) { passScanner().writeResultLine(text); }  // unguarded
    void writePassHeader() {
        untilEnd([&] { passScanner().writePassHeader(); });
    }
    void writeOrchRecord() {  // from sLine1..sLine3, numbered dLineCount - 2 ..
        untilEnd([&] { passScanner().writeOrchRecord(); });
    }
    // "#1" then the arrow lines of `line` numbered dLineCount and the lines before it that exist.
    void writeSqlRecord(const std::string* before2, const std::string* before1, const std::string& line) {
        untilEnd([&] { passScanner().writeSqlRecord(before2, before1, line); });
    }
    void writeBdwRecord(const std::string* before2, const std::string* before1, const std::string& line) {
        untilEnd([&] { passScanner().writeBdwRecord(before2, before1, line); });
    }
    void writeTimeoutRecord() {
        untilEnd([&] { passScanner().writeTimeoutRecord(); });
    }
    void writeNoErrorsLines() {
        untilEnd([&] { passScanner().writeNoErrorsLines(); });
    }
    void writePassFooter() {
        untilEnd([&] { passScanner().writePassFooter(); });
    }
    void writeInterruptionLine() {
        untilEnd([&] { passScanner().writeInterruptionLine(); });
    }

    // ---- detectors (core/frm1.cpp): each asks its own in src/detectors, the pass scanner applies it ----
    int16_t nTestOrchErrors(std::string_view sString);
    int16_t nTestReplErrors(std::string_view sString);
    int16_t nTestSQLSvrErrors(std::string_view sString);
    int16_t nTestDBCCout();
    int16_t nTestBDW();

    // ---- scan loop (the scanning run, core/scan_loop.cpp) ----
    // A scanning run; returns how it ended. The files of the run are closed either way.
    RunEnd StartBut_Click() { return scan_.start(); }
    void Clear_Click() { scan_.pressStop(); }
    void StopBut_Click() {  // Quit Program: ends the program
        untilEnd([&] { scan_.quitProgram(); });
    }
    void ShowStatus() { scan_.showStatus(); }
    bool scanRunning() const noexcept { return scan_.running(); }

    // ---- passes that go on from an earlier scan (kept by the pass scanner) ----
    // The next pass reads from `context` on instead of the log's start.
    void resumeNextPass(PassContext context) { passScanner().resumeNextPass(std::move(context)); }
    // From now on every pass that reaches the end of its log leaves where it ended in lastPassContext().
    void keepPassContexts() noexcept { passScanner().keepPassContexts(); }
    const std::optional<PassContext>& lastPassContext() const noexcept { return passScanner().lastPassContext(); }
    // When that pass's last line had no line end yet: where the line began, to read it whole once
    // its writer has finished it.
    const std::optional<PassContext>& lastPassUnendedLine() const noexcept {
        return passScanner().lastPassUnendedLine();
    }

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

    const LineContext& lineContext() const noexcept { return scan_.scanner().lineContext(); }
    const PassScanner& scanner() const noexcept { return scan_.scanner(); }

private:
    // Runs a procedure that may end the program: once it has, the procedure's steps stop and it returns.
    template <class Procedure>
    static void untilEnd(Procedure&& procedure) {
        try {
            procedure();
        } catch (const ProgramEnding&) {
        }
    }
    PassScanner& passScanner() noexcept { return scan_.scanner(); }
    const PassScanner& passScanner() const noexcept { return scan_.scanner(); }

    // The drop-ins' rules follow the entry's slot: each pass judges by those of the entry it scans.
    void judgeByEntryRules();
    PassPlan planPass() override;

    FileTable files_;
    ResultFlushingOperator boxes_;  // the operator's, shown once the result lines that wait are written
    Operator& operator_;
    Pacer& pacer_;
    PassSink& sink_;
    std::string cfgFile_;
    DialogPolicy dialogs_;
    FormSettings formSettings_{controls, state};
    FormSink formSink_;
    ScanRun scan_;
    config::EntryRuleSlots entryRules_;
};

// Asks the desktop to open a document for the owner window; nothing is reported (core/help_about.cpp).
void OpenDocument(Frm1& frmOwner, std::string sDocument);

}  // namespace vigilog
