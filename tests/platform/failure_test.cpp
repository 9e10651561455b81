/*
 * Checks that a Failure keeps its kind, its errno and the number shown for it apart, and how it is
 * put into words. Kinds and system errors can share a number, so code must tell them apart by
 * kind() or error(), not by legacyNumber().
 */
#include "platform/failure.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vigilog::testing {
namespace {

TEST(FailureTest, TheKindTellsTheSystemsOwnConditionsFromErrorsOfTheSameNumber) {
    // 5, 6, 7 and 9 are the system's numbers for these and also EIO, ENXIO, E2BIG and EBADF.
    const struct {
        Failure failure;
        int shown;
    } cases[] = {{Failure(FailureKind::InvalidDate, "Invalid date"), 5},
                 {Failure::ofSystem(EIO), EIO},
                 {Failure(FailureKind::Overflow, "Overflow"), 6},
                 {Failure::ofSystem(ENXIO), ENXIO},
                 {Failure(FailureKind::OutOfMemory, "Out of memory"), 7},
                 {Failure(FailureKind::SubscriptOutOfRange, "Subscript out of range"), 9},
                 {Failure(FailureKind::PastEnd, "Input past end of file"), 62}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure.description());
        EXPECT_EQ(c.failure.legacyNumber(), c.shown) << "the window shows the number it always has";
        // error() is nonzero exactly for the System kind, so it can serve as a test for an
        // operating system error.
        EXPECT_EQ(c.failure.error() != 0, c.failure.kind() == FailureKind::System);
    }
    // Both show 5 on Linux, yet their kinds differ.
    EXPECT_NE(Failure::ofSystem(EIO).kind(), Failure(FailureKind::InvalidDate, "x").kind());
}

TEST(FailureTest, HeadlessTextNamesTheSystemsErrorAndNeverANumber) {
    EXPECT_EQ(failureText(Failure::ofSystem(ENOENT)), "No such file or directory (ENOENT)");
    // Wrapping replaces the description but keeps the errno, so the symbol in brackets is still
    // added; a failure without an errno gets its description alone.
    EXPECT_EQ(failureText(Failure(Failure::ofSystem(EACCES), "cannot open x: Permission denied")),
              "cannot open x: Permission denied (EACCES)")
        << "a failure told again keeps its kind and errno";
    EXPECT_EQ(failureText(Failure(FailureKind::InvalidValue, "path holds a NUL byte")), "path holds a NUL byte");
    EXPECT_EQ(failureText(Failure(FailureKind::OutOfMemory, "Out of memory")), "Out of memory");
}

}  // namespace
}  // namespace vigilog::testing
