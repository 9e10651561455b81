#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/clock.h"
#include "platform/failure.h"

namespace vigilog {

enum class RetryAnswer { Abort, Retry, Ignore };

// What becomes of a failed step: run it again, leave it out and go on, or end the run (the program's
// end for the window, the entry's for vigilog-scan).
enum class FailureAnswer { Retry, Skip, End };

class ScanProgress;

struct PassStart {
    const std::string& log;        // the path the log was opened by
    const std::string& result;     // the result file's
    const ScanProgress* progress;  // how far the pass has come, while it runs
};

// How old the last dated line of a pass was at the end of the log, by its detector's own rule.
struct NewestEntryAge {
    bool earlierDay = false;  // dated before today: too old whatever the limit
    int minutes = 0;
    int limitMinutes = 0;
};

// A whole count the state record keeps as a double, as the system always has, for an interface that
// speaks in whole numbers.
inline uint64_t wholeCount(double legacy) noexcept { return legacy > 0 ? static_cast<uint64_t>(legacy) : 0; }

// What one pass found, handed to the host when the pass has closed its files.
struct PassReport {
    uint64_t linesRead = 0;
    uint64_t errorCount = 0;
    bool timedOut = false;                      // the pass reached the end of the log with a stale newest entry
    bool reachedEnd = false;                    // false when Stop ended it first
    std::optional<NewestEntryAge> newestEntry;  // nothing when no line was dated or the end was not reached
    uint64_t linesBefore = 0;  // lines of the log before the pass started (it went on from an earlier scan)
    std::string statusText;    // what StatusDisp said as the pass ended
};

// How a scanning run ended: by itself (the buttons are idle again), or with the end of the program;
// and when a failure ended it, that failure, and whether it was an open's.
struct RunEnd {
    RunEnd() = default;
    RunEnd(bool ended, int exitStatus, std::optional<Failure> endedBy = std::nullopt, bool byAnOpen = false)
        : programEnded(ended), status(exitStatus), failure(std::move(endedBy)), failedOpening(byAnOpen) {}

    bool programEnded = false;
    int status = 0;
    std::optional<Failure> failure;
    bool failedOpening = false;
    // How it ended; the failure is compared apart.
    bool operator==(const RunEnd& other) const noexcept {
        return programEnded == other.programEnded && status == other.status;
    }
};

// What a scan has done so far, for a host that shows progress; read-only, it lets nothing back into the
// form.
class ScanProgress {
public:
    virtual ~ScanProgress() = default;
    virtual uint64_t bytesRead() const = 0;  // of the log, in this pass
    virtual uint64_t linesRead() const = 0;  // the line in hand's number
};

// The operator at the window: the dialogs and the desktop.
class Operator {
public:
    virtual ~Operator() = default;

    // A modal message box with OK only; an empty title means the program's title.
    virtual void messageBox(std::string_view text, std::string_view title) = 0;

    // The modal Abort/Retry/Ignore box, Abort the default button, no icon.
    virtual RetryAnswer retryDialog(std::string_view prompt, std::string_view title) = 0;

    // The scan loop's own retry dialog for a failed step; the window shows the dialog as retryDialog.
    virtual RetryAnswer stepFailed(const Failure& /*failure*/, std::string_view prompt, std::string_view title) {
        return retryDialog(prompt, title);
    }

    // A modal input box; nothing when the operator cancelled (an empty answer is an empty text).
    virtual std::optional<std::string> inputBox(std::string_view prompt, std::string_view title,
                                                std::string_view defaultAnswer) = 0;

    // Open a document with the desktop's own handler; the outcome is not reported.
    virtual void openDocument(const std::string& path) = 0;

    // Whether someone watches the status texts. The one-second pause after the end of a log exists so
    // that the operator can read the closing status; a host without one need not sit through it.
    virtual bool operatorWatches() const { return true; }
};

// What a host does with a failed step. The window asks the operator; vigilog-scan decides from the
// failure itself. The prompt and title are the dialog's.
class FailurePolicy {
public:
    virtual ~FailurePolicy() = default;
    // A step of a scan failed: a read, a write, a judgement, a close, a wait.
    virtual FailureAnswer answerStep(const Failure& failure, std::string_view prompt, std::string_view title) = 0;
    // An open failed past its silent retries.
    virtual FailureAnswer answerOpen(const Failure& failure, std::string_view prompt, std::string_view title) = 0;
};

// The window's: the retry dialogs, Abort ending the program and Ignore leaving the step out.
class DialogPolicy final : public FailurePolicy {
public:
    explicit DialogPolicy(Operator& anOperator) noexcept : operator_(anOperator) {}
    FailureAnswer answerStep(const Failure& failure, std::string_view prompt, std::string_view title) override {
        return answerOf(operator_.stepFailed(failure, prompt, title));
    }
    FailureAnswer answerOpen(const Failure&, std::string_view prompt, std::string_view title) override {
        return answerOf(operator_.retryDialog(prompt, title));
    }

private:
    static FailureAnswer answerOf(RetryAnswer answer) noexcept {
        return answer == RetryAnswer::Retry    ? FailureAnswer::Retry
               : answer == RetryAnswer::Ignore ? FailureAnswer::Skip
                                               : FailureAnswer::End;
    }
    Operator& operator_;
};

// The pace of a scan: its clock, its yields and rests, and when a pass may start.
class Pacer {
public:
    virtual ~Pacer() = default;

    virtual const Clock& clock() const = 0;

    // Hand control to the event queue once, let it service what is pending, and come back. True when a
    // stop is asked for from outside the window (a signal): the loop then ends as Quit Program does.
    virtual bool yield() = 0;
    // The pass went past `lines` lines unread since its last yield, each of which would have yielded
    // once: a host that paces itself by counting yields counts them too.
    virtual void passedOver(uint64_t /*lines*/) {}

    // Give the processor a rest of at most `seconds` between yields of a wait; events that arrive
    // meanwhile may cut it short.
    virtual void rest(double seconds) = 0;

    // Bring the window up to date with the controls now: the scan loop calls it at the start and the
    // end of a pass, where a host that renders lazily would otherwise show a stale state.
    virtual void refresh() {}

    // A pass is about to open its files. A host that shares the processors among many scans may hold
    // it here until its turn comes. True when a stop is asked for: the program ends before the pass
    // touches its result file.
    virtual bool stopBeforePass() { return false; }

    // Between two of an open's silent retries, after `failure`. The window retries at once; a host that
    // has no dialog to fall back on spaces them out, so that a file being replaced can appear again
    // meanwhile, or another scan can finish writing the result file.
    virtual void silentRetryPause(const Failure& /*failure*/) {}
};

// The events of a pass, in the order they come. A sink learns everything from these and never reads
// it back out of the state record; it only listens. Each is called from the scan loop only.
class PassSink {
public:
    virtual ~PassSink() = default;

    // A pass is about to open its files.
    virtual void passStarting() {}

    // The pass has opened its files and written its header; its lines are read from here on.
    virtual void passStarted(const PassStart& /*pass*/) {}

    // Log line `lineNumber` held `length` bytes, more than a line may keep; only its first bytes are judged.
    virtual void lineCut(uint64_t /*lineNumber*/, uint64_t /*length*/) {}

    // A line of the log carried a known error text (it is already counted). Called once per match,
    // never per line.
    virtual void errorLineFound(uint64_t /*lineNumber*/, std::string_view /*line*/) {}

    // Opening, reading, writing or closing the file at `path` failed with `failure`, which is being
    // answered now. Not called for the silent retries of an open, nor for a failure that concerns no file.
    virtual void fileFailed(FileRole /*role*/, const std::string& /*path*/, const Failure& /*failure*/) {}

    // The end of the log is reached: the scan proper is over, the pass's closing steps follow.
    virtual void logEndReached() {}

    // A pass has ended and closed its files.
    virtual void passEnded(const PassReport& /*report*/) {}

    // The program is ending with `exitStatus`: the form has closed its files; its procedures return.
    virtual void programEnding(int /*exitStatus*/) {}

    // ---- what the window shows of the scan's state; a sink that shows nothing ignores these ----
    // A scanning run has started; it has ended by itself (not with the program's end); Stop was asked.
    virtual void runStarted() {}
    virtual void runEnded() {}
    virtual void stopAsked() {}
    // A pass starts with `status` on show and nothing of its lines yet.
    virtual void passCommencing(std::string_view /*status*/) {}
    // The status text is now `status`; the status shows an error (an error line, a stale log).
    virtual void statusShown(std::string_view /*status*/) {}
    virtual void statusAlarm() {}
    // The pass has read its last line; the scan goes on after an error it stopped on.
    virtual void readingEnded() {}
    virtual void scanResumed() {}
    // A line judged fresh by its date is on show.
    virtual void freshLineShown() {}
};

// A host that is all three at once: the window, the headless scanner and the tests each have one. None
// of them ends the program or calls back into the form.
class Host : public Operator, public Pacer, public PassSink {};

}  // namespace vigilog
