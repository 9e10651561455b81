// The window's tests need a QApplication, and the offscreen platform even when the binary is run by
// test discovery, outside ctest's environment.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "platform/runtime_dir.h"
#include "ui/startup.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    vigilog::providePrivateRuntimeDir();  // as the program does, so that Qt starts without a warning
    ::testing::InitGoogleTest(&argc, argv);
    // A program end is checked in a child process; "threadsafe" re-runs the test there from its start,
    // so the child has a QApplication of its own instead of a forked copy of Qt's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QApplication app(argc, argv);
    vigilog::useApplicationFont();
    return RUN_ALL_TESTS();
}
