/*
 * Exercises the Qt host at two levels and then its pacing. In the scripted tests, answers queued
 * with answerNextDialog are used up in order, and what each dialog would have shown is read back
 * from dialogsShown. In the real-dialog tests, whenShown posts a callback first, and the blocking
 * host call that follows opens the box in whose event loop the callback inspects and closes it.
 * The last group moves a fake clock by hand to see when yield, refresh, rest and the dialogs bring
 * a changed control to its widget or serve queued events. In both dialog styles the answer must be
 * arranged before the call that needs it.
 */
#include "ui/qt_host.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QImage>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>

#include "support/scripted_host.h"
#include "window_fixture.h"

namespace vigilog::testing {
namespace {

using Buttons = std::vector<std::string>;

// Works on its own copy, so the recorded dialog stays as it was. It lets a test check which
// buttons exist without fixing their order: {"Retry", "Abort", "Ignore"} becomes {"Abort",
// "Ignore", "Retry"}.
Buttons sorted(Buttons b) {
    std::sort(b.begin(), b.end());
    return b;
}

class QtHostDialogs : public ::testing::Test {
protected:
    // Scripting is switched on before a test body runs, so no test here waits on a modal box.
    // Googletest builds a new fixture for each test, so the record starts empty and index 0 is the
    // test's own first dialog.
    QtHostDialogs() { host.scriptDialogs(); }
    QtHost host;
};

TEST_F(QtHostDialogs, MessageBoxHasOkOnlyNoIconAndTheProgramsTitleWhenItHasNoneOfItsOwn) {
    // One answer is queued for each of the two messageBox calls below.
    host.answerNextDialog(QtHost::Ok{});
    host.answerNextDialog(QtHost::Ok{});
    host.messageBox("Press to continue", "");
    host.messageBox("Some <b>text</b>", "Own Title");
    const auto& shown = host.dialogsShown();
    // An ASSERT, because the indexing below would run past the end if a dialog were not recorded.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].kind, "message");
    EXPECT_EQ(shown[0].title, "Vigilog");
    EXPECT_EQ(shown[0].text, "Press to continue");
    EXPECT_EQ(shown[0].buttons, Buttons{"OK"});
    EXPECT_FALSE(shown[0].hasIcon);
    EXPECT_TRUE(shown[0].modal);
    EXPECT_EQ(shown[1].title, "Own Title");
    EXPECT_EQ(shown[1].text, "Some <b>text</b>");
}

TEST_F(QtHostDialogs, RetryDialogOffersAbortRetryIgnoreWithAbortTheDefaultAndReturnsTheAnswer) {
    // The title ends in a lone 0xE9 byte, which is not valid UTF-8. Comparing the recorded title
    // with it shows that such bytes survive unchanged.
    const std::string title = "File Timeout        Server Nr  1            Svr\xE9";
    // Each pass queues one answer and uses it at once. The three passes show identical content, so
    // looking at the first record is enough.
    for (RetryAnswer answer : {RetryAnswer::Abort, RetryAnswer::Retry, RetryAnswer::Ignore}) {
        host.answerNextDialog(answer);
        EXPECT_EQ(host.retryDialog("   Server : Svr", title), answer);
    }
    ASSERT_EQ(host.dialogsShown().size(), 3u);
    const QtHost::Dialog& d = host.dialogsShown()[0];
    EXPECT_EQ(d.kind, "retry");
    EXPECT_EQ(d.title, title);
    EXPECT_EQ(d.text, "   Server : Svr");
    EXPECT_EQ(sorted(d.buttons), (Buttons{"Abort", "Ignore", "Retry"}));
    EXPECT_EQ(d.defaultButton, "Abort");
    EXPECT_FALSE(d.hasIcon);
    EXPECT_TRUE(d.modal);
}

TEST_F(QtHostDialogs, InputBoxTellsACancelFromAnEmptyAnswerAndKeepsItsDefaultBlankForBlank) {
    // The three outcomes that must stay apart, in the order of the calls below: an optional
    // without a value is Cancel, one holding "" is OK on an empty field, and " Repl " must come
    // back with both of its blanks.
    host.answerNextDialog(std::optional<std::string>());
    host.answerNextDialog(std::optional<std::string>(""));
    host.answerNextDialog(std::optional<std::string>(" Repl "));
    EXPECT_EQ(host.inputBox("Log type ?", "", " Orch "), std::nullopt);
    EXPECT_EQ(host.inputBox("Log type ?", "", " Orch "), std::optional<std::string>(""));
    EXPECT_EQ(host.inputBox("Log type ?", "Change", " Orch "), std::optional<std::string>(" Repl "));
    const QtHost::Dialog& d = host.dialogsShown()[0];
    EXPECT_EQ(d.kind, "input");
    // The first call passed an empty title and gets the program's; the third passed "Change" and
    // keeps it.
    EXPECT_EQ(d.title, "Vigilog");
    EXPECT_EQ(d.text, "Log type ?");
    EXPECT_EQ(d.defaultAnswer, " Orch ");
    EXPECT_EQ(sorted(d.buttons), (Buttons{"Cancel", "OK"}));
    EXPECT_TRUE(d.modal);
    EXPECT_EQ(host.dialogsShown()[2].title, "Change");
}

TEST_F(QtHostDialogs, DocumentsAreRecordedNotOpened) {
    host.openDocument("/no/such/folder/index.htm");
    EXPECT_EQ(host.documentsOpened(), std::vector<std::string>{"/no/such/folder/index.htm"});
}

// ---- the real dialogs, answered by clicking their buttons ----

// Runs `answer` on the modal dialog as soon as its own event loop is running.
template <class Dialog, class Answer>
void whenShown(Answer answer) {
    // A zero-delay timer fires only once an event loop runs, which here is the loop of the dialog
    // opened by the next host call. The lambda holds a copy of the callback because whenShown has
    // returned by then; anything the callback itself captures by reference must live until the
    // dialog closes.
    QTimer::singleShot(0, [answer] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        // A failed ASSERT leaves only this lambda, not the test that posted it.
        ASSERT_NE(dialog, nullptr);
        answer(*dialog);
    });
}

TEST(QtHostRealDialogs, RetryDialogReturnsTheButtonClicked) {
    QtHost host;
    // Ignore is clicked because it is not the default button: a host that simply returned the
    // default would answer Abort and fail.
    whenShown<QMessageBox>([](QMessageBox& box) {
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Title"));
        EXPECT_EQ(box.icon(), QMessageBox::NoIcon);
        EXPECT_EQ(box.defaultButton(), box.button(QMessageBox::Abort));
        box.button(QMessageBox::Ignore)->click();
    });
    EXPECT_EQ(host.retryDialog("prompt", "Title"), RetryAnswer::Ignore);
}

TEST(QtHostRealDialogs, InputBoxReturnsWhatWasTypedAsBytesAndNothingOnCancel) {
    QtHost host;
    whenShown<QInputDialog>([](QInputDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Vigilog"));
        // The field receives four characters, the last one e-acute, which takes two bytes in
        // UTF-8. The host must hand back four bytes, with that character as the single byte 0xE9.
        dialog.findChild<QLineEdit*>()->setText(QString::fromUtf8("Caf\u00E9"));
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(host.inputBox("prompt", "", "default"), std::optional<std::string>("Caf\xE9"));

    // Cancel must give no value at all, not the default text that the field was opened with.
    whenShown<QInputDialog>(
        [](QInputDialog& dialog) { dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click(); });
    EXPECT_EQ(host.inputBox("prompt", "", "default"), std::nullopt);
}

TEST(QtHostRealDialogs, MessageBoxClosesWithOk) {
    QtHost host;
    // Set only inside the callback, so the test cannot pass without a message box having been
    // shown and inspected.
    bool answered = false;
    whenShown<QMessageBox>([&answered](QMessageBox& box) {
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Vigilog"));
        ASSERT_EQ(box.buttons().size(), 1);
        answered = true;
        box.button(QMessageBox::Ok)->click();
    });
    host.messageBox("About", "");
    EXPECT_TRUE(answered);
}

// What `label` draws, and what a label showing its text as plain text with nothing else to it draws.
bool drawnAsPlainText(QLabel& label) {
    // Everything that affects layout or colour is copied from the label, so the two can differ
    // only in how the text is interpreted, such as markup being applied or an ampersand becoming
    // an underline.
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setText(label.text());
    plain.setFont(label.font());
    plain.setPalette(label.palette());
    plain.setAlignment(label.alignment());
    plain.setWordWrap(label.wordWrap());
    plain.setMargin(label.margin());
    plain.setIndent(label.indent());
    plain.setContentsMargins(label.contentsMargins());
    plain.resize(label.size());
    // grab() renders a widget even if it was never shown, as is the case for the plain label. Both
    // images get the same pixel format, so that only their content is compared.
    const auto image = [](QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_ARGB32); };
    return image(label) == image(plain);
}

// A message box may hold an icon label too, so its text is looked up by the object name Qt gives
// it. For other dialogs the first label found is taken. The result is null when there is none,
// which callers check.
QLabel* textLabel(QDialog& dialog) {
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) return box->findChild<QLabel*>("qt_msgbox_label");
    return dialog.findChild<QLabel*>();
}

// An "&" in a prompt, a message or a server name is text: drawn once, nothing underlined.
TEST(QtHostRealDialogs, AnAmpersandIsDrawnAsTextInEveryKindOfBox) {
    const std::string prompt = "Enter File Name & Full Path ";
    struct Case {
        const char* kind;
        std::string text;
        std::function<void(QtHost&)> show;
    };
    const Case cases[] = {
        {"input", prompt, [&](QtHost& h) { h.inputBox(prompt, "Source File", "/logs/a.log"); }},
        {"message", "R&D server & co", [](QtHost& h) { h.messageBox("R&D server & co", ""); }},
        {"retry", "   Server : R&D", [](QtHost& h) { h.retryDialog("   Server : R&D", "File Timeout  R&D"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        QtHost host;
        bool checked = false;
        // QDialog is the common base of message boxes and input dialogs, so one callback serves
        // all three cases. Capturing by reference works because c.show returns only after the
        // dialog has closed.
        whenShown<QDialog>([&](QDialog& dialog) {
            QLabel* label = textLabel(dialog);
            ASSERT_NE(label, nullptr);
            // Equal text rules out an ampersand that was doubled to escape it; the pixel
            // comparison after it rules out one that is swallowed or underlined.
            EXPECT_EQ(bytesOf(label->text()), c.text);
            EXPECT_TRUE(drawnAsPlainText(*label));
            checked = true;
            if (auto* box = qobject_cast<QMessageBox*>(&dialog))
                box->buttons().front()->click();  // the retry dialog goes only through a button
            else
                dialog.reject();
        });
        c.show(host);
        EXPECT_TRUE(checked);
    }
    // What Qt is given, and what the seam records, is the prompt as it is.
    QtHost scripted;
    // This host never gets a scriptDialogs call: the test relies on the queued answer alone to
    // have the dialog recorded.
    scripted.answerNextDialog(std::optional<std::string>());
    scripted.inputBox(prompt, "Source File", "");
    EXPECT_EQ(scripted.dialogsShown().at(0).text, prompt);
}

// A box at least as wide as its title in the application font + 100 px, and its whole text in view.
TEST(QtHostRealDialogs, MessageBoxesAreWideEnoughForTheirTitleAndTheirWholeText) {
    const std::string retryTitle = "File Timeout        Server Nr  1            ORCHESTRATOR-PRODUCTION-01";
    // Four of these joined by blanks make 4 * 40 + 3 = 163 characters that can wrap only at the
    // three blanks.
    const std::string longText(40, 'x');
    struct Case {
        const char* name;
        // The title is the one the box ends up with, so it reads "Vigilog" where show passes an
        // empty title.
        std::string title, text;
        std::function<void(QtHost&)> show;
    };
    const Case cases[] = {
        {"press to continue", "Vigilog", "Press to continue", [](QtHost& h) { h.messageBox("Press to continue", ""); }},
        {"retry dialog", retryTitle, "   Server : ORCHESTRATOR-PRODUCTION-01",
         [&](QtHost& h) { h.retryDialog("   Server : ORCHESTRATOR-PRODUCTION-01", retryTitle); }},
        {"long text", "Vigilog", longText + " " + longText + " " + longText + " " + longText,
         [&](QtHost& h) { h.messageBox(longText + " " + longText + " " + longText + " " + longText, ""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QtHost host;
        bool checked = false;
        whenShown<QMessageBox>([&](QMessageBox& box) {
            // If the title measures 400 px, for example, the box must be at least 500 px wide.
            const int titleWidth = QFontMetrics(QApplication::font()).horizontalAdvance(displayText(c.title));
            EXPECT_GE(box.width(), titleWidth + 100);
            QLabel* label = textLabel(box);
            ASSERT_NE(label, nullptr);
            const QRect room = label->contentsRect();
            // Lays the text out again within the label's width. A word too long to break makes the
            // result wider than the room, and too many lines make it taller, so both directions
            // are checked.
            const QRect needed = QFontMetrics(label->font())
                                     .boundingRect(room, Qt::TextWordWrap | label->alignment(), displayText(c.text));
            EXPECT_LE(needed.width(), room.width());
            EXPECT_LE(needed.height(), room.height());
            checked = true;
            box.buttons().front()->click();
        });
        c.show(host);
        EXPECT_TRUE(checked);
    }
}

// ---- the event queue and rendering during a scan ----

struct WithFakeClock {
    FakeClock clock;
};

// Bases are built in the order listed, so the clock exists before WindowTest receives its address
// and is destroyed after it. Swapping the two bases would break that.
class PacedWindowTest : public WithFakeClock, public WindowTest {
protected:
    PacedWindowTest() : WindowTest("/nonexistent/vigilog/Setup.cfg", &clock) {}
};

TEST_F(PacedWindowTest, YieldRendersAChangeOnlyOnce40msHavePassedSinceTheLastRender) {
    // Sets the starting point for the interval. The clock then stands at 30 ms, too early, and at
    // 30 + 11 = 41 ms, just past the limit.
    window.render();
    frm.controls.StatusDisp.Text = "changed";
    clock.advance(0.030);
    host.yield();
    EXPECT_NE(shownText(widget("StatusDisp")), "changed");
    clock.advance(0.011);
    host.yield();
    EXPECT_EQ(shownText(widget("StatusDisp")), "changed");
}

TEST_F(PacedWindowTest, RefreshRestAndEveryDialogRenderAtOnce) {
    // The clock is never advanced in this test, so no render can be due to elapsed time. Each step
    // uses a different text, so one left by an earlier step cannot satisfy a later check.
    window.render();
    frm.controls.StatusDisp.Text = "at refresh";
    host.refresh();
    EXPECT_EQ(shownText(widget("StatusDisp")), "at refresh");

    frm.controls.StatusDisp.Text = "at a rest";
    host.rest(0);
    EXPECT_EQ(shownText(widget("StatusDisp")), "at a rest");

    frm.controls.StatusDisp.Text = "at a message";
    host.answerNextDialog(QtHost::Ok{});
    host.messageBox("Press to continue", "");
    EXPECT_EQ(shownText(widget("StatusDisp")), "at a message");

    frm.controls.StatusDisp.Text = "at a retry";
    host.answerNextDialog(RetryAnswer::Retry);
    host.retryDialog("p", "t");
    EXPECT_EQ(shownText(widget("StatusDisp")), "at a retry");

    frm.controls.StatusDisp.Text = "at an input";
    host.answerNextDialog(std::optional<std::string>("x"));
    host.inputBox("p", "t", "d");
    EXPECT_EQ(shownText(widget("StatusDisp")), "at an input");
}

TEST_F(PacedWindowTest, FastYieldsServiceTheEventQueueOnceTheClockHasMoved) {
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    clock.advance(0.005);
    host.yield();
    EXPECT_TRUE(fired);

    // Yields that come faster than the clock moves leave the queue for later...
    fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    // The fake clock stands still during the loop, so the number of yields alone must not trigger
    // servicing.
    for (int i = 0; i < 1000; ++i) host.yield();
    EXPECT_FALSE(fired);
    // ...but within a few hundred yields of the clock having moved on, the queue is serviced.
    clock.advance(QtHost::kEventInterval * 1.01);
    int yields = 0;
    // The cap of 10000 ends the loop if the queue is never served; the real limit is the 256
    // checked below.
    while (!fired && yields < 10000) {
        host.yield();
        ++yields;
    }
    EXPECT_TRUE(fired);
    EXPECT_LE(yields, 256);
}

TEST(QtHostRest, AnEventEndsTheRestAndIsServicedAtOnce) {
    QtHost host;
    bool fired = false;
    QTimer::singleShot(10, [&fired] { fired = true; });
    // Real time is measured here, with a clock that does not jump when the system time is set.
    const auto start = std::chrono::steady_clock::now();
    // Any event ends a rest, so one already queued may end the first; the timer's ends a later one.
    for (int rests = 0; !fired && rests < 100; ++rests) host.rest(30.0);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(fired);
    EXPECT_LT(took, 15.0);  // far from the 30 s asked for: the event cut it short
}

}  // namespace
}  // namespace vigilog::testing
