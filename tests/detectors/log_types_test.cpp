/*
 * Checks that choosing a log type by its code sets the matching flag, option button and current
 * type, and that an unknown code clears the flags and buttons but keeps the current type.
 */
#include "detectors/log_types.h"

#include <gtest/gtest.h>

namespace vigilog::testing {
namespace {

TEST(SelectLogType, AKnownCodeSetsItsFlagAndMarkAloneAndAnyOtherClearsThemAll) {
    const struct {
        const char* code;
        int row;
    } cases[] = {{"Orch", 0}, {"Repl", 1}, {"SqlSvr", 2}, {"BdwSvr", 3}, {"orch", -1}, {"Orch ", -1}, {"", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ScannerState s;
        FormControls f;
        s.sCurType = "before";
        selectLogTypeRow(s, f, 1);  // another type in use first
        // On for the unknown codes, so that a call that cleared this button would show in the last
        // check.
        f.Option5.Value = c.row < 0;
        EXPECT_EQ(selectLogType(s, f, c.code), c.row);
        for (int t = 0; t < static_cast<int>(kLogTypes.size()); ++t) {
            EXPECT_EQ(s.*kLogTypes[t].flag, t == c.row ? 1 : 0) << kLogTypes[t].code;
            EXPECT_EQ((f.*kLogTypes[t].option).Value, t == c.row) << kLogTypes[t].code;
        }
        EXPECT_EQ(s.sCurType, c.row < 0 ? "before" : c.code);
        EXPECT_EQ(f.Option5.Value, c.row < 0) << "an unknown code leaves the fifth button alone";
    }
}

}  // namespace
}  // namespace vigilog::testing
