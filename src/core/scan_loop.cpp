#include <string>
#include <utility>

#include "core/scan_run.h"
#include "detectors/line_age.h"
#include "detectors/log_types.h"
#include "platform/numbers.h"

namespace vigilog {

// The scan loop runs inside the Start Scanner click and drives the pass scanner a line a step.

ScanRun::ScanRun(ScannerState& record, FileTable& files, Operator& anOperator, Pacer& pacer, PassSink& sink,
                 FailurePolicy& policy, const std::string& cfgFile, const SettingsSource* shown)
    : record_(record),
      files_(files),
      operator_(anOperator),
      pacer_(pacer),
      sink_(sink),
      policy_(policy),
      cfgFile_(cfgFile),
      settings_(shown != nullptr ? shown : &given_),
      scanner_(record, files, sink, *this, pacer.clock(), *settings_) {}

void ScanRun::takeContinuous(bool continuous) noexcept {
    // A Stop holds for the rest of the run, even where the box is read again after it.
    record_.nContinuous = run_.stopClicked ? int16_t{0} : int16_t{continuous};
}

void ScanRun::lineStepSettings(const LineSettings& settings) {
    takeContinuous(settings.continuous);
    if (settings.delayText != nullptr && !delayTextUnchanged(*settings.delayText))
        step([&] { readDelay(settings.delayText); });
}

RunEnd ScanRun::start() {
    if (run_.running) return {};  // one scanning run at a time
    ending_ = {};
    ended_.reset();  // vigilog-scan starts the run again after a failed pass
    try {
        scanningRun();
    } catch (const ProgramEnding&) {
        scanner_.abandonPass();
        return {true, *ended_, std::move(ending_.failure), ending_.opening};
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
    sink_.runStarted();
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
    if (pacer_.stopBeforePass()) quitProgram();  // nothing is open yet: the last result file stays whole
    takePlan(planner_ != nullptr ? planner_->planPass() : PassPlan{});
    readContinuous();
    step([&] { readDelay(); });
    s.dErrorCount = 0;
    s.nErrorFlag = 0;
    s.sStatusMsg = "Scanning commenced ";
    scanner_.beginPass();
    sink_.passCommencing(s.sStatusMsg);  // after the pass has forgotten what it showed

    nOpenLog(s.sCurSource);
    step([&] { OpenErrorFile(); });
    scanner_.gatherResultLines();
    scanner_.writePassHeader();
    // Whoever watches the result file sees the pass begin, however long its first line takes to come.
    scanner_.flushResultLines();
    scanner_.startReading();
    sink_.passStarted({s.sCurSource, s.sCurResult, &progress_});
    pacer_.refresh();
    yieldToHost();

    do {
        oneLineStep();
    } while (s.nStopRequest != 1);
    scanner_.endReading();

    sink_.readingEnded();
    scanner_.writePendingRecord();  // a pass ended by Stop still shows its last finding
    if (s.nErrorFlag == 0 && !scanner_.passFound()) scanner_.writeNoErrorsLines();
    scanner_.writePassFooter();
    step([&] { CloseErrorFile(); });
    step([&] { CloseLog(); });
    scanner_.giveBackLineBuffers();
    const bool reachedEnd = scanner_.passReachedEnd();
    sink_.passEnded({wholeCount(scanner_.lastLineRead()), wholeCount(s.dErrorCount), scanner_.passTimedOut(),
                     reachedEnd, reachedEnd ? scanner_.newestEntryAge() : std::nullopt,
                     wholeCount(scanner_.linesBefore()), s.sStatusMsg});
    pacer_.refresh();

    if (s.nContinuous == 1) {
        // A Stop ends the re-scan wait at once: minutes of a frozen Stop would look like a failed one.
        step([&] { pause(toInt16OrThrow(static_cast<double>(s.nSecsPerMin) * s.nScanDelay), &run_.stopClicked); });
        s.nStopRequest = 0;
    }
    yieldToHost();
}

void ScanRun::takePlan(PassPlan plan) {
    if (!plan.log.empty()) record_.sCurSource = std::move(plan.log);
    planAppends_ = plan.append;
    if (plan.start) scanner_.resumeNextPass(std::move(*plan.start));
}

void ScanRun::oneLineStep() {
    auto& s = record_;
    switch (scanner_.step()) {
        case StepResult::ReadStopped:
            // The read ended for the stop, not for a line: the host takes the stop now rather than
            // after one more line that may never come. A host that goes on gets the end of Stop,
            // since every further read would be cut short as well.
            yieldToHost();
            pressStop();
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
        endedMeanwhile();
        sink_.scanResumed();
    }
}

void ScanRun::runEnd() {
    bool expired = true;  // a failed test of the hour ends the program
    step([&] { expired = nExpire(21) == 1; });
    if (expired) endProgram(0);
    sink_.runEnded();
    run_.running = false;
    pacer_.refresh();
}

void ScanRun::pressStop() {
    sink_.stopAsked();
    record_.nStopRequest = 1;
    record_.nContinuous = 0;
    // Start Scanner stays disabled until the run has ended: a second run inside this one's yields
    // would share its file numbers.
    if (run_.running) run_.stopClicked = true;
}

void ScanRun::quitProgram() {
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
        sink_.statusShown(record_.sStatusMsg);
    }
}

void ScanRun::endProgram(int exitStatus, std::optional<Failure> failure, bool opening) {
    ending_ = {std::move(failure), opening};
    scanner_.abandonPass();
    files_.closeAll();
    run_.running = false;
    ended_ = exitStatus;
    sink_.programEnding(exitStatus);
    throw ProgramEnding{};
}

bool ScanRun::answerFailedStep(const Failure& failure) {
    if (failure.file()) sink_.fileFailed(*failure.file(), failure.path(), failure);
    std::string prompt = "   Server : " + serverNameText();
    // Ignore leaves out every result line that waits: the dialog says which.
    if (failure.file() == FileRole::Result) {
        if (const std::string waiting = scanner_.resultLinesWaitingText(); !waiting.empty()) prompt += "\n" + waiting;
    }
    const FailureAnswer answer = policy_.answerStep(failure, prompt, dialogTitle());
    endedMeanwhile();
    scanner_.afterDialog();
    switch (answer) {
        case FailureAnswer::End:
            // Abort writes no further line: the result lines that failed to go out are not tried again.
            if (failure.file() == FileRole::Result) files_.dropWaiting(record_.nResultFileNo);
            endProgram(1, failure);
        case FailureAnswer::Retry:
            return true;
        case FailureAnswer::Skip:
            break;
    }
    return false;
}

std::string ScanRun::serverNameText() const {
    if (const std::string* shown = settings_->shownServerName()) return *shown;
    const int n = record_.nCurEntry;
    return n >= 0 && n < static_cast<int>(record_.sServerName.size()) ? record_.sServerName[n] : std::string();
}

std::string ScanRun::dialogTitle() const {
    const std::string* shown = settings_->shownEntryNumber();
    const std::string entry = shown != nullptr ? *shown : numberText(record_.nCurEntry);
    return "File Timeout        Server Nr " + entry + "            " + serverNameText();
}

void ScanRun::useSettings(const ScanSettings& settings) {
    given_ = FixedSettings(settings);
    settings_ = &given_;
    scanner_.settingsFrom(given_);
    if (!settings.resultFile.empty()) record_.sCurResult = settings.resultFile;
    record_.nScanDelay = settings.delayMinutes;
    record_.nReplDelay = settings.replDelayMinutes;
}

// The one place the window's controls become what a scan is asked to do.
ScanSettings ScanRun::scanSettings() const {
    ScanSettings settings = settings_->scanSettings();
    // The file in use has one home, whoever named it last: the entry bar, an edit, or given settings.
    settings.resultFile = record_.sCurResult;
    return settings;
}

void ScanRun::readDelay(const std::string* typed) {
    if (typed == nullptr) return;  // the delay was given, not typed
    // The text is converted only when it has changed: the loop reads it at every line step, and a
    // compare is cheaper than the conversion (bench/step_costs_bench times both).
    const std::string& text = *typed;
    if (run_.delayTextValid && text == run_.delayText) return;
    record_.nScanDelay = toInt16OrThrow(leadingNumber(text));
    run_.delayText = text;
    run_.delayTextValid = true;
}

}  // namespace vigilog
