#pragma once

#include <string>

#include "model/form_controls.h"
#include "model/scanner_state.h"
#include "platform/file_table.h"

namespace vigilog {

// Reads the 242-line file at s.sCfgFile into the entries and selects entry 1's type. The type flags
// are cleared first; the entries stay as they were when the file cannot be read whole.
void loadConfigFile(FileTable& files, ScannerState& s, FormControls& controls);

// Writes the entries to `path` in the same layout, replacing the file in one step. A value holding a
// line break fails the save and leaves the file as it was.
void saveConfigFile(const ScannerState& s, const std::string& path);

}  // namespace vigilog
