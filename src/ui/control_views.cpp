#include "ui/control_views.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPalette>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <algorithm>

#include "ui/window_layout.h"

namespace vigilog {

namespace {
// Put after a character, it forbids a line break there; it has no width and no byte of its own, and
// being part of that character's cluster it is no extra stop for the cursor.
constexpr char16_t kJoiner = 0x200D;

bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n'; }

// Qt breaks a line wherever the Unicode rules allow, after "/" and "-" as well as at blanks, so a
// long path would end its first line at a folder name. These boxes break only at blanks, and cut a
// word longer than the line at the box's edge, so as much of the path as fits stays in sight: every
// other break opportunity is closed by a word joiner.
//
// Only the head of a text is treated: no box shows more than a few hundred characters without
// scrolling, and the joiners make a render of a long line slower (bench/text_box_bench).
constexpr qsizetype kKeptWholeHead = 16384;

QString breakOnlyAtBlanks(const QString& text) {
    const qsizetype head = std::min(text.size(), kKeptWholeHead);
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text.constData(), head);
    QString out;
    qsizetype copied = 0;
    for (qsizetype at = breaks.toNextBoundary(); at > 0 && at < head; at = breaks.toNextBoundary()) {
        if (isBlank(text[at - 1])) continue;
        if (out.isEmpty()) out.reserve(text.size() + head / 8);
        out += QStringView(text).mid(copied, at - copied);
        out += QChar(kJoiner);
        copied = at;
    }
    if (copied == 0) return text;
    out += QStringView(text).mid(copied);
    return out;
}

// A multi-line box breaks its lines at CR LF, LF or a lone CR, as the log and status texts carry them.
QString multiLineText(const std::string& bytes) {
    QString text = displayText(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return breakOnlyAtBlanks(text);
}
}  // namespace

QString displayText(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string bytesOf(const QString& text) {
    // The joiners are the view's own, put in to keep words whole; they were never bytes.
    const QByteArray latin1 =
        text.contains(QChar(kJoiner)) ? QString(text).remove(QChar(kJoiner)).toLatin1() : text.toLatin1();
    return std::string(latin1.constData(), static_cast<size_t>(latin1.size()));
}

QMimeData* MultiLineBox::createMimeDataFromSelection() const {
    auto* data = new QMimeData;
    data->setText(displayText(bytesOf(textCursor().selection().toPlainText())));
    return data;
}

void MultiLineBox::keyPressEvent(QKeyEvent* event) {
    QTextCursor cursor = textCursor();
    if (event->key() == Qt::Key_Backspace && !cursor.hasSelection() && cursor.position() > 0 &&
        document()->characterAt(cursor.position() - 1) == QChar(kJoiner)) {
        cursor.deletePreviousChar();  // the joiner; Qt's own handling then takes the character
        setTextCursor(cursor);
    }
    QPlainTextEdit::keyPressEvent(event);
}

TextBoxView::TextBoxView(QLineEdit* widget) : line_(widget) {}
TextBoxView::TextBoxView(QPlainTextEdit* widget) : multi_(widget) {}

QWidget* TextBoxView::widget() const noexcept {
    return line_ != nullptr ? static_cast<QWidget*>(line_) : static_cast<QWidget*>(multi_);
}

void TextBoxView::render(const TextBox& box) {
    if (!textShown_ || box.Text != shownText_) showText(box.Text);
    if (box.BackColor != shownColor_) showColor(box.BackColor);
}

template <class Box>
void TextBoxView::renderByRevision(const Box& box) {
    if (box.revision() != shownRevision_) {
        const std::string text = box.text();
        if (!textShown_ || text != shownText_) showText(text);
        shownRevision_ = box.revision();
    }
    if (box.BackColor != shownColor_) showColor(box.BackColor);
}

void TextBoxView::render(const LazyTextBox& box) { renderByRevision(box); }
void TextBoxView::render(const LineTextBox& box) { renderByRevision(box); }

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

template <class Box>
void TextBoxView::writeEditsByRevision(Box& box) {
    onEdited([this, &box](std::string bytes) {
        box.setText(bytes);
        shownRevision_ = box.revision();
    });
}

void TextBoxView::writeEditsTo(LazyTextBox& box) { writeEditsByRevision(box); }
void TextBoxView::writeEditsTo(LineTextBox& box) { writeEditsByRevision(box); }

}  // namespace vigilog
