/*
 * Builds the main window from a table of control designs and ties its widgets to the Frm1 object,
 * which holds the values and the handlers. Text edits go straight into the form's controls, while
 * menus, clicks, the scroll bar and closing run through handle(), which catches failures, notices
 * the program's end and otherwise renders. Rendering goes the other way, copying the form's values
 * to widgets that differ from them. The constructor must create the controls before it wires them,
 * and wire them before the first render.
 */
#include "ui/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetricsF>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <exception>

namespace vigilog {

namespace {

// Each result includes AlignTop, so a text starts at the upper edge of its control. Left shares
// the final return, which also covers a value outside the enum.
Qt::Alignment alignmentOf(TextAlign align) {
    switch (align) {
        case TextAlign::Right:
            return Qt::AlignRight | Qt::AlignTop;
        case TextAlign::Centre:
            return Qt::AlignHCenter | Qt::AlignTop;
        case TextAlign::Left:
            break;
    }
    return Qt::AlignLeft | Qt::AlignTop;
}

QString latin1(const char* text) { return QString::fromLatin1(text); }

// Measures the caption as one unbroken line in the label's own font and compares that with the
// label's width, so text, font and geometry must all be set before the call. A stretch of 100 is
// the font's normal width and leaves the label untouched.
void fitCaption(QLabel* label) {
    QFont font = label->font();
    const int stretch = condensedStretch(QFontMetricsF(font).horizontalAdvance(label->text()), label->width());
    if (stretch == 100) return;
    font.setStretch(stretch);
    label->setFont(font);
}

// The defaults stand in when there is no primary screen. At 96 dots an inch a pixel is 15 twips,
// as an inch has 1440.
struct Dpi {
    double x = 96, y = 96;
};

Dpi screenDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return {};
    return {screen->logicalDotsPerInchX(), screen->logicalDotsPerInchY()};
}

}  // namespace

MainWindow::MainWindow(Frm1& frm, QWidget* parent) : QMainWindow(parent), frm_(frm) {
    setWindowTitle(QStringLiteral("Scan Log for Errors"));
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("Frm1"));
    // The window font goes on the client area, not the window, so that the menu bar keeps the system's.
    client_->setFont(arialFont(kWindowFontPoints, true));
    setCentralWidget(client_);
    buildControls();
    buildMenus();
    wireControls();

    const Dpi dpi = screenDpi();
    const QSize client(twipsToPixels(kClientWidthTwips, dpi.x), twipsToPixels(kClientHeightTwips, dpi.y));
    // The design's height covers the client area alone, so the menu bar's height is added. The
    // menus must exist by now, or the bar would be measured without its entries.
    resize(client.width(), client.height() + menuBar()->heightForWidth(client.width()));
    render();
}

// Makes the widget for one row of the design table as a direct child of client_, which owns it
// from then on. The object name set at the end is what control() searches for later. Position and
// size are left to buildControls().
QWidget* MainWindow::createControl(const ControlSpec& design) {
    QWidget* widget = nullptr;
    switch (design.kind) {
        case ControlKind::TextBox: {
            auto* box = new QLineEdit(client_);
            box->setFrame(design.border);
            box->setAlignment(alignmentOf(design.align));
            widget = box;
            break;
        }
        case ControlKind::MultiLineTextBox: {
            auto* box = new MultiLineBox(client_);
            // The old text boxes show no scroll bars unless asked, and these were not asked.
            box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            // Tab moves the focus to the next control instead of typing a tab character into the
            // box.
            box->setTabChangesFocus(true);
            box->document()->setDocumentMargin(1);
            if (!design.border) box->setFrameShape(QFrame::NoFrame);
            widget = box;
            break;
        }
        case ControlKind::CommandButton: {
            auto* button = new QPushButton(client_);
            button->setAutoDefault(false);
            widget = button;
            break;
        }
        case ControlKind::CheckBox:
            widget = new QCheckBox(latin1(design.caption), client_);
            break;
        case ControlKind::OptionButton: {
            auto* option = new QRadioButton(latin1(design.caption), client_);
            // Frm1's handlers keep the group exclusive, so that Tivoli can clear the marks on its own.
            option->setAutoExclusive(false);
            widget = option;
            break;
        }
        case ControlKind::Label: {
            auto* label = new QLabel(latin1(design.caption), client_);
            label->setAlignment(alignmentOf(design.align));
            label->setWordWrap(true);
            label->setTextFormat(Qt::PlainText);
            widget = label;
            break;
        }
        case ControlKind::ScrollBar: {
            auto* bar = new QScrollBar(Qt::Vertical, client_);
            bar->setSingleStep(1);
            bar->setPageStep(1);
            widget = bar;
            break;
        }
    }
    widget->setObjectName(latin1(design.name));
    widget->setFont(arialFont(design.points, design.bold));
    if (design.toolTip != nullptr) widget->setToolTip(latin1(design.toolTip));
    return widget;
}

void MainWindow::buildControls() {
    const Dpi dpi = screenDpi();
    for (const ControlSpec& design : controlSpecs()) {
        QWidget* widget = createControl(design);
        // The geometry comes before fitCaption(), which reads the label's width; with the widget's
        // initial size the stretch would be worked out for the wrong space.
        widget->setGeometry(twipsRect(design.left, design.top, design.width, design.height, dpi.x, dpi.y));
        if (auto* label = qobject_cast<QLabel*>(widget)) fitCaption(label);
    }

    auto* line = new QFrame(client_);
    line->setObjectName(latin1(kLine1.name));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(1);
    // Both end pixels belong to the line, hence the + 1 in its width: from 10 to 20 it is 11
    // pixels wide.
    const int x1 = twipsToPixels(kLine1.x1, dpi.x), x2 = twipsToPixels(kLine1.x2, dpi.x);
    line->setGeometry(x1, twipsToPixels(kLine1.y1, dpi.y), x2 - x1 + 1, 1);

    // The views are given by position, so their order here must follow that of the members of
    // Boxes. A swap of two views over the same widget type would still compile and would show one
    // control's text in another's box.
    boxes_ = std::make_unique<Boxes>(
        Boxes{TextBoxView(control<QPlainTextEdit>("StatusRobot")), TextBoxView(control<QPlainTextEdit>("StatusDisp")),
              TextBoxView(control<QLineEdit>("LineNr")), TextBoxView(control<QLineEdit>("ServerName")),
              TextBoxView(control<QLineEdit>("TimeDisp")), TextBoxView(control<QPlainTextEdit>("ErrMsgDisp")),
              TextBoxView(control<QLineEdit>("ScanDelay")), TextBoxView(control<QLineEdit>("LogFileNr")),
              TextBoxView(control<QPlainTextEdit>("LogFile"))});
    // The order in this and the next two arrays is a contract: wireControls() and renderButtons()
    // pair these widgets with the form's controls by index alone. A change here needs the same
    // change in both.
    buttons_ = {control<QPushButton>("StartBut"), control<QPushButton>("Clear"), control<QPushButton>("StopBut"),
                control<QPushButton>("ChgLogFileNm")};
    checks_ = {control<QCheckBox>("Check1"), control<QCheckBox>("Check2"), control<QCheckBox>("Check3"),
               control<QCheckBox>("Check4"), control<QCheckBox>("Check5")};
    options_ = {control<QRadioButton>("Option1"), control<QRadioButton>("Option2"), control<QRadioButton>("Option3"),
                control<QRadioButton>("Option4"), control<QRadioButton>("Option5")};
    label14_ = control<QLabel>("Label14");
    vscroll_ = control<QScrollBar>("VScroll1");
}

template <class W>
W* MainWindow::control(const char* name) const {
    // Finds a control by the name createControl() gave it, among the direct children of client_
    // only. W may be a base class, so a MultiLineBox is found as a QPlainTextEdit. A wrong name or
    // type yields null, which the assertion reports only in builds that keep assertions.
    W* widget = client_->findChild<W*>(latin1(name), Qt::FindDirectChildrenOnly);
    Q_ASSERT(widget != nullptr);
    return widget;
}

void MainWindow::buildMenus() {
    // The handler is copied into the connection, so it outlives this call. It runs inside
    // handle(), so a menu item gets the same treatment of failures and of the program's end as a
    // button.
    auto addItem = [this](QMenu* menu, const char* name, const char* caption, auto handler) {
        QAction* action = menu->addAction(latin1(caption));
        action->setObjectName(latin1(name));
        connect(action, &QAction::triggered, this, [this, handler] { handle([this, handler] { handler(frm_); }); });
    };

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    addItem(file, "mnuModCFG", "&Modify Configuration", [](Frm1& f) { f.mnuModCFG_Click(1); });
    addItem(file, "mnuLoadCFG", "&Load Configuration", [](Frm1& f) { f.mnuLoadCFG_Click(); });
    addItem(file, "mnuSaveCFG", "&Save Configuration", [](Frm1& f) { f.mnuSaveCFG_Click(); });
    addItem(file, "mnuChgLogFlNm", "&Change Log File Name", [](Frm1& f) { f.mnuChgLogFlNm_Click(); });
    addItem(file, "mnuEnd", "&End", [](Frm1& f) { f.mnuEnd_Click(3); });

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("MnuHelp"));
    addItem(help, "MnuAbout", "&About", [](Frm1& f) { f.MnuAbout_Click(); });
    addItem(help, "MnuHlpNdx", "Help &Index", [](Frm1& f) { f.MnuHlpNdx_Click(); });
}

void MainWindow::wireControls() {
    // The connections made below keep references to these controls and to the views in *boxes_.
    // The form must therefore outlive their use, and the views must not be moved once they are
    // wired.
    FormControls& c = frm_.controls;
    boxes_->StatusRobot.writeEditsTo(c.StatusRobot);
    boxes_->StatusDisp.writeEditsTo(c.StatusDisp);
    boxes_->LineNr.writeEditsTo(c.LineNr);
    boxes_->ServerName.writeEditsTo(c.ServerName);
    boxes_->TimeDisp.writeEditsTo(c.TimeDisp);
    boxes_->ErrMsgDisp.writeEditsTo(c.ErrMsgDisp);
    boxes_->ScanDelay.writeEditsTo(c.ScanDelay);
    boxes_->LogFileNr.writeEditsTo(c.LogFileNr);
    boxes_->LogFile.writeEditsTo(c.LogFile);

    using Handler = void (Frm1::*)();
    // A run that ends the program says so in the form, as every handler that ends it does.
    connect(buttons_[0], &QPushButton::clicked, this, [this] { handle([this] { frm_.StartBut_Click(); }); });
    const std::array<Handler, 3> buttonHandlers = {&Frm1::Clear_Click, &Frm1::StopBut_Click, &Frm1::ChgLogFileNm_Click};
    // Starts at 1 because button 0 was connected above; the handler table is thus shifted by one,
    // and button 1, Clear, takes entry 0.
    for (size_t i = 1; i < buttons_.size(); ++i) {
        const Handler handler = buttonHandlers[i - 1];
        connect(buttons_[i], &QPushButton::clicked, this,
                [this, handler] { handle([this, handler] { (frm_.*handler)(); }); });
    }

    // A click has already changed the box's value when its handler runs; Check3 to Check5 have none.
    const std::array<CheckBox*, 5> checkValues = {&c.Check1, &c.Check2, &c.Check3, &c.Check4, &c.Check5};
    const std::array<Handler, 5> checkHandlers = {&Frm1::Check1_Click, &Frm1::Check2_Click, nullptr, nullptr, nullptr};
    for (size_t i = 0; i < checks_.size(); ++i) {
        CheckBox* value = checkValues[i];
        const Handler handler = checkHandlers[i];
        connect(checks_[i], &QCheckBox::clicked, this, [this, value, handler](bool checked) {
            handle([this, value, handler, checked] {
                // The form's value is stored before the handler runs, so the handler reads the new
                // state. A null handler leaves it at that, and the render in handle() still
                // follows.
                value->Value = checked ? 1 : 0;
                if (handler != nullptr) (frm_.*handler)();
            });
        });
    }

    // Clicking the button that is already selected changes nothing, as in any option group.
    const std::array<OptionButton*, 5> optionValues = {&c.Option1, &c.Option2, &c.Option3, &c.Option4, &c.Option5};
    const std::array<Handler, 5> optionHandlers = {&Frm1::Option1_Click, &Frm1::Option2_Click, &Frm1::Option3_Click,
                                                   &Frm1::Option4_Click, &Frm1::Option5_Click};
    for (size_t i = 0; i < options_.size(); ++i) {
        OptionButton* value = optionValues[i];
        const Handler handler = optionHandlers[i];
        connect(options_[i], &QRadioButton::clicked, this, [this, value, handler] {
            handle([this, value, handler] {
                // With auto-exclusion off, a click on a marked button has already unmarked it on
                // screen. The form's value is still true then, so no handler runs, and the render
                // at the end of handle() puts the mark back. For another button the handler runs,
                // and the render shows what it left in the form.
                if (!value->Value) (frm_.*handler)();
            });
        });
    }

    connect(vscroll_, &QScrollBar::valueChanged, this, [this](int position) {
        handle([this, position] {
            // The position goes into the form first, so that VScroll1_Change() finds it there.
            // Changes made by renderButtons() do not come through here, as it blocks the bar's
            // signals.
            frm_.controls.VScroll1.Value = static_cast<int16_t>(position);
            frm_.VScroll1_Change();
        });
    });
}

template <class Handler>
void MainWindow::handle(Handler&& handler) {
    // Runs one operator action and brings the window up to date afterwards. Once endedWith_ is
    // set, later actions are dropped, including those already queued in the event loop.
    if (endedWith_) return;  // nothing runs after the program's end
    try {
        // The two levels are needed because endAfterFailure() runs inside an inner catch. A
        // ProgramEnded thrown from there cannot be caught by a sibling clause, only by the outer
        // try.
        try {
            handler();
        } catch (const Failure& failure) {
            endAfterFailure(failure.description());
        } catch (const std::exception& e) {
            endAfterFailure(e.what());
        }
    } catch (const ProgramEnded& ended) {
        endWith(ended.status);
        return;
    }
    // The end can also be recorded in the form without an exception, so a handler that returned
    // normally is checked too. Both ways lead to endWith() and skip the render.
    if (const std::optional<int>& status = frm_.programEnded()) {
        endWith(*status);
        return;
    }
    // Renders at once, whatever the time since the last render, so that the operator sees the
    // result of the action without delay.
    render();
}

void MainWindow::endWith(int status) {
    // The form has closed its files. The event loop ends with the status and main returns it; a scan
    // whose yield this handler ran in learns of the end when its yield returns.
    endedWith_ = status;
    // This only asks the event loop to stop and then returns, so the calling code goes on and more
    // events may still arrive. Setting endedWith_ beforehand makes handle() ignore them.
    QCoreApplication::exit(status);
}

void MainWindow::endAfterFailure(const std::string& what) {
    // The message is put to the operator before the form is told to end, with status 1. A close of
    // the idle window ends with 0 instead.
    frm_.operatorAtWindow().messageBox(what, "");
    frm_.endProgram(1);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The window never goes on its own: closing it ends the program, through Quit Program during a scan
    // so that the result file gets its interruption line.
    event->ignore();
    // After the program's end handle() returns without calling this, so a further close request is
    // merely ignored.
    handle([this] {
        if (frm_.scanRunning())
            frm_.StopBut_Click();
        else
            frm_.endProgram(0);
    });
}

void MainWindow::renderIfDue() {
    // Every render() renews lastRender_, so one made after a click also postpones the next one due
    // here. The monotonic clock keeps the interval right when the system time is set.
    if (frm_.pacer().clock().monotonicSeconds() - lastRender_ >= kRenderInterval) render();
}

void MainWindow::render() {
    lastRender_ = frm_.pacer().clock().monotonicSeconds();
    // The boxes must come before the buttons: renderBoxes() reads captionsShown_ for Label14, and
    // renderButtons() sets it. In the other order a first caption equal to the initial
    // shownLabel14_ would not replace the design's caption.
    renderBoxes();
    renderButtons();
}

void MainWindow::renderBoxes() {
    const FormControls& c = frm_.controls;
    Boxes& b = *boxes_;
    b.StatusRobot.render(c.StatusRobot);
    b.StatusDisp.render(c.StatusDisp);
    b.LineNr.render(c.LineNr);
    b.ServerName.render(c.ServerName);
    b.TimeDisp.render(c.TimeDisp);
    b.ErrMsgDisp.render(c.ErrMsgDisp);
    b.ScanDelay.render(c.ScanDelay);
    b.LogFileNr.render(c.LogFileNr);
    b.LogFile.render(c.LogFile);
    // On the first render the caption is set without a comparison, since the label still shows its
    // design text and shownLabel14_ does not describe it yet.
    if (!captionsShown_ || c.Label14.Caption != shownLabel14_) {
        label14_->setText(displayText(c.Label14.Caption));
        shownLabel14_ = c.Label14.Caption;
    }
}

void MainWindow::renderButtons() {
    const FormControls& c = frm_.controls;
    const std::array<const CommandButton*, 4> buttons = {&c.StartBut, &c.Clear, &c.StopBut, &c.ChgLogFileNm};
    for (size_t i = 0; i < buttons.size(); ++i) {
        QPushButton* widget = buttons_[i];
        // The enabled state is compared with the widget itself, while the caption is compared with
        // the copy last shown, so an unchanged button is not touched.
        if (widget->isEnabled() != buttons[i]->Enabled) widget->setEnabled(buttons[i]->Enabled);
        if (!captionsShown_ || buttons[i]->Caption != shownCaptions_[i]) {
            widget->setText(displayText(buttons[i]->Caption));
            shownCaptions_[i] = buttons[i]->Caption;
        }
    }
    captionsShown_ = true;

    const std::array<const CheckBox*, 5> checks = {&c.Check1, &c.Check2, &c.Check3, &c.Check4, &c.Check5};
    for (size_t i = 0; i < checks.size(); ++i) {
        // Any value other than 0 shows as checked; a click stores only 0 or 1.
        const bool checked = checks[i]->Value != 0;
        if (checks_[i]->isChecked() != checked) {
            const QSignalBlocker quiet(checks_[i]);
            checks_[i]->setChecked(checked);
        }
    }
    const std::array<const OptionButton*, 5> options = {&c.Option1, &c.Option2, &c.Option3, &c.Option4, &c.Option5};
    for (size_t i = 0; i < options.size(); ++i) {
        // The marks are copied one by one, with no rule that one must be set, so a form with all
        // five cleared shows none.
        if (options_[i]->isChecked() != options[i]->Value) {
            const QSignalBlocker quiet(options_[i]);
            options_[i]->setChecked(options[i]->Value);
        }
    }

    const ScrollBar& bar = c.VScroll1;
    if (vscroll_->minimum() != bar.Min || vscroll_->maximum() != bar.Max || vscroll_->value() != bar.Value) {
        // Without the blocker a new range could overwrite the form. With the bar at 5 and a new
        // range of 0 to 3 with value 2, setRange() would move it to 3 and signal that, storing 3
        // and running VScroll1_Change() before setValue() is reached.
        const QSignalBlocker quiet(vscroll_);
        // The range goes first because setValue() clamps to the range in force: going from 0..10
        // to 0..50 with value 40, the other order would leave the bar at 10.
        vscroll_->setRange(bar.Min, bar.Max);
        vscroll_->setValue(bar.Value);
    }
}

}  // namespace vigilog
