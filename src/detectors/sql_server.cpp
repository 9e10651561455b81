#include <string_view>

#include "core/frm1.h"

namespace vigilog {

int16_t Frm1::nTestSQLSvrErrors(std::string_view sString) {
    // From position 20, one character short of the line's end; a short line has a single blank.
    const std::string_view message = sString.size() > 20 ? sString.substr(19, sString.size() - 20) : " ";
    const bool found = message.starts_with("Failed to");
    state.sLine1.assign(sString);
    if (!found) return 0;
    controls.ErrMsgDisp.Text.assign(sString);
    state.dErrorCount += 1;
    return 1;
}

// Kept for the log types that may one day have a detector of their own; nothing calls them.
int16_t Frm1::nTestDBCCout() { return 0; }
int16_t Frm1::nTestBDW() { return 0; }

}  // namespace vigilog
