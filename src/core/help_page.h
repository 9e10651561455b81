#pragma once

#include <string>

namespace vigilog {

// The help page for a configuration file: index.htm beside it when that exists, else the page installed
// with the program (`<bindir>/../share/vigilog/index.htm`) when that exists, else the path beside the
// configuration all the same, which the desktop then fails to open as it always has. Always a full path,
// so that the desktop opens it whatever its own folder. `programFile` may be empty: no installed page.
std::string helpPageFor(const std::string& cfgFile, const std::string& programFile);

}  // namespace vigilog
