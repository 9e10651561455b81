// The window's error message box copies the line the scan names when it renders: during a pass it
// shows lines of the log as they go by, and after the pass the line the box was last given, even one
// that has long left the lines the pass keeps.
#include <gtest/gtest.h>

#include <QTimer>
#include <filesystem>
#include <set>

#include "config_fixture.h"
#include "support/temp_dir.h"
#include "ui/startup.h"
#include "window_fixture.h"

namespace vigilog::testing {

TEST(ErrorBoxView, ShowsTheLinesOfAPassAsItRendersAndTheLastOneGivenAfterIt) {
    const CivilDateTime today = civilFromDateTime(SystemClock().now());
    OffsetClock clock(*dateSerial(today.year, today.month, today.day) + timeSerial(10, 0, 0));
    const std::string error = "12/22/2026 09:00:00Failed to open the queue.";
    // Judged ahead, a pass of these lines is over within a render or two: the line step shows the box
    // following the pass, and the pass judged ahead that it shows only lines of its own on the way and
    // ends as the line step does.
    const struct {
        const char* type;
        std::string last;  // shown after the pass
        bool judgedAhead;
    } cases[] = {{"Orch", "line-1999999", false},
                 {"SqlSvr", error, false},
                 {"Orch", "line-1999999", true},
                 {"SqlSvr", error, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.type) + (k.judgedAhead ? ", judged ahead" : ", line by line"));
        TempDir dir;
        const std::string log = dir.file("server.log");
        // The error is line 1 of two million, so that a pass takes many renders.
        std::string text = error + "\r\n";
        for (int i = 1; i < 2'000'000; ++i) text += "line-" + std::to_string(i) + "\r\n";
        writeFile(log, text);
        writeFile(dir.file("Setup.cfg"), configText({.type = k.type, .source = log, .result = dir.file("r.txt")}));
        QtHost host(&clock);
        host.scriptDialogs();
        Frm1 frm(host, dir.file("Setup.cfg"));
        if (!k.judgedAhead) frm.planSkipsWith(nullptr);
        std::unique_ptr<MainWindow> window = startWindow(frm, host);
        ASSERT_NE(window, nullptr);
        auto* box = window->findChild<QWidget*>("ErrMsgDisp");
        QTest::mouseClick(window->findChild<QAbstractButton*>("Check2"), Qt::LeftButton);  // one pass
        ASSERT_EQ(frm.state.nContinuous, 0);
        QTest::mouseClick(window->findChild<QAbstractButton*>("Check4"), Qt::LeftButton);  // whatever the date
        ASSERT_EQ(frm.controls.Check4.Value, 1);

        // What the widget shows whenever the event queue is serviced during the pass.
        std::set<std::string> seen;
        QTimer timer;
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (frm.scanRunning()) seen.insert(shownText(box));
        });
        timer.start();
        QTest::mouseClick(window->findChild<QAbstractButton*>("StartBut"), Qt::LeftButton);
        timer.stop();

        EXPECT_EQ(shownText(box), k.last);
        EXPECT_EQ(frm.controls.ErrMsgDisp.text(), k.last);
        // What the box holds before the first line.
        seen.erase("Error Message will be displayed here\n");
        seen.erase(" errors will be shown here ");
        if (!k.judgedAhead) {
            ASSERT_FALSE(seen.empty()) << "no render during the pass";
            if (std::string(k.type) == "Orch") {
                EXPECT_GT(seen.size(), 1u) << "the box followed the pass";
            }
        }
        if (std::string(k.type) == "Orch") {
            for (const std::string& shown : seen) EXPECT_EQ(shown.rfind("line-", 0), 0u) << shown;
        } else if (!seen.empty()) {
            EXPECT_EQ(seen, std::set<std::string>{error}) << "the found line stayed while the others went by";
        }
        host.attach(nullptr);
    }
}

}  // namespace vigilog::testing
