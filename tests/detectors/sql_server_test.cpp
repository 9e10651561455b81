#include <string>

#include "detectors/detector_fixture.h"

namespace vigilog::testing {
namespace {

class SqlServerDetector : public DetectorTest {};

TEST_F(SqlServerDetector, FindsFailedToOnlyAtTheStartOfTheMessagePart) {
    struct SqlCase {
        const char* what;
        std::string line;
        int16_t code;
    };
    const std::string stamp = "12/22/2026 14:29:00";  // 19 characters: position 20 opens the message
    // "Failed to" fills positions 20 to 28, so a line of 28 characters is not found and one of 29
    // is. The row of 19 dashes shows that the stamp itself is not examined.
    const SqlCase cases[] = {
        {"at position 20", stamp + "Failed to allocate a page", 1},
        {"at position 19", stamp.substr(0, 18) + "Failed to allocate a page", 0},
        {"at position 21", stamp + " Failed to allocate a page", 0},
        {"ending the line, 28 characters", stamp + "Failed to", 0},
        {"one short of the end, 29 characters", stamp + "Failed to.", 1},
        {"lower case", stamp + "failed to allocate a page", 0},
        {"another detector's text", stamp + "Could not allocate a page", 0},
        {"no stamp at all", std::string(19, '-') + "Failed to allocate a page", 1},
        {"20 characters", stamp + "F", 0},
        {"short", "Failed to", 0},
        {"empty", "", 0},
    };
    for (const auto& c : cases) {
        for (bool checked : {false, true}) {  // the check boxes play no part here
            SCOPED_TRACE(std::string(c.what) + ": \"" + c.line + '"');
            // Both boxes are switched together, so mixed settings are not tried.
            settings.allDays = settings.criticalOnly = checked;
            const Verdict v = judge(&judgeSqlSvrLine, c.line);
            EXPECT_EQ(v.code, c.code);
            EXPECT_TRUE(v.becomesLine1) << "every line is kept";
            EXPECT_EQ(v.countError, c.code == 1);
            EXPECT_EQ(v.showLine, c.code == 1) << "only a found line is shown";
            EXPECT_FALSE(v.showFresh);
            EXPECT_EQ(timedOut(v), kUntouched);
        }
    }
}

}  // namespace
}  // namespace vigilog::testing
