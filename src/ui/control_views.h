#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "model/form_controls.h"

class QLineEdit;
class QMimeData;
class QWidget;

namespace vigilog {

// Text is bytes, one character a byte; the view shows each byte as its Latin-1 character and turns what
// the operator types back into the same bytes.
QString displayText(std::string_view bytes);
std::string bytesOf(const QString& text);

// A multi-line text box. Its lines break at blanks only, which the view gets by putting joiners into
// the text it shows (control_views.cpp); a copy or a drag gives the text without them, and a
// backspace takes the character before one along with it.
class MultiLineBox final : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void keyPressEvent(QKeyEvent* event) override;
};

// One text box on screen with what it last showed, so that a render touches the widget (and so
// repaints it) only when the control's text or colour has really changed.
class TextBoxView {
public:
    explicit TextBoxView(QLineEdit* widget);
    explicit TextBoxView(QPlainTextEdit* widget);

    QWidget* widget() const noexcept;

    void render(const TextBox& box);
    void render(const LazyTextBox& box);
    void render(const LineTextBox& box);

    // Wires operator edits to `box`: the text typed is stored at once, and counts as already shown.
    void writeEditsTo(TextBox& box);
    void writeEditsTo(LazyTextBox& box);
    void writeEditsTo(LineTextBox& box);

private:
    // Only a changed box is read: a number or a date-time becomes text, a line is copied, once a render.
    template <class Box>
    void renderByRevision(const Box& box);
    template <class Box>
    void writeEditsByRevision(Box& box);
    void showText(const std::string& bytes);
    void showColor(int colorIndex);
    void onEdited(std::function<void(std::string)> store);
    QString widgetText() const;

    QLineEdit* line_ = nullptr;
    QPlainTextEdit* multi_ = nullptr;
    std::string shownText_;
    uint64_t shownRevision_ = UINT64_MAX;
    int shownColor_ = INT32_MIN;
    bool textShown_ = false;
};

}  // namespace vigilog
