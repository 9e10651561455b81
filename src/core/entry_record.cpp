/*
 * Builds a state record in layers: fixed start numbers, then the loaded entries, then one entry
 * copied into the current-entry fields.
 */
#include "core/entry_record.h"

#include "detectors/log_types.h"

namespace vigilog {

void giveStartValues(ScannerState& s) {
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
    s.dLineCount = 0;
    s.sLine1 = " ";
    s.sLine2 = " ";
    s.sLine3 = " ";
}

ScannerState entryRecord(const config::Entries& entries, const std::string& cfgFile, int n, const Clock& clock) {
    ScannerState s;
    giveStartValues(s);
    s.sCfgFile = cfgFile;
    loadEntries(entries, s);
    s.nSecsPerMin = 60;
    s.nFourDigitYear = civilFromDateTime(clock.now()).year > 1999 ? 1 : 0;
    // Must follow loadEntries, since it copies from the entry tables that call fills.
    selectEntryInRecord(s, n);
    return s;
}

void selectEntryInRecord(ScannerState& s, int n) {
    // n indexes the tables unchecked, so callers pass a valid entry number. The strings below are
    // copies: later table edits don't reach them.
    s.nCurEntry = static_cast<int16_t>(n);
    s.sCurSource = s.sSourceFile[n];
    s.sCurResult = s.sResultFile[n];
    selectLogType(s, s.sLogType[n]);
}

}  // namespace vigilog
