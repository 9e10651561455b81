#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vigilog {

// The window's one state record. Numbers start at 0 and strings empty until Form_Load gives them their
// start values. Entry arrays have 42 slots; entries live at 1..40, slots 0 and 41 stay empty.
struct ScannerState {
    static constexpr int kEntries = 40;
    using EntryArray = std::array<std::string, kEntries + 2>;

    int16_t nReplDelay = 0;
    int16_t nOrchDelay = 0;
    int16_t nErrorFlag = 0;
    int16_t nRetryCount = 0;
    int16_t nStopOnError = 0;
    int16_t nContinuous = 0;
    int16_t nStopRequest = 0;
    int16_t nScanDelay = 0;
    double dErrorCount = 0;
    double dLineCount = 0;
    std::string sStatusMsg;
    std::string sCfgFile;
    EntryArray sSourceFile;
    EntryArray sLogType;
    EntryArray sServerName;
    EntryArray sResultFile;
    int16_t nLogFileNo = 0;
    int16_t nResultFileNo = 0;
    int16_t nOpenFiles = 0;
    std::string sCurSource;
    std::string sCurType;
    std::string sCurResult;
    int16_t nCurEntry = 0;
    std::string sLine1;
    std::string sLine2;
    std::string sLine3;
    int16_t nMaxRetries = 0;
    std::string sCurLine;
    int16_t nTestResult = 0;
    int16_t nAppendLog = 0;
    int16_t nIsOrch = 0;
    int16_t nIsRepl = 0;
    int16_t nIsSqlSvr = 0;
    int16_t nIsBdwSvr = 0;
    int16_t nSecsPerMin = 0;
    int16_t nTimedOut = 0;
    int16_t nFourDigitYear = 0;

    bool operator==(const ScannerState&) const = default;
};

}  // namespace vigilog
