#pragma once

#include <string>

namespace vigilog {

// The full path of the running program, links resolved; empty when the system cannot tell.
std::string programFile();

}  // namespace vigilog
