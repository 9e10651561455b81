// Every vigilog and vigilog-scan command the README shows is run, so that none can go stale. Each runs
// in a folder of its own, laid out as an operator's home with the example configuration in place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "child_process.h"
#include "readme_commands.h"
#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSource = VIGILOG_SOURCE_DIR;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string shown(const ShownCommand& c) { return "README line " + std::to_string(c.line) + ": " + c.text; }

// ---- How the README's lines are read ----

TEST(ReadmeCommandLines, EachFormTheReadmeUsesGivesTheCommandPart) {
    struct Case {
        const char* markdown;
        std::vector<std::string> argv;
    };
    const Case cases[] = {
        {"```sh\nvigilog [--config FILE]\n```", {"vigilog"}},
        {"```\nvigilog-scan [--config FILE] [--entry N | --all | --list]\n             [--at \"YYYY-MM-DD "
         "HH:MM:SS\"]\n```",
         {"vigilog-scan"}},
        {"```cron\n# scan vigilog-scan --all\n*/10 6-20 * * 1-5  vigilog-scan --all > /var/tmp/x || mail -s \"v\" "
         "ops\n```",
         {"vigilog-scan", "--all"}},
        {"```\ndefine command {\n    command_line  /usr/local/bin/vigilog-scan --config /etc/v.cfg --entry "
         "$ARG1$\n}\n```",
         {"vigilog-scan", "--config", "/etc/v.cfg", "--entry", "1"}},
        {"```ini\nExecStart=/usr/bin/vigilog-scan --entry %i\n```", {"vigilog-scan", "--entry", "1"}},
        {"```sh\nvigilog-scan --all \\\n    --append\n```", {"vigilog-scan", "--all", "--append"}},
        {"fix the clock: `vigilog-scan --entry 5 --at \"2026-12-22 10:00:00\"`.",
         {"vigilog-scan", "--entry", "5", "--at", "2026-12-22 10:00:00"}},
    };
    for (const Case& c : cases) {
        const auto found = commandsShownIn(c.markdown);
        ASSERT_EQ(found.size(), 1u) << c.markdown;
        EXPECT_EQ(found[0].argv, c.argv) << c.markdown;
        EXPECT_EQ(found[0].skipped, "") << c.markdown;
    }
}

TEST(ReadmeCommandLines, PromptedLinesAreCommandsAndTheLinesUnderThemTheirOutput) {
    const auto found = commandsShownIn(
        "```\n$ QT_QPA_PLATFORM=offscreen vigilog --version\nvigilog 17.0\n$ make\nmake: done\n"
        "$ vigilog-scan --list\nEntry  Type\n```\n\n```\nvigilog-scan --all\n```\n");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].env, std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(found[0].argv, (std::vector<std::string>{"vigilog", "--version"}));
    EXPECT_EQ(found[0].shownOutput, std::vector<std::string>{"vigilog 17.0"});  // not make's output
    EXPECT_EQ(found[1].line, 6);
    EXPECT_EQ(found[1].shownOutput, std::vector<std::string>{"Entry  Type"});
    EXPECT_TRUE(found[2].shownOutput.empty());
}

TEST(ReadmeCommandLines, ProseAndPlaceholdersAreNotRun) {
    const auto found = commandsShownIn(
        "`vigilog-scan` runs headless; `--all` scans all.\n"
        "```\nVIGILOG OK - entry 1\nrun the-vigilog tool\n```\n"
        "Use `vigilog-scan --config FILE --entry N` per entry.\n");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].argv, std::vector<std::string>{"vigilog-scan"});
    EXPECT_EQ(found[0].skipped, "");
    EXPECT_NE(found[1].skipped.find("FILE"), std::string::npos);
}

TEST(ReadmeCommandLines, ShownOutputMatchesAnyTimingAndElidedText) {
    const std::vector<std::string> actual{"VIGILOG WARNING - 2 errors | errors=2 seconds=0.013", "entry 1", "entry 2",
                                          "entry 3"};
    EXPECT_TRUE(
        outputMatches({"VIGILOG WARNING - 2 errors | errors=2 seconds=0.000", "entry 1", "...", "entry 3"}, actual));
    EXPECT_TRUE(outputMatches({"VIGILOG WARNING - ... | ...", "..."}, actual));
    EXPECT_FALSE(outputMatches({"VIGILOG WARNING - 3 errors | errors=3 seconds=0.000", "..."}, actual));
    EXPECT_FALSE(outputMatches({"VIGILOG WARNING - 2 errors | errors=2 seconds=0.013", "entry 1"}, actual))
        << "lines not shown must be elided with ...";
    EXPECT_FALSE(outputMatches({"VIGILOG OK ... (.*)", "..."}, actual)) << "the shown text is not a pattern";
    EXPECT_TRUE(outputMatches({"last: 12/22/2026 10:00:00 down"}, {"last: 1/5/2027 10:00:00 down"}))
        << "a shown date stands for the day the example was laid out";
    EXPECT_FALSE(outputMatches({"last: 12/22/2026 10:00:00 down"}, {"last: 12-22-2026 10:00:00 down"}));
}

// ---- Running them ----

std::vector<ShownCommand> readmeCommands() { return commandsShownIn(readFile(kSource + "/README.md")); }

TEST(ReadmeCommands, TheReadmeShowsBothPrograms) {
    bool window = false, scan = false;
    for (const auto& c : readmeCommands()) (c.argv[0] == "vigilog" ? window : scan) = true;
    EXPECT_TRUE(window);
    EXPECT_TRUE(scan);
}

// The moment the example's logs are stamped for, and the clock every scan shown is run with (unless it
// sets its own): so that neither the day nor the hour the tests run at changes what the commands find.
const char* const kExampleMoment = "2026-12-22 12:00:00";

// An operator's home in a temporary folder, with the example logs stamped for this moment.
class Sandbox {
public:
    Sandbox()
        : home_(dir_.file("home")),
          configHome_(home_ + "/.config"),
          runtime_(dir_.file("run")),
          example_(dir_.file("example")) {
        fs::create_directories(configHome_);
        fs::create_directories(runtime_);
        chmod(runtime_.c_str(), 0700);
        env_ = environmentWith(
            {"DISPLAY", "WAYLAND_DISPLAY", "XDG_DATA_DIRS", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_SESSION_TYPE"},
            {"HOME=" + home_, "XDG_CONFIG_HOME=" + configHome_, "XDG_DATA_HOME=" + home_ + "/.local/share",
             "XDG_RUNTIME_DIR=" + runtime_, "TZ=UTC0", "QT_QPA_PLATFORM=offscreen"});
        std::vector<std::string> prepareEnv = env_;
        prepareEnv.push_back(std::string("VIGILOG_EXAMPLE_AT=") + kExampleMoment);
        const ChildResult prepared =
            runChild({"/bin/bash", kSource + "/scripts/prepare-example.sh", example_}, prepareEnv, -1, 120);
        if (prepared.exitStatus != 0) throw std::runtime_error("prepare-example.sh failed: " + prepared.err);
    }

    const std::vector<std::string>& env() const { return env_; }
    std::string defaultConfig() const { return configHome_ + "/vigilog/Setup.cfg"; }

    // A path the README names, moved into the sandbox: the home for ~, the sandbox's root for the rest.
    std::string local(const std::string& path) const {
        if (path == "~" || path.starts_with("~/")) return home_ + path.substr(1);
        if (path.starts_with("/")) return dir_.path() + path;
        return path;
    }

    // The example configuration at `path`, with the help page beside it as the example has it.
    void layOutConfig(const std::string& path) const {
        fs::create_directories(fs::path(path).parent_path());
        fs::copy_file(example_ + "/Setup.cfg", path, fs::copy_options::overwrite_existing);
        fs::copy_file(example_ + "/index.htm", fs::path(path).parent_path() / "index.htm",
                      fs::copy_options::overwrite_existing);
    }

private:
    TempDir dir_;
    std::string home_, configHome_, runtime_, example_;
    std::vector<std::string> env_;
};

bool has(const std::vector<std::string>& argv, std::initializer_list<const char*> names) {
    for (const auto& a : argv)
        for (const char* n : names)
            if (a == n) return true;
    return false;
}

// The command's arguments with its paths moved into the sandbox; `config` is the file it reads.
std::vector<std::string> localArguments(const ShownCommand& c, const Sandbox& box, std::string& config) {
    std::vector<std::string> args;
    config = box.defaultConfig();
    for (size_t k = 1; k < c.argv.size(); ++k) {
        std::string a = c.argv[k];
        if (const size_t eq = a.find('='); a.starts_with("--") && eq != std::string::npos) {
            a = a.substr(0, eq + 1) + box.local(a.substr(eq + 1));
        } else {
            a = box.local(a);
        }
        if (a.starts_with(box.local("/"))) fs::create_directories(fs::path(a).parent_path());
        if (c.argv[k - 1] == "--config") config = a;
        if (a.starts_with("--config=")) config = a.substr(9);
        args.push_back(a);
    }
    return args;
}

class ReadmeCommand : public ::testing::TestWithParam<ShownCommand> {};

TEST_P(ReadmeCommand, RunsAsShown) {
    const ShownCommand& c = GetParam();
    if (!c.skipped.empty()) GTEST_SKIP() << shown(c) << "\nnot run: " << c.skipped;
    const bool window = c.argv[0] == "vigilog";
#ifndef VIGILOG_WINDOW_PATH
    if (window) GTEST_SKIP() << shown(c) << "\nnot run: the window is not built";
#endif
    Sandbox box;
    std::string config;
    std::vector<std::string> argv = localArguments(c, box, config);
    const bool makesConfig = has(argv, {"--new-config"});
    if (!window && !has(argv, {"--at"})) argv.insert(argv.end(), {"--at", kExampleMoment});
    if (!makesConfig) box.layOutConfig(config);
#ifdef VIGILOG_WINDOW_PATH
    argv.insert(argv.begin(), window ? VIGILOG_WINDOW_PATH : VIGILOG_SCAN_PATH);
#else
    argv.insert(argv.begin(), VIGILOG_SCAN_PATH);
#endif
    std::vector<std::string> env = box.env();
    env.insert(env.end(), c.env.begin(), c.env.end());

    const bool endsOnItsOwn = !window || has(argv, {"--help", "-h", "--version", "-V"});
    // A continuous scan is stopped as an operator would stop it, after its first passes.
    const double stopAfter = !endsOnItsOwn ? 3.0 : has(argv, {"--continuous"}) ? 5.0 : -1.0;
    const ChildResult r = runChild(argv, env, stopAfter, 120);
    SCOPED_TRACE(shown(c) + "\nstandard output:\n" + r.out + "standard error:\n" + r.err);

    if (!endsOnItsOwn) {
        // A window that starts stays up; it is told to go after a while. A start-up failure would
        // show a box that nobody answers here, so the configuration it read is checked headless.
        EXPECT_TRUE(r.runningAtStop) << "the window ended by itself";
        std::string err = r.err;
        for (const std::string notice : {"This plugin does not support propagateSizeHints()\n"})
            for (size_t at; (at = err.find(notice)) != std::string::npos;) err.erase(at, notice.size());
        EXPECT_EQ(err, "") << "the window wrote to standard error";
        const ChildResult list = runChild({VIGILOG_SCAN_PATH, "--config", config, "--list"}, env, -1, 120);
        EXPECT_EQ(list.exitStatus, 0) << "the window's configuration " << config << " is not usable: " << list.out;
        return;
    }
    ASSERT_TRUE(r.exited) << "ended by a signal or killed";
    if (window) {
        EXPECT_EQ(r.exitStatus, 0);
    } else {
        const bool unknownShown = !c.shownOutput.empty() && c.shownOutput[0].starts_with("VIGILOG UNKNOWN");
        EXPECT_GE(r.exitStatus, 0);
        EXPECT_LE(r.exitStatus, unknownShown ? 3 : 2) << "UNKNOWN, though the README does not show it";
    }
    if (!c.shownOutput.empty()) {
        EXPECT_TRUE(outputMatches(c.shownOutput, linesOf(r.out))) << "the output is not what the README shows";
    }
}

std::string testName(const ::testing::TestParamInfo<ShownCommand>& info) {
    // A line may show more than one command; the number keeps the names apart.
    return "line_" + std::to_string(info.param.line) + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Readme, ReadmeCommand, ::testing::ValuesIn(readmeCommands()), testName);

}  // namespace
}  // namespace vigilog::testing
