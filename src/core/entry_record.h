#pragma once

#include <string>

#include "config/config_file.h"
#include "model/scanner_state.h"
#include "platform/clock.h"

namespace vigilog {

// The numbers start-up gives the state record before it reads the configuration.
void giveStartValues(ScannerState& s);

// Entry `n` becomes the one in use, as the entry bar selects it: its log, result file and type.
void selectEntryInRecord(ScannerState& s, int n);

// The record as start-up leaves it with `entries` loaded, then entry `n` selected as moving the entry
// bar to it does: for a scan of that entry without a window.
ScannerState entryRecord(const config::Entries& entries, const std::string& cfgFile, int n, const Clock& clock);

}  // namespace vigilog
