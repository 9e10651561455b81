#include <string>
#include <utility>

#include "core/frm1.h"
#include "detectors/line_age.h"
#include "detectors/log_types.h"
#include "platform/numbers.h"

namespace vigilog {

// The scan loop runs inside the Start Scanner click and drives the pass scanner a line a step. Every
// step from the pass start on is guarded: a failure shows the retry dialog, and Ignore goes on with the
// next step.

void Frm1::readContinuous() {
    // A Stop holds for the rest of the run, even where the box is read again after it.
    const bool continuous = givenSettings_ ? givenSettings_->continuous : controls.Check2.Value != 0;
    state.nContinuous = run_.stopClicked ? int16_t{0} : int16_t{continuous};
}

RunEnd Frm1::StartBut_Click() {
    if (run_.running) return {};  // one scanning run at a time
    try {
        scanningRun();
    } catch (const ProgramEnded& ended) {
        scanner_.abandonPass();
        return {true, ended.status};
    }
    return {};
}

void Frm1::scanningRun() {
    auto& s = state;
    auto& c = controls;
    run_ = RunState{};
    run_.running = true;
    scanner_.beginRun();

    readContinuous();
    step([&] { readDelay(); });
    c.Label14.Caption = "Program Running ";
    c.ChgLogFileNm.Enabled = false;
    c.StartBut.Enabled = false;
    c.Clear.Enabled = true;
    pacer_.refresh();
    yieldToHost();
    s.nTimedOut = 0;
    s.nStopRequest = 0;

    do {
        onePass();
    } while (s.nContinuous != 0);
    runEnd();
}

void Frm1::onePass() {
    auto& s = state;
    auto& c = controls;
    sink_.passStarting();
    if (pacer_.stopBeforePass()) StopBut_Click();  // nothing is open yet: the last result file stays whole
    if (beforePass_) beforePass_();
    readContinuous();
    step([&] { readDelay(); });
    c.TimeDisp.setDateTime(pacer_.clock().now());
    c.StatusRobot.BackColor = palette::kLightGreen;
    c.StatusDisp.BackColor = palette::kWhite;
    s.dErrorCount = 0;
    s.nErrorFlag = 0;
    s.sStatusMsg = "Scanning commenced ";
    c.StatusDisp.Text = s.sStatusMsg;
    c.LineNr.setText(" 0 ");
    c.ErrMsgDisp.setText(" errors will be shown here ");
    scanner_.beginPass();  // after the box has let go of the lines it forgets

    nOpenLog(s.sCurSource);
    step([&] { OpenErrorFile(); });
    writePassHeader();
    scanner_.startReading();
    sink_.passStarted({s.sCurSource, s.sCurResult, &progress_});
    pacer_.refresh();
    yieldToHost();

    do {
        oneLineStep();
    } while (s.nStopRequest != 1);
    scanner_.endReading();

    c.StatusRobot.BackColor = palette::kLightYellow;
    scanner_.writePendingRecord();  // a pass ended by Stop still shows its last finding
    if (s.nErrorFlag == 0 && !scanner_.passFound()) writeNoErrorsLines();
    writePassFooter();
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

void Frm1::oneLineStep() {
    auto& s = state;
    switch (scanner_.step()) {
        case StepResult::ReadStopped:
            // The read ended for the stop, not for a line: the host takes the stop now rather than
            // after one more line that may never come. A host that goes on gets the end of Stop,
            // since every further read would be cut short as well.
            yieldToHost();
            Clear_Click();
            return;
        case StepResult::EndOfLog:
            // The closing status stays up for a second, for the operator to read.
            if (operator_.operatorWatches()) step([&] { wait(1); });
            break;
        case StepResult::Line:
            break;
    }
    if (s.nErrorFlag == 1 && s.nStopOnError == 1) {
        step([&] { ShowStatus(); });
        s.nErrorFlag = 0;
        operator_.messageBox("Press to continue", "");
        controls.StatusRobot.BackColor = palette::kLightGreen;
    }
}

void Frm1::runEnd() {
    auto& c = controls;
    bool expired = true;  // a failed test of the hour ends the program
    step([&] { expired = nExpire(21) == 1; });
    if (expired) endProgram(0);
    c.StartBut.Enabled = true;
    c.ChgLogFileNm.Enabled = true;
    c.Clear.Enabled = false;
    c.Label14.Caption = " ";
    run_.running = false;
    pacer_.refresh();
}

void Frm1::Clear_Click() {
    controls.Label14.Caption = "Program Stopping";
    state.nStopRequest = 1;
    state.nContinuous = 0;
    // Start Scanner stays disabled until the run has ended: a second run inside this one's yields
    // would share its file numbers.
    if (run_.running) run_.stopClicked = true;
}

void Frm1::StopBut_Click() {
    if (state.nOpenFiles > 9) {
        scanner_.writePendingRecord();
        writeInterruptionLine();
        step([&] { CloseErrorFile(); });
    }
    if (state.nOpenFiles > 0) step([&] { CloseLog(); });
    endProgram(0);
}

void Frm1::ShowStatus() {
    if (state.nErrorFlag == 1) {
        state.sStatusMsg = "Error Found !!";
        controls.StatusDisp.Text = state.sStatusMsg;
    }
}

}  // namespace vigilog
