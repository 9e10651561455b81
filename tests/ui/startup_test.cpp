/*
 * Drives start-up through startWindow with a real Frm1 and a QtHost, and checks what the operator
 * gets: a window filled from the configuration, or one message and no window when start-up fails.
 * The window tests write a configuration into a temporary folder, build the form on it and look
 * widgets up by object name. The failure tests use a host of their own, queue one answer before
 * calling startWindow, then read the recorded dialogs. The message texts are also tested directly
 * with fixed paths, and the runtime folder is tested in a child process, where the changed
 * environment stays.
 */
#include "ui/startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <filesystem>

#include "config_fixture.h"
#include "platform/runtime_dir.h"
#include "support/temp_dir.h"
#include "window_fixture.h"

namespace vigilog::testing {
namespace {

class StartUpTest : public ::testing::Test {
protected:
    QtHost host;
    TempDir dir;
    // Must stay declared after dir, since members are initialised in that order and this path
    // comes from it. It is a path only: each test decides whether a file is written there.
    std::string cfg = dir.file("Setup.cfg");

    StartUpTest() { host.scriptDialogs(); }

    // Looks at the whole application's top-level widgets, so a window that start-up created and
    // left showing is found even though startWindow returned null.
    static bool anyWindowVisible() {
        for (const QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) return true;
        return false;
    }
};

TEST_F(StartUpTest, WindowShowsEntryOneReadyToScanAfterStartUp) {
    writeFile(cfg, configText());
    // Declared before the window, so that the window, which works on this form, is destroyed
    // first.
    Frm1 frm(host, cfg);
    const auto window = startWindow(frm, host);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto find = [&](const char* name) { return window->findChild<QWidget*>(QString::fromLatin1(name)); };
    auto text = [&](const char* name) { return shownText(find(name)); };
    auto base = [&](const char* name) { return find(name)->palette().color(QPalette::Base); };

    // The leading space is part of the shown number and the comparison is exact, so "1" would
    // fail; the same holds for " 5" in ScanDelay.
    EXPECT_EQ(text("LogFileNr"), " 1");
    EXPECT_EQ(base("LogFileNr"), QColor(0x00, 0xFF, 0xFF));
    EXPECT_EQ(text("LogFile"), "/logs/source1.log");
    EXPECT_EQ(base("LogFile"), QColor(0x00, 0xFF, 0xFF));
    EXPECT_EQ(text("ServerName"), "Server1");
    EXPECT_EQ(base("StatusRobot"), QColor(0xFF, 0xFF, 0x00));
    EXPECT_EQ(base("StatusDisp"), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(text("ScanDelay"), " 5");
    EXPECT_NE(text("TimeDisp"), "19/01/98 20:00");
    EXPECT_FALSE(qobject_cast<QCheckBox*>(find("Check1"))->isChecked());
    EXPECT_TRUE(qobject_cast<QCheckBox*>(find("Check2"))->isChecked());
    EXPECT_FALSE(qobject_cast<QCheckBox*>(find("Check3"))->isChecked());
    const auto* bar = qobject_cast<QScrollBar*>(find("VScroll1"));
    EXPECT_EQ(bar->minimum(), 1);
    EXPECT_EQ(bar->maximum(), 40);
    EXPECT_EQ(bar->value(), 1);
    EXPECT_TRUE(host.dialogsShown().empty());
}

TEST_F(StartUpTest, EntryOnesTypeSelectsItsOptionButtonOnlyWhenTheCodeMatchesExactly) {
    struct Case {
        const char* type;
        int selected;  // 1..4, 0 for none
    };
    // The last three rows differ from a known code in case, by a trailing space, or altogether,
    // and must select nothing.
    const Case cases[] = {{"Orch", 1}, {"Repl", 2}, {"SqlSvr", 3}, {"BdwSvr", 4}, {"orch", 0}, {"Orch ", 0}, {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("type \"") + c.type + "\"");
        writeFile(cfg, configText({.type = c.type}));
        Frm1 frm(host, cfg);
        const auto window = startWindow(frm, host);
        ASSERT_NE(window, nullptr);
        // Checks the unselected buttons too: "Repl" expects Option2 on and 1, 3, 4 and 5 off. With
        // selected at 0 no i matches, so all five must be off. No row expects Option5.
        for (int i = 1; i <= 5; ++i) {
            const auto* option = window->findChild<QRadioButton*>(QStringLiteral("Option%1").arg(i));
            EXPECT_EQ(option->isChecked(), i == c.selected) << "Option" << i;
        }
    }
}

TEST_F(StartUpTest, UnreadableConfigurationIsNamedInOneMessageAndNoWindowAppears) {
    struct Case {
        const char* what;
        std::string content;  // nothing written when empty
        const char* mentions;
    };
    const Case cases[] = {{"missing", "", "vigilog-scan --new-config --config "},
                          {"one line short", configText({}, 241), "241"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the file left by the previous case, so the folder count below starts from
        // nothing; removing a file that is not there is no error.
        std::filesystem::remove(cfg);
        if (!c.content.empty()) writeFile(cfg, c.content);
        // A fresh host for each case, so the count of dialogs shown covers this start alone.
        QtHost quiet;
        quiet.scriptDialogs();
        quiet.answerNextDialog(QtHost::Ok{});
        Frm1 frm(quiet, cfg);
        EXPECT_EQ(startWindow(frm, quiet), nullptr);
        EXPECT_FALSE(anyWindowVisible());
        // Stops the test here on a wrong count, because the next line indexes the first dialog.
        ASSERT_EQ(quiet.dialogsShown().size(), 1u);
        const QtHost::Dialog& shown = quiet.dialogsShown()[0];
        EXPECT_EQ(shown.kind, "message");
        EXPECT_EQ(shown.title, "Vigilog");
        EXPECT_NE(shown.text.find(cfg), std::string::npos) << shown.text;
        EXPECT_NE(shown.text.find(c.mentions), std::string::npos) << shown.text;
        // Nothing is written: the folder holds what the test put there and no more.
        const auto entries = std::distance(std::filesystem::directory_iterator(dir.path()), {});
        EXPECT_EQ(entries, c.content.empty() ? 0 : 1);
    }
}

TEST_F(StartUpTest, ADropInProblemIsNamedWithItsFileAndLineInOneMessageAndNoWindowAppears) {
    writeFile(cfg, configText());
    std::filesystem::create_directory(dir.file("Setup.d"));
    const std::string dropIn = dir.file("Setup.d") + "/10-web.toml";
    // The unclosed "(" stands on the third line of this text, after the table header and the valid
    // ignore list, which is where the ":3:" expected below comes from.
    writeFile(dropIn, "[entry.1]\nignore = [\"fine\"]\nerrors = [\"(\"]\n");
    QtHost quiet;
    quiet.scriptDialogs();
    quiet.answerNextDialog(QtHost::Ok{});
    Frm1 frm(quiet, cfg);
    EXPECT_EQ(startWindow(frm, quiet), nullptr);
    EXPECT_FALSE(anyWindowVisible());
    ASSERT_EQ(quiet.dialogsShown().size(), 1u);
    const std::string& text = quiet.dialogsShown()[0].text;
    EXPECT_NE(text.find(dropIn + ":3: errors: pattern \"(\": missing ): ("), std::string::npos) << text;
}

TEST_F(StartUpTest, WithoutAConfigurationFileTheMessageAsksForOneAndNothingIsRead) {
    // What the command line gives when no --config is named and there is no home for the default.
    QtHost quiet;
    quiet.scriptDialogs();
    quiet.answerNextDialog(QtHost::Ok{});
    Frm1 frm(quiet, "");
    EXPECT_EQ(startWindow(frm, quiet), nullptr);
    EXPECT_FALSE(anyWindowVisible());
    ASSERT_EQ(quiet.dialogsShown().size(), 1u);
    EXPECT_EQ(quiet.dialogsShown()[0].text, noConfigFileText());
    EXPECT_NE(noConfigFileText().find("--config FILE"), std::string::npos);
    // With no home folder there is no default location, so the message must not point to one.
    EXPECT_EQ(noConfigFileText().find("/.config/"), std::string::npos);
}

TEST_F(StartUpTest, WindowCarriesTheProgramsIconFromSmallToLarge) {
    writeFile(cfg, configText());
    Frm1 frm(host, cfg);
    const auto window = startWindow(frm, host);
    ASSERT_NE(window, nullptr);
    const QList<QSize> sizes = window->windowIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(256, 256)));
    // A 48-pixel image need not be among the icon's own sizes; it is enough that the icon can
    // supply a pixmap for that request.
    EXPECT_FALSE(window->windowIcon().pixmap(QSize(48, 48)).isNull());
}

// Covers shell quoting. A plain path stays bare, and one with a space goes in single quotes. An
// apostrophe closes the quotes, is escaped and reopens them, so it's becomes it'\''s, and the
// quotes keep $HOME from being expanded.
TEST(MissingConfigText, GivesACommandThatCanBePastedAsItIs) {
    struct Case {
        const char* path;
        const char* command;
    };
    const Case cases[] = {
        {"/home/op/.config/vigilog/Setup.cfg", "vigilog-scan --new-config --config /home/op/.config/vigilog/Setup.cfg"},
        {"/srv/my cfg/Setup.cfg", "vigilog-scan --new-config --config '/srv/my cfg/Setup.cfg'"},
        {"/srv/it's/$HOME.cfg", "vigilog-scan --new-config --config '/srv/it'\\''s/$HOME.cfg'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string text = missingConfigText(c.path);
        EXPECT_NE(text.find(std::string("The configuration file ") + c.path + " does not exist"), std::string::npos)
            << text;
        // The added newline proves that the command ends its line, with no punctuation after it
        // that would be pasted along.
        EXPECT_NE(text.find(std::string(c.command) + "\n"), std::string::npos) << text;
    }
}

// A failure that already contains the path is passed through unchanged, so the path is not given
// twice; otherwise a sentence naming the file is put in front.
TEST(StartFailureText, NamesTheFileWhenTheFailureDoesNot) {
    EXPECT_EQ(startFailureText("/cfg/Setup.cfg", "Cannot read the configuration file /cfg/Setup.cfg: gone"),
              "Cannot read the configuration file /cfg/Setup.cfg: gone");
    EXPECT_EQ(startFailureText("/cfg/Setup.cfg", "No such file or directory"),
              "The configuration file /cfg/Setup.cfg cannot be used: No such file or directory");
}

TEST(StartUpWithoutDesktopSession, TheToolkitTakesThePrivateRuntimeFolderWithoutAWord) {
    // The block runs in a child process, so unsetting the variable does not reach the other tests.
    // Exit code 10 means no folder was provided, 11 that Qt uses a different one. The matcher
    // reads the child's stderr, where a Qt warning about the folder would carry the name
    // QStandardPaths.
    EXPECT_EXIT(
        {
            unsetenv("XDG_RUNTIME_DIR");
            if (!providePrivateRuntimeDir()) std::exit(10);
            const QString used = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
            std::exit(used == QString::fromLocal8Bit(std::getenv("XDG_RUNTIME_DIR")) ? 0 : 11);
        },
        ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("QStandardPaths")));
}

}  // namespace
}  // namespace vigilog::testing
