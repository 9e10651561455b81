#pragma once

#include <memory>
#include <string>

#include "core/frm1.h"
#include "ui/main_window.h"
#include "ui/qt_host.h"

namespace vigilog {

// Gives the application the Arial face (at its usual size), so that message and input boxes match the
// window. Call once, after the QApplication exists.
void useApplicationFont();

// Creates the window over `frm` with its design values, runs Form_Load and shows the window. When the
// configuration cannot be read, one message box names the file and what is wrong (for a missing file, how
// to create it; for no file at all, that --config names one), the window is never shown, and nullptr comes
// back: the caller ends with a non-zero status.
std::unique_ptr<MainWindow> startWindow(Frm1& frm, QtHost& host);

// The message for a start-up that could not read the configuration file: the failure's own text, which
// names the file, or the file's name put before a text that does not.
std::string startFailureText(const std::string& cfgFile, const std::string& what);

// The message for a start-up without a configuration file: none named, and no home to find the default in.
std::string noConfigFileText();

// The message for a configuration file that does not exist: its path and the command that creates an
// empty one there.
std::string missingConfigText(const std::string& cfgFile);

}  // namespace vigilog
