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
// turns it into text only when someone reads it, so the scan loop never formats per line.
class LazyTextBox {
public:
    int BackColor = palette::kWhite;

    void setText(std::string_view text);
    void setNumber(double value);      // shown as numberText(value)
    void setDateTime(DateTime value);  // shown in the general date format
    std::string text() const;

    // Changes whenever the content does; lets the view skip boxes it has already rendered.
    uint64_t revision() const noexcept { return revision_; }

private:
    enum class Kind : uint8_t { Text, Number, DateTime };
    Kind kind_ = Kind::Text;
    std::string text_;
    double value_ = 0;
    uint64_t revision_ = 0;
};

// The lines a pass keeps, each named by the serial it was read as: the line in hand and the lines
// before it that the records show.
class KeptLines {
public:
    // The line read as `serial`, or null when it is not kept.
    virtual const std::string* keptLine(uint64_t serial) const noexcept = 0;

protected:
    ~KeptLines() = default;
};

// A text box that shows either a text of its own or a line the pass keeps. Such a line is named, not
// copied: the scan shows a line at every step, and only a render (about every 40 ms), a test or the
// pass end reads the box, so its bytes are copied then.
class LineTextBox {
public:
    int BackColor = palette::kWhite;

    void setText(std::string_view text);
    // Shows the line `lines` keeps as `serial`. Whoever keeps it hands it to takeKeptLine before it
    // stops keeping it while the box names it.
    void showKeptLine(const KeptLines& lines, uint64_t serial) noexcept {
        lines_ = &lines;
        serial_ = serial;
        ++revision_;
    }
    bool namesKeptLine(uint64_t serial) const noexcept { return lines_ != nullptr && serial_ == serial; }
    // The line the box names, about to be dropped: the box takes its bytes as its own text and leaves
    // `line` with unspecified content. What the box shows does not change.
    void takeKeptLine(std::string& line) noexcept {
        text_.swap(line);
        lines_ = nullptr;
    }
    std::string text() const;

    // A buffer of its own grown by a long line is given back down to `kept` bytes of room.
    void giveBackRoom(size_t kept);
    size_t ownCapacity() const noexcept { return text_.capacity(); }

    // Changes whenever the content does; lets the view skip boxes it has already rendered.
    uint64_t revision() const noexcept { return revision_; }

private:
    std::string text_;
    const KeptLines* lines_ = nullptr;  // when it names a kept line: who keeps it
    uint64_t serial_ = 0;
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
    LineTextBox ErrMsgDisp;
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
