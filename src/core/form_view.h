#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/form_controls.h"
#include "model/host.h"
#include "model/scan_settings.h"
#include "model/scanner_state.h"

namespace vigilog {

// The window's boxes as what a scan is asked to do: read as they stand whenever the scan asks.
class FormSettings final : public SettingsSource {
public:
    FormSettings(const FormControls& controls, const ScannerState& state) : controls_(controls), state_(state) {}

    LineSettings lineSettings() const override {
        return {controls_.Check2.Value != 0, controls_.Check4.Value != 0, controls_.Check5.Value != 0,
                state_.nReplDelay, &controls_.ScanDelay.Text};
    }
    ScanSettings scanSettings() const override;
    const std::string* shownServerName() const override { return &controls_.ServerName.Text; }
    const std::string* shownEntryNumber() const override { return &controls_.LogFileNr.Text; }

private:
    const FormControls& controls_;
    const ScannerState& state_;
};

// The events of a scan written into the window's controls, each then passed on to `next` (the host's
// sink). What changes at every line (its number, its clock reading, the line on show) is not among
// them: the boxes read that from the pass as they are read.
class FormSink final : public PassSink {
public:
    FormSink(FormControls& controls, const Clock& clock, PassSink& next)
        : controls_(controls), clock_(clock), next_(next) {}

    void passStarting() override { next_.passStarting(); }
    void passStarted(const PassStart& pass) override { next_.passStarted(pass); }
    void lineCut(uint64_t lineNumber, uint64_t length) override { next_.lineCut(lineNumber, length); }
    void errorLineFound(uint64_t lineNumber, std::string_view line) override { next_.errorLineFound(lineNumber, line); }
    void fileFailed(FileRole role, const std::string& path, const Failure& failure) override {
        next_.fileFailed(role, path, failure);
    }
    void logEndReached() override { next_.logEndReached(); }
    void passEnded(const PassReport& report) override;
    void programEnding(int exitStatus) override { next_.programEnding(exitStatus); }

    void runStarted() override;
    void runEnded() override;
    void stopAsked() override;
    void passCommencing(std::string_view status) override;
    void statusShown(std::string_view status) override;
    void statusAlarm() override;
    void readingEnded() override;
    void scanResumed() override;
    void freshLineShown() override;

private:
    FormControls& controls_;
    const Clock& clock_;
    PassSink& next_;
};

}  // namespace vigilog
