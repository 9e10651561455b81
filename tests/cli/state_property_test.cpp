/*
 * Checks that a log read piece by piece, with a state folder kept between runs, gives the same
 * error and line counts as one scan of the whole log. Both tests draw a random log from a fixed
 * seed, scan it whole as entry 2, then grow a second log up to each cut and scan that as entry 1
 * after every step. The first test cuts between lines and also compares staleness and result
 * records, while the second cuts at byte positions and rotates the log between runs. The fixture
 * supplies the clock, config and scan call, so the two entries differ only in their files, their
 * label and the use of state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

#include "cli/options/options.h"
#include "cli/report/console.h"
#include "cli/run/entry_runner.h"
#include "cli/run/stop_signal.h"
#include "support/config_fixture.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

// A log of mixed lines that every detector has something to say about: Orchestrator stamps fresh,
// stale and of yesterday, Replicator stamps, error texts in and out of place, undated and short lines.
std::vector<std::string> randomLog(std::mt19937& gen, int count) {
    static const char* const kMessages[] = {" ok",
                                            "Failed to connect",
                                            "Could not open it",
                                            " fine",
                                            "Cannot process x",
                                            " Action Note could not",
                                            " idle",
                                            " done"};
    static const char* const kOther[] = {"short", ".  SQL Error 42 in the whole line", "no stamp but long enough text",
                                         "", "            Failed to at twenty"};
    // Kinds 0 to 5 take the first stamp form, 6 and 7 the second, and 8 and 9 have no stamp. The
    // upper bounds of pick and other must follow the sizes of the two arrays, 8 and 5.
    std::uniform_int_distribution<int> kind(0, 9), minute(0, 89), pick(0, 7), other(0, 4);
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        const int k = kind(gen);
        const int m = minute(gen);  // minutes before 10:00
        char stamp[64];
        if (k <= 5) {
            // Both tests set the clock to day 22 at 10:00:00, so kind 5 is a line of the day
            // before.
            const int day = k == 5 ? 21 : 22;
            // Counted in minutes since midnight: m = 75 gives 600 - 75 = 525, printed as 08:45.
            // The range is 08:31 to 10:00, so the hour never needs a wrap, and the fixed AM of the
            // second form holds as well.
            const int total = 10 * 60 - m;
            std::snprintf(stamp, sizeof stamp, "12/%02d/2026 %02d:%02d:%02d", day, total / 60, total % 60, i % 60);
            lines.push_back(stamp + std::string(kMessages[pick(gen)]));
        } else if (k <= 7) {
            const int total = 10 * 60 - m;
            std::snprintf(stamp, sizeof stamp, " 12/22/26 %02d:%02d:%02d AM  ", total / 60, total % 60, i % 60);
            lines.push_back(stamp + std::string(kMessages[pick(gen)]));
        } else {
            lines.push_back(kOther[other(gen)]);
        }
    }
    return lines;
}

// The part of a scan's report that the tests compare. The defaults stand for a log of no lines,
// which the first test relies on for prefix[0].
struct ScanResult {
    uint64_t errors = 0;
    uint64_t lines = 0;
    bool stale = false;
};

class StatePropertyTest : public ::testing::Test {
protected:
    // Members are initialised in this order: cfg needs dir, and console needs the open devNull.
    TempDir dir;
    std::string cfg = dir.file("Setup.cfg");
    std::FILE* devNull = std::fopen("/dev/null", "w");
    cli::Console console{devNull, false};
    cli::StopSignal stop;
    FakeClock clock;

    void TearDown() override { std::fclose(devNull); }

    // Entry 1 is read in runs with a state folder, entry 2 whole each time; both of `type`.
    void configure(const std::string& type) {
        ConfigValues values;
        values.entries[1] = {dir.file("split.log"), type, dir.file("split.txt"), "SPLIT"};
        values.entries[2] = {dir.file("whole.log"), type, dir.file("whole.txt"), "WHOLE"};
        std::ofstream(cfg, std::ios::binary) << canonicalConfig(values);
    }

    // Runs one entry once and returns its counts. With state, the run appends to its result file
    // and keeps its state folder; without it, neither option is set. The config is read again on
    // each call, so configure must come first.
    ScanResult scan(int entry, bool allDays, bool withState) {
        cli::ScanOptions options;
        options.configFile = cfg;
        options.allDays = allDays;
        options.append = withState;
        if (withState) options.stateDir = dir.file("state");
        const auto entries = cli::readEntries(cfg);
        const auto outcome = cli::scanEntry({options, entries, clock, stop, console, cli::jobsWanted(options)}, entry);
        EXPECT_TRUE(outcome.lastPass) << outcome.text;
        // The expectation above does not end the test, so a run without a report yields zeros here
        // instead of reading an empty value.
        if (!outcome.lastPass) return {};
        const auto& r = outcome.lastPass->report;
        return {r.errorCount, r.linesRead, r.timedOut};
    }

    // The numbered record lines and record marks of a result file, sections joined.
    std::vector<std::string> records(const std::string& name) {
        std::vector<std::string> out;
        // Accepts a line that starts with a space or dash, digits and a space, or with #1. The
        // trailing .* is needed because regex_match has to cover the whole line.
        static const std::regex kRecordLine("^([ -][0-9]+ |#1).*");
        for (const auto& line : crLfLines(readFile(dir.file(name))))
            if (std::regex_match(line, kRecordLine)) out.push_back(line);
        return out;
    }
};

// Writes lines from (included) to to (excluded). With equal bounds it adds nothing, but opening
// the stream still creates a missing log, as when the first cut is 0.
void writeLines(const std::string& path, const std::vector<std::string>& lines, size_t from, size_t to,
                std::ios::openmode mode) {
    std::ofstream out(path, std::ios::binary | mode);
    for (size_t i = from; i < to; ++i) out << lines[i] << (i % 7 == 3 ? "\n" : "\r\n");
}

TEST_F(StatePropertyTest, RunsOverASplitLogJudgeAndRecordAsOneScanOfTheWholeLog) {
    std::mt19937 gen(20261222);
    clock.set(2026, 12, 22, 10, 0, 0);
    int exactComparisons = 0;
    for (const std::string type : {"Orch", "Repl", "SqlSvr", "BdwSvr"}) {
        for (const bool allDays : {false, true}) {
            for (int trial = 0; trial < 6; ++trial) {
                SCOPED_TRACE(type + (allDays ? " all days" : "") + " trial " + std::to_string(trial));
                // State, log and results of the previous trial must go together, since entry 1
                // appends and would otherwise continue from them.
                std::filesystem::remove_all(dir.file("state"));
                std::filesystem::remove(dir.file("split.log"));
                std::filesystem::remove(dir.file("split.txt"));
                configure(type);
                const auto lines = randomLog(gen, 60 + trial * 20);

                // Whether each line counts as an error, from scans of the log up to it.
                std::vector<ScanResult> prefix(lines.size() + 1);
                // One scan per prefix makes this the costly part: logs of 60 to 160 lines mean 660
                // scans for each type and day mode. The last pass covers the full log, so
                // whole.txt is read after the loop.
                for (size_t k = 1; k <= lines.size(); ++k) {
                    writeLines(dir.file("whole.log"), lines, 0, k, std::ios::trunc);
                    prefix[k] = scan(2, allDays, false);
                }
                const auto wholeRecords = records("whole.txt");

                std::vector<size_t> cuts;
                std::uniform_int_distribution<size_t> at(0, lines.size());
                // Trial 0 draws one cut and trial 4 draws five; with the two added below that
                // makes 3 and 7 runs.
                for (int c = 0; c <= trial % 5; ++c) cuts.push_back(at(gen));
                cuts.push_back(cuts.front());  // a run without new lines
                cuts.push_back(lines.size());
                // Sorting puts the repeated cut next to its twin, so the second of the two runs
                // has from == to and must report zero lines.
                std::sort(cuts.begin(), cuts.end());

                // Sums of whole numbers this small are exact in a double, so EXPECT_EQ can compare
                // them.
                double errorSum = 0, lineSum = 0;
                size_t from = 0;
                bool cutAfterError = false;
                for (const size_t to : cuts) {
                    writeLines(dir.file("split.log"), lines, from, to, std::ios::app);
                    const ScanResult run = scan(1, allDays, true);
                    errorSum += run.errors;
                    lineSum += run.lines;
                    EXPECT_EQ(run.lines, static_cast<double>(to - from)) << "run up to line " << to;
                    const bool staleWhole = to == 0 ? false : prefix[to].stale;
                    EXPECT_EQ(run.stale, staleWhole) << "run up to line " << to;
                    // Set when the last line before a cut raised the error count. The log's end is
                    // left out because the whole scan stops there too.
                    if (to > 0 && to < lines.size() && prefix[to].errors > prefix[to - 1].errors) cutAfterError = true;
                    from = to;
                }
                EXPECT_EQ(errorSum, prefix[lines.size()].errors);
                EXPECT_EQ(lineSum, static_cast<double>(lines.size()));

                const auto splitRecords = records("split.txt");
                if (type != "Orch" || !cutAfterError) {
                    EXPECT_EQ(splitRecords, wholeRecords);
                    ++exactComparisons;
                } else {
                    // An Orchestrator record still pending at a run's end is written there, as at a Stop.
                    const auto marks = [](const std::vector<std::string>& r) {
                        return std::count(r.begin(), r.end(), "#1-=-=-=-=- ");
                    };
                    EXPECT_GE(marks(splitRecords), marks(wholeRecords));
                    // Each run may add at most one mark: 10 marks in the whole scan and 4 runs
                    // allow 10 to 14.
                    EXPECT_LE(marks(splitRecords), marks(wholeRecords) + static_cast<long>(cuts.size()));
                }
            }
        }
    }
    // The three types other than Orch give 3 * 2 * 6 = 36 exact comparisons by themselves, so
    // fewer types or trials would need another bound.
    EXPECT_GT(exactComparisons, 30);  // the exact comparison is the rule, not the exception
}

// What rotation may do to the log between two runs.
enum class Rotation { None, Rename, CopyTruncate, Compress, TwoRenames };

// Keeps a log and its numbered older generations on disk, with .1 as the newest. Each rotation
// first frees that number, then fills it.
class RotatedLog {
public:
    explicit RotatedLog(std::string path) : path_(std::move(path)) {}

    void append(std::string_view bytes) const { std::ofstream(path_, std::ios::binary | std::ios::app) << bytes; }
    void rotate(Rotation how) const {
        if (how == Rotation::None) return;
        shift();
        if (how == Rotation::CopyTruncate) {
            std::filesystem::copy_file(path_, path_ + ".1");
            // The log stays the same file and is emptied in place after the copy, whereas a rename
            // leaves a new file under the old name.
            std::filesystem::resize_file(path_, 0);
            return;
        }
        std::filesystem::rename(path_, path_ + ".1");
        // Appending nothing recreates the log as an empty file.
        append("");
        if (how == Rotation::Compress) {
            // gzip replaces NAME.1 with NAME.1.gz, a name that shift has already freed. A failed
            // assertion leaves only this method, not the calling test.
            ASSERT_EQ(std::system(("gzip -n '" + path_ + ".1'").c_str()), 0);
        }
    }

private:
    // NAME.N becomes NAME.N+1, compressed or not, the oldest first.
    void shift() const {
        // Going from high to low keeps each target name free; upwards, .1 would land on .2 before
        // that had moved. A trial has at most 12 runs, the first without rotation, so 11 * 2 = 22
        // generations stay below 30.
        for (int n = 30; n >= 1; --n)
            for (const std::string ending : {"", ".gz"})
                if (std::filesystem::exists(path_ + "." + std::to_string(n) + ending))
                    std::filesystem::rename(path_ + "." + std::to_string(n) + ending,
                                            path_ + "." + std::to_string(n + 1) + ending);
    }
    std::string path_;
};

TEST_F(StatePropertyTest, RunsCutAnywhereOverRotatedAndCompressedGenerationsCountAsOneScanOfTheWholeLog) {
    std::mt19937 gen(20261225);
    clock.set(2026, 12, 22, 10, 0, 0);
    int rotations = 0, twice = 0, compressed = 0, cutInLine = 0;
    for (const std::string type : {"Orch", "Repl", "SqlSvr", "BdwSvr"}) {
        for (int trial = 0; trial < 8; ++trial) {
            const bool allDays = trial % 2 == 1;
            SCOPED_TRACE(type + (allDays ? " all days" : "") + " trial " + std::to_string(trial));
            // Generations have varying numbers and endings, so they are removed by their common
            // prefix.
            for (const auto& e : std::filesystem::directory_iterator(dir.path()))
                if (e.path().filename().string().starts_with("split") || e.path().filename() == "state")
                    std::filesystem::remove_all(e.path());
            configure(type);
            const auto lines = randomLog(gen, 40 + trial * 10);
            writeLines(dir.file("whole.log"), lines, 0, lines.size(), std::ios::trunc);
            const ScanResult whole = scan(2, allDays, false);

            // The log's bytes, and where its lines end.
            std::string bytes;
            std::vector<size_t> lineEnds = {0};
            for (size_t i = 0; i < lines.size(); ++i) {
                // The line endings must follow the same rule as writeLines, or the split log would
                // differ from the one scanned whole.
                bytes += lines[i] + (i % 7 == 3 ? "\n" : "\r\n");
                lineEnds.push_back(bytes.size());
            }
            // Relies on lineEnds being sorted, which holds because each line adds at least its LF.
            auto atLineEnd = [&](size_t at) { return std::binary_search(lineEnds.begin(), lineEnds.end(), at); };
            // Half the cuts inside a line, half at a line's end (where rotation may come).
            std::uniform_int_distribution<size_t> at(1, bytes.size() - 1), end(1, lines.size() - 1);
            std::vector<size_t> cuts;
            for (int c = 0; c < 8 + trial % 4; ++c) cuts.push_back(c % 2 == 0 ? at(gen) : lineEnds[end(gen)]);
            cuts.push_back(bytes.size());
            std::sort(cuts.begin(), cuts.end());
            // Without duplicates every run has at least one new byte to read.
            cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

            const RotatedLog log(dir.file("split.log"));
            std::uniform_int_distribution<int> event(0, 4);
            double errorSum = 0, lineSum = 0;
            size_t from = 0;
            for (const size_t to : cuts) {
                // A line is never cut between two files: rotation waits for a line's end.
                const auto how = from > 0 && atLineEnd(from) ? static_cast<Rotation>(event(gen)) : Rotation::None;
                cutInLine += !atLineEnd(to);
                if (how == Rotation::TwoRenames) {
                    // The second rotation after the first line of this run's part, when it has one.
                    const auto next = std::upper_bound(lineEnds.begin(), lineEnds.end(), from);
                    // With line ends at 12, 30 and 50, from = 12 and to = 40 give middle = 30. If
                    // the next line end is not before to, middle stays at from and the generation
                    // between the two renames is empty.
                    const size_t middle = next != lineEnds.end() && *next < to ? *next : from;
                    log.rotate(Rotation::Rename);
                    log.append(std::string_view(bytes).substr(from, middle - from));
                    log.rotate(Rotation::Rename);
                    log.append(std::string_view(bytes).substr(middle, to - middle));
                    ++twice;
                } else {
                    log.rotate(how);
                    log.append(std::string_view(bytes).substr(from, to - from));
                }
                rotations += how != Rotation::None;
                compressed += how == Rotation::Compress;
                const ScanResult run = scan(1, allDays, true);
                errorSum += run.errors;
                lineSum += run.lines;
                from = to;
            }
            // Only the sums are compared, as a cut inside a line leaves no expected count for a
            // single run.
            EXPECT_EQ(errorSum, whole.errors);
            EXPECT_EQ(lineSum, static_cast<double>(lines.size()));
        }
    }
    // The cases the test is for came up, and not once each.
    EXPECT_GT(rotations, 40);
    EXPECT_GT(twice, 5);
    EXPECT_GT(compressed, 5);
    // Even draws supply the cuts inside lines, 160 over the 32 trials, less those that happen to
    // hit a line end or a duplicate.
    EXPECT_GT(cutInLine, 40);
}

}  // namespace
}  // namespace vigilog::testing
