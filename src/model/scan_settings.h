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
};

}  // namespace vigilog
