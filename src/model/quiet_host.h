#pragma once

#include "model/host.h"

namespace vigilog {

// A host with nobody to ask: it shows nothing, waits for nothing, answers the retry dialog with Abort
// and cancels every input box. Benchmarks and helpers that only need Frm1's logic derive from it and
// say how the program ends.
class QuietHost : public Host {
public:
    explicit QuietHost(const Clock& clock) : clock_(clock) {}

    bool yield() override { return false; }
    void rest(double) override {}
    void messageBox(std::string_view, std::string_view) override {}
    RetryAnswer retryDialog(std::string_view, std::string_view) override { return RetryAnswer::Abort; }
    std::optional<std::string> inputBox(std::string_view, std::string_view, std::string_view) override {
        return std::nullopt;
    }
    void openDocument(const std::string&) override {}
    const Clock& clock() const override { return clock_; }

private:
    const Clock& clock_;
};

}  // namespace vigilog
