#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/line_context.h"
#include "core/line_skips.h"
#include "core/pass_context.h"
#include "detectors/line_judge.h"
#include "detectors/line_rules.h"
#include "detectors/log_types.h"
#include "model/host.h"
#include "model/pass_display.h"
#include "model/scan_settings.h"
#include "model/scanner_state.h"
#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/file_table.h"

namespace vigilog {

// Whoever drives a pass scanner: the window's loop, or the headless program without a form.
class PassDriver {
public:
    virtual ~PassDriver() = default;
    // In each line step, after its yield: what the step was asked to do (Scan Continuously, the delay).
    virtual void lineStepSettings(const LineSettings& /*settings*/) {}
    // The host's turn, between counting a line and reading it. Unlike Pacer::yield it answers nothing:
    // a stop asked for from outside, or the program's end meanwhile, ends the pass by unwinding from here.
    virtual void yieldToHost() = 0;
    // The pass went past `lines` lines unread, in one step.
    virtual void passedOver(uint64_t /*lines*/) {}
    // A sub-step of a step failed with `failure`, which names the file it concerns, if any. True runs it
    // again, false leaves it out; a driver that gives the pass up throws.
    virtual bool retryStep(const Failure& failure) = 0;
};

// What one step of the scanner did.
enum class StepResult {
    Line,         // a line was read and judged (or failed to be, and was left out)
    EndOfLog,     // the end of the log: the scan proper is over, nStopRequest is 1
    ReadStopped,  // the stop the file table watches cut the read short: no line came
};

// Runs `action` once: the Failure it ended with (an allocation that fails counts as one), or nothing.
template <class Action>
std::optional<Failure> attemptStep(Action&& action) {
    try {
        try {
            action();
            return std::nullopt;
        } catch (const std::bad_alloc&) {
            throw Failure(FailureKind::OutOfMemory, "Out of memory");
        }
    } catch (const Failure& failure) {
        return failure;
    }
}

// Runs `action` until it runs through; each Failure goes to `retry`, which says whether to run it
// again. True when it ran.
template <class Action, class Retry>
bool guardedStep(Action&& action, Retry&& retry) {
    for (;;) {
        const std::optional<Failure> failure = attemptStep(action);
        if (!failure) return true;
        if (!retry(*failure)) return false;
    }
}

// Runs `action` on the pass's file of `role`; a Failure that escapes it says it is that file's, by the
// path `record` opened it by (the outermost file named wins).
template <class Action>
decltype(auto) onFileOf(const ScannerState& record, FileRole role, Action&& action) {
    try {
        return action();
    } catch (Failure& failure) {
        failure.concerns(role, role == FileRole::Log ? record.sCurSource : record.sCurResult);
        throw;
    }
}

// One pass over a log, a line a step. It carries what a pass needs from line to line: the lines before
// the one in hand, the detectors' memo and clock reading, the Orchestrator history, and the cursor (the
// line number, the last line read, the record still to be written). It reads and writes the state
// record it is given, as the window's procedures do, asks `settings` what to judge by once a line
// step, and tells `sink` what changes on show; what a view reads as it renders is display(). Its result
// lines go to the record's result file, each its own guarded step.
//
// The scanner outlives its passes: the window's error box may show a line of the last pass until the
// next pass starts. A pass begins with beginPass(); resumeNextPass() makes it go on from a saved cursor.
class PassScanner final : private PassDisplay {
public:
    PassScanner(ScannerState& record, FileTable& files, PassSink& sink, PassDriver& driver, const Clock& clock,
                const SettingsSource& settings);
    PassScanner(const PassScanner&) = delete;
    PassScanner& operator=(const PassScanner&) = delete;

    // ---- what it is asked to judge by ----
    // Asks `settings` from now on; it must outlive the scanner or the next call.
    void settingsFrom(const SettingsSource& settings) {
        settings_ = &settings;
        askSettings();
    }
    DetectorSettings detectorSettings() const noexcept {
        return {line_.allDays, line_.criticalOnly, record_.nOrchDelay, line_.replDelayMinutes, record_.nFourDigitYear};
    }
    void planSkipsWith(SkipPlanner planner) { skipPlanner_ = std::move(planner); }
    // The operator's rules for the log, applied after its type's detector from the next line on; null
    // for none.
    void judgeByRules(std::shared_ptr<const LineRules> rules) noexcept { rules_ = std::move(rules); }

    // ---- a pass ----
    // A scanning run starts with no record waiting for its line after.
    void beginRun() noexcept { nRecordPending_ = 0; }
    // A pass starts with nothing read; the error box has let go of the lines of the last one.
    void beginPass();
    // The pass's files are open and its header written: it goes on from the cursor it was given, if
    // any, and plans the lines it may go past.
    void startReading();
    // One line step.
    StepResult step();
    // The pass reads no more: where it ended is kept when asked for.
    void endReading();
    // The pass was given up outside its steps (the program ends): the threads planning it are let go.
    void abandonPass() { skips_.reset(); }
    // The line buffers grown by a long line are given back.
    void giveBackLineBuffers();

    // The cursor and what the pass found so far.
    double lastLineRead() const noexcept { return lastLineRead_; }
    bool passFound() const noexcept { return passFound_; }
    bool passTimedOut() const noexcept { return passTimedOut_; }
    bool passReachedEnd() const noexcept { return passReachedEnd_; }
    double linesBefore() const noexcept { return linesBefore_; }
    std::optional<NewestEntryAge> newestEntryAge();

    // ---- going on from an earlier scan ----
    // The next pass reads from `context` on instead of the log's start.
    void resumeNextPass(PassContext context) { resume_ = std::move(context); }
    // From now on every pass that reaches the end of its log leaves where it ended in lastPassContext().
    void keepPassContexts() noexcept { keepContexts_ = true; }
    const std::optional<PassContext>& lastPassContext() const noexcept { return lastContext_; }
    const std::optional<PassContext>& lastPassUnendedLine() const noexcept { return lastUnended_; }

    // ---- the steps inside a line step, under the procedures' own names in the form ----
    void readLine(std::string& line);  // the next log line, into `line`
    int16_t judgeWith(const LogType& type, std::string_view line);
    // A failed step's dialog may be answered long after the line step read the clock, and the operator
    // may have changed the boxes meanwhile.
    void afterDialog() {
        judging_.lineNowValid = false;
        askSettings();
    }

    // ---- the result file's lines; each line is one step ----
    // The pass's result lines wait to go out together, kResultGather bytes at a time.
    static constexpr size_t kResultGather = size_t{64} << 10;
    void gatherResultLines();
    // Adds a line (unguarded); once enough wait, they go out as flushResultLines() writes them.
    void writeResultLine(std::string_view text);
    // The lines that wait go out, as one guarded step: Retry writes again from the first line not
    // written, Ignore leaves out every line not written.
    void flushResultLines();
    // For a dialog about a failed result write: the lines that wait, named; empty when none wait.
    std::string resultLinesWaitingText();
    void writePassHeader();
    void writeOrchRecord();  // from sLine1..sLine3, numbered dLineCount - 2 .. dLineCount
    void writeSqlRecord(const std::string* before2, const std::string* before1, const std::string& line);
    void writeBdwRecord(const std::string* before2, const std::string* before1, const std::string& line);
    void writeTimeoutRecord();
    void writeNoErrorsLines();
    void writePassFooter();
    void writeInterruptionLine();
    // The Orchestrator record that waits for the line after its error line, numbered from the last
    // line read, whatever step the pass has reached since.
    void writePendingRecord();

    const LineContext& lineContext() const noexcept { return context_; }
    // What a view reads when it renders; it lives as long as the scanner. Until a view asks for it, the
    // scanner keeps nothing on show.
    const PassDisplay& display() noexcept {
        shown_.viewed = true;
        return *this;
    }

private:
    template <class Action>
    bool guarded(Action&& action) {
        return guardedStep(action, [this](const Failure& failure) { return answerFailure(failure); });
    }

    // Out of the line step's way: a failure is rare, and its answer need not be inlined into every step.
    [[gnu::cold, gnu::noinline]] bool answerFailure(const Failure& failure);
    void askSettings() {
        line_ = settings_->lineSettings();
        settingsFixed_ = settings_->fixed();
        fixedSettingsTaken_ = false;
    }

    // ---- PassDisplay ----
    uint64_t lineNumberRevision() const noexcept override { return shown_.lineNumberRevision; }
    uint64_t lineNumber() const noexcept override { return wholeCount(shown_.lineNumber); }
    uint64_t lineClockRevision() const noexcept override { return shown_.lineClockRevision; }
    DateTime lineClock() const noexcept override { return shown_.lineClock; }
    uint64_t shownLineRevision() const noexcept override { return shown_.lineRevision; }
    std::string_view shownLine() const noexcept override;

    template <class Action>
    decltype(auto) onFile(FileRole role, Action&& action) {
        return onFileOf(record_, role, action);
    }
    bool readStopped() const noexcept { return files_.readStopped(record_.nLogFileNo); }
    StepResult readStop();
    void takeLineReading();
    void endOfLog();
    void dispatchLine();
    template <size_t T>
    void dispatchRow(const std::string*& before2, const std::string*& before1);
    int16_t judgeInStep(const LogType& type, std::string_view line);  // as the line step was asked
    int16_t applyVerdict(const Verdict& verdict, std::string_view line);
    void showOnErrorBox(std::string_view text);
    void planSkips();
    bool judgedAsPlanned() const noexcept;
    void passOverSkippable();
    void applyResume();
    void rejudgeAge(const std::string& line);
    void noteDatedLine();
    void noteUnendedLine();
    PassContext currentContext() const;
    void recordPassContext();

    ScannerState& record_;
    FileTable& files_;
    PassSink& sink_;
    PassDriver& driver_;
    const Clock& clock_;
    const SettingsSource* settings_;
    LineSettings line_;                // what the settings said at this line step
    bool settingsFixed_ = false;       // ... and they cannot have changed since the pass started
    bool fixedSettingsTaken_ = false;  // ... and the run has taken them since they were asked
    SkipPlanner skipPlanner_;
    std::shared_ptr<const LineRules> rules_;
    std::unique_ptr<LineSkips> skips_;  // this pass's, while it reads
    // What the skips were judged by: settings that change mid-pass drop them.
    DetectorSettings plannedSettings_;
    std::array<bool, kLogTypes.size()> plannedRows_{};
    const LineRules* plannedRules_ = nullptr;

    // The cursor.
    double passLineCounter_ = 0;
    double lastLineRead_ = 0;  // the number of the last log line read in this pass
    int16_t nRecordPending_ = 0;
    bool passFound_ = false;  // the pass found an error or a timeout
    bool passTimedOut_ = false;
    bool passReachedEnd_ = false;

    // The line step's clock reading, and the newest dated line of the pass.
    struct LineJudging {
        bool lineNowValid = false;
        DateTime lineNow = 0;
        bool ageJudged = false;  // a detector has just judged a line's age (nTimedOut)
        bool newestSeen = false;
        AgeVerdict newest;
        DetectorMemo memo;
    } judging_;
    LineContext context_;
    // What is on show. The line in the error box is named by its serial while the context keeps it,
    // and kept here when the context lets go of it, or when it is no line of the pass.
    struct OnShow {
        double lineNumber = 0;
        uint64_t lineNumberRevision = 0;
        DateTime lineClock = 0;
        uint64_t lineClockRevision = 0;
        uint64_t lineSerial = 0;  // 0: the line is `line`
        std::string line;
        uint64_t lineRevision = 0;
        bool freshTold = false;  // the sink knows a fresh line is on show in this pass
        bool viewed = false;     // a view reads it
    } shown_;

    // Going on from an earlier scan.
    std::optional<PassContext> resume_;
    std::optional<PassContext> lastContext_;
    std::optional<PassContext> unendedLine_;  // the context before the line in hand, which has no end
    std::optional<PassContext> lastUnended_;
    bool keepContexts_ = false;
    std::optional<std::string> newestDated_;
    double linesBefore_ = 0;                 // the log's lines before this pass started reading
    std::string resumedHead_, resumedTail_;  // the bytes the plan of this pass saw before its start
    bool firstLineCounted_ = false;          // the pass's first line was counted as an error by an earlier pass
    bool judgingCountedLine_ = false;        // ... and it is the line being judged now
};

}  // namespace vigilog
