/*
 * Narrows the calling thread to one processor and checks that usableProcessors follows, then again
 * with the original set.
 */
#include "platform/processors.h"

#include <gtest/gtest.h>
#include <sched.h>

namespace vigilog::testing {
namespace {

TEST(UsableProcessors, FollowsANarrowedAffinity) {
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    int first = 0;
    while (!CPU_ISSET(first, &original)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned narrowed = usableProcessors();
    // Put back before the checks, so that a failed one cannot leave later tests narrowed.
    ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
    EXPECT_EQ(narrowed, 1u) << "as under taskset -c " << first;
    EXPECT_EQ(usableProcessors(), static_cast<unsigned>(CPU_COUNT(&original)));
}

}  // namespace
}  // namespace vigilog::testing
