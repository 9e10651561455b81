/*
 * Checks the window's layout arithmetic on plain values, without building a window: twips to
 * pixels, palette indices to colours, and the stretch percentage for captions. Expected results
 * are written out as literals, so a change in rounding shows up as a failed case.
 */
#include "ui/window_layout.h"

#include <gtest/gtest.h>

#include "model/form_controls.h"

namespace vigilog {
namespace {

TEST(TwipsToPixels, FifteenTwipsAPixelAt96DpiScaledByTheLogicalDpi) {
    struct Case {
        int twips;
        double dpi;
        int pixels;
    };
    // Pixels are twips * dpi / 1440, rounded to nearest: at 96 dpi 22 twips give 1.47, so 1, and
    // 23 give 1.53, so 2.
    const Case cases[] = {
        {0, 96, 0},      {15, 96, 1},     {22, 96, 1},      {23, 96, 2},      {7080, 96, 472},
        {6075, 96, 405}, {5892, 96, 393}, {7080, 144, 708}, {6075, 192, 810}, {5892, 120, 491},
        {1236, 96, 82},  {252, 96, 17},   {-15, 96, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(twipsToPixels(c.twips, c.dpi), c.pixels) << c.twips << " at " << c.dpi;
}

TEST(TwipsToPixels, RectangleRoundsEachValueOnItsOwnWithEachAxisItsDpi) {
    // 1236 / 15 = 82.4 becomes 82, while 372 / 15 = 24.8 becomes 25.
    EXPECT_EQ(twipsRect(5520, 1236, 615, 372, 96, 96), QRect(368, 82, 41, 25));
    EXPECT_EQ(twipsRect(1440, 1440, 720, 720, 192, 96), QRect(192, 96, 96, 48));
}

TEST(PaletteColor, ClassicIndicesAndTheWindowsOwnColourForTheRest) {
    const QColor window(0x12, 0x34, 0x56);
    EXPECT_EQ(paletteColor(palette::kLightGreen, window), QColor(0x00, 0xFF, 0x00));
    EXPECT_EQ(paletteColor(palette::kLightCyan, window), QColor(0x00, 0xFF, 0xFF));
    EXPECT_EQ(paletteColor(palette::kLightRed, window), QColor(0xFF, 0x00, 0x00));
    EXPECT_EQ(paletteColor(palette::kLightYellow, window), QColor(0xFF, 0xFF, 0x00));
    EXPECT_EQ(paletteColor(palette::kWhite, window), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(paletteColor(0, window), QColor(0, 0, 0));
    EXPECT_EQ(paletteColor(7, window), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(paletteColor(palette::kWindow, window), window);
    // 16 is the first index past the classic 0 to 15.
    EXPECT_EQ(paletteColor(16, window), window);
}

TEST(CondensedStretch, OnlyACaptionAFewPixelsTooWideIsCondensedToFit) {
    EXPECT_EQ(condensedStretch(80.0, 81), 100);
    EXPECT_EQ(condensedStretch(81.0, 81), 100);
    // 81 / 82.3 is 98.4 percent, hence 98.
    EXPECT_EQ(condensedStretch(82.3, 81), 98);
    EXPECT_EQ(condensedStretch(106.6, 105), 98);
    EXPECT_EQ(condensedStretch(87.0, 81), 93);
    EXPECT_EQ(condensedStretch(113.9, 89), 100);  // far too long: it wraps as designed
    // No available width also means no condensing.
    EXPECT_EQ(condensedStretch(10.0, 0), 100);
}

}  // namespace
}  // namespace vigilog
