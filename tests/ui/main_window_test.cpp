/*
 * Checks the main window in both directions between the form's controls and the widgets. Values
 * set by the program reach the widgets at window.render(), while clicks and typing reach
 * frm.controls at once and may run a handler that sets frm.state. A table of positions, texts and
 * fonts drives the layout tests, and the rest change one side and read the other. Tests that send
 * mouse or key input call showWindow() first.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QFontMetricsF>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <map>
#include <regex>

#include "support/temp_dir.h"
#include "window_fixture.h"

namespace vigilog::testing {
namespace {

using MainWindowTest = WindowTest;

// One row of the design table, compared with the widget of that object name before any control has
// been changed. A null toolTip means that the widget has none.
struct Expected {
    const char* name;
    QRect pixels;  // at 96 dpi
    std::string text;
    const char* toolTip;
    double points;
    bool bold;
    Qt::Alignment align;  // horizontal alignment of labels and single-line boxes; 0 for the others
};

// N holds no flag at all, which is what horizontalAlignment returns for widgets that are neither
// line edits nor labels, so those rows compare equal without a special case.
const Qt::Alignment L = Qt::AlignLeft, R = Qt::AlignRight, C = Qt::AlignHCenter, N = {};

// clang-format off
const Expected kDesign[] = {
    {"StatusRobot",  {16, 16, 217, 75},   "Scan" + std::string(10, ' ') + "\nStatus\n", "Green=Scanning Yellow=Waiting to scanl", 12, true, N},
    {"StatusDisp",   {8, 112, 393, 49},   "Press the Start Scanner Button to Start Scanning\n", "Any Errors found will be indicated here", 12, true, N},
    {"LineNr",       {128, 168, 97, 28},  "   0", nullptr, 12, true, L},
    {"ServerName",   {232, 160, 169, 25}, "Server Name", nullptr, 12, true, L},
    {"TimeDisp",     {224, 192, 169, 25}, "19/01/98 20:00", nullptr, 12, true, L},
    {"ErrMsgDisp",   {8, 216, 393, 57},   "Error Message will be displayed here\n", "The Line from the Log being scanned is displayed here", 7.5, false, N},
    {"ScanDelay",    {368, 82, 41, 25},   "5", nullptr, 10.5, true, C},
    {"LogFileNr",    {208, 320, 33, 43},  "0", "The Current Log File Number", 14.25, true, C},
    {"LogFile",      {8, 376, 393, 20},   "Log File Been Scanned", "The full Path of the current Log File is indicated here", 9, true, N},
    {"StartBut",     {8, 280, 169, 33},   "Start Scanner", "To Start Scanning the Log File", 12, true, N},
    {"Clear",        {128, 328, 49, 33},  "Stop", "To clear status text boxes", 12, true, N},
    {"StopBut",      {8, 328, 113, 33},   "Quit Program", nullptr, 12, true, N},
    {"ChgLogFileNm", {248, 320, 73, 43},  "Change", "Change log file name & type", 12, true, N},
    {"Check1",       {392, 16, 17, 19},   "Check1", "Stop every time an error is found", 12, true, N},
    {"Check4",       {392, 32, 17, 19},   "Check4", "Scan all days or scan todays entries only", 12, true, N},
    {"Check5",       {392, 48, 17, 19},   "Check5", "Scan for critical errors ( server timeouts) only", 12, true, N},
    {"Check2",       {392, 64, 17, 19},   "Check2", "Scan and rescan continuously", 12, true, N},
    {"Check3",       {432, 272, 17, 19},  "Check3", "To Append or Overwrite the Log", 12, true, N},
    {"Option1",      {432, 288, 17, 19},  "Option1", "Scan Orchestrator Error Log", 12, true, N},
    {"Option2",      {432, 304, 17, 19},  "Option2", "Scan Replicator Error Log", 12, true, N},
    {"Option3",      {432, 320, 17, 19},  "Option3", "Scan Sybase Server DBCC output file", 12, true, N},
    {"Option4",      {432, 336, 17, 19},  "Option4", "Scan BDW Error Log", 12, true, N},
    {"Option5",      {432, 352, 17, 19},  "Option5", nullptr, 12, true, N},
    {"Label6_0",     {288, 16, 81, 17},   "Stop on Error", nullptr, 9, true, R},
    {"Label2",       {288, 32, 81, 17},   "Scan all days", nullptr, 9.75, true, R},
    {"Label11",      {280, 48, 105, 17},  "Critical errors only", "Scan critical errors only (Server Timeouts)", 9, true, R},
    {"Label6_1",     {272, 64, 113, 17},  "Scan Continuously", nullptr, 9, true, R},
    {"Label3",       {328, 272, 89, 17},  "Append Log", nullptr, 10.5, true, R},
    {"Label7",       {344, 288, 81, 17},  "Orchestrator", nullptr, 9, true, R},
    {"Label9_0",     {360, 304, 65, 17},  "Replicator", nullptr, 9, true, R},
    {"Label8",       {368, 320, 57, 17},  "SQL Svr", nullptr, 9, true, R},
    {"Label9_1",     {384, 336, 41, 17},  "BDW", nullptr, 9, true, R},
    {"Label13",      {384, 352, 49, 17},  "Tivoli", nullptr, 11.25, true, L},
    {"Label4",       {16, 96, 113, 25},   "Error Status", nullptr, 12, true, L},
    {"Label14",      {136, 92, 185, 21},  "", nullptr, 12, true, L},
    {"Label12",      {280, 80, 89, 17},   "Re-scan Delay (Min)", nullptr, 9, true, R},
    {"Label5",       {16, 168, 105, 25},  "Line  Number", nullptr, 12, true, R},
    {"Label1",       {16, 192, 121, 25},  "Error Message", nullptr, 12, true, L},
    {"Label10",      {208, 288, 73, 25},  "Log File", nullptr, 12, true, L},
    {"VScroll1",     {184, 280, 17, 81},  "<no text>", nullptr, 12, true, N},
};
// clang-format on

Qt::Alignment horizontalAlignment(const QWidget* w) {
    // The mask drops the vertical flags. A label aligned left and centred vertically therefore
    // still equals a plain AlignLeft in the table.
    if (const auto* line = qobject_cast<const QLineEdit*>(w)) return line->alignment() & Qt::AlignHorizontal_Mask;
    if (const auto* label = qobject_cast<const QLabel*>(w)) return label->alignment() & Qt::AlignHorizontal_Mask;
    return {};
}

TEST_F(MainWindowTest, EveryControlStandsWhereDesignedWithItsTextTooltipAndFont) {
    // The table's rectangles are pixels at 96 dpi. On another screen the test stops here instead
    // of reporting every control as misplaced.
    ASSERT_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInchX(), 96);
    ASSERT_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInchY(), 96);
    showWindow();
    for (const Expected& e : kDesign) {
        SCOPED_TRACE(e.name);
        const QWidget* w = widget(e.name);
        ASSERT_NE(w, nullptr);
        // geometry() is relative to the parent, so the rectangles mean the same thing only while
        // every control is a direct child of the central widget.
        EXPECT_EQ(w->parentWidget(), window.centralWidget());
        EXPECT_EQ(w->geometry(), e.pixels);
        EXPECT_EQ(shownText(w), e.text);
        // Qt treats a null and an empty QString as equal, so a null entry in the table matches a
        // widget without a tooltip.
        EXPECT_EQ(w->toolTip(), e.toolTip == nullptr ? QString() : QString::fromLatin1(e.toolTip));
        EXPECT_EQ(w->font().family(), QStringLiteral("Arial"));
        EXPECT_DOUBLE_EQ(w->font().pointSizeF(), e.points);
        EXPECT_EQ(w->font().bold(), e.bold);
        EXPECT_EQ(horizontalAlignment(w), e.align);
    }
}

TEST_F(MainWindowTest, LabelCaptionsReadWholeOnOneLine) {
    for (const Expected& e : kDesign) {
        // The table also lists buttons, boxes and a scroll bar. The cast gives null for those, and
        // the loop passes over them.
        const auto* label = qobject_cast<const QLabel*>(widget(e.name));
        // "Re-scan Delay (Min)" was drawn too narrow for its text and wraps, as it always has.
        if (label == nullptr || e.name == std::string("Label12")) continue;
        // Measured in the label's own font, so a change of font size or of caption shows up here
        // too. Label10, for example, has 73 pixels for "Log File".
        EXPECT_LE(QFontMetricsF(label->font()).horizontalAdvance(label->text()), label->width()) << e.name;
    }
}

TEST_F(MainWindowTest, EveryControlHasItsOwnObjectNameOnce) {
    std::map<QString, int> seen;
    // Direct children only, because Qt widgets hold helpers of their own, such as the viewport and
    // scroll bars of a text box, which would otherwise be counted as controls.
    for (const QWidget* w : window.centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        ++seen[w->objectName()];
    // The map's size counts distinct names. Two widgets sharing a name leave the size one short or
    // raise a count above 1, and an unnamed widget adds an entry under the empty name.
    ASSERT_EQ(seen.size(), std::size(kDesign) + 1);  // and Line1
    for (const auto& [name, count] : seen) EXPECT_EQ(count, 1) << name.toStdString();
    EXPECT_EQ(seen.count(QStringLiteral("Line1")), 1u);
}

TEST_F(MainWindowTest, TitleIsTheWindowsOwnWithNothingAppended) {
    showWindow();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Scan Log for Errors"));
    // windowHandle() is null until the native window has been created, which is why showWindow()
    // has to come first.
    EXPECT_EQ(window.windowHandle()->title(), QStringLiteral("Scan Log for Errors"));
}

TEST_F(MainWindowTest, ClientAreaBelowTheMenuBarIs7080By6075Twips) {
    showWindow();
    // There are 1440 twips to the inch, so 15 to a pixel at 96 dpi: 7080 / 15 = 472 and 6075 / 15
    // = 405.
    EXPECT_EQ(window.centralWidget()->size(), QSize(472, 405));
    EXPECT_GE(window.centralWidget()->y(), window.menuBar()->geometry().bottom());
}

TEST_F(MainWindowTest, ResizingTheWindowMovesAndStretchesNoControl) {
    showWindow();
    std::map<QString, QRect> before;
    for (const QWidget* w : window.centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        before[w->objectName()] = w->geometry();
    // One size is larger than the designed client area and one smaller, so a layout that stretches
    // controls and one that squeezes them would both be caught.
    for (const QSize size : {QSize(900, 700), QSize(160, 120)}) {
        window.resize(size);
        // Lets the resize and any layout work it queued take effect before the rectangles are
        // compared.
        QCoreApplication::processEvents();
        for (const auto& [name, rect] : before)
            EXPECT_EQ(window.centralWidget()->findChild<QWidget*>(name)->geometry(), rect) << name.toStdString();
    }
}

TEST_F(MainWindowTest, Line1IsAPlainRuleAcrossTheTop) {
    const auto* line = widget<QFrame>("Line1");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->frameShape(), QFrame::HLine);
    EXPECT_EQ(line->frameShadow(), QFrame::Plain);
    // 120 / 15 = 8 and 6240 / 15 = 416. Pixels 8 to 416 with both ends counted make a width of
    // 409.
    EXPECT_EQ(line->geometry(), QRect(8, 8, 409, 1));  // 120 to 6240 twips, both ends drawn
}

TEST_F(MainWindowTest, MultiLineBoxesShowNoScrollBarsEvenWhenTheirTextOverflows) {
    showWindow();
    std::string longText;
    // Forty lines overflow even the tallest of the four boxes, StatusRobot with its 75 pixels.
    for (int i = 0; i < 40; ++i)
        longText += "a rather long line of text that wraps inside the box " + std::to_string(i) + "\n";
    frm.controls.StatusRobot.Text = frm.controls.StatusDisp.Text = frm.controls.LogFile.Text = longText;
    frm.controls.ErrMsgDisp.setText(longText);
    window.render();
    // Scroll bars are shown or hidden as the text is laid out, so pending events are handled
    // before their visibility is read.
    QCoreApplication::processEvents();
    for (const char* name : {"StatusRobot", "StatusDisp", "ErrMsgDisp", "LogFile"}) {
        SCOPED_TRACE(name);
        const auto* box = widget<QPlainTextEdit>(name);
        // The policy is the setting and isVisible() below is its effect. Both are checked while
        // the text really overflows, since a box with room to spare would hide its bars under the
        // default policy as well.
        EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_FALSE(box->verticalScrollBar()->isVisible());
        EXPECT_FALSE(box->horizontalScrollBar()->isVisible());
    }
}

// The lines the box has laid its first paragraph out in, as they read on screen.
struct ShownLine {
    std::string text;
    // The width the characters themselves take up, not the width the line was given.
    double width;
};
std::vector<ShownLine> shownLines(QPlainTextEdit* box) {
    // Only the first block is read. The result covers the whole box only when its text holds no
    // line break, as with the paths used below.
    const QTextBlock block = box->document()->firstBlock();
    const QTextLayout* layout = block.layout();
    std::vector<ShownLine> out;
    // Without a layout the list stays empty. The callers assert on its size before they index into
    // it, so that case ends as a failed test and not as a read past the end.
    for (int i = 0; layout != nullptr && i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        // A line's range includes the blank it was broken at, so "/srv/My " comes back with its
        // blank at the end.
        out.push_back({bytesOf(block.text().mid(line.textStart(), line.textLength())), line.naturalTextWidth()});
    }
    return out;
}

TEST_F(MainWindowTest, LogFileBreaksOnlyAtBlanksAndCutsAPathLongerThanTheLineAtTheBoxsEdge) {
    showWindow();
    auto* box = widget<QPlainTextEdit>("LogFile");
    // The document keeps its margin on both sides of the text, so it comes off the viewport's
    // width twice.
    const double room = box->viewport()->width() - 2 * box->document()->documentMargin();
    // Stands for the widest character. A line cut only where the next character no longer fits
    // leaves less than this much room unused.
    const double widest = QFontMetricsF(box->font()).horizontalAdvance(QLatin1Char('W'));
    // Long enough that the file name alone cannot fit on one line of the box, so both paths below
    // have to wrap.
    const std::string name(120, 'n');

    // No blank: the visible line takes as much of the path as fits, up to the edge.
    const std::string noBlanks = "/srv/logs/orchestrator/" + name + ".log";
    frm.controls.LogFile.Text = noBlanks;
    window.render();
    // The lines are read from the document's layout, so pending events are handled first.
    QCoreApplication::processEvents();
    std::vector<ShownLine> lines = shownLines(box);
    ASSERT_GE(lines.size(), 2u);
    // A first line longer than the folder part proves that the break did not fall after the last
    // "/", where an ordinary word wrap could have put it.
    EXPECT_GT(lines[0].text.size(), std::string("/srv/logs/orchestrator/").size()) << lines[0].text;
    // Less than one wide character is left at the right, so the line really runs to the edge and
    // was not broken early at some other mark.
    EXPECT_GT(lines[0].width, room - widest) << lines[0].text;

    // A blank: the line ends there, and the word after it starts the next one.
    const std::string withBlank = "/srv/My Logs/" + name + ".log";
    frm.controls.LogFile.Text = withBlank;
    window.render();
    QCoreApplication::processEvents();
    lines = shownLines(box);
    ASSERT_GE(lines.size(), 2u);
    // The only blank comes after "/srv/My", and the line ends there although more characters would
    // fit.
    EXPECT_EQ(lines[0].text, "/srv/My ");
    // "Logs/" stays joined to the name after it; a break at the slash would leave "Logs/" alone on
    // this line.
    EXPECT_EQ(lines[1].text.rfind("Logs/nnn", 0), 0u) << lines[1].text;

    // What keeps the words whole is the view's alone: a copy gives the text, an edit stores the bytes
    // typed, a backspace after "/" takes the "/".
    box->selectAll();
    box->copy();
    // Compared with the text as it was set, so a character added to the view to hold words
    // together would show up in the copy.
    EXPECT_EQ(bytesOf(QApplication::clipboard()->text()), withBlank);
    // Also drops the selection made for the copy. Otherwise the typed "x" would replace the whole
    // path instead of following it.
    box->moveCursor(QTextCursor::End);
    QTest::keyClicks(box, QStringLiteral("x"));
    EXPECT_EQ(frm.controls.LogFile.Text, withBlank + "x");
    box->moveCursor(QTextCursor::Start);
    for (int i = 0; i < 5; ++i) QTest::keyClick(box, Qt::Key_Right);  // one press a character: to after "/srv/"
    // The five presses pass "/", "s", "r", "v" and "/", so the backspace takes the second slash
    // and "/srv/My Logs/" becomes "/srvMy Logs/". An invisible character that took a key press of
    // its own would leave the cursor short of it.
    QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_EQ(frm.controls.LogFile.Text.rfind("/srvMy Logs/", 0), 0u) << frm.controls.LogFile.Text;
}

TEST_F(MainWindowTest, BordersOnlyWhereDesignedAndBorderlessBoxesWearTheWindowsColour) {
    EXPECT_TRUE(widget<QLineEdit>("LineNr")->hasFrame());
    EXPECT_TRUE(widget<QLineEdit>("ScanDelay")->hasFrame());
    EXPECT_FALSE(widget<QLineEdit>("ServerName")->hasFrame());
    EXPECT_FALSE(widget<QLineEdit>("TimeDisp")->hasFrame());
    // Read from the application's palette and not written as a fixed colour, so the test holds
    // under any desktop theme.
    const QColor windowColor = QApplication::palette().color(QPalette::Window);
    EXPECT_EQ(baseColor(widget("ServerName")), windowColor);
    EXPECT_EQ(baseColor(widget("TimeDisp")), windowColor);
    // The contrast to the two boxes above: StatusDisp keeps a white ground of its own.
    EXPECT_EQ(baseColor(widget("StatusDisp")), QColor(Qt::white));
}

TEST_F(MainWindowTest, MenusCarryTheirAccessKeysInOrder) {
    const auto* file = widget<QMenu>("mnuFile");
    const auto* help = widget<QMenu>("MnuHelp");
    ASSERT_TRUE(file != nullptr && help != nullptr);
    EXPECT_EQ(file->title(), QStringLiteral("&File"));
    EXPECT_EQ(help->title(), QStringLiteral("&Help"));
    // Collects object name and caption in menu order and checks on the way that each item is
    // enabled and has no shortcut. From the keyboard the items are therefore reached by the letter
    // after "&".
    auto captions = [](const QMenu* menu) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const QAction* a : menu->actions()) {
            out.emplace_back(a->objectName().toStdString(), a->text().toStdString());
            EXPECT_TRUE(a->isEnabled());
            EXPECT_TRUE(a->shortcut().isEmpty());
        }
        return out;
    };
    using P = std::vector<std::pair<std::string, std::string>>;
    // Comparing whole vectors checks order and number as well as names, so an item added, dropped
    // or moved fails here.
    EXPECT_EQ(captions(file), (P{{"mnuModCFG", "&Modify Configuration"},
                                 {"mnuLoadCFG", "&Load Configuration"},
                                 {"mnuSaveCFG", "&Save Configuration"},
                                 {"mnuChgLogFlNm", "&Change Log File Name"},
                                 {"mnuEnd", "&End"}}));
    EXPECT_EQ(captions(help), (P{{"MnuAbout", "&About"}, {"MnuHlpNdx", "Help &Index"}}));
    const QList<QAction*> bar = window.menuBar()->actions();
    ASSERT_EQ(bar.size(), 2);
    // Compares pointers: the first entry of the bar must open the very menu found by its object
    // name, not one that merely has the same title.
    EXPECT_EQ(bar[0]->menu(), file);
    EXPECT_EQ(bar[1]->menu(), help);
}

// An operator reading the README or the help page finds the items where the window shows them.
TEST_F(MainWindowTest, TheReadmeAndTheHelpPageListTheMenuItemsInTheWindowsOrder) {
    std::vector<std::string> shown;
    for (const char* name : {"mnuFile", "MnuHelp"}) {
        const auto* menu = widget<QMenu>(name);
        ASSERT_TRUE(menu != nullptr) << name;
        for (const QAction* a : menu->actions()) {
            // Title and caption are joined and lose their "&" marks: "&File" and "&Load
            // Configuration" give "File Load Configuration", the form the documents' rows are
            // brought to below.
            QString item = menu->title() + QStringLiteral(" ") + a->text();
            shown.push_back(item.remove('&').toStdString());
        }
    }
    const struct {
        const char* file;
        std::regex item;
    } documents[] = {
        {"/README.md", std::regex(R"(\n\| (File|Help) > ([^|]+?) \|)")},           // | File > Load Configuration |
        {"/examples/index.htm", std::regex("<tr><td>(File|Help), ([^<]+)</td>")},  // a row's first cell
    };
    for (const auto& d : documents) {
        // The documents are read from the source tree when the test runs, so that tree has to be
        // present at the path built into the test.
        const std::string text = readFile(std::string(VIGILOG_SOURCE_DIR) + d.file);
        std::vector<std::string> listed;
        // Both patterns capture the menu in group 1 and the item in group 2, so one loop serves
        // both documents. The iterator refers to text and d.item without copying them, so both
        // must outlive it. A document with no matching row gives an empty list, which fails the
        // comparison.
        for (std::sregex_iterator it(text.begin(), text.end(), d.item), end; it != end; ++it)
            listed.push_back((*it)[1].str() + " " + (*it)[2].str());
        EXPECT_EQ(listed, shown) << d.file;
    }
}

// ---- handlers through the widgets ----

TEST_F(MainWindowTest, CheckBoxClickSetsItsValueThenRunsItsHandler) {
    showWindow();
    struct Case {
        const char* name;
        CheckBox* value;
        int16_t* field;  // what the handler sets; nullptr for boxes without one
    };
    // Each row points into the fixture's form, so one click can be checked in three places: the
    // widget, the control's value and, where there is one, the state field set by the handler.
    const Case cases[] = {{"Check1", &frm.controls.Check1, &frm.state.nStopOnError},
                          {"Check2", &frm.controls.Check2, &frm.state.nContinuous},
                          {"Check3", &frm.controls.Check3, nullptr},
                          {"Check4", &frm.controls.Check4, nullptr},
                          {"Check5", &frm.controls.Check5, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* box = widget<QCheckBox>(c.name);
        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_EQ(c.value->Value, 1);
        EXPECT_TRUE(box->isChecked());
        if (c.field != nullptr) {
            EXPECT_EQ(*c.field, 1);
        }
        // The second click checks the way back to 0. The test does not render between clicks, so
        // the control's value has to follow from the click itself.
        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_EQ(c.value->Value, 0);
        EXPECT_FALSE(box->isChecked());
        if (c.field != nullptr) {
            EXPECT_EQ(*c.field, 0);
        }
    }
}

TEST_F(MainWindowTest, OptionClickSelectsItsTypeAloneOnScreenInControlsAndInTheFlags) {
    showWindow();
    const std::array<QRadioButton*, 5> options = {widget<QRadioButton>("Option1"), widget<QRadioButton>("Option2"),
                                                  widget<QRadioButton>("Option3"), widget<QRadioButton>("Option4"),
                                                  widget<QRadioButton>("Option5")};
    const std::array<OptionButton*, 5> values = {&frm.controls.Option1, &frm.controls.Option2, &frm.controls.Option3,
                                                 &frm.controls.Option4, &frm.controls.Option5};
    // From the last one back, so that every click moves the selection.
    for (int clicked = 3; clicked >= 0; --clicked) {
        // The index counts from 0 and the names from 1, so the trace shows the number in the
        // option's name.
        SCOPED_TRACE(clicked + 1);
        QTest::mouseClick(options[clicked], Qt::LeftButton);
        const ScannerState& s = frm.state;
        // The comparisons turn into 0 or 1: for clicked == 2 the expected flags are 0, 0, 1, 0.
        EXPECT_EQ((std::array<int16_t, 4>{s.nIsOrch, s.nIsRepl, s.nIsSqlSvr, s.nIsBdwSvr}),
                  (std::array<int16_t, 4>{clicked == 0, clicked == 1, clicked == 2, clicked == 3}));
        // Five marks are checked against four flags. Option5 is not clicked here, but it must stay
        // unmarked after each of the four clicks.
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(options[i]->isChecked(), i == clicked) << "Option" << i + 1;
            EXPECT_EQ(values[i]->Value, i == clicked) << "Option" << i + 1;
        }
    }
}

TEST_F(MainWindowTest, TivoliClearsTheTypeMarksButKeepsTheTypeFlags) {
    showWindow();
    // Option2 goes first so that there is a flag to keep. The click on Option5 then takes away its
    // mark, while nIsRepl stays 1.
    QTest::mouseClick(widget<QRadioButton>("Option2"), Qt::LeftButton);
    QTest::mouseClick(widget<QRadioButton>("Option5"), Qt::LeftButton);
    for (const char* name : {"Option1", "Option2", "Option3", "Option4"})
        EXPECT_FALSE(widget<QRadioButton>(name)->isChecked()) << name;
    EXPECT_TRUE(widget<QRadioButton>("Option5")->isChecked());
    EXPECT_TRUE(frm.controls.Option5.Value);
    EXPECT_FALSE(frm.controls.Option2.Value);
    EXPECT_EQ(frm.state.nIsRepl, 1);
    EXPECT_EQ(frm.state.nIsOrch + frm.state.nIsSqlSvr + frm.state.nIsBdwSvr, 0);
}

TEST_F(MainWindowTest, ClickingTheSelectedOptionAgainKeepsItSelectedAndTheFlagsAsTheyWere) {
    showWindow();
    auto* option3 = widget<QRadioButton>("Option3");
    QTest::mouseClick(option3, Qt::LeftButton);
    frm.state.nIsSqlSvr = 0;  // so that a second run of the handler would show
    // Qt reports a click even when the chosen option stays chosen, so keeping the handler from
    // running again is up to the window.
    QTest::mouseClick(option3, Qt::LeftButton);
    EXPECT_TRUE(option3->isChecked());
    EXPECT_TRUE(frm.controls.Option3.Value);
    EXPECT_EQ(frm.state.nIsSqlSvr, 0);
}

TEST_F(MainWindowTest, ProgramSideChangesAreShownWithoutRunningAnyHandler) {
    showWindow();
    frm.controls.Check1.Value = 1;
    frm.controls.Check2.Value = 1;
    frm.controls.Option1.Value = false;
    frm.controls.Option4.Value = true;
    // Minimum, maximum and value, in the order the checks on the bar read them back.
    frm.controls.VScroll1 = {1, 40, 7};
    // Setting a widget's state can send out the same change signals as an operator's action. The
    // state fields checked below would move if one of them reached a handler.
    window.render();
    EXPECT_TRUE(widget<QCheckBox>("Check1")->isChecked());
    EXPECT_TRUE(widget<QCheckBox>("Check2")->isChecked());
    EXPECT_FALSE(widget<QRadioButton>("Option1")->isChecked());
    EXPECT_TRUE(widget<QRadioButton>("Option4")->isChecked());
    const auto* bar = widget<QScrollBar>("VScroll1");
    EXPECT_EQ(bar->minimum(), 1);
    EXPECT_EQ(bar->maximum(), 40);
    EXPECT_EQ(bar->value(), 7);
    EXPECT_EQ(frm.state.nStopOnError, 0);
    EXPECT_EQ(frm.state.nContinuous, 0);
    EXPECT_EQ(frm.state.nIsBdwSvr, 0);
    EXPECT_EQ(frm.controls.LogFileNr.Text, "0");  // no entry selection ran
}

TEST_F(MainWindowTest, ScrollBarStepByTheOperatorSetsThePositionThenSelectsTheEntry) {
    frm.controls.VScroll1 = {1, 40, 1};
    // Gives the bar its range of 1 to 40 before it is clicked, so there is a next position to step
    // to.
    window.render();
    showWindow();
    auto* bar = widget<QScrollBar>("VScroll1");
    // The lower arrow of a vertical bar sits at its bottom end.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 3));
    // The bar is 17 by 81 pixels, so the click lands at (8, 78), on the lower arrow, and moves the
    // value one step from 1 to 2.
    EXPECT_EQ(bar->value(), 2);
    EXPECT_EQ(frm.controls.VScroll1.Value, 2);
    // Acts as an operator's move to the end: triggerAction sends actionTriggered, which a plain
    // setValue does not.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(frm.controls.VScroll1.Value, 40);
}

// ---- rendering ----

TEST_F(MainWindowTest, ChangesInTheControlsAppearAtTheNextRenderNotBefore) {
    showWindow();
    frm.controls.StatusDisp.Text = "Error found !!";
    frm.controls.StatusDisp.BackColor = palette::kLightRed;
    frm.controls.LineNr.setNumber(1234);
    frm.controls.Label14.Caption = "Program Stopping";
    frm.controls.Clear.Enabled = true;
    frm.controls.StartBut.Enabled = false;
    // Events are handled without a render, to show that a repaint alone does not bring the new
    // values to the screen.
    QCoreApplication::processEvents();
    EXPECT_EQ(shownText(widget("StatusDisp")), "Press the Start Scanner Button to Start Scanning\n");
    EXPECT_EQ(shownText(widget("LineNr")), "   0");

    window.render();
    EXPECT_EQ(shownText(widget("StatusDisp")), "Error found !!");
    EXPECT_EQ(baseColor(widget("StatusDisp")), QColor(0xFF, 0, 0));
    // A number is shown with one blank before it, so 1234 reads " 1234". The "   0" seen above is
    // the text from the design.
    EXPECT_EQ(shownText(widget("LineNr")), " 1234");
    EXPECT_EQ(shownText(widget("Label14")), "Program Stopping");
    EXPECT_TRUE(widget("Clear")->isEnabled());
    EXPECT_FALSE(widget("StartBut")->isEnabled());
}

TEST_F(MainWindowTest, RenderLeavesAloneWhatHasNotChanged) {
    showWindow();
    // Brings the widgets level with the controls, so that the second render below finds nothing
    // new to copy.
    window.render();
    // Stand-ins for widget contents the view must not rewrite: nothing in the controls changed.
    widget<QLineEdit>("ServerName")->setText(QStringLiteral("untouched"));
    widget<QLineEdit>("LineNr")->setText(QStringLiteral("untouched"));
    widget<QPlainTextEdit>("StatusDisp")->setPlainText(QStringLiteral("untouched"));
    window.render();
    EXPECT_EQ(shownText(widget("ServerName")), "untouched");
    EXPECT_EQ(shownText(widget("LineNr")), "untouched");
    EXPECT_EQ(shownText(widget("StatusDisp")), "untouched");
    frm.controls.LineNr.setNumber(0);  // a new value, even one rendering as before, is shown
    window.render();
    // " 0" replaces "untouched", which shows that setNumber alone is enough to make the next
    // render write the box.
    EXPECT_EQ(shownText(widget("LineNr")), " 0");
}

TEST_F(MainWindowTest, TextIsShownByteForByteAndLineBreaksBreakMultiLineBoxes) {
    // These bytes do not form valid UTF-8. Each has to appear as the Latin-1 character of the same
    // number, so E9 becomes U+00E9.
    frm.controls.ServerName.Text = "Caf\xE9 \xA7\xFF";
    frm.controls.StatusDisp.Text = "one\r\ntwo\rthree\nfour";
    window.render();
    EXPECT_EQ(widget<QLineEdit>("ServerName")->text(), QString::fromUtf8("Caf\u00E9 \u00A7\u00FF"));
    // CR LF counts as one break, and a lone CR or LF as one each, so three kinds of line ending
    // give four lines and no empty one.
    EXPECT_EQ(widget<QPlainTextEdit>("StatusDisp")->toPlainText(), QStringLiteral("one\ntwo\nthree\nfour"));
}

TEST_F(MainWindowTest, OperatorEditsGoIntoTheControlsAtOnceAsBytes) {
    showWindow();
    auto* server = widget<QLineEdit>("ServerName");
    server->setFocus();
    // Typed text replaces a selection, so the box ends up with just the keys sent and not with the
    // old text before them.
    server->selectAll();
    QTest::keyClicks(server, QStringLiteral("Svr "));
    // An accented key, as a Latin-1 keyboard sends it (QTest types ASCII only).
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QString(QChar(0xE9)));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Eacute, Qt::NoModifier, QString(QChar(0xE9)));
    // sendEvent delivers the event before it returns, so the control can be checked right after
    // the release.
    QApplication::sendEvent(server, &press);
    QApplication::sendEvent(server, &release);
    // The accented letter is stored as the single byte E9, where UTF-8 would take two.
    EXPECT_EQ(frm.controls.ServerName.Text, "Svr \xE9");

    auto* delay = widget<QLineEdit>("ScanDelay");
    delay->selectAll();
    QTest::keyClicks(delay, QStringLiteral("12"));
    EXPECT_EQ(frm.controls.ScanDelay.Text, "12");

    auto* status = widget<QPlainTextEdit>("StatusDisp");
    status->selectAll();
    QTest::keyClicks(status, QStringLiteral("typed"));
    EXPECT_EQ(frm.controls.StatusDisp.Text, "typed");

    auto* lineNr = widget<QLineEdit>("LineNr");
    lineNr->selectAll();
    QTest::keyClicks(lineNr, QStringLiteral("77"));
    // Typed digits are kept as they stand, without the leading blank that setNumber would put
    // before them.
    EXPECT_EQ(frm.controls.LineNr.text(), "77");

    // What the operator typed stays on screen: the next render has nothing new to copy.
    window.render();
    EXPECT_EQ(server->text(), QString::fromUtf8("Svr \u00E9"));
    // A box rewritten from a number would read " 77", so this also shows that the typed text was
    // not formatted again.
    EXPECT_EQ(lineNr->text(), QStringLiteral("77"));
}

TEST_F(MainWindowTest, DisabledStopButtonTakesNoClick) {
    showWindow();
    QTest::mouseClick(widget<QPushButton>("Clear"), Qt::LeftButton);
    // Neither the stop request nor the caption in Label14 may change when the button is disabled.
    EXPECT_EQ(frm.state.nStopRequest, 0);
    EXPECT_EQ(frm.controls.Label14.Caption, "");
}

// ---- the program's end ----

TEST_F(MainWindowTest, FileEndEndsTheProgramAtOnceAndTheEventLoopReturnsItsStatus) {
    showWindow();
    // As main runs it: the loop ends with the status the handler ended the program with.
    QTimer::singleShot(0, &window, [this] { widget<QAction>("mnuEnd")->trigger(); });
    // exec() blocks until the loop is told to quit, so the menu item has to be queued beforehand.
    // A quit asked for before the loop starts would have no effect.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(window.endedWith(), 0);
}

TEST_F(MainWindowTest, AccessKeysReachFileEnd) {
    showWindow();
    window.activateWindow();
    // Key presses go by focus, so the test stops here if the window does not become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_F, Qt::AltModifier);
    QMenu* file = widget<QMenu>("mnuFile");
    // The open menu is a window of its own. The E of "&End" is sent to it, and only once it is on
    // screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    QTest::keyClick(file, Qt::Key_E);
    EXPECT_EQ(window.endedWith(), 0) << "the access key ended the program";
}

TEST_F(MainWindowTest, CloseBoxWhileIdleEndsTheProgram) {
    showWindow();
    window.close();
    // Read straight after close() with no event loop in between, so the status has to be set while
    // the close itself is handled.
    EXPECT_EQ(window.endedWith(), 0);
}

}  // namespace
}  // namespace vigilog::testing
