#include "ui/control_views.h"

#include <QApplication>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QSignalBlocker>

#include "ui/window_layout.h"

namespace vigilog {

QString displayText(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string bytesOf(const QString& text) {
    const QByteArray latin1 = text.toLatin1();
    return std::string(latin1.constData(), static_cast<size_t>(latin1.size()));
}

namespace {
// A multi-line box breaks its lines at CR LF, LF or a lone CR, as the log and status texts carry them.
QString multiLineText(const std::string& bytes) {
    QString text = displayText(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}
}  // namespace

TextBoxView::TextBoxView(QLineEdit* widget) : line_(widget) {}
TextBoxView::TextBoxView(QPlainTextEdit* widget) : multi_(widget) {}

QWidget* TextBoxView::widget() const noexcept {
    return line_ != nullptr ? static_cast<QWidget*>(line_) : static_cast<QWidget*>(multi_);
}

void TextBoxView::render(const TextBox& box) {
    if (!textShown_ || box.Text != shownText_) showText(box.Text);
    if (box.BackColor != shownColor_) showColor(box.BackColor);
}

void TextBoxView::render(const LazyTextBox& box) {
    if (box.revision() != shownRevision_) {
        // Only now is the number or the date-time turned into text: once a render, not once a line.
        const std::string text = box.text();
        if (!textShown_ || text != shownText_) showText(text);
        shownRevision_ = box.revision();
    }
    if (box.BackColor != shownColor_) showColor(box.BackColor);
}

void TextBoxView::showText(const std::string& bytes) {
    const QSignalBlocker quiet(widget());
    if (line_ != nullptr) {
        line_->setText(displayText(bytes));
        line_->setCursorPosition(0);
    } else {
        multi_->setPlainText(multiLineText(bytes));
    }
    shownText_ = bytes;
    textShown_ = true;
}

void TextBoxView::showColor(int colorIndex) {
    QWidget* w = widget();
    QPalette palette = w->palette();
    const QColor windowColor = QApplication::palette().color(QPalette::Window);
    palette.setColor(QPalette::Base, paletteColor(colorIndex, windowColor));
    w->setPalette(palette);
    shownColor_ = colorIndex;
}

QString TextBoxView::widgetText() const { return line_ != nullptr ? line_->text() : multi_->toPlainText(); }

void TextBoxView::onEdited(std::function<void(std::string)> store) {
    auto edited = [this, store = std::move(store)] {
        std::string bytes = bytesOf(widgetText());
        shownText_ = bytes;
        store(std::move(bytes));
    };
    // Both signals come only from the operator here: every program-side change blocks them.
    if (line_ != nullptr)
        QObject::connect(line_, &QLineEdit::textEdited, line_, edited);
    else
        QObject::connect(multi_, &QPlainTextEdit::textChanged, multi_, edited);
}

void TextBoxView::writeEditsTo(TextBox& box) {
    onEdited([&box](std::string bytes) { box.Text = std::move(bytes); });
}

void TextBoxView::writeEditsTo(LazyTextBox& box) {
    onEdited([this, &box](std::string bytes) {
        box.setText(bytes);
        shownRevision_ = box.revision();
    });
}

}  // namespace vigilog
