#pragma once

#include <gtest/gtest.h>

#include "core/frm1.h"
#include "support/scripted_host.h"

namespace vigilog::testing {

// A form as the detectors see it after start-up, without reading a configuration file.
class DetectorTest : public ::testing::Test {
protected:
    // A value no detector ever writes into nTimedOut: finding it afterwards means "left alone".
    static constexpr int16_t kUntouched = 7;

    DetectorTest() {
        frm.state.nOrchDelay = 40;
        frm.state.nReplDelay = 22;
        frm.state.nFourDigitYear = 1;
        frm.state.nTimedOut = kUntouched;
    }

    ScriptedHost host;
    Frm1 frm{host, "unused.cfg"};
};

}  // namespace vigilog::testing
