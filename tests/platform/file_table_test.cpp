/*
 * Checks a table of numbered files against real files in a temporary folder: how bytes are split
 * into lines, what a pass does when its log changes under it, and how result files are locked,
 * written and left after a refused write. The usual path is to write bytes, open them under a
 * number, then alternate the end test and the line read, comparing lines, positions and error
 * texts. Faults that a disk does not give on demand come from an Env handed over with useEnv
 * before the open, so that the open and what follows it go through that Env. A stop to watch is
 * likewise set before the open.
 */
#include "platform/file_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/failure.h"
#include "platform/stop_descriptor.h"
#include "support/fault_env.h"
#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

using Lines = std::vector<std::string>;

// Every line of the file as the table reads it, with the end test before each read as the scan loop makes it.
Lines readAll(const std::string& path) {
    FileTable files;
    files.openInput(1, path);
    Lines lines;
    std::string line;
    // The end test has to come first, because a read at the end throws PastEnd. For an empty file
    // the loop body never runs and the result has no lines at all, not one empty line.
    while (!files.eof(1)) {
        files.readLine(1, line);
        lines.push_back(line);
    }
    return lines;
}

// Runs `action` and returns the Failure it throws.
template <class Action>
Failure failureOf(Action&& action) {
    // A Failure alone is caught here; another kind of exception goes on to the test framework,
    // which fails the test with it.
    try {
        action();
    } catch (const Failure& f) {
        return f;
    }
    // The ASSERT macros need a function that returns void, so the miss is recorded without
    // leaving, and the Failure below merely gives the caller something to compare.
    ADD_FAILURE() << "no failure was thrown";
    return Failure(FailureKind::InvalidValue, "");
}

// The framework builds a new fixture for each test, so no test sees another's files. The folder
// must be declared before the path, which is made from it. The path is only a name until a test
// writes the file.
class FileTableTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("log.txt");
};

TEST_F(FileTableTest, LinesEndAtLfCrLfOrALoneCr) {
    using namespace std::string_literals;
    // The byte strings that hold a NUL carry the s suffix, since a plain literal turned into a
    // std::string would end at the NUL. A CR takes the LF after it into the same line end and
    // otherwise ends a line by itself, so "\r\r\n" is two empty lines while "\r\n" is one.
    const struct {
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\nb", {"a", "b"}},  // the last line without a line end
        {"\n", {""}},
        {"\r", {""}},
        {"\r\n", {""}},
        {"\n\r", {"", ""}},    // an LF, then a lone CR: two empty lines
        {"\r\r\n", {"", ""}},  // a lone CR, then CR LF
        {"a\r\n\r\nb\n\nc", {"a", "", "b", "", "c"}},
        {"x\0y\xff\x80z\n"s, {"x\0y\xff\x80z"s}},  // bytes kept as they are
        {"tab\there \r\n", {"tab\there "}},
    };
    for (const auto& c : cases) {
        // The printed form escapes CR, LF and other unprintable bytes, so a failing case can be
        // told from its neighbours in the output.
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        writeFile(path, c.bytes);
        EXPECT_EQ(readAll(path), c.lines);
    }
}

TEST_F(FileTableTest, LineEndsAndLinesThatStraddleABlockBoundary) {
    const size_t B = FileTable::kBlockSize;
    // One byte short of a block, so the byte after the fill is the block's last, at offset B - 1,
    // and the one after that opens the next block. With "\r\n" appended, the CR is at B - 1 and
    // the LF at B: the reader must fetch the second block before it knows whether the CR stands
    // alone.
    const std::string fill(B - 1, 'a');
    const struct {
        const char* what;
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"CR LF split by the boundary", fill + "\r\nb\r\n", {fill, "b"}},
        {"lone CR as the block's last byte", fill + "\rb\n", {fill, "b"}},
        {"CR as the file's last byte at the boundary", fill + "\r", {fill}},
        {"LF as the block's first byte after a full line", std::string(B, 'a') + "\nb", {std::string(B, 'a'), "b"}},
        {"empty line right after the split CR LF", fill + "\r\n\r\nb", {fill, "", "b"}},
        {"a line of the longest kept length across two blocks",
         "x\n" + std::string(FileTable::kMaxLineBytes, 'L') + "\r\ny",
         {"x", std::string(FileTable::kMaxLineBytes, 'L'), "y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path, c.bytes);
        EXPECT_EQ(readAll(path), c.lines);
    }
}

TEST_F(FileTableTest, LongLineKeepsItsFirstBytesAndIsReadPastToItsEnd) {
    constexpr size_t cap = FileTable::kMaxLineBytes;
    // Longer than several blocks, its CR LF split across a block boundary, then a short line.
    std::string longLine(3 * FileTable::kBlockSize - 1, 'a');
    // Every 997th byte gets a letter from 'b' to 'u', never the filler 'a'. Byte 0 becomes 'b' and
    // byte 997 becomes 's', since 997 % 20 is 17. A kept prefix put together from the wrong place
    // would then differ from the expected one, which a run of equal letters could not show.
    for (size_t i = 0; i < longLine.size(); i += 997) longLine[i] = static_cast<char>('b' + i % 20);
    writeFile(path, "first\n" + longLine + "\r\nnext\n" + std::string(cap, 'c') + "\n");
    FileTable files;
    files.openInput(1, path);
    std::string line;
    files.readLine(1, line);
    EXPECT_EQ(files.lastLineDropped(1), 0u);
    files.readLine(1, line);
    EXPECT_EQ(line, longLine.substr(0, cap));
    // The dropped count covers the text beyond the cap and leaves out the line end: 3 * kBlockSize
    // - 1 - cap here. It describes the last line read, so it is back to 0 after the line of
    // exactly the cap.
    EXPECT_EQ(files.lastLineDropped(1), longLine.size() - cap);
    files.readLine(1, line);
    EXPECT_EQ(line, "next") << "the LF of the cut line's CR LF is not a line of its own";
    files.readLine(1, line);
    EXPECT_EQ(line, std::string(cap, 'c')) << "a line of exactly the cap is whole";
    EXPECT_EQ(files.lastLineDropped(1), 0u);
    EXPECT_TRUE(files.eof(1));
}

TEST_F(FileTableTest, ReadingPastTheEndFailsAndTheEndTestSaysSoFirst) {
    writeFile(path, "only\r\n");
    FileTable files;
    files.openInput(1, path);
    std::string line;
    EXPECT_FALSE(files.eof(1));
    files.readLine(1, line);
    EXPECT_EQ(line, "only");
    EXPECT_TRUE(files.eof(1)) << "a file ending with a line end has no extra empty line";
    // The end test above returned true without throwing; the read at the same position is what
    // throws.
    const Failure f = failureOf([&] { files.readLine(1, line); });
    EXPECT_EQ(f.kind(), FailureKind::PastEnd);
    EXPECT_EQ(f.description(), "Input past end of file");
}

TEST_F(FileTableTest, LinesWrittenAfterTheEndWasReachedAreReadNext) {
    // The server may go on writing its log while we read it.
    writeFile(path, "one\n");
    FileTable files;
    files.openInput(1, path);
    std::string line;
    files.readLine(1, line);
    ASSERT_TRUE(files.eof(1));
    // The end is not remembered once reached: the next end test has to look at the file again to
    // find the bytes appended here. A second number in the same table may write the file that the
    // first one reads.
    files.openAppend(2, path);
    files.writeLine(2, "two");
    EXPECT_FALSE(files.eof(1));
    files.readLine(1, line);
    EXPECT_EQ(line, "two");
    EXPECT_TRUE(files.eof(1));
}

TEST_F(FileTableTest, LogThatShrinksOrIsReplacedWhileReadEndsWhereTheFileNowEnds) {
    std::string bytes;
    for (int i = 0; i < 200000; ++i) bytes += "line " + std::to_string(i) + " of a log that will shrink\r\n";
    // The first read must leave most of the file unread. If one block held it all, neither change
    // below could affect what the pass returns.
    ASSERT_GT(bytes.size(), 3 * FileTable::kBlockSize);
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced" : "truncated");
        writeFile(path, bytes);
        FileTable files;
        files.openInput(1, path);
        std::string line;
        files.readLine(1, line);
        if (replace) {
            const std::string other = dir.file("new.txt");
            writeFile(other, "a fresh log\r\n");
            // A rename gives the name to another file, but the open descriptor still refers to the
            // old one, so all 200000 old lines remain readable.
            ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
        } else {
            // Cut to 100 bytes in place, the file the pass has open shrinks. Lines already in
            // memory may still come out, but a later fetch finds nothing beyond the new end.
            ASSERT_EQ(::truncate(path.c_str(), 100), 0);
        }
        size_t read = 1;
        // The count starts at 1 for the line read before the change. The bound of 300000 is above
        // the 200000 lines there are, so a reader that never reports the end fails the check below
        // instead of looping for ever.
        while (!files.eof(1) && read < 300000) {
            files.readLine(1, line);
            ++read;
        }
        EXPECT_TRUE(files.eof(1));
        if (replace) {
            EXPECT_EQ(read, 200000u) << "the file that was opened is read to its end";
        } else {
            EXPECT_LT(read, 200000u) << "reading stopped early, at the file's new end";
        }
    }
}

// Copied and emptied in place, then written again past where the read stood: the new bytes at the old
// position are not the rest of the old lines, so the read ends where the old content did.
TEST_F(FileTableTest, ALogEmptiedAndWrittenAgainInPlaceWhileReadEndsWhereTheOldContentDid) {
    std::string before, after;
    for (int i = 0; i < 60000; ++i) before += "old line " + std::to_string(i) + " of the log\r\n";
    // More lines than before, and longer ones, so the file ends up larger than it was. A reader
    // that compared sizes alone would see ordinary growth and go on into the new text.
    for (int i = 0; i < 90000; ++i) after += "new line " + std::to_string(i) + " after the copy\r\n";
    ASSERT_GT(before.size(), FileTable::kBlockSize);
    writeFile(path, before);
    FileTable files;
    files.openInput(1, path);
    std::string line;
    files.readLine(1, line);
    writeFile(path, after);  // emptied and written again, the same file
    size_t read = 1;
    bool onlyOld = true;
    while (!files.eof(1)) {
        files.readLine(1, line);
        onlyOld &= line.starts_with("old line ");
        ++read;
    }
    EXPECT_TRUE(onlyOld) << "no line of the new content, nor a piece of one";
    EXPECT_LT(read, 60000u) << "the first block's lines, not those after it";
    // The line the first block cut short is the last, without its end, as at the end of any file.
    EXPECT_EQ(files.bytesRead(1), FileTable::kBlockSize);
    EXPECT_TRUE(files.unendedLineStart(1).has_value());

    // Going on from an earlier pass, the bytes it saw before its start are the ones checked.
    for (const bool same : {true, false}) {
        SCOPED_TRACE(same ? "the same content" : "written again");
        writeFile(path, same ? before : after);
        FileTable again;
        again.openInput(1, path);
        const uint64_t offset = before.find("old line 100 ");
        again.seekInput(1, offset);
        again.expectBytes(1, offset - 64, before.substr(offset - 64, 64));
        EXPECT_EQ(again.eof(1), !same);
        if (same) {
            again.readLine(1, line);
            EXPECT_EQ(line, "old line 100 of the log");
        }
    }
}

TEST_F(FileTableTest, PipeThatNobodyWritesToReadsAsAnEmptyLogAtOnce) {
    // With no writer on the pipe, a read returns zero bytes, which counts as the end of the file,
    // so the loop in readAll stops before its first line.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(readAll(path), Lines{});  // would wait forever at the open if it waited for a writer
}

TEST_F(FileTableTest, ALineUpToALimitIsReadWholeAndALongerOneIsNotReadPast) {
    const std::string past(FileTable::kBlockSize + 10, 'x');  // goes on into a second block
    const struct {
        std::string bytes;
        size_t limit;
        bool whole;
        std::string line;
    } cases[] = {
        {"short\nnext\n", 8, true, "short"},
        {"exactly\r\nnext\n", 7, true, "exactly"},
        {"eight by\nnext\n", 7, false, "eight b"},
        {past + "\nnext\n", 100, false, std::string(100, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        writeFile(path, c.bytes);
        FileTable files;
        files.openInput(1, path);
        std::string line;
        // The limit counts the text without its line end: "exactly" has 7 bytes and is whole at
        // limit 7 although CR LF follows. "eight by" has 8, so the call returns false and leaves
        // the first 7 in the line.
        EXPECT_EQ(files.readLineUpTo(1, line, c.limit), c.whole);
        EXPECT_EQ(line, c.line);
        if (c.whole) {
            // A whole line's end has been consumed along with it, so the next read starts on the
            // following line and does not return an empty one.
            files.readLine(1, line);
            EXPECT_EQ(line, "next");
        }
    }
    // A line that never ends is given up at its limit, not read for ever.
    FileTable files;
    files.openInput(1, "/dev/zero");
    std::string line;
    EXPECT_FALSE(files.readLineUpTo(1, line, 1000));
    EXPECT_EQ(line, std::string(1000, '\0'));
}

// Reads on another thread while the stop is raised; the read must come back whatever the file holds.
TEST_F(FileTableTest, AStopEndsAReadThatWaitsForAPipeOrReadsALineThatNeverEnds) {
    const std::string fifo = dir.file("silent.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading and writing, the pipe does not wait for a partner on Linux. Holding it
    // open also means the pipe has a writer, so a reader waits for data where it would otherwise
    // see the end of the file.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // held open, and nothing written
    ASSERT_GE(writer, 0);
    // A line of 8 GiB without a line end, as a sparse file: reading it whole takes seconds.
    const std::string huge = dir.file("huge.log");
    writeFile(huge, "");
    // Growing a file by truncate leaves a hole that reads as zero bytes and takes next to no disk
    // space.
    ASSERT_EQ(::truncate(huge.c_str(), off_t{8} << 30), 0);

    for (const std::string& source : {fifo, std::string("/dev/zero"), huge}) {
        for (const bool endTest : {true, false}) {
            if (endTest && source != fifo) continue;  // the others have a first block at once
            SCOPED_TRACE(source + (endTest ? ", end test" : ", line read"));
            StopDescriptor stop;
            FileTable files;
            files.watchStop(&stop);
            files.openInput(1, source);
            // Declared after the stop and the table on purpose of lifetime: the future of
            // std::async waits in its destructor, so the thread has ended before the objects it
            // uses by reference are destroyed.
            auto read = std::async(std::launch::async, [&] {
                std::string line;
                if (endTest) return files.eof(1);
                files.readLine(1, line);
                return line.size() <= FileTable::kMaxLineBytes;
            });
            // Gives the other thread time to get into its read before the stop is raised. It makes
            // that likely, not certain.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            stop.raise();
            // A bounded wait turns a hang into a reported failure. The write after it frees a
            // reader stuck on the pipe, since otherwise get() below would block as well.
            if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
                ADD_FAILURE() << "the stop did not end the read";
                ASSERT_EQ(::write(writer, "x\n", 2), 2);  // lets the pipe's read end
            }
            // The lambda returns the end test's answer or whether the line kept to the cap, so
            // false is expected for the first and true for the second. A stopped end test must not
            // claim the end; readStopped is what tells a stop from an ended file.
            EXPECT_EQ(read.get(), !endTest) << "not at the end; a line no longer than the cap";
            EXPECT_TRUE(files.readStopped(1));
            if (source == huge) {
                EXPECT_LT(files.bytesRead(1), uint64_t{8} << 30) << "the line was not read whole";
            }
        }
    }
    ::close(writer);

    // A stop that is not raised changes nothing.
    writeFile(path, "a\nb");
    StopDescriptor idle;
    FileTable files;
    files.watchStop(&idle);
    files.openInput(1, path);
    std::string line;
    files.readLine(1, line);
    files.readLine(1, line);
    EXPECT_EQ(line, "b");
    EXPECT_FALSE(files.readStopped(1));
    EXPECT_TRUE(files.eof(1));
}

TEST_F(FileTableTest, FreeFileIsTheLowestNumberNotInUse) {
    writeFile(path, "x\n");
    FileTable files;
    EXPECT_EQ(files.freeFile(), 1);
    files.openInput(1, path);
    files.openOutput(2, dir.file("out.txt"));
    files.openInput(3, path);
    EXPECT_EQ(files.freeFile(), 4);
    // Leaves a gap below the highest open number. The answer must then be 2, not 4, so the search
    // has to begin from 1 again.
    files.close(2);
    EXPECT_EQ(files.freeFile(), 2);
    EXPECT_FALSE(files.isOpen(2));
    EXPECT_TRUE(files.isOpen(3));
    files.closeAll();
    EXPECT_EQ(files.freeFile(), 1);
}

TEST_F(FileTableTest, AllNumbersInUseLeaveNoFreeFile) {
    writeFile(path, "x\n");
    FileTable files;
    // Opens one file under each number from 1 to kMaxFiles. Inputs may share a file, unlike
    // outputs, which refuse one that another open is writing.
    for (int n = 1; n <= FileTable::kMaxFiles; ++n) files.openInput(n, path);
    const Failure f = failureOf([&] { files.freeFile(); });
    EXPECT_EQ(f.kind(), FailureKind::TooManyFiles);
    EXPECT_EQ(f.description(), "Too many files");
}

TEST_F(FileTableTest, NumbersThatNameNoOpenFileOrTheWrongKindFail) {
    writeFile(path, "x\n");
    FileTable files;
    files.openInput(1, path);
    files.openOutput(2, dir.file("out.txt"));
    std::string line;
    // Numbers that are closed, zero, negative or too large all give 52. Only a number that names
    // an open file can go further, to 55 when it is opened again or 54 when it is used in the
    // wrong direction. The actions hold the table and the line by reference, so both are declared
    // before this array.
    const struct {
        const char* what;
        std::function<void()> action;
        int number;
        const char* text;
    } cases[] = {
        {"read of a closed number", [&] { files.readLine(3, line); }, 52, "Bad file name or number"},
        {"end test of number 0", [&] { files.eof(0); }, 52, "Bad file name or number"},
        {"write to number 256", [&] { files.writeLine(256, "x"); }, 52, "Bad file name or number"},
        {"close of a negative number", [&] { files.close(-1); }, 52, "Bad file name or number"},
        {"open of number 0", [&] { files.openOutput(0, dir.file("o")); }, 52, "Bad file name or number"},
        {"open of a number in use", [&] { files.openAppend(1, dir.file("o")); }, 55, "File already open"},
        {"write to a log", [&] { files.writeLine(1, "x"); }, 54, "Bad file mode"},
        {"read of a result file", [&] { files.readLine(2, line); }, 54, "Bad file mode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Failure f = failureOf(c.action);
        EXPECT_EQ(f.legacyNumber(), c.number) << "the number the window shows";
        EXPECT_EQ(f.description(), c.text);
    }
    EXPECT_TRUE(files.isOpen(1)) << "a failed open leaves the file that holds the number alone";
}

TEST_F(FileTableTest, OpenFailuresCarryTheSystemsErrorAndText) {
    const std::string unreadable = dir.file("secret.log");
    writeFile(unreadable, "x\n");
    FaultEnv env;  // as a file without read permission answers, whoever runs the test
    env.failOpen(unreadable, EACCES);
    // On Linux a folder can be opened for reading and fails only when it is read, yet the failure
    // is expected from the open itself, so that a pass never starts on one. A path with a NUL has
    // its own text in place of the system's.
    const struct {
        const char* what;
        std::string path;
        bool output;
        int err;
        const char* text;
    } cases[] = {
        {"missing log", dir.file("missing.log"), false, ENOENT, "No such file or directory"},
        {"log that is a folder", dir.path(), false, EISDIR, "Is a directory"},
        {"result file in a missing folder", dir.file("no/such/result.txt"), true, ENOENT, "No such file or directory"},
        {"unreadable log", unreadable, false, EACCES, "Permission denied"},
        // The part before the NUL names another file, which must not be opened instead.
        {"log path with a NUL", path + std::string(1, '\0') + "x", false, 22, "path holds a NUL byte"},
        {"result path with a NUL", path + std::string(1, '\0') + "x", true, 22, "path holds a NUL byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileTable files;
        files.useEnv(env);
        const Failure f = failureOf([&] { c.output ? files.openOutput(1, c.path) : files.openInput(1, c.path); });
        EXPECT_EQ(f.legacyNumber(), c.err);
        EXPECT_EQ(f.description(), c.text);
        // A failed open must not keep the number, or a caller that tries again would meet "File
        // already open" and lose the real error.
        EXPECT_FALSE(files.isOpen(1));
        EXPECT_EQ(files.freeFile(), 1);
    }
}

TEST_F(FileTableTest, OutputEmptiesAppendExtendsAndBothCreate) {
    const std::string out = dir.file("result.txt");
    const struct {
        bool append;
        bool existing;
        std::string expected;
    } cases[] = {
        {false, true, "new\r\n"},
        {false, false, "new\r\n"},
        {true, true, "old\r\nnew\r\n"},
        {true, false, "new\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.append ? "append" : "output") + (c.existing ? " existing" : " missing"));
        ::unlink(out.c_str());
        // The file was removed just above because the case before leaves its own result there;
        // without that, the cases for a missing file would find one.
        if (c.existing) writeFile(out, "old\r\n");
        FileTable files;
        c.append ? files.openAppend(1, out) : files.openOutput(1, out);
        files.writeLine(1, "new");
        files.close(1);
        EXPECT_EQ(readFile(out), c.expected);
    }
}

TEST_F(FileTableTest, AFileAnotherOpenWritesIsRefusedAtOnceAndLeftAsItIsUntilThatOpenCloses) {
    const std::string out = dir.file("result.txt");
    for (const bool holderAppends : {false, true}) {
        for (const bool append : {false, true}) {
            SCOPED_TRACE(std::string(holderAppends ? "held by an append" : "held by an output") +
                         (append ? ", appended to" : ", emptied"));
            writeFile(out, "old\r\n");
            // Two tables in one process take the part of two scans. A lock that belonged to the
            // process as a whole would let the second open through, so the lock has to belong to
            // the open file.
            FileTable holder;
            holderAppends ? holder.openAppend(1, out) : holder.openOutput(1, out);
            holder.writeLine(1, "held");
            // Taken after the holder's write: "held" alone when the holder emptied the file, "old"
            // and "held" when it appended. The refused open must leave exactly this.
            const std::string before = readFile(out);

            FileTable files;
            const Failure f = failureOf([&] { append ? files.openAppend(1, out) : files.openOutput(1, out); });
            EXPECT_EQ(f.error(), EWOULDBLOCK);
            EXPECT_EQ(f.description(), "the file is being written by another scan");
            EXPECT_FALSE(files.isOpen(1));
            // An open that emptied the file as part of opening it would wipe the holder's lines
            // before the lock was refused. Emptying therefore has to come after the lock is held.
            EXPECT_EQ(readFile(out), before) << "nothing was emptied before the lock was had";

            holder.close(1);
            append ? files.openAppend(1, out) : files.openOutput(1, out);
            files.writeLine(1, "next");
            files.close(1);
            EXPECT_EQ(readFile(out), append ? before + "next\r\n" : "next\r\n");
        }
    }
}

TEST_F(FileTableTest, AFileSystemThatKeepsNoLocksIsWrittenUnlockedAndAnyOtherLockFailureIsTheOpens) {
    const std::string out = dir.file("result.txt");
    const struct {
        int err;
        bool opens;
    } cases[] = {{ENOLCK, true}, {EOPNOTSUPP, true}, {EIO, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(errnoName(c.err));
        writeFile(out, "old\r\n");
        FaultEnv env;
        env.failLock(out, c.err);
        FileTable files;
        files.useEnv(env);
        if (c.opens) {
            files.openOutput(1, out);
            files.writeLine(1, "new");
            files.close(1);
            EXPECT_EQ(readFile(out), "new\r\n");
        } else {
            EXPECT_EQ(failureOf([&] { files.openOutput(1, out); }).error(), c.err);
            EXPECT_EQ(readFile(out), "old\r\n");
        }
    }
}

TEST_F(FileTableTest, EveryLineIsInTheFileWithItsCrLfAsSoonAsItIsWritten) {
    using namespace std::string_literals;
    const std::string out = dir.file("result.txt");
    FileTable files;
    files.openOutput(1, out);
    files.writeLine(1, "first");
    // Read while the number is still open, so a line held back in memory until the close would be
    // missing here.
    EXPECT_EQ(readFile(out), "first\r\n");
    files.writeLine(1, "");
    files.writeLine(1, "n\0ul\xe9"s);
    // Written lines are not cut as long read lines are: all three blocks' worth must be in the
    // file, with a single CR LF at the end.
    files.writeLine(1, std::string(3 * FileTable::kBlockSize, 'w'));
    EXPECT_EQ(readFile(out), "first\r\n\r\nn\0ul\xe9\r\n"s + std::string(3 * FileTable::kBlockSize, 'w') + "\r\n");
}

TEST_F(FileTableTest, AWriteTheDiskRefusesFailsWithTheSystemsTextAndLeavesTheFileEndingWithAWholeLine) {
    const std::string out = dir.file("result.txt");
    const struct {
        const char* what;
        size_t partial;  // bytes the third write puts before the disk refuses the rest
    } cases[] = {{"the third write refused whole", 0}, {"the third write breaking off inside the line", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FaultEnv env;
        // The fault hits the third write to this file, once, so the line must go out with its CR
        // LF in a single write. Were the two written apart, the third write would fall in "two"
        // and not in "three".
        env.failWrite(out, 3, ENOSPC, 1, c.partial);
        FileTable files;
        files.useEnv(env);
        files.openOutput(1, out);
        files.writeLine(1, "one");
        files.writeLine(1, "two");
        const Failure f = failureOf([&] { files.writeLine(1, "three"); });
        EXPECT_EQ(f.error(), ENOSPC);
        EXPECT_EQ(f.description(), "No space left on device");
        // With 4 bytes let through, the file briefly ends in "thre" at 14 bytes and has to be cut
        // back to the 10 bytes of the two whole lines. Otherwise the retry would leave
        // "threthree".
        EXPECT_EQ(readFile(out), "one\r\ntwo\r\n") << "no part of the refused line is left";
        ASSERT_TRUE(files.isOpen(1)) << "the file stays open, so the line can be tried again";
        files.writeLine(1, "three");
        files.close(1);
        EXPECT_EQ(readFile(out), "one\r\ntwo\r\nthree\r\n");
    }
}

TEST_F(FileTableTest, AFailedReadOfALineFailsWithTheSystemsTextAndARetryReadsTheSameLine) {
    writeFile(path, "one\r\ntwo\r\nthree\r\nfour");
    FaultEnv env;
    // The two lines before take 5 bytes each with their ends. No count is given, so reads from
    // byte 10 keep failing until heal() is called.
    env.failReadsFrom(path, 10, EIO);  // line 3 begins at byte 10
    FileTable files;
    files.useEnv(env);
    files.openInput(1, path);
    std::string line;
    files.readLine(1, line);
    files.readLine(1, line);
    EXPECT_EQ(line, "two");
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        // Either the end test or the read may be the one to throw, as both can need the next
        // block. If the end test wrongly answered true, nothing would be thrown and failureOf
        // would report it. The second attempt shows that a first failure does not turn into an end
        // of file.
        const Failure f = failureOf([&] { files.eof(1) ? void() : files.readLine(1, line); });
        EXPECT_EQ(f.error(), EIO);
        EXPECT_EQ(f.description(), "Input/output error");
    }
    EXPECT_EQ(line, "two") << "the line in hand keeps its text";
    env.heal();
    Lines rest;
    while (!files.eof(1)) {
        files.readLine(1, line);
        rest.push_back(line);
    }
    EXPECT_EQ(rest, (Lines{"three", "four"})) << "nothing is lost or read twice";
}

TEST_F(FileTableTest, AFailedReadOfACompressedGenerationFailsWithTheSystemsTextAndARetryReadsOn) {
    writeFile(path, "one\r\ntwo\r\n");
    // gzip puts log.txt.gz in place of log.txt, and -n keeps the file's name and time out of its
    // header.
    ASSERT_EQ(std::system(("gzip -n '" + path + "'").c_str()), 0);
    const std::string gz = path + ".gz";
    FaultEnv env;
    env.failReadsFrom(gz, 0, EIO, 1);
    // Wraps the faulty Env, and the compressed file is opened through that one too, so its reads
    // still meet the fault after it has been handed over.
    HandOverEnv handing(env);
    auto compressed = env.openSequential(gz);
    ASSERT_TRUE(compressed);
    // Has to be set before the hand-over, which moves the file away. The table's next open of this
    // path then receives a file already set to read compressed data.
    compressed->readCompressed(true);
    handing.handOver(gz, std::move(*compressed));
    FileTable files;
    files.useEnv(handing);
    files.openInput(1, gz);
    std::string line;
    const Failure f = failureOf([&] { files.readLine(1, line); });
    EXPECT_EQ(f.error(), EIO);
    EXPECT_EQ(f.description(), "Input/output error");
    Lines read;
    // The fault was armed for one read, so this goes through, and must begin again at the first
    // line.
    while (!files.eof(1)) {
        files.readLine(1, line);
        read.push_back(line);
    }
    EXPECT_EQ(read, (Lines{"one", "two"})) << "the failed read lost nothing";
}

TEST_F(FileTableTest, ReadingGoesOnFromAnOffsetAsIfTheLinesBeforeHadBeenRead) {
    writeFile(path, "one\r\ntwo\rthree\nfour");
    // "one" starts at byte 0, "two" at 5, "three" at 9, "four" at 15, and the file ends at 19. At
    // offset 4 the next byte is the LF of a CR LF, so the reader must take the CR before it into
    // account or it would return an empty line first. An offset at or past the end gives no lines.
    const struct {
        uint64_t offset;
        Lines expected;
    } cases[] = {
        {0, {"one", "two", "three", "four"}},
        {5, {"two", "three", "four"}},
        {4, {"two", "three", "four"}},  // between the CR and the LF of one line end
        {9, {"three", "four"}},         // after a lone CR
        {15, {"four"}},
        {19, {}},
        {99, {}},
    };
    for (const auto& c : cases) {
        FileTable files;
        files.openInput(1, path);
        files.seekInput(1, c.offset);
        Lines lines;
        std::string line;
        while (!files.eof(1)) {
            files.readLine(1, line);
            lines.push_back(line);
        }
        EXPECT_EQ(lines, c.expected) << "offset " << c.offset;
        if (c.offset <= 19) {
            // The position counts from the start of the file, not from the seek, so it is 19
            // whichever offset the read began at.
            EXPECT_EQ(files.bytesRead(1), 19u) << "offset " << c.offset;
        }
    }
}

// A split scan's workers hand over the lines after a skip. The bytes before those lines give the
// pass end its fingerprint, by which a later run finds the copy of a log emptied in place.
TEST_F(FileTableTest, BytesHandedOverPastASkipKeepTheBytesBeforeThemWhenTheLogIsEmptiedInPlace) {
    std::string log;
    for (int i = 0; log.size() < 3 * FileTable::kBlockSize; ++i) log += "line " + std::to_string(i) + " of the log\r\n";
    const uint64_t to = log.find("line 100000 ");
    const std::string handed = log.substr(to, log.find("line 100003 ") - to);
    for (const bool emptiedFirst : {false, true}) {
        SCOPED_TRACE(emptiedFirst ? "emptied before the skip" : "emptied after the skip");
        writeFile(path, log);
        FileTable files;
        files.openInput(1, path);
        std::string line;
        files.readLine(1, line);
        if (emptiedFirst) writeFile(path, "");
        // Bytes handed over for a log that no longer holds the pass's content are not taken: the pass
        // ends where its own bytes do.
        EXPECT_EQ(files.input(1)->skipTo(to, 4096, handed), !emptiedFirst);
        if (!emptiedFirst) writeFile(path, "");
        Lines lines;
        while (!files.eof(1)) {
            files.readLine(1, line);
            lines.push_back(line);
        }
        const uint64_t end = emptiedFirst ? FileTable::kBlockSize : to + handed.size();
        EXPECT_EQ(files.bytesRead(1), end);
        if (!emptiedFirst) {
            EXPECT_EQ(lines, (Lines{"line 100000 of the log", "line 100001 of the log", "line 100002 of the log"}));
        }
        // After a skip that was taken, the last 72 of these bytes are the handed lines and the
        // 4024 before them come from the log ahead of the target. After a refused skip they are
        // the end of the first block.
        EXPECT_TRUE(files.bytesBefore(1, 4096) == log.substr(end - 4096, 4096)) << "not the bytes before " << end;
    }
}

TEST_F(FileTableTest, BytesHandedOverThatTheirPlannerSawTheLogStillHoldAreTakenWithoutALookOfTheirOwn) {
    std::string log;
    for (int i = 0; log.size() < 3 * FileTable::kBlockSize; ++i) log += "line " + std::to_string(i) + " of the log\r\n";
    const uint64_t to = log.find("line 100000 ");
    const std::string handed = log.substr(to, log.find("line 100003 ") - to);
    for (const bool checked : {false, true}) {
        SCOPED_TRACE(checked ? "checked by the planner" : "not checked");
        writeFile(path, log);
        FileTable files;
        files.openInput(1, path);
        std::string line;
        files.readLine(1, line);
        // Written again in place, as long, with other first bytes: only the reader's own look can tell.
        std::string other = log;
        other[0] = 'L';
        writeFile(path, other);
        // The last argument is the caller's word that the log was checked: with true the skip does
        // not look and succeeds even on this changed log, with false it looks and refuses. A
        // caller may pass true only after its own check.
        EXPECT_EQ(files.input(1)->skipTo(to, 4096, handed, checked), checked);
        // Asked directly, the reader finds the change in both cases, so a skip on the caller's
        // word does not hide it from a later check.
        EXPECT_FALSE(files.input(1)->holdsItsContent());
    }
}

TEST_F(FileTableTest, ALastLineWithoutItsEndIsToldWithWhereItBegan) {
    writeFile(path, "one\r\ntwo");
    FileTable files;
    files.openInput(1, path);
    std::string line;
    files.readLine(1, line);
    EXPECT_FALSE(files.unendedLineStart(1));
    files.readLine(1, line);
    EXPECT_EQ(files.unendedLineStart(1), 5u);
    // A seek forgets the unended line, so the answer is empty until a read meets it again. Its
    // start is still told as 5, the position in the file, after "one" and its CR LF.
    files.seekInput(1, 5);
    EXPECT_FALSE(files.unendedLineStart(1));
    files.readLine(1, line);
    EXPECT_EQ(line, "two");
    EXPECT_EQ(files.unendedLineStart(1), 5u);

    // Ended by a lone CR at the end of the file: a line end, even if an LF may follow.
    writeFile(path, "one\r");
    FileTable again;
    again.openInput(1, path);
    again.readLine(1, line);
    EXPECT_FALSE(again.unendedLineStart(1));
}

TEST_F(FileTableTest, TheFactsOfAnOpenInputFileAreThoseOfTheFileOpenedWhateverItsNameNowNames) {
    writeFile(path, "first file");
    FileTable files;
    files.openInput(1, path);
    // The word struct is needed because a function of the same name hides the type. The facts are
    // taken before the rename, which moves the name and leaves the inode as it was.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    ASSERT_EQ(::rename(path.c_str(), (path + ".1").c_str()), 0);
    writeFile(path, "second");
    // The second argument limits the head: 5 gives "first", while 100 gives the 10 bytes there
    // are. Facts looked up by path would show the new file, with a size of 6.
    const auto facts = files.inputFacts(1, 5);
    EXPECT_EQ(facts.inode, static_cast<uint64_t>(st.st_ino));
    EXPECT_EQ(facts.device, static_cast<uint64_t>(st.st_dev));
    EXPECT_EQ(facts.size, 10u);
    EXPECT_EQ(facts.head, "first");
    EXPECT_EQ(files.inputFacts(1, 100).head, "first file");
}

}  // namespace
}  // namespace vigilog::testing
