#include "core/frm1.h"

#include <cstdlib>
#include <utility>

#include "config/config_file.h"
#include "core/entry_record.h"
#include "core/inline_skips.h"
#include "detectors/log_types.h"
#include "platform/numbers.h"

namespace vigilog {

Frm1::Frm1(Host& host, std::string cfgFile) : Frm1(host, host, host, std::move(cfgFile)) {}

Frm1::Frm1(Operator& anOperator, Pacer& pacer, PassSink& sink, std::string cfgFile)
    : boxes_(anOperator, files_),
      operator_(boxes_),
      pacer_(pacer),
      sink_(sink),
      cfgFile_(std::move(cfgFile)),
      dialogs_(boxes_),
      formSink_(controls, pacer.clock(), sink),
      scan_(state, files_, operator_, pacer_, formSink_, dialogs_, cfgFile_, &formSettings_) {
    // The boxes that change at every line read the pass as they are read.
    const PassDisplay& shown = scan_.scanner().display();
    controls.LineNr.followLineNumber(shown);
    controls.TimeDisp.followLineClock(shown);
    controls.ErrMsgDisp.followShownLine(shown);
    scan_.planPassesWith(*this);
    // Every pass judges ahead on its own thread and steps only through the lines that matter.
    planSkipsWith(planInlineSkips);
}

// Each pass reads the log in use from its start; the entry's rules may have been edited since the last.
PassPlan Frm1::planPass() {
    judgeByEntryRules();
    return {};
}

void Frm1::judgeByEntryRules() {
    const int n = state.nCurEntry;
    const auto& rules = n >= 1 && n <= ScannerState::kEntries ? entryRules_[static_cast<size_t>(n)] : nullptr;
    passScanner().judgeByRules(rules ? std::shared_ptr<const LineRules>(rules, &rules->judging) : nullptr);
}

void Frm1::Form_Load() {
    auto& s = state;
    auto& c = controls;
    giveStartValues(s);

    // Moving the bar from 0 to 1 is a change like any other: it selects entry 1 (still empty here).
    c.VScroll1.Min = 1;
    c.VScroll1.Max = 40;
    if (c.VScroll1.Value != s.nCurEntry) {
        c.VScroll1.Value = s.nCurEntry;
        VScroll1_Change();
    }

    Load_CFG();

    c.ServerName.Text = s.sServerName[1];
    selectLogType(s, c, s.sLogType[1]);

    s.sCurSource = s.sSourceFile[1];
    s.sCurResult = s.sResultFile[1];
    c.LogFile.Text = s.sCurSource;

    c.Check1.Value = s.nStopOnError;
    c.Check2.Value = s.nContinuous;
    c.Check3.Value = s.nAppendLog;
    c.ScanDelay.Text = numberText(s.nScanDelay);
    s.nSecsPerMin = 60;
    c.TimeDisp.setDateTime(pacer_.clock().now());
    s.nFourDigitYear = civilFromDateTime(pacer_.clock().now()).year > 1999 ? 1 : 0;
    c.StatusRobot.BackColor = palette::kLightYellow;
    c.StatusDisp.BackColor = palette::kWhite;
}

void Frm1::Check1_Click() { state.nStopOnError = controls.Check1.Value; }

void Frm1::Check2_Click() {
    // After a Stop the box is only read again at the next Start Scanner: a toggle in between must not
    // bring back the scanning the operator has just stopped.
    if (scan_.stopHolds()) return;
    state.nContinuous = controls.Check2.Value;
}

void Frm1::Option1_Click() { selectLogTypeRow(state, controls, 0); }
void Frm1::Option2_Click() { selectLogTypeRow(state, controls, 1); }
void Frm1::Option3_Click() { selectLogTypeRow(state, controls, 2); }
void Frm1::Option4_Click() { selectLogTypeRow(state, controls, 3); }

void Frm1::Option5_Click() {
    // The group clears the other marks; no handler touches the flags, so scanning keeps its detector.
    controls.selectOption(4);
}

int16_t Frm1::nTestOrchErrors(std::string_view sString) { return passScanner().judgeWith(kLogTypes[0], sString); }
int16_t Frm1::nTestReplErrors(std::string_view sString) { return passScanner().judgeWith(kLogTypes[1], sString); }
int16_t Frm1::nTestSQLSvrErrors(std::string_view sString) { return passScanner().judgeWith(kLogTypes[2], sString); }

// Kept for the log types that may one day have a detector of their own; nothing calls them.
int16_t Frm1::nTestDBCCout() { return 0; }
int16_t Frm1::nTestBDW() { return 0; }

void Frm1::Load_CFG() {
    state.sCfgFile = cfgFile_;
    entryRules_ = config::loadConfigWithRules(files_, state, controls);
}

void Frm1::mnuLoadCFG_Click() { Load_CFG(); }

void Frm1::mnuSaveCFG_Click() {
    state.sCfgFile = cfgFile_;
    saveConfigFile(state, state.sCfgFile);
}

void Frm1::mnuEnd_Click(int /*Index*/) { endProgram(0); }

void Frm1::selectEntry(int n) {
    controls.VScroll1.Value = static_cast<int16_t>(n);
    VScroll1_Change();
}

}  // namespace vigilog
