// Scanning in the real window: Start Scanner, Stop, Quit Program, File > End and the close box, with
// the operator's clicks made from the event queue while the pass runs.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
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

// Real time from a chosen start, which a test can move forward to end a wait that would not end.
class SkippableClock final : public Clock {
public:
    explicit SkippableClock(DateTime startAt) : base_(startAt) {}
    DateTime now() const override { return base_.now() + skipped_ / 86400.0; }
    double monotonicSeconds() const override { return base_.monotonicSeconds() + skipped_; }
    void skip(double seconds) { skipped_ += seconds; }

private:
    OffsetClock base_;
    double skipped_ = 0;
};

class WindowScanTest : public ::testing::Test {
protected:
    // A fixed folder per test: a test whose program ends runs again in a child process, and the parent
    // reads what the child left there.
    std::string dir = std::string(VIGILOG_SCRATCH_DIR) + "/window-scan-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string log = dir + "/orch.log";
    std::string result = dir + "/result.txt";
    SkippableClock clock{todayAtTen()};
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

// Polls from the event queue while the run lasts, and runs `action` once, the first time `when` holds.
void onceDuring(MainWindow& window, Frm1& frm, std::function<bool()> when, std::function<void()> action) {
    auto* timer = new QTimer(&window);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, timer, [&frm, timer, when, action] {
        if (!frm.scanRunning() || !when()) return;
        timer->stop();
        action();
    });
    timer->start();
}

long headers(const std::vector<std::string>& written) {
    return std::count_if(written.begin(), written.end(),
                         [](const std::string& l) { return l.find("SCANNING STARTED  ") != std::string::npos; });
}

TEST_F(WindowScanTest, StopDuringTheRescanWaitEndsTheRunAtOnce) {
    open(3);
    QTest::mouseClick(button("Check2"), Qt::LeftButton);  // scanning continuously again, 5 minutes apart
    bool stopped = false, stillWaiting = false;
    onceDuring(
        *window, *frm, [&] { return frm->state.dLineCount >= 1 && frm->state.nOpenFiles == 0; },
        [&] {
            stopped = true;
            QTest::mouseClick(button("Clear"), Qt::LeftButton);
            // Far more than the wait needs to notice the Stop; should it go on, end it so the test ends.
            QTimer::singleShot(2000, window.get(), [&] {
                if (!frm->scanRunning()) return;
                stillWaiting = true;
                clock.skip(3600);
            });
        });
    QTest::mouseClick(button("StartBut"), Qt::LeftButton);
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(stillWaiting) << "the re-scan wait went on after Stop";
    EXPECT_FALSE(frm->scanRunning());
    EXPECT_EQ(headers(lines(readFile(result))), 1);
    EXPECT_TRUE(button("StartBut")->isEnabled());
    EXPECT_TRUE(button("ChgLogFileNm")->isEnabled());
    EXPECT_FALSE(button("Clear")->isEnabled());
    EXPECT_EQ(shown("Label14"), " ");
}

TEST_F(WindowScanTest, ScanContinuouslyToggledAfterStopStartsNoFurtherPass) {
    open(3);
    QTest::mouseClick(button("Check3"), Qt::LeftButton);  // append: every pass stays in the result file
    QTest::mouseClick(button("Check2"), Qt::LeftButton);
    frm->controls.ScanDelay.Text = "0";  // a pass that should not come would come at once
    bool acted = false;
    // During the one-second pause at the end of the log: Stop, then the box off and on again.
    onceDuring(
        *window, *frm, [&] { return frm->state.nStopRequest == 1 && frm->state.nOpenFiles == 11; },
        [&] {
            acted = true;
            QTest::mouseClick(button("Clear"), Qt::LeftButton);
            QTest::mouseClick(button("Check2"), Qt::LeftButton);
            QTest::mouseClick(button("Check2"), Qt::LeftButton);
        });
    QTest::mouseClick(button("StartBut"), Qt::LeftButton);
    ASSERT_TRUE(acted);
    EXPECT_FALSE(frm->scanRunning());
    EXPECT_EQ(headers(lines(readFile(result))), 1);
    EXPECT_TRUE(button("Check2")->isChecked());  // the box still toggles; the next Start Scanner reads it
    EXPECT_EQ(frm->controls.Check2.Value, 1);
}

const std::string kInterrupted = std::string(14, '-') + std::string(7, '=') + "SCANNING INTERUPTED  ";

TEST_F(WindowScanTest, QuitProgramDuringAPassEndsTheProgramWithTheInterruptionLineLast) {
    open(1'000'000);
    duringThePass(1000, [&] { QTest::mouseClick(button("StopBut"), Qt::LeftButton); });
    QTest::mouseClick(button("StartBut"), Qt::LeftButton);
    EXPECT_EQ(window->endedWith(), 0);
    EXPECT_LT(frm->state.dLineCount, 1'000'000) << "the pass ran to its end: Quit Program did not end it";
    const std::vector<std::string> written = lines(readFile(result));
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back().rfind(kInterrupted, 0), 0u) << written.back();
}

TEST_F(WindowScanTest, CloseBoxDuringAPassDoesWhatQuitProgramDoes) {
    open(1'000'000);
    duringThePass(1000, [&] { window->close(); });
    QTest::mouseClick(button("StartBut"), Qt::LeftButton);
    EXPECT_EQ(window->endedWith(), 0);
    EXPECT_LT(frm->state.dLineCount, 1'000'000);
    const std::vector<std::string> written = lines(readFile(result));
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back().rfind(kInterrupted, 0), 0u) << written.back();
}

TEST_F(WindowScanTest, FileEndDuringAPassEndsTheProgramWithoutTheInterruptionLine) {
    open(1'000'000);
    duringThePass(1000, [&] { window->findChild<QAction*>("mnuEnd")->trigger(); });
    QTest::mouseClick(button("StartBut"), Qt::LeftButton);
    EXPECT_EQ(window->endedWith(), 0);
    EXPECT_LT(frm->state.dLineCount, 1'000'000);
    const std::vector<std::string> written = lines(readFile(result));
    ASSERT_FALSE(written.empty());
    EXPECT_NE(written.back().rfind(kInterrupted, 0), 0u) << written.back();
    for (const std::string& line : written) EXPECT_NE(line.rfind("#T", 0), 0u) << line;
}

}  // namespace
}  // namespace vigilog::testing
