#pragma once

#include <optional>
#include <string>

#include "core/pass_context.h"

namespace vigilog {

// Where the next pass of a scanning run reads, from where, and how it writes.
struct PassPlan {
    // The path the pass opens; empty: the log in use, as the record names it. A planner that looked at
    // the file already makes the open give that very file (through the Env it handed it to).
    std::string log;
    std::optional<PassContext> start;  // where the pass goes on from; nothing: the log's start
    bool append = false;               // the result file is extended whatever the settings say
};

// Asked by the scanning run before each pass opens its files.
class PassPlanner {
public:
    virtual ~PassPlanner() = default;
    virtual PassPlan planPass() = 0;
};

}  // namespace vigilog
