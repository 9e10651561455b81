#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/host.h"

namespace vigilog::testing {

// A clock the test sets and moves; wall time and the monotonic clock move together.
class FakeClock final : public Clock {
public:
    DateTime now() const override;
    double monotonicSeconds() const override { return mono_; }

    void set(DateTime when) { now_ = when; }
    void set(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
    void advance(double seconds) {
        now_ += seconds / 86400.0;
        mono_ += seconds;
    }

    // While set, every reading of the wall clock fails, as a broken platform clock would.
    bool failReadings = false;

private:
    DateTime now_ = 0;
    double mono_ = 1000.0;
};

// A host for tests: a fake clock, queued answers to the dialogs, a record of every dialog shown, and
// operator actions run at chosen yields.
class ScriptedHost : public Host {
public:
    struct Shown {
        std::string kind;  // "message", "retry", "input"
        std::string prompt;
        std::string title;
        std::string defaultAnswer;
        double atMonotonic;
    };

    FakeClock fakeClock;
    std::deque<RetryAnswer> retryAnswers;
    std::deque<std::optional<std::string>> inputAnswers;
    std::vector<Shown> shown;
    std::vector<std::string> openedDocuments;
    // The pass events in the order they came: "starting", "started LOG RESULT", "error N",
    // "file log|result PATH ERRNO", "log end", "ended".
    std::vector<std::string> events;
    int yields = 0;
    double restedSeconds = 0;
    double secondsPerYield = 0;  // how far the fake clock moves at every yield

    // Run at every yield with the yield's number (1 for the first), and when a message box or a retry
    // dialog is shown (before it is answered).
    std::function<void(int)> onYield;
    std::function<void(const Shown&)> onMessage;
    std::function<void(const Shown&)> onRetry;

    bool yield() override;
    void rest(double seconds) override;
    void messageBox(std::string_view text, std::string_view title) override;
    RetryAnswer retryDialog(std::string_view prompt, std::string_view title) override;
    std::optional<std::string> inputBox(std::string_view prompt, std::string_view title,
                                        std::string_view defaultAnswer) override;
    void openDocument(const std::string& path) override;
    void programEnding(int exitStatus) override { events.push_back("ending " + std::to_string(exitStatus)); }
    const Clock& clock() const override { return fakeClock; }
    void passStarting() override { events.push_back("starting"); }
    void passStarted(const PassStart& pass) override { events.push_back("started " + pass.log + " " + pass.result); }
    void errorLineFound(uint64_t lineNumber, std::string_view) override;
    void fileFailed(FileRole role, const std::string& path, const Failure& failure) override;
    void logEndReached() override { events.push_back("log end"); }
    void passEnded(const PassReport&) override { events.push_back("ended"); }

    std::vector<Shown> shownOfKind(const std::string& kind) const;
};

}  // namespace vigilog::testing
