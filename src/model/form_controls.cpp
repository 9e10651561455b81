/*
 * Holds what the window's lazy text boxes show and decides, at each read, between a box's own
 * value and the one a pass shows. Setters store the value unformatted and note the followed
 * revision of that moment; text() compares revisions and only then formats or copies.
 */
#include "model/form_controls.h"

#include "platform/numbers.h"

namespace vigilog {

void LazyTextBox::setText(std::string_view text) {
    kind_ = Kind::Text;
    text_.assign(text);
    given();
}

void LazyTextBox::setNumber(double value) {
    kind_ = Kind::Number;
    value_ = value;
    given();
}

void LazyTextBox::setDateTime(DateTime value) {
    kind_ = Kind::DateTime;
    value_ = value;
    given();
}

std::string LazyTextBox::text() const {
    // Strictly newer: a value given at followed revision 7 stays on show until revision 8.
    if (display_ != nullptr && followedRevision() > givenAt_)
        return followed_ == Kind::Number ? numberText(static_cast<double>(display_->lineNumber()))
                                         : generalDate(display_->lineClock());
    switch (kind_) {
        case Kind::Number:
            return numberText(value_);
        case Kind::DateTime:
            return generalDate(value_);
        case Kind::Text:
            break;
    }
    return text_;
}

void LineTextBox::setText(std::string_view text) {
    text_.assign(text);
    if (display_ != nullptr) givenAt_ = display_->shownLineRevision();
    ++revision_;
}

std::string LineTextBox::text() const {
    if (!showsPassLine()) return text_;
    return std::string(display_->shownLine());
}

void LineTextBox::giveBackRoom(size_t kept) {
    // Measures unused room, not length: 20 bytes in a capacity of 5000 with `kept` 1000 leave
    // 4980, so a shrink is requested.
    if (text_.capacity() - text_.size() > kept) text_.shrink_to_fit();
}

FormControls::FormControls() {
    LineNr.setText("   0");
    TimeDisp.setText("19/01/98 20:00");
    TimeDisp.BackColor = palette::kWindow;
    ErrMsgDisp.setText("Error Message will be displayed here\n");
}

void FormControls::selectOption(int index) {
    OptionButton* options[5] = {&Option1, &Option2, &Option3, &Option4, &Option5};
    // An index outside 0 to 4 leaves all five unmarked.
    for (int i = 0; i < 5; ++i) options[i]->Value = i == index;
}

}  // namespace vigilog
