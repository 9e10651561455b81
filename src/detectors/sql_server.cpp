#include <string_view>

#include "detectors/line_judge.h"

namespace vigilog {

Verdict judgeSqlSvrLine(std::string_view sString, const LineClock&, const DetectorSettings&, DetectorMemo&) {
    // From position 20, one character short of the line's end; a short line has a single blank.
    const std::string_view message = sString.size() > 20 ? sString.substr(19, sString.size() - 20) : " ";
    Verdict v;
    v.becomesLine1 = true;
    if (!message.starts_with("Failed to")) return v;
    v.code = 1;
    v.showLine = true;
    v.countError = true;
    return v;
}

}  // namespace vigilog
