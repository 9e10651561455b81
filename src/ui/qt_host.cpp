#include "ui/qt_host.h"

#include <algorithm>

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ui/control_views.h"
#include "ui/main_window.h"

namespace vigilog {

namespace {

// Boxes without a title of their own show the program's.
QString titleOrProgram(std::string_view title) {
    return title.empty() ? QStringLiteral("Vigilog") : displayText(title);
}

// How often a fast run of yields reads the clock, and the most yields it lets go by unread.
constexpr double kCheckInterval = 0.0001;
constexpr unsigned kMaxStride = 256;

std::string buttonName(QMessageBox::StandardButton button) {
    switch (button) {
        case QMessageBox::Ok:
            return "OK";
        case QMessageBox::Abort:
            return "Abort";
        case QMessageBox::Retry:
            return "Retry";
        case QMessageBox::Ignore:
            return "Ignore";
        case QMessageBox::Cancel:
            return "Cancel";
        case QMessageBox::NoButton:
            return "";
        default:
            return "Other";
    }
}

QtHost::Dialog describe(const QMessageBox& box, const char* kind) {
    QtHost::Dialog d;
    d.kind = kind;
    d.title = bytesOf(box.windowTitle());
    d.text = bytesOf(box.text());
    for (QAbstractButton* button : box.buttons()) d.buttons.push_back(buttonName(box.standardButton(button)));
    d.defaultButton = box.defaultButton() == nullptr ? "" : buttonName(box.standardButton(box.defaultButton()));
    d.hasIcon = box.icon() != QMessageBox::NoIcon;
    d.modal = box.windowModality() == Qt::ApplicationModal;
    return d;
}

QtHost::Dialog describe(const QInputDialog& dialog) {
    QtHost::Dialog d;
    d.kind = "input";
    d.title = bytesOf(dialog.windowTitle());
    d.text = bytesOf(dialog.labelText());
    d.defaultAnswer = bytesOf(dialog.textValue());
    if (const auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
        for (QAbstractButton* button : buttons->buttons())
            d.buttons.push_back(buttons->standardButton(button) == QDialogButtonBox::Ok ? "OK" : "Cancel");
    }
    d.modal = dialog.windowModality() == Qt::ApplicationModal;
    return d;
}

// The box is at least as wide as its title in the application font plus room for the title bar's
// icon and buttons, so that a window manager can show the whole title; the text still sets the width
// when it is wider. Call last: changing the box's buttons or icon builds its layout anew.
void fitTitle(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr) return;
    const int width = QFontMetrics(QApplication::font()).horizontalAdvance(box.windowTitle()) + 100;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

// The input box gives its label the line edit as buddy, and a label with a buddy takes "&" as the
// mark of an access key even in plain text: the "&" of a prompt would vanish and the blank after it be
// underlined. A prompt is text only, so the label loses its buddy and lays its text out again.
void showPromptAsText(QInputDialog& dialog) {
    auto* label = dialog.findChild<QLabel*>();
    if (label == nullptr) return;
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(nullptr);
    const QString prompt = label->text();
    label->clear();  // setText() of the same text would keep the old layout
    label->setText(prompt);
}

}  // namespace

QtHost::QtHost(const Clock* clock) : clock_(clock != nullptr ? clock : &systemClock_) {}

bool QtHost::yield() {
    if (++yieldsUncounted_ < stride_) return false;
    yieldsUncounted_ = 0;
    const double now = clock_->monotonicSeconds();
    const double sinceCheck = now - lastCheck_;
    lastCheck_ = now;
    if (sinceCheck < kCheckInterval / 2 && stride_ < kMaxStride)
        stride_ *= 2;
    else if (sinceCheck > kCheckInterval * 2 && stride_ > 1)
        stride_ /= 2;

    if (now - lastEvents_ < kEventInterval) return false;
    lastEvents_ = now;
    QCoreApplication::processEvents();
    endIfEnded();
    if (window_ != nullptr) window_->renderIfDue();
    return false;
}

void QtHost::passedOver(uint64_t lines) {
    // Lines gone past take far less than a yield each, but a stride grown on lines read would otherwise
    // leave a pass made of a few long steps without a look at the queue.
    yieldsUncounted_ = static_cast<unsigned>(std::min<uint64_t>(yieldsUncounted_ + lines, stride_));
}

void QtHost::endIfEnded() const {
    // A handler serviced here ended the program: the scan that yielded stops where it stands.
    if (window_ != nullptr && window_->endedWith()) throw ProgramEnded{*window_->endedWith()};
}

void QtHost::rest(double seconds) {
    renderNow();
    if (!(seconds > 0)) return;
    // Sleep in the event queue itself: the first event that arrives ends the rest and is serviced at
    // once, so a click during a wait is handled as fast as during a scan, at no cost while idle.
    const auto ms = static_cast<int>(std::min(std::floor(seconds * 1000.0), 86400000.0));
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(ms);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    lastEvents_ = clock_->monotonicSeconds();
    endIfEnded();
}

void QtHost::refresh() { renderNow(); }

void QtHost::renderNow() {
    if (window_ != nullptr) window_->render();
}

void QtHost::messageBox(std::string_view text, std::string_view title) {
    renderNow();
    QMessageBox box(QMessageBox::NoIcon, titleOrProgram(title), displayText(text), QMessageBox::Ok, window_);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    fitTitle(box);
    if (scripted_) {
        std::get<Ok>(nextAnswer(describe(box, "message")));
        return;
    }
    box.exec();
}

RetryAnswer QtHost::retryDialog(std::string_view prompt, std::string_view title) {
    renderNow();
    QMessageBox box(QMessageBox::NoIcon, titleOrProgram(title), displayText(prompt),
                    QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, window_);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Abort);
    box.setWindowModality(Qt::ApplicationModal);
    fitTitle(box);
    if (scripted_) return std::get<RetryAnswer>(nextAnswer(describe(box, "retry")));
    // The box has no Cancel: it goes only through one of its three buttons.
    for (;;) {
        box.exec();
        switch (box.standardButton(box.clickedButton())) {
            case QMessageBox::Abort:
                return RetryAnswer::Abort;
            case QMessageBox::Retry:
                return RetryAnswer::Retry;
            case QMessageBox::Ignore:
                return RetryAnswer::Ignore;
            default:
                break;
        }
    }
}

std::optional<std::string> QtHost::inputBox(std::string_view prompt, std::string_view title,
                                            std::string_view defaultAnswer) {
    renderNow();
    QInputDialog dialog(window_);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(titleOrProgram(title));
    dialog.setLabelText(displayText(prompt));
    dialog.setTextValue(displayText(defaultAnswer));
    dialog.setWindowModality(Qt::ApplicationModal);
    (void)dialog.sizeHint();  // builds the layout, which gives the label its buddy
    showPromptAsText(dialog);
    if (scripted_) return std::get<std::optional<std::string>>(nextAnswer(describe(dialog)));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return bytesOf(dialog.textValue());
}

void QtHost::openDocument(const std::string& path) {
    opened_.push_back(path);
    if (scripted_) return;
    // The desktop's handler for the file, never a command line: the path is not interpreted by a shell.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path))));
}

void QtHost::answerNextDialog(Answer answer) {
    scripted_ = true;
    answers_.push_back(std::move(answer));
}

QtHost::Answer QtHost::nextAnswer(const Dialog& dialog) {
    shown_.push_back(dialog);
    const bool fits =
        !answers_.empty() &&
        ((dialog.kind == "message" && std::holds_alternative<Ok>(answers_.front())) ||
         (dialog.kind == "retry" && std::holds_alternative<RetryAnswer>(answers_.front())) ||
         (dialog.kind == "input" && std::holds_alternative<std::optional<std::string>>(answers_.front())));
    if (!fits) {
        // A test that forgot an answer must fail, never hang on a box nobody answers: the program ends.
        std::fprintf(stderr, "A %s box was shown with no fitting answer queued: \"%s\" / \"%s\"\n", dialog.kind.c_str(),
                     dialog.title.c_str(), dialog.text.c_str());
        std::fflush(stderr);
        throw ProgramEnded{3};
    }
    Answer answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

}  // namespace vigilog
