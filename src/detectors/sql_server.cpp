#include <string_view>

#include "detectors/line_judge.h"

namespace vigilog {

int16_t judgeSqlSvrLine(LineJudge& judge, std::string_view sString) {
    auto& state = judge.state;
    auto& controls = judge.controls;
    // From position 20, one character short of the line's end; a short line has a single blank.
    const std::string_view message = sString.size() > 20 ? sString.substr(19, sString.size() - 20) : " ";
    const bool found = message.starts_with("Failed to");
    state.sLine1.assign(sString);
    if (!found) return 0;
    controls.ErrMsgDisp.showLine(sString);
    state.dErrorCount += 1;
    return 1;
}

}  // namespace vigilog
