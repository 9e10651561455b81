#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <span>

namespace vigilog {

// Positions are kept in twips, as the window was designed: 1440 twips to the logical inch, so 15 twips
// to a pixel at 96 dpi. Each value is rounded on its own, as the designer's grid was.
int twipsToPixels(int twips, double logicalDpi);
QRect twipsRect(int left, int top, int width, int height, double logicalDpiX, double logicalDpiY);

// The classic 16-colour palette by index; any other index (palette::kWindow) is the window's own colour.
QColor paletteColor(int index, const QColor& windowColor);

QFont arialFont(double points, bool bold);

// Arial's metric twin renders a few captions a pixel or two wider than the boxes drawn for them, and a
// label would then wrap its last word out of sight. Such a caption is condensed to fit: the font stretch
// (percent) for a text `textWidth` wide in a box `boxWidth` wide; 100 when it fits or is far too long to
// be a rendering difference (those wrap, as designed).
int condensedStretch(double textWidth, int boxWidth);

enum class ControlKind { TextBox, MultiLineTextBox, CommandButton, CheckBox, OptionButton, Label, ScrollBar };
enum class TextAlign { Left, Right, Centre };

// The design of one control: where it stands, its font, and what never changes at run time. What the
// program changes (texts, colours, values, enabled states) comes from FormControls.
struct ControlSpec {
    const char* name;  // the control's name, also its object name ("Label6_0" for Label6(0))
    ControlKind kind;
    int left, top, width, height;  // twips from the top-left corner of the client area
    double points;
    bool bold;
    TextAlign align;
    const char* caption;  // labels' captions and the bare boxes' own (never shown) captions
    const char* toolTip;  // nullptr when the control has none
    bool border;
};

// Every control but Line1, labels first: labels sit beneath the boxes they touch.
std::span<const ControlSpec> controlSpecs();

inline constexpr int kClientWidthTwips = 7080;
inline constexpr int kClientHeightTwips = 6075;
inline constexpr double kWindowFontPoints = 12;

struct LineSpec {
    const char* name;
    int x1, y1, x2, y2;
};
inline constexpr LineSpec kLine1{"Line1", 120, 120, 6240, 120};

}  // namespace vigilog
