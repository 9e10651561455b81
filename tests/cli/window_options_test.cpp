/*
 * Runs the window program as a child process with a chosen environment and judges it by exit
 * status, standard output and standard error. Help and version must succeed with no display, usage
 * errors and a missing display must end with status 2, and a platform that needs no display must
 * get past that check. The shared environment sets the display variables to empty strings; where
 * they must be absent altogether, the program is started through env.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "scan_process.h"

namespace vigilog::testing {
namespace {

// No display at all: --help and --version must answer before the toolkit looks for one.
const std::vector<std::string> kNoDisplay = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "HOME=/home/op",
                                             "XDG_CONFIG_HOME="};

TEST(WindowOptionsTest, HelpAndVersionAnswerWithoutADisplay) {
    // The last case puts an option of the toolkit and its value first; neither may be taken for a
    // stray argument or keep --help from being seen.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"-platform", "xcb", "--help"}}) {
        const auto r = runProgram(VIGILOG_WINDOW_PATH, args, kNoDisplay);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.firstLine(), "usage: vigilog [--config FILE] [-h|--help] [-V|--version]");
        // XDG_CONFIG_HOME is set but empty, so the default path is built from HOME and .config
        // instead.
        EXPECT_NE(r.out.find("/home/op/.config/vigilog/Setup.cfg"), std::string::npos) << r.out;
        // Measures each line up to its line end, which is not counted: a line may hold 80
        // characters but not 81.
        for (size_t pos = 0, end; (end = r.out.find('\n', pos)) != std::string::npos; pos = end + 1)
            EXPECT_LE(end - pos, 80u);
    }
    for (const char* version : {"--version", "-V"}) {
        const auto r = runProgram(VIGILOG_WINDOW_PATH, {version}, kNoDisplay);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        // Searching backwards from position 0 can only match at the very start, so this tests the
        // prefix.
        EXPECT_EQ(r.out.rfind("vigilog ", 0), 0u) << r.out;
    }
}

// An empty HOME and a relative one are treated alike: neither gives a default path, and the help
// text calls both unset.
TEST(WindowOptionsTest, HelpNamesNoDefaultWithoutAUsableHome) {
    for (const char* home : {"HOME=", "HOME=relative/home"}) {
        SCOPED_TRACE(home);
        const auto r = runProgram(VIGILOG_WINDOW_PATH, {"--help"},
                                  {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", home, "XDG_CONFIG_HOME="});
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.out.find("/.config/"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("the configuration file (no default: HOME is unset,\n"), std::string::npos) << r.out;
    }
}

// The cases are an unknown option, an option without its value, an empty value, a stray argument,
// and a value given to an option that takes none. The usage text goes to standard error here,
// whereas --help prints it on standard output.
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

TEST(WindowOptionsTest, WithoutADisplayTheWindowSaysSoInOneLineAndExitsWithTwo) {
    const std::string line =
        "vigilog: the window needs a graphical display, and neither DISPLAY nor WAYLAND_DISPLAY is set; "
        "vigilog-scan does the same scan without one\n";
    // Empty and unset alike: the toolkit finds no display in either.
    const auto empty = runProgram(VIGILOG_WINDOW_PATH, {}, kNoDisplay);
    EXPECT_EQ(empty.exitStatus, 2);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, line);
    // An environment list of NAME= entries can only empty a variable, so env -u removes them. env
    // then becomes the program it starts, so the status and output are those of the window.
    const auto unset =
        runProgram("/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", "HOME=/home/op",
                                    VIGILOG_WINDOW_PATH, "--config", "/nowhere/Setup.cfg"});
    EXPECT_EQ(unset.exitStatus, 2);
    EXPECT_EQ(unset.err, line);

    // A platform that needs no display, forced either way, goes on to the window: here to the box that
    // names the missing configuration, which waits for an answer until the process is ended.
    for (const auto& [args, env] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"-platform", "offscreen", "--config", "/nowhere/Setup.cfg"}, "QT_QPA_PLATFORM="},
             {{"--config", "/nowhere/Setup.cfg"}, "QT_QPA_PLATFORM=offscreen"}}) {
        // Swaps the platform entry in a copy of the list, so that the variable is not there twice.
        // In the first case the new entry equals the old one and the choice comes from the
        // arguments alone.
        std::vector<std::string> withPlatform = kNoDisplay;
        std::replace(withPlatform.begin(), withPlatform.end(), std::string("QT_QPA_PLATFORM="), env);
        ScanProcess process(args, withPlatform, -1, VIGILOG_WINDOW_PATH);
        const auto r = process.finish(1.5);
        // The program is still waiting when it is ended, so its exact status says little. What
        // counts is that it is not the 2 of a missing display and that the message about one is
        // absent.
        EXPECT_NE(r.exitStatus, 2) << r.err;
        EXPECT_EQ(r.err.find("graphical display"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace vigilog::testing
