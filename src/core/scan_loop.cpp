#include <string>
#include <utility>

#include "core/scan_run.h"
#include "detectors/line_age.h"
#include "detectors/log_types.h"
#include "platform/numbers.h"

namespace vigilog {

// The scan loop runs inside the Start Scanner click and drives the pass scanner a line a step.

ScanRun::ScanRun(ScannerState& record, FileTable& files, Operator& anOperator, Pacer& pacer, PassSink& sink,
                 const std::string& cfgFile, FormControls* view)
    : record_(record),
      files_(files),
      operator_(anOperator),
      pacer_(pacer),
      sink_(sink),
      cfgFile_(cfgFile),
      view_(view),
      scanner_(record, files, sink, *this, pacer.clock(), view) {}

void ScanRun::readContinuous() {
    // A Stop holds for the rest of the run, even where the box is read again after it.
    const bool continuous = givenSettings_ ? givenSettings_->continuous
                            : view_ != nullptr ? view_->Check2.Value != 0
                                               : record_.nContinuous != 0;
    record_.nContinuous = run_.stopClicked ? int16_t{0} : int16_t{continuous};
}

void ScanRun::beforeLine() {
    readContinuous();
    if (!givenSettings_ && view_ != nullptr && !delayTextUnchanged()) step([&] { readDelay(); });
}

RunEnd ScanRun::start() {
    if (run_.running) return {};  // one scanning run at a time
    try {
        scanningRun();
    } catch (const ProgramEnded& ended) {
        scanner_.abandonPass();
        return {true, ended.status};
    }
    return {};
}

void ScanRun::scanningRun() {
    auto& s = record_;
    run_ = RunState{};
    run_.running = true;
    scanner_.beginRun();

    readContinuous();
    step([&] { readDelay(); });
    if (FormControls* c = view_) {
        c->Label14.Caption = "Program Running ";
        c->ChgLogFileNm.Enabled = false;
        c->StartBut.Enabled = false;
        c->Clear.Enabled = true;
    }
    pacer_.refresh();
    yieldToHost();
    s.nTimedOut = 0;
    s.nStopRequest = 0;

    do {
        onePass();
    } while (s.nContinuous != 0);
    runEnd();
}

void ScanRun::onePass() {
    auto& s = record_;
    sink_.passStarting();
    if (pacer_.stopBeforePass()) stop();  // nothing is open yet: the last result file stays whole
    if (beforePass_) beforePass_();
    readContinuous();
    step([&] { readDelay(); });
    if (FormControls* c = view_) {
        c->TimeDisp.setDateTime(pacer_.clock().now());
        c->StatusRobot.BackColor = palette::kLightGreen;
        c->StatusDisp.BackColor = palette::kWhite;
    }
    s.dErrorCount = 0;
    s.nErrorFlag = 0;
    s.sStatusMsg = "Scanning commenced ";
    if (FormControls* c = view_) {
        c->StatusDisp.Text = s.sStatusMsg;
        c->LineNr.setText(" 0 ");
        c->ErrMsgDisp.setText(" errors will be shown here ");
    }
    scanner_.beginPass();  // after the box has let go of the lines it forgets

    nOpenLog(s.sCurSource);
    step([&] { OpenErrorFile(); });
    scanner_.writePassHeader();
    scanner_.startReading();
    sink_.passStarted({s.sCurSource, s.sCurResult, &progress_});
    pacer_.refresh();
    yieldToHost();

    do {
        oneLineStep();
    } while (s.nStopRequest != 1);
    scanner_.endReading();

    if (view_ != nullptr) view_->StatusRobot.BackColor = palette::kLightYellow;
    scanner_.writePendingRecord();  // a pass ended by Stop still shows its last finding
    if (s.nErrorFlag == 0 && !scanner_.passFound()) scanner_.writeNoErrorsLines();
    scanner_.writePassFooter();
    step([&] { CloseErrorFile(); });
    step([&] { CloseLog(); });
    scanner_.giveBackLineBuffers();
    const bool reachedEnd = scanner_.passReachedEnd();
    sink_.passEnded({scanner_.lastLineRead(), s.dErrorCount, scanner_.passTimedOut(), reachedEnd,
                     reachedEnd ? scanner_.newestEntryAge() : std::nullopt, scanner_.linesBefore(), s.sStatusMsg});
    pacer_.refresh();

    if (s.nContinuous == 1) {
        // A Stop ends the re-scan wait at once: minutes of a frozen Stop would look like a failed one.
        step([&] { pause(toInt16OrThrow(static_cast<double>(s.nSecsPerMin) * s.nScanDelay), &run_.stopClicked); });
        s.nStopRequest = 0;
    }
    yieldToHost();
}

void ScanRun::oneLineStep() {
    auto& s = record_;
    switch (scanner_.step()) {
        case StepResult::ReadStopped:
            // The read ended for the stop, not for a line: the host takes the stop now rather than
            // after one more line that may never come. A host that goes on gets the end of Stop,
            // since every further read would be cut short as well.
            yieldToHost();
            clear();
            return;
        case StepResult::EndOfLog:
            // The closing status stays up for a second, for the operator to read.
            if (operator_.operatorWatches()) step([&] { wait(1); });
            break;
        case StepResult::Line:
            break;
    }
    if (s.nErrorFlag == 1 && s.nStopOnError == 1) {
        step([&] { showStatus(); });
        s.nErrorFlag = 0;
        operator_.messageBox("Press to continue", "");
        if (view_ != nullptr) view_->StatusRobot.BackColor = palette::kLightGreen;
    }
}

void ScanRun::runEnd() {
    bool expired = true;  // a failed test of the hour ends the program
    step([&] { expired = nExpire(21) == 1; });
    if (expired) endProgram(0);
    if (FormControls* c = view_) {
        c->StartBut.Enabled = true;
        c->ChgLogFileNm.Enabled = true;
        c->Clear.Enabled = false;
        c->Label14.Caption = " ";
    }
    run_.running = false;
    pacer_.refresh();
}

void ScanRun::clear() {
    if (view_ != nullptr) view_->Label14.Caption = "Program Stopping";
    record_.nStopRequest = 1;
    record_.nContinuous = 0;
    // Start Scanner stays disabled until the run has ended: a second run inside this one's yields
    // would share its file numbers.
    if (run_.running) run_.stopClicked = true;
}

void ScanRun::stop() {
    scanner_.abandonPass();  // its threads read the log, which is closed now
    if (record_.nOpenFiles > 9) {
        scanner_.writePendingRecord();
        scanner_.writeInterruptionLine();
        step([&] { CloseErrorFile(); });
    }
    if (record_.nOpenFiles > 0) step([&] { CloseLog(); });
    endProgram(0);
}

void ScanRun::showStatus() {
    if (record_.nErrorFlag == 1) {
        record_.sStatusMsg = "Error Found !!";
        if (view_ != nullptr) view_->StatusDisp.Text = record_.sStatusMsg;
    }
}

void ScanRun::endProgram(int exitStatus) {
    scanner_.abandonPass();
    files_.closeAll();
    run_.running = false;
    sink_.programEnding(exitStatus);
    throw ProgramEnded{exitStatus};
}

RetryAnswer ScanRun::showLoopRetryDialog(const Failure& failure) {
    if (const auto role = std::exchange(scanner_.failedFileMark(), std::nullopt)) sink_.fileFailed(*role, pathOf(*role), failure);
    scanner_.forgetClockReading();  // the operator may answer long after the line step read the clock
    return operator_.stepFailed(failure, "   Server : " + serverNameText(), dialogTitle());
}

bool ScanRun::answerFailedStep(const Failure& failure) {
    switch (showLoopRetryDialog(failure)) {
        case RetryAnswer::Abort:
            endProgram(1);
        case RetryAnswer::Retry:
            return true;
        case RetryAnswer::Ignore:
            break;
    }
    return false;
}

bool ScanRun::retryStep(const Failure& failure, std::optional<FileRole> file) {
    scanner_.failedFileMark() = file;
    return answerFailedStep(failure);
}

std::string ScanRun::serverNameText() const {
    if (view_ != nullptr) return view_->ServerName.Text;
    const int n = record_.nCurEntry;
    return n >= 0 && n < static_cast<int>(record_.sServerName.size()) ? record_.sServerName[n] : std::string();
}

std::string ScanRun::dialogTitle() const {
    const std::string entry = view_ != nullptr ? view_->LogFileNr.Text : numberText(record_.nCurEntry);
    return "File Timeout        Server Nr " + entry + "            " + serverNameText();
}

void ScanRun::useSettings(const ScanSettings& settings) {
    givenSettings_ = settings;
    scanner_.judgeAs(settings);
    if (!settings.resultFile.empty()) record_.sCurResult = settings.resultFile;
    record_.nScanDelay = settings.delayMinutes;
    record_.nReplDelay = settings.replDelayMinutes;
}

// The one place the window's controls become what a scan is asked to do.
ScanSettings ScanRun::scanSettings() const {
    // The file in use has one home, whoever named it last: the entry bar, an edit, or given settings.
    if (givenSettings_) {
        ScanSettings given = *givenSettings_;
        given.resultFile = record_.sCurResult;
        return given;
    }
    if (view_ == nullptr)
        return {record_.nContinuous != 0, record_.nScanDelay, record_.nAppendLog == 1, false, false,
                record_.nReplDelay, record_.sCurResult};
    const FormControls& c = *view_;
    return {c.Check2.Value != 0, record_.nScanDelay, c.Check3.Value == 1, c.Check4.Value != 0,
            c.Check5.Value != 0, record_.nReplDelay, record_.sCurResult};
}

void ScanRun::readDelay() {
    if (givenSettings_ || view_ == nullptr) return;  // the delay was given, not typed
    // The text is converted only when it has changed: the loop reads it at every line step, and a
    // compare is cheaper than the conversion (bench/step_costs_bench times both).
    const std::string& text = view_->ScanDelay.Text;
    if (run_.delayTextValid && text == run_.delayText) return;
    record_.nScanDelay = toInt16OrThrow(leadingNumber(text));
    run_.delayText = text;
    run_.delayTextValid = true;
}

}  // namespace vigilog
