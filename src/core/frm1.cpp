#include "core/frm1.h"

#include <cstdlib>
#include <utility>

#include "config/config_file.h"
#include "detectors/log_types.h"
#include "platform/numbers.h"

namespace vigilog {

Frm1::Frm1(Host& host, std::string cfgFile) : host_(host), cfgFile_(std::move(cfgFile)) {
    controls.ErrMsgDisp.bindLineBuffer(&state.sCurLine);
}

void Frm1::Form_Load() {
    auto& s = state;
    auto& c = controls;
    s.dErrorCount = 0;
    s.nReplDelay = 22;
    s.nOrchDelay = 40;
    s.nMaxRetries = 300;
    s.nErrorFlag = 0;
    s.nStopOnError = 0;
    s.nContinuous = 1;
    s.nScanDelay = 5;
    s.nAppendLog = 0;
    s.nOpenFiles = 0;
    s.nCurEntry = 1;

    // Moving the bar from 0 to 1 is a change like any other: it selects entry 1 (still empty here).
    c.VScroll1.Min = 1;
    c.VScroll1.Max = 40;
    if (c.VScroll1.Value != s.nCurEntry) {
        c.VScroll1.Value = s.nCurEntry;
        VScroll1_Change();
    }

    s.dLineCount = 0;
    s.sLine1 = " ";
    s.sLine2 = " ";
    s.sLine3 = " ";

    Load_CFG();

    clearTypeFlags(s);
    for (const LogType& type : kLogTypes) (c.*type.option).Value = false;
    c.ServerName.Text = s.sServerName[1];
    if (const int t = logTypeIndex(s.sLogType[1]); t >= 0) {
        s.*kLogTypes[t].flag = 1;
        s.sCurType = kLogTypes[t].code;
        c.selectOption(t);
    }

    s.sCurSource = s.sSourceFile[1];
    s.sCurResult = s.sResultFile[1];
    c.LogFile.Text = s.sCurSource;

    c.Check1.Value = s.nStopOnError;
    c.Check2.Value = s.nContinuous;
    c.Check3.Value = s.nAppendLog;
    c.ScanDelay.Text = numberText(s.nScanDelay);
    s.nSecsPerMin = 60;
    c.TimeDisp.setDateTime(host_.clock().now());
    s.nFourDigitYear = civilFromDateTime(host_.clock().now()).year > 1999 ? 1 : 0;
    c.StatusRobot.BackColor = palette::kLightYellow;
    c.StatusDisp.BackColor = palette::kWhite;
}

void Frm1::Check1_Click() { state.nStopOnError = controls.Check1.Value; }

void Frm1::Check2_Click() {
    // After a Stop the box is only read again at the next Start Scanner: a toggle in between must not
    // bring back the scanning the operator has just stopped.
    if (run_.running && run_.stopClicked) return;
    state.nContinuous = controls.Check2.Value;
}

namespace {
void selectType(ScannerState& s, FormControls& c, int type) {
    for (int t = 0; t < static_cast<int>(kLogTypes.size()); ++t) s.*kLogTypes[t].flag = t == type ? 1 : 0;
    c.selectOption(type);
}
}  // namespace

void Frm1::Option1_Click() { selectType(state, controls, 0); }
void Frm1::Option2_Click() { selectType(state, controls, 1); }
void Frm1::Option3_Click() { selectType(state, controls, 2); }
void Frm1::Option4_Click() { selectType(state, controls, 3); }

void Frm1::Option5_Click() {
    // The group clears the other marks; no handler touches the flags, so scanning keeps its detector.
    controls.selectOption(4);
}

int16_t Frm1::nTestOrchErrors(std::string_view sString) { return judgeOrchLine(judge_, sString); }
int16_t Frm1::nTestReplErrors(std::string_view sString) { return judgeReplLine(judge_, sString); }
int16_t Frm1::nTestSQLSvrErrors(std::string_view sString) { return judgeSqlSvrLine(judge_, sString); }
// Kept for the log types that may one day have a detector of their own; nothing calls them.
int16_t Frm1::nTestDBCCout() { return 0; }
int16_t Frm1::nTestBDW() { return 0; }

void Frm1::Load_CFG() {
    state.sCfgFile = cfgFile_;
    loadConfigFile(files_, state, controls);
}

void Frm1::mnuLoadCFG_Click() { Load_CFG(); }

void Frm1::mnuSaveCFG_Click() {
    state.sCfgFile = cfgFile_;
    saveConfigFile(state, state.sCfgFile);
}

void Frm1::mnuEnd_Click(int /*Index*/) { endProgram(0); }

void Frm1::endProgram(int exitStatus) {
    files_.closeAll();
    run_.running = false;
    host_.endProgram(exitStatus);
    std::abort();  // a host that returned would leave the program running half-ended
}

RetryAnswer Frm1::showLoopRetryDialog(const Failure& failure) {
    if (const auto role = std::exchange(failedFile_, std::nullopt)) host_.fileFailed(*role, pathOf(*role), failure);
    judging_.lineNowValid = false;  // the operator may answer long after the line step read the clock
    const std::string title =
        "File Timeout        Server Nr " + controls.LogFileNr.Text + "            " + controls.ServerName.Text;
    return host_.stepFailed(failure, "   Server : " + controls.ServerName.Text, title);
}

void Frm1::readDelay() {
    // The text is converted only when it has changed: the loop reads it at every line step, and the
    // conversion costs 7 ns.
    const std::string& text = controls.ScanDelay.Text;
    if (run_.delayTextValid && text == run_.delayText) return;
    state.nScanDelay = toInt16OrThrow(leadingNumber(text));
    run_.delayText = text;
    run_.delayTextValid = true;
}

}  // namespace vigilog
