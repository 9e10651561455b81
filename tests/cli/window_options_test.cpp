#include <gtest/gtest.h>

#include "scan_process.h"

namespace vigilog::testing {
namespace {

// No display at all: --help and --version must answer before the toolkit looks for one.
const std::vector<std::string> kNoDisplay = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "HOME=/home/op",
                                             "XDG_CONFIG_HOME="};

TEST(WindowOptionsTest, HelpAndVersionAnswerWithoutADisplay) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"-platform", "xcb", "--help"}}) {
        const auto r = runProgram(VIGILOG_WINDOW_PATH, args, kNoDisplay);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.firstLine(), "usage: vigilog [--config FILE] [-h|--help] [-V|--version]");
        EXPECT_NE(r.out.find("/home/op/.config/vigilog/Setup.cfg"), std::string::npos) << r.out;
        for (size_t pos = 0, end; (end = r.out.find('\n', pos)) != std::string::npos; pos = end + 1)
            EXPECT_LE(end - pos, 80u);
    }
    for (const char* version : {"--version", "-V"}) {
        const auto r = runProgram(VIGILOG_WINDOW_PATH, {version}, kNoDisplay);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.out.rfind("vigilog ", 0), 0u) << r.out;
    }
}

TEST(WindowOptionsTest, UsageErrorsExitWithTwo) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"--config"}, {"--config", ""}, {"extra"}, {"--help=yes"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto r = runProgram(VIGILOG_WINDOW_PATH, args, kNoDisplay);
        EXPECT_EQ(r.exitStatus, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: vigilog [--config FILE]"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace vigilog::testing
