// Thousands of generated scans against digests recorded from the engine as it was audited: result
// files byte for byte, and what each entry's last pass found. A change that moves code around must
// leave every digest as it is; one that means to change what is written records them anew and says
// why in its commit:
//   VIGILOG_DIFFERENTIAL_RECORD=1 build/tests/cli/differential_test
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "cli/options/options.h"
#include "cli/report/console.h"
#include "cli/run/entry_runner.h"
#include "cli/run/stop_signal.h"
#include "platform/datetime.h"
#include "support/config_fixture.h"
#include "support/dice.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

namespace fs = std::filesystem;

const std::string kGolden = std::string(VIGILOG_SOURCE_DIR) + "/tests/data/differential/digests.txt";
constexpr uint64_t kCases = 5000;

struct Civil {
    int year, month, day, hour, minute, second;
};

// DateTime counts in days, so minutes are divided by 1440: 90 minutes back is 0.0625 of a day.
// Going back over midnight changes the date as well.
Civil civilAt(DateTime at, int minutesBack) {
    const auto c = civilFromDateTime(at - minutesBack / 1440.0);
    return {c.year, c.month, c.day, c.hour, c.minute, c.second};
}

// The messages a line may carry after its stamp: every error text, near misses, and plain news.
const char* const kMessages[] = {"Failed to open the queue",
                                 "Could not reach robot 4",
                                 "Action Note could not be saved",
                                 "Attempt to insert invalid row",
                                 "Cannot process batch 7/3",
                                 "The Action DateTime must come first",
                                 " Failed to (one blank early)",
                                 "failed to, in small letters",
                                 "Heartbeat ok",
                                 "Queue manager started, 12 workers",
                                 "F",
                                 "Failed to"};
// Lines without a valid stamp at their start. One puts its message after 19 characters, the width
// of a stamp with a four-digit year, and others look like a stamp whose date or time does not
// exist.
const char* const kUndated[] = {"",
                                "short",
                                ".  SQL Error 1205 in the whole line",
                                "    continuation: retry scheduled in 30 s",
                                "Msg 7995, Level 16 Failed to read page 1:4711",
                                "Msg 2536, Level 10 Checking table sysobjects",
                                "Msg 1, Level 16 Failed to read B",
                                "DBCC execution completed. If DBCC printed error messages, contact a user.",
                                "1234567890123456789Failed to",
                                "12/22/2026 99:00:00 Failed to (a stamp that is no time)",
                                "99/99/9999 10:00:00Could not (a stamp that is no date)",
                                "\t\x01\xff\xfe bytes of every kind Failed to"};

std::string orchLine(Dice& d, DateTime at, bool twoDigitYear) {
    const int back = d.chance(10) ? 1440 + d.below(60) : d.below(90);  // some of yesterday, some near the limit
    const Civil c = civilAt(at, back);
    char stamp[32];
    if (twoDigitYear) {
        std::snprintf(stamp, sizeof stamp, "%02d/%02d/%02d %02d:%02d:%02d", c.month, c.day, c.year % 100, c.hour,
                      c.minute, c.second);
    } else {
        std::snprintf(stamp, sizeof stamp, "%02d/%02d/%04d %02d:%02d:%02d", c.month, c.day, c.year, c.hour, c.minute,
                      c.second);
    }
    // One throw of the dice a statement: the order of a call's arguments is the compiler's to choose.
    const std::string blank = d.chance(15) ? " " : "";
    return stamp + blank + d.pick(kMessages);
}

std::string replLine(Dice& d, DateTime at) {
    const Civil c = civilAt(at, d.chance(10) ? 1440 + d.below(30) : d.below(60));
    // Twelve-hour clock: hour 0 becomes 12 AM, 12 stays 12 PM and 13 becomes 1 PM.
    const int hour12 = c.hour % 12 == 0 ? 12 : c.hour % 12;
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, " %d/%d/%02d %d:%02d:%02d %s  ", c.month, c.day, c.year % 100, hour12, c.minute,
                  c.second, c.hour < 12 ? "AM" : "PM");
    return stamp + std::string(d.pick(kMessages));
}

// A log that every type has something to say about, weighted towards its own kind of line.
std::string logText(Dice& d, const std::string& type, DateTime at, bool twoDigitYear) {
    // The inner throw comes first and picks the limit: usually 0 to 39 lines, in a tenth of the
    // logs 0 to 399, so a log can be empty.
    const int lines = d.below(d.chance(10) ? 400 : 40);
    const bool repl = type == "Repl";
    std::string text;
    for (int i = 0; i < lines; ++i) {
        // Of ten kinds, 0 to 4 give the type's own layout, 5 and 6 the other one and 7 to 9 an
        // undated line. SqlSvr and BdwSvr take the Orch layout as their own.
        const int kind = d.below(10);
        if (kind < 5) {
            text += repl ? replLine(d, at) : orchLine(d, at, twoDigitYear);
        } else if (kind < 7) {
            text += repl ? orchLine(d, at, twoDigitYear) : replLine(d, at);
        } else {
            text += d.pick(kUndated);
        }
        const int end = d.below(20);
        text += end == 0 ? "\n" : end == 1 ? "\r" : "\r\n";
    }
    if (d.chance(15)) text += orchLine(d, at, twoDigitYear);  // a last line without its end
    // One log in a hundred ends in a line of more than 1 MiB. Its stamp is fixed, not counted back
    // from the scan's time, and it continues the line before when that was left without its end.
    if (d.chance(1)) text += "12/22/2026 09:59:00Failed to " + std::string((1u << 20) + 100, 'x') + "\r\n";
    return text;
}

struct Case {
    ConfigValues config;
    std::map<std::string, std::string> files;  // name in the folder -> bytes
    cli::ScanOptions options;
    DateTime at = 0;
};

const char* const kTypes[] = {"Orch", "Repl", "SqlSvr", "BdwSvr"};

std::string splitLogText(Dice& d, const std::string& type, DateTime at, bool twoDigitYear) {
    const int lines = 60 + d.below(d.chance(20) ? 1500 : 400);
    const bool repl = type == "Repl";
    // Kinds below this limit are filler and the rest are told apart by their last digit. At 70,
    // kinds 70 to 99 remain and split 15, 6 and 9 between own layout, other layout and undated; at
    // 95 only 95 to 99 remain, which give no line in the type's own layout.
    const int quietPercent = d.below(100);  // how much of the log is lines that find nothing
    std::string text;
    for (int i = 0; i < lines; ++i) {
        const int kind = d.below(100);
        if (kind < quietPercent) {
            text += "    continuation: retry scheduled in 30 s";
        } else if (kind % 10 < 5) {
            text += repl ? replLine(d, at) : orchLine(d, at, twoDigitYear);
        } else if (kind % 10 < 7) {
            text += repl ? orchLine(d, at, twoDigitYear) : replLine(d, at);
        } else {
            text += d.pick(kUndated);
        }
        const int end = d.below(20);
        text += end == 0 ? "\n" : end == 1 ? "\r" : "\r\n";
    }
    // The newest dated line may lie pieces before the end.
    if (d.chance(20)) {
        // 100 to 399 lines of 23 bytes, so 2300 to 9177 bytes: with pieces of 4096 bytes the tail
        // can fill two whole pieces that hold no date.
        const int tail = 100 + d.below(300);
        for (int i = 0; i < tail; ++i) text += "    undated tail line\r\n";
    }
    if (d.chance(15)) text += orchLine(d, at, twoDigitYear);  // a last line without its end
    if (d.chance(2)) {
        const std::string longLine = "12/22/2026 09:59:00Failed to " + std::string((1u << 20) + 100, 'x');
        // A byte offset here, which hides the scan time of the same name. The long line goes in
        // after the first LF from the middle on, or at the end when there is none.
        const size_t at = text.size() / 2;
        text.insert(text.find('\n', at) == std::string::npos ? text.size() : text.find('\n', at) + 1,
                    longLine + "\r\n");
    }
    return text;
}

// How a generator lays its cases out; the dice are thrown in the same order for every shape.
struct CaseShape {
    int maxEntries;
    int allPercent, allDaysPercent, criticalPercent;
    std::string (*log)(Dice&, const std::string&, DateTime, bool);
};

// Draws a whole case from the dice. An added, removed or moved throw shifts the values of the
// throws after it, so the same seed gives another case and the recorded digests no longer fit. The
// files are only collected here; the caller writes them.
Case generateShaped(Dice& d, const TempDir& dir, const CaseShape& shape) {
    Case c;
    const bool lastCentury = d.chance(10);  // the two-digit year layout
    const int month = 1 + d.below(12);
    // No day above 28, so the date exists in every month and the result of dateSerial can be
    // dereferenced below.
    const int day = 1 + d.below(28);
    const int hour = d.below(24);
    const int minute = d.below(60);
    const int second = d.below(60);
    c.at = *dateSerial(lastCentury ? 1998 : 2026, month, day) + timeSerial(hour, minute, second);
    const int entries = 1 + d.below(shape.maxEntries);
    for (int n = 1; n <= entries; ++n) {
        const std::string type = kTypes[d.below(4)];
        const std::string log = "log" + std::to_string(n) + ".log";
        // From the second entry on, a fifth write to the first entry's result file, so a scan of
        // all entries can have several passes meet in one file. For entry 1 the dice are not
        // thrown.
        const std::string result = (n > 1 && d.chance(20)) ? "result1.txt" : "result" + std::to_string(n) + ".txt";
        c.config.entries[n] = {dir.file(log), type, dir.file(result), "SRV" + std::to_string(n)};
        c.files[log] = shape.log(d, type, c.at, lastCentury);
        if (d.chance(30)) c.files[result] = "an earlier pass\r\n";
    }
    auto& o = c.options;
    o.configFile = dir.file("Setup.cfg");
    o.mode = d.chance(shape.allPercent) ? cli::ScanOptions::Mode::All : cli::ScanOptions::Mode::Entry;
    // Thrown in All mode too, so a case has a valid entry, from 1 to the number of entries, for
    // the test that scans a single one whatever the mode.
    o.entry = 1 + d.below(entries);
    o.append = d.chance(30);
    o.allDays = d.chance(shape.allDaysPercent);
    o.criticalOnly = d.chance(shape.criticalPercent);
    const int replDelays[] = {1, 5, 22, 60};
    o.replDelayMinutes = replDelays[d.below(4)];
    o.at = c.at;
    return c;
}

Case generate(uint64_t seed, const TempDir& dir) {
    Dice d(seed);
    return generateShaped(d, dir, {4, 50, 30, 20, &logText});
}

// FNV-1a over 64 bits: the byte is xored in, then the value multiplied, with overflow wrapping.
// The result can be passed in again as h to go on with more bytes, which is how digest joins
// outcomes, file names and contents. Reading as unsigned char keeps bytes from 0x80 up from being
// sign-extended.
uint64_t fnv(uint64_t h, std::string_view bytes) {
    for (unsigned char b : bytes) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

class DifferentialTest : public ::testing::Test {
protected:
    std::FILE* devNull = std::fopen("/dev/null", "w");
    cli::Console console{devNull, false};
    cli::StopSignal stop;
    void TearDown() override { std::fclose(devNull); }

    // Case `seed`, its configuration and files written into `dir`.
    static Case layOut(uint64_t seed, const TempDir& dir) {
        Case c = generate(seed, dir);
        writeFile(c.options.configFile, canonicalConfig(c.config));
        for (const auto& [name, bytes] : c.files) writeFile(dir.file(name), bytes);
        return c;
    }

    // The digest of one case: each result file with the folder's name taken out, and what each entry's
    // last pass found.
    std::string digest(uint64_t seed) {
        TempDir dir;
        const Case c = layOut(seed, dir);
        FakeClock clock;
        // The clock stands at the time the log stamps were counted back from, so their age does
        // not depend on when the test runs.
        clock.set(c.at);
        std::vector<cli::EntryOutcome> outcomes;
        const auto entries = cli::readEntries(c.options.configFile);
        if (c.options.mode == cli::ScanOptions::Mode::All) {
            outcomes = cli::scanAll({c.options, entries, clock, stop, console, 1});
        } else {
            outcomes.push_back(cli::scanEntry({c.options, entries, clock, stop, console, cli::jobsWanted(c.options)},
                                              c.options.entry));
        }
        std::ostringstream found;
        for (const auto& o : outcomes) {
            found << o.entry << ' ' << static_cast<int>(o.status);
            if (o.lastPass) {
                const auto& p = *o.lastPass;
                found << ' ' << p.report.errorCount << ' ' << p.report.linesRead << ' ' << p.report.timedOut << ' '
                      << p.failures << ' ' << p.statusText << ' ' << (p.lastMatched ? p.lastMatched->number : -1.0);
            }
            found << '\n';
        }
        uint64_t h = fnv(0xCBF29CE484222325ull, found.str());
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            if (!name.starts_with("result")) continue;
            std::string bytes = readFile(e.path().string());
            // The temporary folder's name differs between runs, so it is replaced wherever it
            // occurs. The search starts over each time and comes to an end because the replacement
            // does not contain the path.
            for (size_t at; (at = bytes.find(dir.path())) != std::string::npos;)
                bytes.replace(at, dir.path().size(), "<DIR>");
            h = fnv(fnv(h, name), bytes);
        }
        // Sixteen digits with leading zeros, and the terminator. The digest has no blanks, so the
        // comparison can read it back as one word.
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
        return hex;
    }
};

TEST_F(DifferentialTest, GeneratedScansWriteWhatTheAuditedEngineWrote) {
    // The variable's presence counts, not its value. A recording run compares nothing and ends as
    // skipped, not passed.
    if (std::getenv("VIGILOG_DIFFERENTIAL_RECORD") != nullptr) {
        fs::create_directories(fs::path(kGolden).parent_path());
        std::ofstream out(kGolden, std::ios::binary);
        for (uint64_t seed = 0; seed < kCases; ++seed) out << seed << ' ' << digest(seed) << '\n';
        GTEST_SKIP() << "recorded " << kCases << " digests in " << kGolden;
    }
    std::ifstream in(kGolden, std::ios::binary);
    ASSERT_TRUE(in) << "no digests at " << kGolden;
    uint64_t seed = 0, compared = 0;
    std::string expected;
    int differing = 0;
    while (in >> seed >> expected) {
        const std::string actual = digest(seed);
        ++compared;
        // The count goes up only for a differing case and goes on after the tenth, so the total at
        // the end is right while the output stays short.
        if (actual != expected && ++differing <= 10) ADD_FAILURE() << "case " << seed << " differs";
    }
    // A digest file cut short would otherwise pass with fewer cases compared.
    EXPECT_EQ(compared, kCases);
    EXPECT_EQ(differing, 0) << "of " << compared << " cases";
}

// The digests must see what they are meant to guard: a case with findings and one that is stale.
TEST_F(DifferentialTest, TheGeneratedCasesFindErrorsAndStaleLogs) {
    int withErrors = 0, stale = 0;
    for (uint64_t seed = 0; seed < 200; ++seed) {
        TempDir dir;
        const Case c = layOut(seed, dir);
        FakeClock clock;
        clock.set(c.at);
        const auto entries = cli::readEntries(c.options.configFile);
        const auto o =
            cli::scanEntry({c.options, entries, clock, stop, console, cli::jobsWanted(c.options)}, c.options.entry);
        if (!o.lastPass) continue;
        withErrors += o.lastPass->report.errorCount > 0;
        stale += o.lastPass->report.timedOut;
    }
    EXPECT_GT(withErrors, 20);
    EXPECT_GT(stale, 20);
}

// ---- The split scan against the scan line by line ----
// Logs of a few to a few dozen KiB cut into pieces of 4 KiB: every case has pieces, most have many,
// so errors, records, stale lines, CR LF pairs and long lines fall on the pieces' edges.

constexpr uint64_t kSplitCases = 3000;

Case generateSplit(uint64_t seed, const TempDir& dir) {
    // The offset keeps these seeds, 1000003 to 1003002, apart from the 0 to 4999 of the recorded
    // cases, so the two tests do not start from the same dice.
    Dice d(seed + 1000003);
    Case c = generateShaped(d, dir, {3, 40, 20, 15, &splitLogText});
    auto& o = c.options;
    o.splitSize = 4096;
    o.verbosity = 2;  // every matched line is compared
    if (d.chance(30)) o.stateDir = dir.file("state");
    return c;
}

// Everything one run leaves: each entry's outcome with its matched lines, the result files, the
// state files.
std::string runOutputs(const Case& c, const cli::ScanOptions& options, unsigned jobs, cli::StopSignal& stop,
                       cli::Console& console, const TempDir& dir) {
    // The same case is run with different options, so options and jobs come separately and c gives
    // only the time. Both runs share one folder, so paths in the output need no replacing as they
    // do in digest.
    FakeClock clock;
    clock.set(c.at);
    std::vector<cli::EntryOutcome> outcomes;
    const auto entries = cli::readEntries(options.configFile);
    if (options.mode == cli::ScanOptions::Mode::All) {
        outcomes = cli::scanAll({options, entries, clock, stop, console, jobs});
    } else {
        outcomes.push_back(cli::scanEntry({options, entries, clock, stop, console, jobs}, options.entry));
    }
    std::ostringstream out;
    for (const auto& o : outcomes) {
        out << "entry " << o.entry << ' ' << static_cast<int>(o.status) << ' ' << o.text << '\n';
        if (!o.lastPass) continue;
        const auto& p = *o.lastPass;
        out << p.report.errorCount << ' ' << p.report.linesRead << ' ' << p.report.timedOut << ' ' << p.failures << ' '
            << p.statusText << ' ' << (p.lastMatched ? p.lastMatched->number : -1.0) << '\n';
        if (p.report.newestEntry)
            out << "newest " << p.report.newestEntry->earlierDay << ' ' << p.report.newestEntry->minutes << ' '
                << p.report.newestEntry->limitMinutes << '\n';
        for (const auto& m : p.matched) out << "  line " << m.number << ": " << m.text << '\n';
    }
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
        const std::string name = fs::relative(e.path(), dir.path()).string();
        // Only the folder state itself is taken: state.sequential and state.split, where the test
        // parks the states of the two scans, do not match the prefix with its slash and stay out
        // of the comparison.
        if (!e.is_regular_file() || !(name.starts_with("result") || name.starts_with("state/"))) continue;
        out << "== " << name << '\n' << readFile(e.path().string());
    }
    return out.str();
}

// The files a run changes, put back as they were before it.
void restoreFiles(const TempDir& dir, const std::map<std::string, std::string>& files) {
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().starts_with("result")) fs::remove(e.path());
    // No state is left after this, so a caller that wants to go on from one must put it in place
    // afterwards. A missing folder is no error for remove_all.
    fs::remove_all(dir.file("state"));
    for (const auto& [name, bytes] : files)
        if (name.starts_with("result")) writeFile(dir.file(name), bytes);
}

std::map<std::string, std::string> resultFiles(const TempDir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (name.starts_with("result")) files[name] = readFile(e.path().string());
    }
    return files;
}

TEST_F(DifferentialTest, SplitScansWriteWhatTheScanLineByLineWrites) {
    int differing = 0, withErrors = 0, stale = 0;
    for (uint64_t seed = 0; seed < kSplitCases; ++seed) {
        TempDir dir;
        Case c = generateSplit(seed, dir);
        writeFile(c.options.configFile, canonicalConfig(c.config));
        for (const auto& [name, bytes] : c.files) writeFile(dir.file(name), bytes);
        const unsigned splitJobs[] = {2, 3, 8};
        const unsigned jobs = splitJobs[seed % 3];

        cli::ScanOptions sequential = c.options;
        sequential.jobs = 1;
        cli::ScanOptions split = c.options;
        split.jobs = static_cast<int>(jobs);

        // With a state folder, a second run goes on from the first after more lines were written.
        const int runs = c.options.stateDir.empty() ? 1 : 2;
        std::map<std::string, std::string> before = resultFiles(dir);
        std::string stateAfterSequential;
        for (int run = 1; run <= runs; ++run) {
            if (run == 2) {
                // Written once, before either scan, so both read the same longer logs. Where a
                // log's last line had no end, the first new line continues it. The new text is
                // drawn as for an Orch log with four-digit years, whatever the entry's type.
                Dice more(seed + 77);
                for (const auto& [name, bytes] : c.files)
                    if (name.starts_with("log"))
                        writeFile(dir.file(name), readFile(dir.file(name)) + splitLogText(more, "Orch", c.at, false));
            }
            restoreFiles(dir, before);
            // This must follow restoreFiles, which deletes state. Each scan goes on from the state
            // its own first run left, so a difference in what was saved can show in the second run
            // as well.
            if (run == 2 && fs::exists(dir.file("state.sequential")))
                fs::rename(dir.file("state.sequential"), dir.file("state"));
            const std::string expected = runOutputs(c, sequential, 1, stop, console, dir);
            const auto afterSequential = resultFiles(dir);
            // Moved out of the way so that the split scan of the first run starts without a state,
            // as this one did.
            if (fs::exists(dir.file("state"))) fs::rename(dir.file("state"), dir.file("state.sequential"));
            restoreFiles(dir, before);
            if (run == 2 && fs::exists(dir.file("state.split"))) fs::rename(dir.file("state.split"), dir.file("state"));
            const std::string actual = runOutputs(c, split, jobs, stop, console, dir);
            if (fs::exists(dir.file("state"))) fs::rename(dir.file("state"), dir.file("state.split"));
            if (actual != expected && ++differing <= 5) {
                // Finds the first differing byte, or the length of the shorter output when one is
                // the start of the other. The message shows up to 1200 bytes of each, beginning
                // 600 before it: a difference at byte 1000 shows bytes 400 to 1599.
                size_t at = 0;
                while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
                const size_t from = at > 600 ? at - 600 : 0;
                ADD_FAILURE() << "case " << seed << " run " << run << " with " << jobs << " jobs differs at byte " << at
                              << ":\n--- line by line\n"
                              << expected.substr(from, 1200) << "\n--- split\n"
                              << actual.substr(from, 1200);
            }
            // Counted per run, not per case, and from the line-by-line output: a case with a state
            // folder can add two.
            withErrors += expected.find("Error found") != std::string::npos ||
                          expected.find(" errors found") != std::string::npos;
            stale += expected.find("#2 Timeout Error") != std::string::npos;
            // In the second run both scans start from the results the line-by-line scan left, even
            // when the split scan wrote something else.
            before = afterSequential;
        }
    }
    EXPECT_EQ(differing, 0) << "of " << kSplitCases << " cases";
    // The cases must reach what they guard.
    EXPECT_GT(withErrors, 100);
    EXPECT_GT(stale, 100);
}

}  // namespace
}  // namespace vigilog::testing
