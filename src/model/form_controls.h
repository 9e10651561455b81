#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/pass_display.h"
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
// turns it into text only when someone reads it, so the scan loop never formats per line. It may follow
// a value a pass shows: the newer of that and what it was given last is what it shows.
class LazyTextBox {
public:
    int BackColor = palette::kWhite;

    void setText(std::string_view text);
    void setNumber(double value);      // shown as numberText(value)
    void setDateTime(DateTime value);  // shown in the general date format
    std::string text() const;

    // Shows `display`'s line number (or the clock reading of its line step) whenever it has changed
    // since the box was last given a value.
    void followLineNumber(const PassDisplay& display) noexcept { follow(display, Kind::Number); }
    void followLineClock(const PassDisplay& display) noexcept { follow(display, Kind::DateTime); }

    // Changes whenever the content does; lets the view skip boxes it has already rendered.
    uint64_t revision() const noexcept { return revision_ + followedRevision(); }

private:
    enum class Kind : uint8_t { Text, Number, DateTime };
    void follow(const PassDisplay& display, Kind kind) noexcept {
        display_ = &display;
        followed_ = kind;
        givenAt_ = followedRevision();
    }
    uint64_t followedRevision() const noexcept {
        if (display_ == nullptr) return 0;
        return followed_ == Kind::Number ? display_->lineNumberRevision() : display_->lineClockRevision();
    }
    void given() noexcept {
        givenAt_ = followedRevision();
        ++revision_;
    }

    Kind kind_ = Kind::Text;
    std::string text_;
    double value_ = 0;
    uint64_t revision_ = 0;
    const PassDisplay* display_ = nullptr;
    Kind followed_ = Kind::Number;
    uint64_t givenAt_ = 0;  // the followed value's revision when the box was last given one of its own
};

// A text box that shows either a text of its own or the line a pass shows, whichever came last. The
// line is not copied as the scan shows it, a line a step: only a render (about every 40 ms), a test or
// the pass end reads the box, and takes its copy then.
class LineTextBox {
public:
    int BackColor = palette::kWhite;

    void setText(std::string_view text);
    void followShownLine(const PassDisplay& display) noexcept {
        display_ = &display;
        givenAt_ = display.shownLineRevision();
    }
    std::string text() const;

    // A buffer of its own grown by a long line is given back down to `kept` bytes of room.
    void giveBackRoom(size_t kept);
    size_t ownCapacity() const noexcept { return text_.capacity(); }

    // Changes whenever the content does; lets the view skip boxes it has already rendered.
    uint64_t revision() const noexcept { return revision_ + (display_ != nullptr ? display_->shownLineRevision() : 0); }

private:
    bool showsPassLine() const noexcept { return display_ != nullptr && display_->shownLineRevision() > givenAt_; }

    std::string text_;
    uint64_t revision_ = 0;
    const PassDisplay* display_ = nullptr;
    uint64_t givenAt_ = 0;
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
