#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/failure.h"

namespace vigilog {

enum class RetryAnswer { Abort, Retry, Ignore };

// The files of a pass.
enum class FileRole { Log, Result };

struct PassStart {
    const std::string& log;     // the path the log was opened by
    const std::string& result;  // the result file's
};

// How old the last dated line of a pass was at the end of the log, by its detector's own rule.
struct NewestEntryAge {
    bool earlierDay = false;  // dated before today: too old whatever the limit
    int minutes = 0;
    int limitMinutes = 0;
};

// What one pass found, handed to the host when the pass has closed its files.
struct PassReport {
    double linesRead = 0;
    double errorCount = 0;
    bool timedOut = false;                      // the pass reached the end of the log with a stale newest entry
    bool reachedEnd = false;                    // false when Stop ended it first
    std::optional<NewestEntryAge> newestEntry;  // nothing when no line was dated or the end was not reached
    double linesBefore = 0;  // lines of the log before the pass started (it went on from an earlier scan)
    std::string statusText;  // what StatusDisp said as the pass ended
};

// Everything outside the logic: the event queue, the dialogs, the desktop, the clock and the end of
// the program. The window, the headless scanner and the tests each have their own.
class Host {
public:
    virtual ~Host() = default;

    // Hand control to the event queue once, let it service what is pending, and come back.
    virtual void yield() = 0;

    // Give the processor a rest of at most `seconds` between yields of a wait; events that arrive
    // meanwhile may cut it short.
    virtual void rest(double seconds) = 0;

    // A modal message box with OK only; an empty title means the program's title.
    virtual void messageBox(std::string_view text, std::string_view title) = 0;

    // The modal Abort/Retry/Ignore box, Abort the default button, no icon.
    virtual RetryAnswer retryDialog(std::string_view prompt, std::string_view title) = 0;

    // The scan loop's own retry dialog for a failed step. A host without an operator may answer from
    // the failure itself; the window just shows the dialog.
    virtual RetryAnswer stepFailed(const Failure& /*failure*/, std::string_view prompt, std::string_view title) {
        return retryDialog(prompt, title);
    }

    // A modal input box; nothing when the operator cancelled (an empty answer is an empty text).
    virtual std::optional<std::string> inputBox(std::string_view prompt, std::string_view title,
                                                std::string_view defaultAnswer) = 0;

    // Open a document with the desktop's own handler; the outcome is not reported.
    virtual void openDocument(const std::string& path) = 0;

    // End the program. Frm1 has closed its files before it calls this. Does not return.
    [[noreturn]] virtual void endProgram(int exitStatus) = 0;

    virtual const Clock& clock() const = 0;

    // Bring the window up to date with the controls now: the scan loop calls it at the start and the
    // end of a pass, where a host that renders lazily would otherwise show a stale state.
    virtual void refresh() {}

    // Whether someone watches the status texts. The one-second pause after the end of a log exists so
    // that the operator can read the closing status; a host without one need not sit through it.
    virtual bool operatorWatches() const { return true; }

    // ---- the events of a pass, in the order they come ----
    // A host that reports on passes learns everything from these and never reads it back out of the
    // state record. Each is called from the scan loop only; the default ignores it.

    // A pass is about to open its files. A host that shares the processors among many scans may hold
    // it here until its turn comes, or tell it where to start.
    virtual void passStarting() {}

    // The pass has opened its files and written its header; its lines are read from here on.
    virtual void passStarted(const PassStart& /*pass*/) {}

    // Log line `lineNumber` held `length` bytes, more than a line may keep; only its first bytes are judged.
    virtual void lineCut(double /*lineNumber*/, uint64_t /*length*/) {}

    // A line of the log carried a known error text (it is already counted). Called once per match,
    // never per line.
    virtual void errorLineFound(double /*lineNumber*/, std::string_view /*line*/) {}

    // Opening, reading, writing or closing the file at `path` failed with `failure`; the retry dialog
    // for it (retryDialog for an open, stepFailed otherwise) follows at once. Not called for the
    // silent retries of an open, nor for a failure that concerns no file.
    virtual void fileFailed(FileRole /*role*/, const std::string& /*path*/, const Failure& /*failure*/) {}

    // The end of the log is reached: the scan proper is over, the pass's closing steps follow.
    virtual void logEndReached() {}

    // A pass has ended and closed its files.
    virtual void passEnded(const PassReport& /*report*/) {}

    // Between two of an open's silent retries. The window retries at once; a host that has no dialog
    // to fall back on spaces them out, so that a file being replaced can appear again meanwhile.
    virtual void silentRetryPause() {}
};

}  // namespace vigilog
