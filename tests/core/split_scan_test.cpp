#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/skip_pages.h"
#include "core/split_scan.h"
#include "detectors/log_types.h"
#include "platform/env.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

LineSkip skipAt(uint64_t from, std::string bytes = {}) {
    LineSkip s;
    s.from = from;
    s.to = from + 10;
    s.lines = from / 10;
    s.bytes = std::move(bytes);
    if (from % 20 == 0) {
        s.age = AgeVerdict{46000.0, int(from), 40, true};
        s.datedAt = from + 3;
        s.datedLength = 7;
    }
    return s;
}

std::vector<LineSkip> drain(SkipPages& held, SkipPages::Queue& queue) {
    std::vector<LineSkip> out;
    for (LineSkip s; held.front(queue, s); held.pop(queue)) out.push_back(s);
    return out;
}

// Pages of 256 bytes: a few skips a page, and bytes that cannot fit in one.
TEST(SkipPagesTest, SkipsComeOutInOrderWithTheirFieldsAcrossPagesAndBytesTooLongForAPageAreLeftOut) {
    SkipPages held(256, 16, 0);
    SkipPages::Queue queue;
    std::vector<LineSkip> in;
    for (uint64_t i = 0; i < 12; ++i) in.push_back(skipAt(i * 10, std::string(i * 13, char('a' + i))));
    in.push_back(skipAt(500, std::string(300, 'z')));
    for (const LineSkip& s : in) ASSERT_TRUE(held.push(queue, s, false));
    EXPECT_LT(held.freePages(), 12u);
    const std::vector<LineSkip> out = drain(held, queue);
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].from, in[i].from);
        EXPECT_EQ(out[i].to, in[i].to);
        EXPECT_EQ(out[i].lines, in[i].lines);
        EXPECT_EQ(out[i].age.has_value(), in[i].age.has_value());
        if (in[i].age) {
            EXPECT_EQ(out[i].age->date, in[i].age->date);
            EXPECT_EQ(out[i].age->secondsOfDay, in[i].age->secondsOfDay);
            EXPECT_EQ(out[i].age->tooOld, in[i].age->tooOld);
        }
        EXPECT_EQ(out[i].datedAt, in[i].datedAt);
        EXPECT_EQ(out[i].datedLength, in[i].datedLength);
        EXPECT_EQ(out[i].bytes, i + 1 < in.size() ? in[i].bytes : "");
    }
    EXPECT_TRUE(held.empty(queue));
    EXPECT_EQ(held.freePages(), 16u);  // every page read to its end is given back
}

TEST(SkipPagesTest, OnlyThePieceThePassReadsInTakesTheReservedPagesAndATakenPageIsFreeAgain) {
    SkipPages held(128, 4, 2);  // one skip a page
    SkipPages::Queue ahead, passes;
    EXPECT_TRUE(held.push(ahead, skipAt(0), false));
    EXPECT_TRUE(held.push(ahead, skipAt(10), false));
    EXPECT_FALSE(held.push(ahead, skipAt(20), false));  // the other two are reserved
    EXPECT_TRUE(held.push(passes, skipAt(100), true));
    EXPECT_TRUE(held.push(passes, skipAt(110), true));
    EXPECT_FALSE(held.push(passes, skipAt(120), true));
    EXPECT_TRUE(held.pop(passes));  // its page is free again, for the pass's piece only
    EXPECT_FALSE(held.push(ahead, skipAt(20), false));
    EXPECT_TRUE(held.push(passes, skipAt(120), true));
    EXPECT_EQ(held.frontFrom(passes), 110u);
    held.clear(passes);
    EXPECT_TRUE(held.empty(passes));
    EXPECT_EQ(held.freePages(), 2u);
    EXPECT_EQ(drain(held, ahead).size(), 2u);
    EXPECT_EQ(held.freePages(), 4u);
    EXPECT_TRUE(held.push(ahead, skipAt(20), false));
}

// The pass's side of a split scan: it asks at every line start it reaches and goes past each skip taken.
class SplitScanTest : public ::testing::Test {
protected:
    SplitScanTest() {
        clock.set(2026, 12, 22, 10, 0, 0);
        // A skip every twenty lines, more than the smallest budget holds many times over.
        std::string block;
        for (int i = 0; i < 19; ++i) block += "12/22/2026 09:00:00Heartbeat ok " + std::to_string(i) + "\r\n";
        block += "12/22/2026 09:00:01Failed to open queue\r\n";
        while (text.size() < (size_t{3} << 20)) text += block;
        writeFile(dir.file("dense.log"), text);
    }

    struct Taken {
        uint64_t from, to, lines;
        bool operator==(const Taken&) const = default;
    };

    // The skips taken by a pass over the log, checking the bytes each hands over against the log's.
    std::vector<Taken> walk(SplitOptions options, size_t stopAfter = SIZE_MAX) {
        SkipRequest request;
        request.log = Env::real().openRandomAccess(dir.file("dense.log"));
        request.settings.allDays = true;
        request.rows[static_cast<size_t>(logTypeIndex("Orch"))] = true;
        request.clock = &clock;
        const auto skips = planSplitScan(request, options);
        EXPECT_NE(skips, nullptr);
        std::vector<Taken> taken;
        if (!skips) return taken;
        for (uint64_t at = 0; at < text.size() && taken.size() < stopAfter;) {
            if (const LineSkip* s = skips->at(at)) {
                taken.push_back({s->from, s->to, s->lines});
                EXPECT_EQ(s->bytes, text.substr(s->to, s->bytes.size())) << s->to;
                at = s->to;
            } else {
                at = text.find('\n', at) + 1;
            }
        }
        return taken;
    }

    TempDir dir;
    FakeClock clock;
    std::string text;
};

TEST_F(SplitScanTest, TheSmallestBudgetForSkipPagesLosesNoneOfThemAtAnyWindow) {
    SplitOptions roomy;
    roomy.splitSize = 64 << 10;
    roomy.workers = 1;
    roomy.heldBytes = size_t{64} << 20;
    const std::vector<Taken> all = walk(roomy);
    ASSERT_GT(all.size(), 4000u);
    for (unsigned workers : {1u, 3u, 8u}) {
        SCOPED_TRACE(workers);
        SplitOptions tight = roomy;
        tight.workers = workers;
        tight.heldBytes = 0;  // the fewest pages there can be: one ahead, two for the pass's piece
        EXPECT_EQ(walk(tight), all);
    }
}

TEST_F(SplitScanTest, APassThatEndsEarlyEndsTheWorkersWaitingForRoom) {
    SplitOptions tight;
    tight.splitSize = 64 << 10;
    tight.workers = 4;
    tight.heldBytes = 0;
    EXPECT_EQ(walk(tight, 10).size(), 10u);  // and the scan is destroyed with its workers waiting
}

}  // namespace
}  // namespace vigilog::testing
