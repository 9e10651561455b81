#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/report/console.h"
#include "cli/report/outcome.h"
#include "cli/run/pass_gate.h"
#include "cli/run/stop_signal.h"
#include "model/host.h"

namespace vigilog::cli {

// What an entry's scan does as each of its passes ends: report it, commit where it ended.
class PassListener {
public:
    virtual ~PassListener() = default;
    // A pass has ended, by itself or by a stop, and closed its files; its slot at the gate is still held.
    virtual void passEnded(const PassSummary& /*pass*/) {}
    // A pass that reached its log's end has been told to every listener: where it ended may be committed.
    virtual void passCompleted() {}
};

// The host of one entry's scanning run when nobody sits at the window: no dialogs, a failure policy that
// passes over lines that cannot be judged and ends the entry on any other failure, and the end of the
// program turned into the end of the entry.
class CliHost final : public Host, public FailurePolicy {
public:
    // With a gate, every pass waits there for its turn.
    // `who` names the entry in what it says ("log NAME" for a log beyond the forty); "entry N" when empty.
    CliHost(int entry, const Clock& clock, const StopSignal& stop, Console& console, PassGate* gate = nullptr,
            const std::string& who = {});
    ~CliHost() override;
    CliHost(const CliHost&) = delete;
    CliHost& operator=(const CliHost&) = delete;

    bool yield() override;
    void passedOver(uint64_t lines) override;
    void rest(double seconds) override;
    void messageBox(std::string_view, std::string_view) override {}
    RetryAnswer retryDialog(std::string_view, std::string_view) override { return RetryAnswer::Abort; }
    FailureAnswer answerStep(const Failure& failure, std::string_view prompt, std::string_view title) override;
    FailureAnswer answerOpen(const Failure& failure, std::string_view prompt, std::string_view title) override;
    std::optional<std::string> inputBox(std::string_view, std::string_view, std::string_view) override {
        return std::nullopt;
    }
    void openDocument(const std::string&) override {}
    // The end of one entry's program, not of the process: the entry's run returns it.
    void programEnding(int exitStatus) override;
    const Clock& clock() const override { return clock_; }
    bool operatorWatches() const override { return false; }
    bool stopBeforePass() override;
    void passStarted(const PassStart& pass) override;
    void logEndReached() override;
    void passEnded(const PassReport& report) override;
    void passStarting() override;
    void silentRetryPause(const Failure& failure) override;
    void lineCut(uint64_t lineNumber, uint64_t length) override;
    void errorLineFound(uint64_t lineNumber, std::string_view line) override;

    // How long a pass waits for a result file that another scan is writing before its entry gives up.
    void waitForResultFile(std::chrono::milliseconds patience) noexcept { resultPatience_ = patience; }
    // How many matched lines a pass keeps for the long output (the last one is always kept).
    void keepMatchedLines(size_t count) noexcept { matchedWanted_ = count; }
    // From now on `listener` hears of every pass that ends, after the listeners added before it.
    void listen(PassListener& listener) { listeners_.push_back(&listener); }
    // Whether the stop request came while a pass had its files open.
    bool stoppedInPass() const noexcept { return stoppedInPass_; }

    // The last pass that ran to its end, unless a pass that failed came after it.
    const std::optional<PassSummary>& lastPass() const noexcept { return lastPass_; }
    // How many passes have ended, failed ones left out.
    uint64_t passesEnded() const noexcept { return passesEnded_; }
    // What the UNKNOWN status says of a run that `end` ended: the file and the system's error behind
    // it; empty when no failure ended it.
    std::string failureReason(const RunEnd& end) const;

private:
    using SteadyClock = std::chrono::steady_clock;
    void leaveGate();
    void showProgress();
    void noteHeld(const Failure& failure);
    std::string stepFailureText(const Failure& failure) const;

    int entry_;
    std::string who_;
    const Clock& clock_;
    const StopSignal& stop_;
    Console& console_;
    const ScanProgress* progress_ = nullptr;  // the pass's, while one runs
    std::string passLog_, passResult_;
    PassGate* gate_ = nullptr;
    bool holdsSlot_ = false;
    bool quitting_ = false;
    uint32_t yieldsSinceLook_ = 0;

    bool inPass_ = false;
    SteadyClock::time_point passStart_{};
    SteadyClock::time_point lastProgress_{};
    bool scanEnded_ = false;  // the end of the log was reached in this pass
    SteadyClock::time_point scanEnd_{};
    std::optional<uint64_t> logSize_;  // nothing for a stream
    int failuresInPass_ = 0;
    std::chrono::milliseconds resultPatience_ = std::chrono::seconds(10);
    std::optional<SteadyClock::time_point> heldSince_;  // the pass's first try at a result file held by another

    size_t matchedWanted_ = 0;
    std::vector<MatchedLine> matched_;
    std::optional<MatchedLine> lastMatched_;
    bool stoppedInPass_ = false;

    std::optional<PassSummary> lastPass_;
    uint64_t passesEnded_ = 0;
    std::vector<PassListener*> listeners_;
};

}  // namespace vigilog::cli
