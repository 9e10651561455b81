#include <limits>
#include <string>

#include "core/scan_run.h"
#include "platform/file_system.h"

namespace vigilog {

namespace {

// The result file is emptied or extended: it must never be a file this run reads. Throws Failure.
void refuseInputAsResult(const std::string& result, const ScannerState& s, const std::string& cfgFile) {
    const auto refuse = [&](const std::string& what) {
        throw Failure(FailureKind::InvalidValue, "result file " + result + " is " + what);
    };
    if (sameFile(result, s.sCurSource)) refuse("the log " + s.sCurSource);
    for (int i = 1; i <= ScannerState::kEntries; ++i)
        if (sameFile(result, s.sSourceFile[i])) refuse("the log " + s.sSourceFile[i]);
    if (sameFile(result, cfgFile)) refuse("the configuration file");
}

}  // namespace

// The opens retry the step that failed, never the whole procedure: the count of failures goes on
// across the log open and the result-file open of one pass, and only nOpenLog starts it again.

void ScanRun::nOpenLog(std::string sFilename) {
    auto& s = record_;
    s.nRetryCount = 0;
    opening_ = FileRole::Log;
    for (;;) {
        try {
            s.nLogFileNo = static_cast<int16_t>(files_.freeFile());
            break;
        } catch (const Failure& failure) {
            ErrorHandler(failure);
        }
    }
    for (;;) {
        try {
            files_.openInput(s.nLogFileNo, sFilename);
            break;
        } catch (const Failure& failure) {
            ErrorHandler(failure);
        }
    }
    s.nOpenFiles += 1;
}

bool ScanRun::logAtEnd() {
    return onFile(FileRole::Log, [&] { return files_.eof(record_.nLogFileNo); });
}

void ScanRun::CloseLog() {
    // The tally follows the file: a close that reports a failure has still closed it, and a second
    // attempt on the freed number must not count it again.
    if (files_.isOpen(record_.nLogFileNo)) record_.nOpenFiles -= 1;
    onFile(FileRole::Log, [&] { files_.close(record_.nLogFileNo); });
}

void ScanRun::OpenErrorFile() {
    auto& s = record_;
    s.nResultFileNo = static_cast<int16_t>(files_.freeFile());
    opening_ = FileRole::Result;
    if (!scanSettings().writesResult) {
        files_.openNowhere(s.nResultFileNo);
        s.nOpenFiles += 10;
        return;
    }
    // The mode is chosen once: a retried open keeps it whatever the box shows meanwhile.
    const bool append = scanSettings().append || planAppends_;
    for (;;) {
        try {
            // The file in use is taken again at each try: the operator may have mended it meanwhile.
            const std::string path = scanSettings().resultFile;
            refuseInputAsResult(path, s, cfgFile_);
            if (append) {
                files_.openAppend(s.nResultFileNo, path);
            } else {
                files_.openOutput(s.nResultFileNo, path);
            }
            break;
        } catch (const Failure& failure) {
            ErrorHandler(failure);
        }
    }
    s.nOpenFiles += 10;
}

void ScanRun::CloseErrorFile() {
    // Written while the lock still keeps every other writer out, each failure answered as a line's.
    scanner_.flushResultLines();
    if (files_.isOpen(record_.nResultFileNo)) record_.nOpenFiles -= 10;
    onFile(FileRole::Result, [&] { files_.close(record_.nResultFileNo); });
}

void ScanRun::ErrorHandler(const Failure& failure) {
    auto& s = record_;
    const std::string shown = "Timeout Error   Opening Output File  Error " + std::to_string(failure.legacyNumber()) +
                              " " + failure.description();
    sink_.statusShown(shown);
    // Held at its top rather than wrapping round, where it would buy another 300 silent retries.
    if (s.nRetryCount < std::numeric_limits<int16_t>::max()) s.nRetryCount += 1;
    if (s.nRetryCount <= s.nMaxRetries) {
        pacer_.silentRetryPause(failure);
        return;
    }

    Failure named = failure;
    named.concerns(opening_, pathOf(opening_));
    sink_.fileFailed(opening_, named.path(), named);
    const FailureAnswer answer = policy_.answerOpen(named, shown + "   Server : " + serverNameText(), dialogTitle());
    endedMeanwhile();
    switch (answer) {
        case FailureAnswer::End:
            endProgram(1, std::move(named), true);
        case FailureAnswer::Retry:
            wait(1);
            return;
        case FailureAnswer::Skip:
            wait(3);
            return;
    }
}

}  // namespace vigilog
