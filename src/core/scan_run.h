#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/pass_planner.h"
#include "core/pass_scanner.h"
#include "model/host.h"
#include "model/scan_settings.h"
#include "model/scanner_state.h"
#include "platform/failure.h"
#include "platform/file_table.h"

namespace vigilog {

// Unwinds the steps from where the program's end was decided to the procedure the form was called at,
// which returns; the end itself is a value (ScanRun::programEnded). It never leaves the core.
struct ProgramEnding {};

// A scanning run: the passes over the log in use, each opening the log and the result file, driving a
// pass scanner a line a step, and closing both; again after the delay while it scans continuously.
// It reads and writes the state record it is given, asks `shown` (the window's boxes) what to do until
// useSettings gives it settings (vigilog-scan always does), and tells `sink` what changes on show.
//
// Every step from the pass start on is guarded: a failure goes to the failure policy (the window's asks
// the operator): Retry runs it again, Skip goes on with the next step, End ends the program.
class ScanRun final : private PassDriver {
public:
    ScanRun(ScannerState& record, FileTable& files, Operator& anOperator, Pacer& pacer, PassSink& sink,
            FailurePolicy& policy, const std::string& cfgFile, const SettingsSource* shown);
    ScanRun(const ScanRun&) = delete;
    ScanRun& operator=(const ScanRun&) = delete;

    PassScanner& scanner() noexcept { return scanner_; }
    const PassScanner& scanner() const noexcept { return scanner_; }

    // Scans from now on as `settings` say, whatever the window shows. Its result file, when it names one,
    // becomes the one in use.
    void useSettings(const ScanSettings& settings);
    // What the scan is asked to do now: the settings given, or the window's boxes as they stand.
    ScanSettings scanSettings() const;
    // Every pass asks `planner` where it reads before its files are opened; without one, a pass reads
    // the log in use from its start, as the settings say.
    void planPassesWith(PassPlanner& planner) noexcept { planner_ = &planner; }

    // A scanning run; returns how it ended, with the failure that ended it. The files of the run are
    // closed either way.
    RunEnd start();
    bool running() const noexcept { return run_.running; }
    // The exit status the program ended with; nothing while it goes on.
    const std::optional<int>& programEnded() const noexcept { return ended_; }
    // Stop has been clicked in the run that is going on: it holds until the run ends.
    bool stopHolds() const noexcept { return run_.running && run_.stopClicked; }
    void pressStop();                 // the Stop button: the pass ends after its line, the run after the pass
    [[noreturn]] void quitProgram();  // Quit Program: the open files are closed, the program ends
    void showStatus();
    // Closes every open file, then ends the program (`failure`, when it ended it): throws ProgramEnding,
    // which the form's procedures and start() take.
    [[noreturn]] void endProgram(int exitStatus, std::optional<Failure> failure = std::nullopt, bool opening = false);

    // One guarded step: runs `action`; a Failure goes to the failure policy (the window: the loop's retry
    // dialog). Retry runs it again at once, Skip returns false, End ends the program. True when it ran.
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
    bool logAtEnd();
    void CloseLog();
    void OpenErrorFile();
    void CloseErrorFile();
    void ErrorHandler(const Failure& failure);

private:
    // What lives for one scanning run (not part of the state record).
    struct RunState {
        bool running = false;
        bool stopClicked = false;  // Stop prevails over the Scan Continuously box for the rest of the run
        // The delay text last converted, so that an unchanged text is not converted again.
        std::string delayText;
        bool delayTextValid = false;
    };

    // What the pass scanner asks of its driver.
    void lineStepSettings(const LineSettings& settings) override;
    bool retryStep(const Failure& failure) override { return answerFailedStep(failure); }

    // The delay as typed into nScanDelay; throws Failure when it does not fit. Null: it was given.
    void readDelay(const std::string* text);
    void readDelay() { readDelay(settings_->lineSettings().delayText); }
    // The text readDelay converted last is still the one shown: the line step then need not call it.
    bool delayTextUnchanged(const std::string& shown) const noexcept {
        const std::string& read = run_.delayText;
        if (!run_.delayTextValid || shown.size() != read.size()) return false;
        for (size_t i = 0; i < shown.size(); ++i)
            if (shown[i] != read[i]) return false;
        return true;
    }
    // wait(), ended early once *cutShort is true (checked after every yield and rest); null: never.
    void pause(int16_t nSeconds, const bool* cutShort);
    void readContinuous() { takeContinuous(settings_->lineSettings().continuous); }
    void takeContinuous(bool continuous) noexcept;
    void scanningRun();
    void onePass();
    void takePlan(PassPlan plan);
    void oneLineStep();
    void runEnd();
    // The loop's answer to a failed step: true to run it again, false to leave it out; End ends the program.
    bool answerFailedStep(const Failure& failure);
    // The dialogs' title names the entry and its server, as the window shows them.
    std::string dialogTitle() const;
    std::string serverNameText() const;
    const std::string& pathOf(FileRole role) const noexcept {
        return role == FileRole::Log ? record_.sCurSource : record_.sCurResult;
    }
    template <class Action>
    decltype(auto) onFile(FileRole role, Action&& action) {
        return onFileOf(record_, role, action);
    }
    // The host's turn; a stop asked for from outside ends the run as Quit Program does, and the
    // program's end meanwhile unwinds from here.
    void yieldToHost() override {
        if (pacer_.yield()) quitProgram();
        endedMeanwhile();
    }
    void passedOver(uint64_t lines) override { pacer_.passedOver(lines); }

    // A handler the host ran meanwhile (a yield, a dialog) may have ended the program: its steps end here.
    void endedMeanwhile() const {
        if (ended_) throw ProgramEnding{};
    }

    ScannerState& record_;
    FileTable& files_;
    Operator& operator_;
    Pacer& pacer_;
    PassSink& sink_;
    FailurePolicy& policy_;
    const std::string& cfgFile_;
    FixedSettings given_;             // by useSettings
    const SettingsSource* settings_;  // the window's, or given_
    PassPlanner* planner_ = nullptr;
    bool planAppends_ = false;  // the pass in hand extends its result file whatever the settings say
    // The pass's progress as a host that shows it reads it.
    class Progress final : public ScanProgress {
    public:
        explicit Progress(const ScanRun& run) : run_(run) {}
        uint64_t bytesRead() const override { return run_.files_.bytesRead(run_.record_.nLogFileNo); }
        uint64_t linesRead() const override { return wholeCount(run_.record_.dLineCount); }

    private:
        const ScanRun& run_;
    } progress_{*this};
    RunState run_;
    struct Ending {
        std::optional<Failure> failure;
        bool opening = false;
    } ending_;  // what ended the program, for start() to return
    std::optional<int> ended_;
    PassScanner scanner_;
    FileRole opening_ = FileRole::Log;  // the file the open being retried is for
};

}  // namespace vigilog
