#pragma once

#include <QMainWindow>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "core/frm1.h"
#include "ui/control_views.h"
#include "ui/window_layout.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace vigilog {

// Thrown by the host through a scan it yields for, when the window has ended meanwhile (a handler run in
// the yield ended the program, or a scripted dialog had no answer): the window's handlers take it. The
// form's own end of the program is a value (Frm1::programEnded), not this.
struct ProgramEnded {
    int status;
};

// The window over Frm1: it shows what FormControls holds and turns the operator's clicks, edits and menu
// choices into calls of Frm1's handlers. Every widget's object name is its control's name; the control
// arrays Label6 and Label9 are "Label6_0", "Label6_1", "Label9_0" and "Label9_1".
class MainWindow final : public QMainWindow {
public:
    explicit MainWindow(Frm1& frm, QWidget* parent = nullptr);

    // Copies into the widgets whatever changed in frm.controls since the last render.
    void render();

    // Renders only when kRenderInterval seconds have passed since the last render, so that a scan that
    // yields at every line repaints a few dozen times a second, not once a line.
    void renderIfDue();
    static constexpr double kRenderInterval = 0.040;

    // The exit status the program ended with, once one of its handlers ended it.
    std::optional<int> endedWith() const noexcept { return endedWith_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void buildMenus();
    void wireControls();
    QWidget* createControl(const ControlSpec& design);
    template <class W>
    W* control(const char* name) const;

    // Runs one of Frm1's handlers, then renders. A failure that nothing traps ends the program with a
    // message that says what went wrong, as start-up does.
    template <class Handler>
    void handle(Handler&& handler);
    void endAfterFailure(const std::string& what);  // ends the program
    void endWith(int status);

    void renderButtons();
    void renderBoxes();

    Frm1& frm_;
    QWidget* client_ = nullptr;
    double lastRender_ = -1e300;

    struct Boxes {
        TextBoxView StatusRobot, StatusDisp, LineNr, ServerName, TimeDisp, ErrMsgDisp, ScanDelay, LogFileNr, LogFile;
    };
    std::unique_ptr<Boxes> boxes_;
    std::array<QPushButton*, 4> buttons_{};  // StartBut, Clear, StopBut, ChgLogFileNm
    std::array<std::string, 4> shownCaptions_;
    std::array<QCheckBox*, 5> checks_{};      // Check1 .. Check5
    std::array<QRadioButton*, 5> options_{};  // Option1 .. Option5
    QLabel* label14_ = nullptr;
    std::string shownLabel14_;
    bool captionsShown_ = false;
    QScrollBar* vscroll_ = nullptr;
    std::optional<int> endedWith_;
};

}  // namespace vigilog
