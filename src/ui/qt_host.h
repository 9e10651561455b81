#pragma once

#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/host.h"
#include "platform/clock.h"

namespace vigilog {

class MainWindow;

// The host of the window: the Qt event queue, Qt's dialogs over the window, the desktop's document
// handler and the system clock.
class QtHost final : public Host {
public:
    // `clock` replaces the system's clock (tests); it must outlive the host.
    explicit QtHost(const Clock* clock = nullptr);

    // The window that yields render and that dialogs are modal over; nullptr before it exists.
    void attach(MainWindow* window) noexcept { window_ = window; }

    bool yield() override;  // never asks for a stop: the window has its own Quit Program
    void passedOver(uint64_t lines) override;
    void rest(double seconds) override;
    void refresh() override;
    void messageBox(std::string_view text, std::string_view title) override;
    RetryAnswer retryDialog(std::string_view prompt, std::string_view title) override;
    std::optional<std::string> inputBox(std::string_view prompt, std::string_view title,
                                        std::string_view defaultAnswer) override;
    void openDocument(const std::string& path) override;
    const Clock& clock() const override { return *clock_; }

    // The event queue is serviced at most this often while a scan yields at every line: a yield
    // between two services costs a counter and now and then a clock reading, not a trip through Qt.
    static constexpr double kEventInterval = 0.002;

    // ---- Test seam: dialogs answered through the host ----
    // Once scripted, a dialog is built as usual but not shown: what it would have shown is recorded
    // and the next queued answer is returned. A dialog with no answer queued ends the program with
    // status 3, so that a test can never hang on one. Documents are recorded, not opened.
    struct Ok {};
    using Answer = std::variant<Ok, RetryAnswer, std::optional<std::string>>;
    struct Dialog {
        std::string kind;  // "message", "retry", "input"
        std::string title;
        std::string text;
        std::string defaultAnswer;         // input boxes
        std::vector<std::string> buttons;  // "OK", "Abort", "Retry", "Ignore", ...
        std::string defaultButton;
        bool hasIcon = false;
        bool modal = false;
    };
    void scriptDialogs() noexcept { scripted_ = true; }
    void answerNextDialog(Answer answer);
    const std::vector<Dialog>& dialogsShown() const noexcept { return shown_; }
    const std::vector<std::string>& documentsOpened() const noexcept { return opened_; }

private:
    Answer nextAnswer(const Dialog& dialog);
    void renderNow();
    void endIfEnded() const;

    SystemClock systemClock_;
    const Clock* clock_;
    MainWindow* window_ = nullptr;

    // Yield pacing: the clock is read once every `stride_` yields, the stride adapting to how fast
    // the yields come, so that slow line steps still service the queue at every yield.
    unsigned yieldsUncounted_ = 0;
    unsigned stride_ = 1;
    double lastCheck_ = 0;
    double lastEvents_ = 0;

    bool scripted_ = false;
    std::deque<Answer> answers_;
    std::vector<Dialog> shown_;
    std::vector<std::string> opened_;
};

}  // namespace vigilog
