// The entry scroll bar, the Change button and the menus of the real window, with the mouse and with
// the access keys, on a configuration of the usual shape.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QRadioButton>
#include <QScrollBar>
#include <functional>

#include "config_fixture.h"
#include "support/temp_dir.h"
#include "ui/startup.h"
#include "window_fixture.h"

namespace vigilog::testing {
namespace {

// Drives a started window over a real Frm1 and a configuration file on disk, and checks the
// outcome in the file, in Frm1's state and in what the widgets show. The constructor scripts the
// dialogs and writes the file first, because Frm1 and the window are then built on both. A test
// queues its answers before the click, trigger or key that raises the questions, and afterwards
// reads the host's record of dialogs and opened documents. The tests assert that the window exists
// before they touch it.
class WindowCommandsTest : public ::testing::Test {
protected:
    // Declaration order matters: cfg is initialized from dir, and destruction runs in reverse, so
    // the window goes before frm, and frm before the host it was built with.
    TempDir dir;
    std::string cfg = dir.file("Setup.cfg");
    QtHost host;
    std::unique_ptr<Frm1> frm;
    std::unique_ptr<MainWindow> window;

    WindowCommandsTest() {
        host.scriptDialogs();
        writeFile(cfg, configText());
        frm = std::make_unique<Frm1>(host, cfg);
        window = startWindow(*frm, host);
    }
    // The body runs before any member is destroyed, so the host lets go of the window while it
    // still exists.
    ~WindowCommandsTest() override { host.attach(nullptr); }

    template <class W = QWidget>
    W* find(const char* name) {
        // findChild gives null unless a descendant has exactly this object name and is a W, so
        // both must match the real window.
        return window->findChild<W*>(QString::fromLatin1(name));
    }
    std::string shown(const char* name) { return shownText(find(name)); }

    // Alt + the menu's access key, then the item's access key in the menu that opened.
    void chooseByKeys(Qt::Key menuKey, const char* menuName, Qt::Key itemKey) {
        window->activateWindow();
        // A failed ASSERT leaves only this helper; the calling test goes on to its own checks.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), menuKey, Qt::AltModifier);
        auto* menu = find<QMenu>(menuName);
        // The item's key is sent to the menu itself, so the menu must be on screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QTest::keyClick(menu, itemKey);
    }
};

TEST_F(WindowCommandsTest, ScrollBarArrowSelectsTheNextEntry) {
    ASSERT_NE(window, nullptr);
    auto* bar = find<QScrollBar>("VScroll1");
    // Half the width across and 3 pixels above the bottom edge, the click lands on the lower
    // arrow, which steps from entry 1 to entry 2.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 3));
    EXPECT_EQ(frm->state.nCurEntry, 2);
    EXPECT_EQ(shown("LogFileNr"), " 2");
    EXPECT_EQ(shown("LogFile"), "/logs/source2.log");
    EXPECT_EQ(shown("ServerName"), "Server2");
    EXPECT_TRUE(find<QRadioButton>("Option2")->isChecked());
    EXPECT_FALSE(find<QRadioButton>("Option1")->isChecked());
}

TEST_F(WindowCommandsTest, ChangeButtonAsksItsFirstQuestionAndACancelChangesNothing) {
    ASSERT_NE(window, nullptr);
    // An optional without a value is the Cancel answer.
    host.answerNextDialog(std::optional<std::string>());
    QTest::mouseClick(find("ChgLogFileNm"), Qt::LeftButton);
    ASSERT_EQ(host.dialogsShown().size(), 1u);
    EXPECT_EQ(host.dialogsShown()[0].kind, "input");
    EXPECT_EQ(readFile(cfg), configText());
    EXPECT_EQ(shown("LogFile"), "/logs/source1.log");
}

TEST_F(WindowCommandsTest, FileSaveConfigurationWritesTheWholeFileWithEntryOnesResultOnLineTwo) {
    ASSERT_NE(window, nullptr);
    find<QAction>("mnuSaveCFG")->trigger();
    EXPECT_EQ(readFile(cfg), configText({}, 242, "/results/result1.txt"));
}

TEST_F(WindowCommandsTest, FileLoadConfigurationShowsEntryOneOfTheFileAsItIsNow) {
    ASSERT_NE(window, nullptr);
    // The file changes after the window has read it, so the new path and type can only show if the
    // command reads it again.
    writeFile(cfg, configText({.type = "SqlSvr", .source = "/logs/other.log"}));
    find<QAction>("mnuLoadCFG")->trigger();
    EXPECT_EQ(shown("LogFile"), "/logs/other.log");
    EXPECT_TRUE(find<QRadioButton>("Option3")->isChecked());
}

// The five buttons are one group: when the program marks a type button, Tivoli's mark goes.
TEST_F(WindowCommandsTest, TivoliLosesItsMarkWhenTheProgramSelectsATypeButton) {
    ASSERT_NE(window, nullptr);
    struct Route {
        const char* name;
        const char* selected;
        std::function<void()> run;
    };
    // The routes share one window and run in this order: the scroll bar leaves entry 2 current,
    // Load Configuration returns to entry 1, and Change then gives that entry a new type.
    const Route routes[] = {
        {"scroll bar", "Option2",
         [&] {
             auto* bar = find<QScrollBar>("VScroll1");
             QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 3));
         }},
        {"Load Configuration", "Option1", [&] { find<QAction>("mnuLoadCFG")->trigger(); }},
        {"Change", "Option3",
         [&] {
             // All four answers are queued before the click, since the questions are asked while
             // it is being handled.
             for (const char* answer : {"/logs/s.log", "/results/r.txt", "SqlSvr", "SRV"})
                 host.answerNextDialog(std::optional<std::string>(answer));
             QTest::mouseClick(find("ChgLogFileNm"), Qt::LeftButton);
         }},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        // Each round marks Option5 afresh, as the round before has moved the mark away.
        QTest::mouseClick(find<QRadioButton>("Option5"), Qt::LeftButton);
        ASSERT_TRUE(find<QRadioButton>("Option5")->isChecked());
        route.run();
        for (const char* name : {"Option1", "Option2", "Option3", "Option4", "Option5"})
            EXPECT_EQ(find<QRadioButton>(name)->isChecked(), std::string(name) == route.selected) << name;
        // Frm1 keeps its own value for the button, which must follow the widget.
        EXPECT_FALSE(frm->controls.Option5.Value);
    }
}

TEST_F(WindowCommandsTest, FileModifyAndChangeLogFileNameAskTheirQuestions) {
    ASSERT_NE(window, nullptr);
    host.answerNextDialog(std::optional<std::string>());
    host.answerNextDialog(std::optional<std::string>());
    find<QAction>("mnuModCFG")->trigger();
    EXPECT_EQ(host.dialogsShown().size(), 2u);
    EXPECT_EQ(frm->state.nReplDelay, 15);  // a cancelled delay question sets 15

    host.answerNextDialog(std::optional<std::string>());
    find<QAction>("mnuChgLogFlNm")->trigger();
    // The record is never reset within a test: two dialogs from Modify and one more here make
    // three.
    EXPECT_EQ(host.dialogsShown().size(), 3u);
    EXPECT_EQ(readFile(cfg), configText());
}

TEST_F(WindowCommandsTest, HelpAboutShowsTheProgramsLineInABoxTitledVigilogWithOneOk) {
    ASSERT_NE(window, nullptr);
    host.answerNextDialog(QtHost::Ok{});
    find<QAction>("MnuAbout")->trigger();
    ASSERT_EQ(host.dialogsShown().size(), 1u);
    const QtHost::Dialog& about = host.dialogsShown()[0];
    EXPECT_EQ(about.text, "Vigilog  Version   17  by Operations Tooling");
    EXPECT_EQ(about.title, "Vigilog");
    EXPECT_EQ(about.buttons, std::vector<std::string>{"OK"});
    EXPECT_FALSE(about.hasIcon);
}

TEST_F(WindowCommandsTest, HelpIndexHandsThePageBesideTheConfigurationToTheDesktopAndShowsNothing) {
    ASSERT_NE(window, nullptr);
    find<QAction>("MnuHlpNdx")->trigger();
    // The expected path comes from the same folder as Setup.cfg.
    EXPECT_EQ(host.documentsOpened(), std::vector<std::string>{dir.file("index.htm")});
    EXPECT_TRUE(host.dialogsShown().empty());
}

TEST_F(WindowCommandsTest, AccessKeysChooseMenuItems) {
    ASSERT_NE(window, nullptr);
    host.answerNextDialog(QtHost::Ok{});
    chooseByKeys(Qt::Key_H, "MnuHelp", Qt::Key_A);
    ASSERT_EQ(host.dialogsShown().size(), 1u);
    EXPECT_EQ(host.dialogsShown()[0].title, "Vigilog");

    chooseByKeys(Qt::Key_F, "mnuFile", Qt::Key_S);
    EXPECT_EQ(readFile(cfg), configText({}, 242, "/results/result1.txt"));

    chooseByKeys(Qt::Key_H, "MnuHelp", Qt::Key_I);
    EXPECT_EQ(host.documentsOpened().size(), 1u);
}

}  // namespace
}  // namespace vigilog::testing
