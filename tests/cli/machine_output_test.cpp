// The metrics file's samples, as the textfile collector reads them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "cli/report/machine_output.h"

namespace vigilog::cli {
namespace {

// Renders a single OK outcome and cuts out what stands between the sample's full label set and the
// end of its line. Without such a sample the whole text comes back behind "(no sample)", so the
// caller's comparison fails and shows it.
std::string secondsSample(double seconds) {
    EntryOutcome o;
    o.entry = 1;
    o.server = "S";
    o.type = "Orch";
    o.status = Status::Ok;
    o.lastPass = PassSummary{};
    o.lastPass->seconds = seconds;
    const std::string text = prometheusText({{1, o}});
    const std::string key = "vigilog_scan_seconds{entry=\"1\",server=\"S\",type=\"Orch\"} ";
    const size_t at = text.find(key);
    if (at == std::string::npos) return "(no sample) " + text;
    const size_t from = at + key.size();
    return text.substr(from, text.find('\n', from) - from);
}

TEST(MachineOutputTest, SamplesAreTheShortestTextThatReadsBackAsTheSameNumber) {
    // 0.1 + 0.2 is a different double from 0.3, so it needs all 17 digits, and 1798192800 must
    // keep its plain digits.
    const std::map<double, std::string> cases = {
        {4.7731e-05, "4.7731e-05"}, {0.3, "0.3"}, {0.1 + 0.2, "0.30000000000000004"}, {0, "0"}, {12.5, "12.5"},
        {1798192800, "1798192800"},
    };
    for (const auto& [value, text] : cases) {
        const std::string got = secondsSample(value);
        EXPECT_EQ(got, text);
        EXPECT_EQ(std::strtod(got.c_str(), nullptr), value) << got;
    }
}

}  // namespace
}  // namespace vigilog::cli
