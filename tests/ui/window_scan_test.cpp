// Scanning in the real window: Start Scanner, Stop, Quit Program, File > End and the close box, with
// the operator's clicks made from the event queue while the pass runs.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "config_fixture.h"
#include "support/temp_dir.h"
#include "ui/startup.h"
#include "window_fixture.h"

namespace vigilog::testing {
namespace {

// Today at 10:00, running on: far from the 21:00 end of the working day, whenever the test runs.
DateTime todayAtTen() {
    const CivilDateTime today = civilFromDateTime(SystemClock().now());
    return *dateSerial(today.year, today.month, today.day) + timeSerial(10, 0, 0);
}

std::vector<std::string> lines(const std::string& bytes) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        out.push_back(bytes.substr(start, end - start));
    return out;
}

// The pass footer: the end line, then the date-time line.
bool endsWithTheFooter(const std::vector<std::string>& written) {
    return written.size() >= 2 && written[written.size() - 2].rfind("#T" + std::string(14, '-'), 0) == 0;
}

class WindowScanTest : public ::testing::Test {
protected:
    // A fixed folder per test: a test whose program ends runs again in a child process, and the parent
    // reads what the child left there.
    std::string dir =
        ::testing::TempDir() + "vigilog-window-scan-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string log = dir + "/orch.log";
    std::string result = dir + "/result.txt";
    OffsetClock clock{todayAtTen()};
    QtHost host{&clock};
    std::unique_ptr<Frm1> frm;
    std::unique_ptr<MainWindow> window;

    WindowScanTest() {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        host.scriptDialogs();
    }
    ~WindowScanTest() override {
        host.attach(nullptr);
        window.reset();
        frm.reset();
        std::filesystem::remove_all(dir);
    }

    // A log of short lines (the detector passes over them) and the window on it, scanning once.
    void open(int logLines) {
        std::string text;
        for (int i = 0; i < logLines; ++i) text += "line " + std::to_string(i % 1000) + "\r\n";
        writeFile(log, text);
        writeFile(dir + "/Setup.cfg", configText({.source = log, .result = result}));
        frm = std::make_unique<Frm1>(host, dir + "/Setup.cfg");
        window = startWindow(*frm, host);
        ASSERT_NE(window, nullptr);
        QTest::mouseClick(button("Check2"), Qt::LeftButton);  // Scan Continuously off: one pass
        ASSERT_EQ(frm->state.nContinuous, 0);
    }

    QAbstractButton* button(const char* name) { return window->findChild<QAbstractButton*>(QString::fromLatin1(name)); }
    std::string shown(const char* name) { return shownText(window->findChild<QWidget*>(QString::fromLatin1(name))); }

    // Runs `action` once, from the event queue, when the pass has read `afterLines` lines; counts how
    // often the queue was serviced while the pass ran.
    void duringThePass(double afterLines, std::function<void()> action) {
        auto* timer = new QTimer(window.get());
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, timer, [this, afterLines, action] {
            if (!frm->scanRunning()) return;
            ++servicedDuringPass;
            if (frm->state.dLineCount >= afterLines && !acted) {
                acted = true;
                action();
            }
        });
        timer->start();
    }

    int servicedDuringPass = 0;
    bool acted = false;
};

TEST_F(WindowScanTest, StartScannerScansTheCurrentEntryOnceWritesItsResultFileAndReturnsToIdle) {
    open(10);
    QTest::mouseClick(button("StartBut"), Qt::LeftButton);
    EXPECT_FALSE(frm->scanRunning());
    const std::vector<std::string> written = lines(readFile(result));
    ASSERT_GE(written.size(), 2u);
    EXPECT_NE(written.front().find("SCANNING STARTED  "), std::string::npos) << written.front();
    EXPECT_TRUE(endsWithTheFooter(written));
    EXPECT_EQ(shown("StatusDisp"), "Scanning Completed  0 errors found");
    EXPECT_EQ(shown("LineNr"), " 11");  // one step for each line and one that finds the end
    EXPECT_EQ(baseColor(window->findChild<QWidget*>("StatusRobot")), QColor(0xFF, 0xFF, 0x00));
    EXPECT_TRUE(button("StartBut")->isEnabled());
    EXPECT_FALSE(button("Clear")->isEnabled());
    EXPECT_TRUE(button("ChgLogFileNm")->isEnabled());
}

TEST_F(WindowScanTest, StopDuringALongPassEndsItEarlyWhileTheWindowKeepsServicingEvents) {
    const int logLines = 1'000'000;
    open(logLines);
    bool startDisabledAtStop = false;
    duringThePass(1000, [&] {
        EXPECT_TRUE(button("Clear")->isEnabled());
        QTest::mouseClick(button("Clear"), Qt::LeftButton);
        window->render();
        startDisabledAtStop = !button("StartBut")->isEnabled();
    });
    QTest::mouseClick(button("StartBut"), Qt::LeftButton);
    ASSERT_TRUE(acted);
    EXPECT_FALSE(frm->scanRunning());
    EXPECT_LT(frm->state.dLineCount, logLines);
    EXPECT_NE(shown("StatusDisp").rfind("Scanning Completed", 0), 0u) << shown("StatusDisp");
    EXPECT_GT(servicedDuringPass, 1);
    EXPECT_TRUE(startDisabledAtStop);
    EXPECT_TRUE(button("StartBut")->isEnabled());  // once the run has ended
    const std::vector<std::string> written = lines(readFile(result));
    EXPECT_TRUE(endsWithTheFooter(written));
}

const std::string kInterrupted = std::string(14, '-') + std::string(7, '=') + "SCANNING INTERUPTED  ";

TEST_F(WindowScanTest, QuitProgramDuringAPassEndsTheProgramWithTheInterruptionLineLast) {
    EXPECT_EXIT(
        {
            open(1'000'000);
            duringThePass(1000, [&] { QTest::mouseClick(button("StopBut"), Qt::LeftButton); });
            QTest::mouseClick(button("StartBut"), Qt::LeftButton);
            std::exit(10);  // the pass ran to its end: Quit Program did not end it
        },
        ::testing::ExitedWithCode(0), "");
    const std::vector<std::string> written = lines(readFile(result));
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back().rfind(kInterrupted, 0), 0u) << written.back();
}

TEST_F(WindowScanTest, CloseBoxDuringAPassDoesWhatQuitProgramDoes) {
    EXPECT_EXIT(
        {
            open(1'000'000);
            duringThePass(1000, [&] { window->close(); });
            QTest::mouseClick(button("StartBut"), Qt::LeftButton);
            std::exit(10);
        },
        ::testing::ExitedWithCode(0), "");
    const std::vector<std::string> written = lines(readFile(result));
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back().rfind(kInterrupted, 0), 0u) << written.back();
}

TEST_F(WindowScanTest, FileEndDuringAPassEndsTheProgramWithoutTheInterruptionLine) {
    EXPECT_EXIT(
        {
            open(1'000'000);
            duringThePass(1000, [&] { window->findChild<QAction*>("mnuEnd")->trigger(); });
            QTest::mouseClick(button("StartBut"), Qt::LeftButton);
            std::exit(10);
        },
        ::testing::ExitedWithCode(0), "");
    const std::vector<std::string> written = lines(readFile(result));
    ASSERT_FALSE(written.empty());
    EXPECT_NE(written.back().rfind(kInterrupted, 0), 0u) << written.back();
    for (const std::string& line : written) EXPECT_NE(line.rfind("#T", 0), 0u) << line;
}

}  // namespace
}  // namespace vigilog::testing
