#pragma once

#include <cstdint>
#include <string>

namespace vigilog {

// What a scan is asked to do. The window reads it from its check boxes and fields, afresh at every
// line step, since the operator may change them mid-pass; vigilog-scan builds it from its options.
struct ScanSettings {
    bool continuous = false;        // Scan Continuously: another pass after the re-scan delay
    int16_t delayMinutes = 5;       // the re-scan delay
    bool append = false;            // Append Log: each pass adds to the result file
    bool allDays = false;           // Scan all days: no line is judged by its age
    bool criticalOnly = false;      // Critical errors only: no error text is counted
    int16_t replDelayMinutes = 22;  // the staleness limit of Replicator logs
    std::string resultFile;         // the result file in use: each pass writes it
    bool writesResult = true;       // false: the scan has no result file, and its lines go nowhere
};

// What a line step is asked to do: the boxes the operator may change while a pass runs.
struct LineSettings {
    bool continuous = false;
    bool allDays = false;
    bool criticalOnly = false;
    int16_t replDelayMinutes = 22;
    const std::string* delayText = nullptr;  // the re-scan delay as typed; null when it was given, not typed
};

// Where a scan takes what it is asked to do. The scanning run asks once per line step (and at a pass's
// start and its opens); the window's answers read its boxes as they stand, vigilog-scan's are fixed
// and asked once a pass.
class SettingsSource {
public:
    virtual ~SettingsSource() = default;
    virtual LineSettings lineSettings() const = 0;
    // The result file is left empty: the file in use is the state record's.
    virtual ScanSettings scanSettings() const = 0;
    // The server name and the entry number the dialogs name, as the window shows them; null where
    // nothing shows them, and the record's are named.
    virtual const std::string* shownServerName() const { return nullptr; }
    virtual const std::string* shownEntryNumber() const { return nullptr; }
    // Its answers never change, however often it is asked: a pass may ask it once.
    virtual bool fixed() const { return false; }
};

// Settings given once: vigilog-scan's, from its options, or the window's when a caller gives them.
class FixedSettings final : public SettingsSource {
public:
    FixedSettings() = default;
    explicit FixedSettings(const ScanSettings& settings) : settings_(settings) {}
    LineSettings lineSettings() const override {
        return {settings_.continuous, settings_.allDays, settings_.criticalOnly, settings_.replDelayMinutes, nullptr};
    }
    ScanSettings scanSettings() const override { return settings_; }
    bool fixed() const override { return true; }

private:
    ScanSettings settings_;
};

}  // namespace vigilog
