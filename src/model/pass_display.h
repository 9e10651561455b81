#pragma once

#include <cstdint>
#include <string_view>

#include "platform/datetime.h"

namespace vigilog {

// What a pass shows while it runs, read by a view when it renders: the number of the line in hand, the
// clock reading of its step and the line on show in the error message box. None of it is pushed per
// line. Each has a revision that grows whenever it changes and never starts again, 0 until the first
// change; a box that was given a text of its own since shows that instead.
class PassDisplay {
public:
    virtual uint64_t lineNumberRevision() const noexcept = 0;
    virtual uint64_t lineNumber() const noexcept = 0;
    virtual uint64_t lineClockRevision() const noexcept = 0;
    virtual DateTime lineClock() const noexcept = 0;
    virtual uint64_t shownLineRevision() const noexcept = 0;
    // Valid until the pass shows another line or reads on.
    virtual std::string_view shownLine() const noexcept = 0;

protected:
    ~PassDisplay() = default;
};

}  // namespace vigilog
