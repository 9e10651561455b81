/*
 * Carries a scan's settings out of the window's controls and its events back into them. Each
 * handler here changes its controls first and forwards the event last, so the next sink finds the
 * window already up to date.
 */
#include "core/form_view.h"

namespace vigilog {

ScanSettings FormSettings::scanSettings() const {
    const FormControls& c = controls_;
    // Check3 counts only at exactly 1, the other boxes at anything but 0: a value of 2 turns those
    // on but leaves this one off.
    return {c.Check2.Value != 0,
            state_.nScanDelay,
            c.Check3.Value == 1,
            c.Check4.Value != 0,
            c.Check5.Value != 0,
            state_.nReplDelay,
            {}};
}

void FormSink::passEnded(const PassReport& report) {
    // A long line shown at the pass end grew the box's own copy; the next pass need not keep that memory.
    controls_.ErrMsgDisp.giveBackRoom(size_t{64} << 10);
    next_.passEnded(report);
}

void FormSink::runStarted() {
    controls_.Label14.Caption = "Program Running ";
    controls_.ChgLogFileNm.Enabled = false;
    controls_.StartBut.Enabled = false;
    controls_.Clear.Enabled = true;
    next_.runStarted();
}

// Reverses the three Enabled values set by runStarted; a control added to one belongs in the other
// too.
void FormSink::runEnded() {
    controls_.StartBut.Enabled = true;
    controls_.ChgLogFileNm.Enabled = true;
    controls_.Clear.Enabled = false;
    controls_.Label14.Caption = " ";
    next_.runEnded();
}

void FormSink::stopAsked() {
    controls_.Label14.Caption = "Program Stopping";
    next_.stopAsked();
}

void FormSink::passCommencing(std::string_view status) {
    FormControls& c = controls_;
    c.TimeDisp.setDateTime(clock_.now());
    c.StatusRobot.BackColor = palette::kLightGreen;
    c.StatusDisp.BackColor = palette::kWhite;
    c.StatusDisp.Text = status;
    c.LineNr.setText(" 0 ");
    c.ErrMsgDisp.setText(" errors will be shown here ");
    next_.passCommencing(status);
}

// Replaces the text alone, so the red set by statusAlarm outlasts later texts; passCommencing
// makes it white again.
void FormSink::statusShown(std::string_view status) {
    controls_.StatusDisp.Text = status;
    next_.statusShown(status);
}

void FormSink::statusAlarm() {
    controls_.StatusDisp.BackColor = palette::kLightRed;
    next_.statusAlarm();
}

void FormSink::readingEnded() {
    controls_.StatusRobot.BackColor = palette::kLightYellow;
    next_.readingEnded();
}

// Takes back the yellow of readingEnded without resetting the texts as passCommencing does.
void FormSink::scanResumed() {
    controls_.StatusRobot.BackColor = palette::kLightGreen;
    next_.scanResumed();
}

void FormSink::freshLineShown() {
    controls_.ErrMsgDisp.BackColor = palette::kLightGreen;
    next_.freshLineShown();
}

}  // namespace vigilog
