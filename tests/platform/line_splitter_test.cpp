#include "platform/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vigilog::testing {
namespace {

struct Found {
    uint64_t start = 0, length = 0;
    std::string kept;
    bool ended = false;
    bool operator==(const Found&) const = default;
};

// A long line shows as its size and first bytes, not a MiB of text.
void PrintTo(const Found& f, std::ostream* os) {
    *os << "{start " << f.start << ", length " << f.length << ", kept " << f.kept.size() << " bytes \""
        << f.kept.substr(0, 12) << (f.kept.size() > 12 ? "...\"" : "\"") << (f.ended ? ", ended}" : ", unended}");
}

// Every line of `bytes` from `start` on, handed over in spans that end at `edges`, as a reader sees it:
// each line as it ends, then the one the input ends in. `most` > 0 reads with nextUpTo.
std::vector<Found> split(const std::string& bytes, const std::vector<size_t>& edges, uint64_t start, bool afterCr,
                         uint64_t most = 0) {
    LineSplitter lines;
    lines.restart(start, afterCr);
    std::vector<Found> found;
    LineSplitter::Line line;
    auto take = [&] { found.push_back({line.start, line.length, std::string(line.kept), line.ended}); };
    size_t from = static_cast<size_t>(start);
    std::vector<size_t> ends = edges;
    ends.push_back(bytes.size());
    for (const size_t to : ends) {
        if (to <= from) continue;
        const char* end = bytes.data() + to;
        const char* p = lines.passPendingLf(bytes.data() + from, end);
        while (p < end) {
            p = most > 0 ? lines.nextUpTo(p, end, line, most) : lines.next(p, end, line);
            if (!line.ended && !line.cut) break;
            take();
        }
        EXPECT_EQ(lines.offset(), to) << "every byte of a span is taken";
        from = to;
    }
    if (lines.finish(line)) take();
    return found;
}

TEST(LineSplitterTest, CutsLinesAsTheReaderAndTheWorkersDoWhereverTheSpansEnd) {
    constexpr size_t cap = LineSplitter::kMaxLineBytes;
    const std::string mib(cap, 'L');
    const std::string mibAndOne = mib + "M";
    const struct {
        const char* what;
        std::string bytes;
        std::vector<size_t> edges;  // where one span ends and the next begins
        uint64_t start = 0;
        bool afterCr = false;
        std::vector<Found> lines;
    } cases[] = {
        {"LF, CR LF and a lone CR",
         "a\nb\r\nc\rd\n",
         {},
         0,
         false,
         {{0, 1, "a", true}, {2, 1, "b", true}, {5, 1, "c", true}, {7, 1, "d", true}}},
        {"empty lines: LF after a lone CR, CR before CR LF",
         "\n\r\r\n\r\n",
         {},
         0,
         false,
         {{0, 0, "", true}, {1, 0, "", true}, {2, 0, "", true}, {4, 0, "", true}}},
        {"bytes kept as they are",
         std::string("x\0\xff\t \n", 6),
         {},
         0,
         false,
         {{0, 5, std::string("x\0\xff\t ", 5), true}}},
        {"CR as a span's last byte, no LF after it",
         "ab\rcd\n",
         {3},
         0,
         false,
         {{0, 2, "ab", true}, {3, 2, "cd", true}}},
        {"CR LF across spans", "ab\r\ncd\r\n", {3}, 0, false, {{0, 2, "ab", true}, {4, 2, "cd", true}}},
        {"CR LF across spans, then an empty line",
         "ab\r\n\r\ncd",
         {3},
         0,
         false,
         {{0, 2, "ab", true}, {4, 0, "", true}, {6, 2, "cd", false}}},
        {"a span of the LF alone", "ab\r\ncd", {3, 4}, 0, false, {{0, 2, "ab", true}, {4, 2, "cd", false}}},
        {"a line carried over three spans",
         "abcdefg\nh",
         {2, 5},
         0,
         false,
         {{0, 7, "abcdefg", true}, {8, 1, "h", false}}},
        {"an unended last line", "a\nlast", {}, 0, false, {{0, 1, "a", true}, {2, 4, "last", false}}},
        {"a CR as the input's last byte ends its line", "a\r", {}, 0, false, {{0, 1, "a", true}}},
        {"a line of exactly the cap, across spans",
         "x\n" + mib + "\r\ny",
         {100, cap + 2},
         0,
         false,
         {{0, 1, "x", true}, {2, cap, mib, true}, {cap + 4, 1, "y", false}}},
        {"a line of the cap and one byte, in one span",
         "x\n" + mibAndOne + "\ny",
         {},
         0,
         false,
         {{0, 1, "x", true}, {2, cap + 1, mib, true}, {cap + 4, 1, "y", false}}},
        {"a line of the cap and one byte, across spans",
         mibAndOne + "\r\ny",
         {cap - 1, cap + 1},
         0,
         false,
         {{0, cap + 1, mib, true}, {cap + 3, 1, "y", false}}},
        {"a line of the cap and one byte, unended",
         "x\n" + mibAndOne,
         {cap},
         0,
         false,
         {{0, 1, "x", true}, {2, cap + 1, mib, false}}},
        // Where a piece of a log begins: the line that holds the byte before its edge is passed over.
        {"a piece edge one byte after a CR, an LF at the edge",
         "a\r\nb\n",
         {},
         1,
         false,
         {{1, 0, "", true}, {3, 1, "b", true}}},
        {"a piece edge one byte after a CR, no LF at the edge",
         "a\rb\n",
         {},
         1,
         false,
         {{1, 0, "", true}, {2, 1, "b", true}}},
        {"a piece edge one byte after a CR, the CR ending a span",
         "a\r\nb\n",
         {2},
         1,
         false,
         {{1, 0, "", true}, {3, 1, "b", true}}},
        // Where the reader is moved to: the byte before is known to be a CR.
        {"reading begins just after a CR, at an LF", "a\r\nb", {}, 2, true, {{3, 1, "b", false}}},
        {"reading begins just after a CR, not at an LF", "a\rb", {}, 2, true, {{2, 1, "b", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(split(c.bytes, c.edges, c.start, c.afterCr), c.lines);
        if (c.bytes.size() > 64) continue;
        // A short input once more cut at each byte, and handed over a byte at a time.
        std::vector<size_t> everyByte;
        for (size_t at = c.start + 1; at < c.bytes.size(); ++at) {
            SCOPED_TRACE("cut at " + std::to_string(at));
            EXPECT_EQ(split(c.bytes, {at}, c.start, c.afterCr), c.lines);
            everyByte.push_back(at);
        }
        SCOPED_TRACE("a byte at a time");
        EXPECT_EQ(split(c.bytes, everyByte, c.start, c.afterCr), c.lines);
    }
}

TEST(LineSplitterTest, ALineLongerThanAskedForIsCutAndItsRestReadAsTheNextLine) {
    const struct {
        std::string bytes;
        std::vector<size_t> edges;
        std::vector<Found> lines;
    } cases[] = {
        {"exactly\r\nnext", {}, {{0, 7, "exactly", true}, {9, 4, "next", false}}},
        {"exactly\r\nnext", {7}, {{0, 7, "exactly", true}, {9, 4, "next", false}}},  // its end in the next span
        {"eight by\n", {}, {{0, 7, "eight b", false}, {7, 1, "y", true}}},
        {"eight by\n", {3}, {{0, 7, "eight b", false}, {7, 1, "y", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes + " cut at " + ::testing::PrintToString(c.edges));
        EXPECT_EQ(split(c.bytes, c.edges, 0, false, 7), c.lines);
    }
}

// The search takes the bytes a register or two at a time: a line end is found at any place in a round,
// in either half, the first of two in one round, and in the bytes left over at the end.
TEST(LineSplitterTest, TheLineEndIsFoundWhereverItFallsInTheWideSearch) {
    for (const size_t size : {1u, 31u, 32u, 63u, 64u, 65u, 130u, 200u}) {
        for (size_t at = 0; at <= size; ++at) {
            for (const char end : {'\r', '\n'}) {
                std::string bytes(size, 'x');
                if (at < size) bytes[at] = end;
                if (at + 7 < size) bytes[at + 7] = '\n';  // a later one in the same round is not the first
                const char* found = findLineEnd(bytes.data(), bytes.data() + size);
                ASSERT_EQ(static_cast<size_t>(found - bytes.data()), at) << "size " << size << ", end at " << at;
            }
        }
    }
}

}  // namespace
}  // namespace vigilog::testing
