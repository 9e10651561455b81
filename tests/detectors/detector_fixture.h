#pragma once

#include <gtest/gtest.h>

#include "detectors/line_judge.h"
#include "support/scripted_host.h"

namespace vigilog::testing {

// A detector as the scan calls it: a line, a clock, the settings and its memo, and nothing of a form.
class DetectorTest : public ::testing::Test {
protected:
    // What nTimedOut keeps when a verdict judged no age: the form leaves it as it was.
    static constexpr int16_t kUntouched = 7;

    FakeClock clock;
    DetectorSettings settings;  // limits of 40 and 22 minutes, four-digit years
    DetectorMemo memo;

    Verdict judge(Detector detect, std::string_view line) { return detect(line, LineClock{clock}, settings, memo); }
    static int16_t timedOut(const Verdict& v) { return v.age ? int16_t{v.age->tooOld} : kUntouched; }
};

}  // namespace vigilog::testing
