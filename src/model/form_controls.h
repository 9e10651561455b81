#pragma once

#include <cstdint>
#include <string>

#include "platform/datetime.h"

namespace vigilog {

// Palette indices of the classic 16-colour palette, as the status fields use them.
namespace palette {
inline constexpr int kLightGreen = 10;
inline constexpr int kLightCyan = 11;
inline constexpr int kLightRed = 12;
inline constexpr int kLightYellow = 14;
inline constexpr int kWhite = 15;
inline constexpr int kWindow = -1;  // the window's own (menu) colour
}  // namespace palette

struct TextBox {
    std::string Text;
    int BackColor = palette::kWhite;
};

// A text box whose text changes at every line step. It keeps a number or a date-time as it is and
// turns it into text only when someone reads it, so the scan loop never formats per line (a line number
// costs 62 ns as text, a date-time 100, a whole line step about 100). A log line it shows is held by
// reference to the buffer the line was read into, not copied: at about 140 bytes a line, the copy cost
// 4 ns of a 110 ns line step, and only a render, a test or the pass end reads it.
class LazyTextBox {
public:
    int BackColor = palette::kWhite;

    void setText(std::string_view text);
    void setNumber(double value);      // shown as numberText(value)
    void setDateTime(DateTime value);  // shown in the general date format
    std::string text() const;

    // The buffer log lines are read into. A text showLine is given that is that buffer's whole content
    // is held by reference; any other is copied.
    void bindLineBuffer(const std::string* buffer) noexcept { lineBuffer_ = buffer; }
    void showLine(std::string_view line) {
        if (lineBuffer_ != nullptr && line.data() == lineBuffer_->data() && line.size() == lineBuffer_->size()) {
            kind_ = Kind::Line;
            line_ = lineBuffer_;
            ++revision_;
        } else {
            setText(line);
        }
    }
    // Whoever changes a buffer the box may hold calls one of these first. lineChanging copies the text
    // out when the box holds `buffer`; takeLine takes the buffer's content instead and leaves `buffer`
    // with unspecified content; lineSwapped follows a swap of two buffers' contents.
    void lineChanging(const std::string& buffer) {
        if (kind_ == Kind::Line && line_ == &buffer) copyLineOut();
    }
    void takeLine(std::string& buffer) noexcept {
        if (kind_ != Kind::Line || line_ != &buffer) return;
        text_.swap(buffer);
        kind_ = Kind::Text;
        line_ = nullptr;
    }
    void lineSwapped(const std::string& a, const std::string& b) noexcept {
        if (line_ == &a) {
            line_ = &b;
        } else if (line_ == &b) {
            line_ = &a;
        }
    }
    // A buffer of its own grown by a long line is given back down to `kept` bytes of room.
    void giveBackRoom(size_t kept);
    size_t ownCapacity() const noexcept { return text_.capacity(); }

    // Changes whenever the content does; lets the view skip boxes it has already rendered.
    uint64_t revision() const noexcept { return revision_; }

private:
    void copyLineOut();

    enum class Kind : uint8_t { Text, Number, DateTime, Line };
    Kind kind_ = Kind::Text;
    std::string text_;
    double value_ = 0;
    const std::string* lineBuffer_ = nullptr;
    const std::string* line_ = nullptr;  // Kind::Line: the buffer holding the text shown
    uint64_t revision_ = 0;
};

struct CheckBox {
    int16_t Value = 0;  // 0 unchecked, 1 checked
};

struct OptionButton {
    bool Value = false;  // selected
};

struct CommandButton {
    std::string Caption;
    bool Enabled = true;
};

struct Label {
    std::string Caption;
};

struct ScrollBar {
    int16_t Min = 0;
    int16_t Max = 32767;
    int16_t Value = 0;
};

// What each control of the window holds. The core reads and writes these; the view renders them.
struct FormControls {
    TextBox StatusRobot{"Scan          \nStatus\n", palette::kWhite};
    TextBox StatusDisp{"Press the Start Scanner Button to Start Scanning\n", palette::kWhite};
    LazyTextBox LineNr;
    TextBox ServerName{"Server Name", palette::kWindow};
    LazyTextBox TimeDisp;
    LazyTextBox ErrMsgDisp;
    TextBox ScanDelay{"5", palette::kWhite};
    TextBox LogFileNr{"0", palette::kWhite};
    TextBox LogFile{"Log File Been Scanned", palette::kWhite};

    CommandButton StartBut{"Start Scanner", true};
    CommandButton Clear{"Stop", false};
    CommandButton StopBut{"Quit Program", true};
    CommandButton ChgLogFileNm{"Change", true};

    CheckBox Check1;  // Stop on Error
    CheckBox Check2;  // Scan Continuously
    CheckBox Check3;  // Append Log
    CheckBox Check4;  // Scan all days
    CheckBox Check5;  // Critical errors only

    OptionButton Option1{true};  // Orchestrator
    OptionButton Option2;        // Replicator
    OptionButton Option3;        // SQL Svr
    OptionButton Option4;        // BDW
    OptionButton Option5;        // Tivoli

    Label Label14;
    ScrollBar VScroll1;

    FormControls();

    // Marks option button `index` (0 for Option1 .. 4 for Option5). The five are one group, so the
    // other four lose their mark, whichever of them had it.
    void selectOption(int index);
};

}  // namespace vigilog
