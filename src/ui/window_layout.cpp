/*
 * Turns a window designed in twips into the pixels, colours and fonts that Qt works with, and
 * holds the table of its controls. A row from controlSpecs() gives twipsRect() its position and
 * arialFont() its size and weight; condensedStretch() then takes the width of a caption measured
 * in that font and the width of its box in the same unit. paletteColor() stands apart and needs
 * only an index and a fallback. Nothing here keeps state: the functions work from their arguments
 * alone and the table is constant, so calls may come in any order.
 */
#include "ui/window_layout.h"

#include <cmath>

namespace vigilog {

// The product is a double, so large twips values cannot overflow an int before the division.
// lround goes to the nearest pixel, halves away from zero: 1236 twips at 96 dpi are 82.4 and
// become 82, 372 twips are 24.8 and become 25.
int twipsToPixels(int twips, double logicalDpi) { return static_cast<int>(std::lround(twips * logicalDpi / 1440.0)); }

// Left and width use the horizontal resolution, top and height the vertical one. The right edge
// follows from the rounded left and width and may be a pixel off the rounded sum: a left and a
// width of 7 twips at 96 dpi are 0.47 pixels each and give 0 and 0, although 14 twips alone would
// round to 1.
QRect twipsRect(int left, int top, int width, int height, double logicalDpiX, double logicalDpiY) {
    return QRect(twipsToPixels(left, logicalDpiX), twipsToPixels(top, logicalDpiY), twipsToPixels(width, logicalDpiX),
                 twipsToPixels(height, logicalDpiY));
}

QColor paletteColor(int index, const QColor& windowColor) {
    // Entries are written 0xRRGGBB in the classic order, where index 1 is dark blue (0x000080) and
    // index 4 dark red (0x800000). Their top byte, the alpha of a QRgb, is zero; fromRgb() ignores
    // it and gives an opaque colour, while fromRgba() would make each of them transparent.
    static constexpr QRgb kClassic[16] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                          0x808000, 0xC0C0C0, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF,
                                          0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    // Must come before the array is read: negative indexes and those from 16 up have no entry and
    // take the caller's colour.
    if (index < 0 || index >= 16) return windowColor;
    return QColor::fromRgb(kClassic[index]);
}

QFont arialFont(double points, bool bold) {
    QFont font(QStringLiteral("Arial"));
    // The floating-point setter keeps the fractions the table uses, such as 9.75 and 11.25, which
    // setPointSize() would cut to whole points. Qt wants a size above zero.
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Both widths must be in the same unit. A text 100 wide in a box of 95 gives 95 percent; a text
// 120 wide in a box of 100 has a ratio of 0.83, below the limit, and keeps 100.
int condensedStretch(double textWidth, int boxWidth) {
    constexpr double kMostCondensed = 0.92;
    // Past this line both widths are positive and the text is the wider one, so the division is
    // defined and the ratio lies below 1.
    if (textWidth <= boxWidth || boxWidth <= 0) return 100;
    const double ratio = boxWidth / textWidth;
    if (ratio < kMostCondensed) return 100;
    // Rounding down keeps the text inside the box. A text 106 wide in a box of 100 has the ratio
    // 0.943 and gets 94, about 99.6 wide; 95 would leave it about 100.7 wide, and it would still
    // wrap.
    return static_cast<int>(std::floor(ratio * 100.0));
}

namespace {

using K = ControlKind;
using A = TextAlign;
// Rows with W follow the window's own font size, so a change of kWindowFontPoints reaches them
// together; rows with a number of their own stay as they are.
constexpr double W = kWindowFontPoints;

// clang-format off
constexpr ControlSpec kControls[] = {
    // name          kind                 left  top   width height pt    bold   align     caption                  tooltip                                                     border
    {"Label4",       K::Label,            240,  1440, 1692, 372,   W,    true,  A::Left,  "Error Status",          nullptr,                                                    false},
    {"Label14",      K::Label,            2040, 1380, 2775, 315,   W,    true,  A::Left,  "",                      nullptr,                                                    false},
    {"Label12",      K::Label,            4200, 1200, 1332, 252,   9,    true,  A::Right, "Re-scan Delay (Min)",   nullptr,                                                    false},
    {"Label5",       K::Label,            240,  2520, 1575, 375,   W,    true,  A::Right, "Line  Number",          nullptr,                                                    false},
    {"Label1",       K::Label,            240,  2880, 1812, 372,   W,    true,  A::Left,  "Error Message",         nullptr,                                                    false},
    {"Label10",      K::Label,            3120, 4320, 1095, 375,   W,    true,  A::Left,  "Log File",              nullptr,                                                    false},
    {"Label6_0",     K::Label,            4320, 240,  1212, 252,   9,    true,  A::Right, "Stop on Error",         nullptr,                                                    false},
    {"Label2",       K::Label,            4320, 480,  1212, 252,   9.75, true,  A::Right, "Scan all days",         nullptr,                                                    false},
    {"Label11",      K::Label,            4200, 720,  1572, 252,   9,    true,  A::Right, "Critical errors only",  "Scan critical errors only (Server Timeouts)",              false},
    {"Label6_1",     K::Label,            4080, 960,  1692, 252,   9,    true,  A::Right, "Scan Continuously",     nullptr,                                                    false},
    {"Label3",       K::Label,            4920, 4080, 1335, 255,   10.5, true,  A::Right, "Append Log",            nullptr,                                                    false},
    {"Label7",       K::Label,            5160, 4320, 1215, 255,   9,    true,  A::Right, "Orchestrator",          nullptr,                                                    false},
    {"Label9_0",     K::Label,            5400, 4560, 975,  255,   9,    true,  A::Right, "Replicator",            nullptr,                                                    false},
    {"Label8",       K::Label,            5520, 4800, 855,  255,   9,    true,  A::Right, "SQL Svr",               nullptr,                                                    false},
    {"Label9_1",     K::Label,            5760, 5040, 615,  255,   9,    true,  A::Right, "BDW",                   nullptr,                                                    false},
    {"Label13",      K::Label,            5760, 5280, 735,  255,   11.25, true, A::Left,  "Tivoli",                nullptr,                                                    false},

    {"StatusRobot",  K::MultiLineTextBox, 240,  240,  3255, 1125,  W,    true,  A::Left,  nullptr, "Green=Scanning Yellow=Waiting to scanl",                                   true},
    {"StatusDisp",   K::MultiLineTextBox, 120,  1680, 5892, 735,   W,    true,  A::Left,  nullptr, "Any Errors found will be indicated here",                                  true},
    {"LineNr",       K::TextBox,          1920, 2520, 1455, 420,   W,    true,  A::Left,  nullptr, nullptr,                                                                    true},
    {"ServerName",   K::TextBox,          3480, 2400, 2532, 372,   W,    true,  A::Left,  nullptr, nullptr,                                                                    false},
    {"TimeDisp",     K::TextBox,          3360, 2880, 2532, 372,   W,    true,  A::Left,  nullptr, nullptr,                                                                    false},
    {"ErrMsgDisp",   K::MultiLineTextBox, 120,  3240, 5892, 852,   7.5,  false, A::Left,  nullptr, "The Line from the Log being scanned is displayed here",                    true},
    {"ScanDelay",    K::TextBox,          5520, 1236, 615,  372,   10.5, true,  A::Centre, nullptr, nullptr,                                                                   true},
    {"LogFileNr",    K::TextBox,          3120, 4800, 495,  645,   14.25, true, A::Centre, nullptr, "The Current Log File Number",                                             true},
    {"LogFile",      K::MultiLineTextBox, 120,  5640, 5892, 300,   9,    true,  A::Left,  nullptr, "The full Path of the current Log File is indicated here",                  true},

    {"StartBut",     K::CommandButton,    120,  4200, 2535, 495,   W,    true,  A::Centre, nullptr, "To Start Scanning the Log File",                                         true},
    {"Clear",        K::CommandButton,    1920, 4920, 735,  495,   W,    true,  A::Centre, nullptr, "To clear status text boxes",                                             true},
    {"StopBut",      K::CommandButton,    120,  4920, 1692, 495,   W,    true,  A::Centre, nullptr, nullptr,                                                                  true},
    {"ChgLogFileNm", K::CommandButton,    3720, 4800, 1095, 645,   W,    true,  A::Centre, nullptr, "Change log file name & type",                                            true},

    {"Check1",       K::CheckBox,         5880, 240,  255,  285,   W,    true,  A::Left,  "Check1",  "Stop every time an error is found",                                       false},
    {"Check4",       K::CheckBox,         5880, 480,  255,  285,   W,    true,  A::Left,  "Check4",  "Scan all days or scan todays entries only",                               false},
    {"Check5",       K::CheckBox,         5880, 720,  252,  288,   W,    true,  A::Left,  "Check5",  "Scan for critical errors ( server timeouts) only",                        false},
    {"Check2",       K::CheckBox,         5880, 960,  252,  288,   W,    true,  A::Left,  "Check2",  "Scan and rescan continuously",                                            false},
    {"Check3",       K::CheckBox,         6480, 4080, 255,  285,   W,    true,  A::Left,  "Check3",  "To Append or Overwrite the Log",                                          false},
    {"Option1",      K::OptionButton,     6480, 4320, 255,  288,   W,    true,  A::Left,  "Option1", "Scan Orchestrator Error Log",                                             false},
    {"Option2",      K::OptionButton,     6480, 4560, 255,  288,   W,    true,  A::Left,  "Option2", "Scan Replicator Error Log",                                               false},
    {"Option3",      K::OptionButton,     6480, 4800, 255,  288,   W,    true,  A::Left,  "Option3", "Scan Sybase Server DBCC output file",                                     false},
    {"Option4",      K::OptionButton,     6480, 5040, 255,  288,   W,    true,  A::Left,  "Option4", "Scan BDW Error Log",                                                      false},
    {"Option5",      K::OptionButton,     6480, 5280, 255,  285,   W,    true,  A::Left,  "Option5", nullptr,                                                                   false},

    {"VScroll1",     K::ScrollBar,        2760, 4200, 255,  1215,  W,    true,  A::Left,  nullptr, nullptr,                                                                    false},
};
// clang-format on

}  // namespace

// The span looks at an array that lives as long as the program, so callers may keep it, and its
// length follows the table when a row is added. Rows come in table order, so a new label belongs
// among the labels at the front. Check caption as well as toolTip for nullptr: text boxes, command
// buttons and the scroll bar have no caption, whereas Label14 has an empty one.
std::span<const ControlSpec> controlSpecs() { return kControls; }

}  // namespace vigilog
