/*
 * Checks the conversions between text and numbers with tables of inputs and exact results.
 * leadingNumber reads a decimal number from the start of a text, toInt16 rounds a double into 16
 * bits or gives nothing, and toInt16OrThrow turns that nothing into an Overflow failure.
 * fieldToInt16OrThrow must agree with the two steps done one after the other. The remaining tests
 * cover writing numbers as text and the strict test for two-character fields.
 */
#include "platform/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/failure.h"

namespace vigilog {
namespace {

struct LeadingCase {
    const char* text;
    double expected;
};

TEST(LeadingNumber, ReadsTheNumberAtTheStartOfATextSkippingBlanks) {
    // Blanks are skipped inside the number too, so "99 1" gives 991, but a tab is no blank and
    // ends it. Reading stops at the first character that cannot go on, so "1.2.3" gives 1.2 and
    // "1e5" gives 1. A text without a leading digit gives 0, not a failure.
    const LeadingCase cases[] = {
        {"", 0},        {"abc", 0},     {"5", 5},         {"  22", 22},
        {"1 2 3", 123}, {"1 . 5", 1.5}, {"- 7", -7},      {"+8", 8},
        {"-", 0},       {"+", 0},       {".", 0},         {"-.", 0},
        {".5", 0.5},    {"5.", 5},      {"2.5", 2.5},     {"0.1", 0.1},
        {"1.2.3", 1.2}, {"12abc", 12},  {"12:05", 12},    {"99 1", 991},
        {"--5", 0},     {"+-5", 0},     {"5-3", 5},       {"5+3", 5},
        {"1e5", 1},     {"1E5", 1},     {"&H10", 0},      {"0x10", 0},
        {"\t5", 0},     {"007", 7},     {"32768", 32768}, {"-32768.5", -32768.5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(leadingNumber(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(LeadingNumber, NeverGivesNegativeZero) {
    // -0.0 compares equal to 0, so EXPECT_EQ could not see the sign; signbit can.
    EXPECT_FALSE(std::signbit(leadingNumber("-0")));
    EXPECT_FALSE(std::signbit(leadingNumber("-0.000")));
}

TEST(LeadingNumber, ReadsTextsTooLongForASmallBuffer) {
    EXPECT_EQ(leadingNumber(std::string(200, '0') + "42x"), 42);
    EXPECT_EQ(leadingNumber("1" + std::string(100, ' ') + "2"), 12);
    // Too large a number becomes infinity and too small a fraction becomes 0; neither throws.
    EXPECT_TRUE(std::isinf(leadingNumber("1" + std::string(400, '0'))));
    EXPECT_EQ(leadingNumber("0." + std::string(400, '0') + "1"), 0);
    EXPECT_EQ(leadingNumber("3.14159265358979323846"), 3.14159265358979323846);
    EXPECT_EQ(leadingNumber("0.0000000000000000000000001"), 1e-25);
    EXPECT_EQ(leadingNumber("123456789012345678"), 123456789012345678.0);
}

TEST(LeadingNumber, AgreesWithTheLibraryParserOnDecimalTexts) {
    // A fixed sequence of texts of up to 18 digits with the point anywhere: a fast path must round
    // exactly as a full parse does.
    uint64_t seed = 12345;
    auto next = [&seed] {
        // Unsigned arithmetic wraps, so the sequence is the same on each run. The shift keeps the
        // upper 31 bits, since the low bits of such a generator repeat after short periods.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return seed >> 33;
    };
    for (int i = 0; i < 20000; ++i) {
        const int digits = 1 + static_cast<int>(next() % 18);
        // Ranges from 0 to digits. With 3 digits, 0 puts the point in front and 1 after the first
        // digit, while 3 is never reached by the loop and leaves a whole number.
        const int point = static_cast<int>(next() % (digits + 1));
        std::string text;
        for (int d = 0; d < digits; ++d) {
            if (d == point) text.push_back('.');
            text.push_back(static_cast<char>('0' + next() % 10));
        }
        ASSERT_EQ(leadingNumber(text), std::strtod(text.c_str(), nullptr)) << text;
    }
}

struct Int16Case {
    double value;
    bool fits;
    int16_t expected;
};

TEST(ToInt16, RoundsToNearestWithHalvesToEvenAndChecksTheRange) {
    // Rounding comes before the range check, so the limits are not symmetric: 32767.5 goes to the
    // even 32768 and does not fit, while -32768.5 goes to the even -32768 and does.
    const Int16Case cases[] = {
        {0, true, 0},           {0.4, true, 0},           {0.5, true, 0},
        {0.6, true, 1},         {1.5, true, 2},           {2.5, true, 2},
        {3.5, true, 4},         {-0.5, true, 0},          {-1.5, true, -2},
        {-2.5, true, -2},       {-2.6, true, -3},         {32767, true, 32767},
        {32767.4, true, 32767}, {32767.5, false, 0},      {32768, false, 0},
        {-32768, true, -32768}, {-32768.5, true, -32768}, {-32768.6, false, 0},
        {-32769, false, 0},     {1e300, false, 0},        {INFINITY, false, 0},
        {-INFINITY, false, 0},  {NAN, false, 0},
    };
    for (const auto& c : cases) {
        const auto result = toInt16(c.value);
        // Must end the test on a mismatch, as reading an empty optional below would be undefined.
        ASSERT_EQ(result.has_value(), c.fits) << c.value;
        if (c.fits) {
            EXPECT_EQ(*result, c.expected) << c.value;
        }
    }
}

TEST(ToInt16OrThrow, ThrowsOverflowOutsideTheRange) {
    EXPECT_EQ(toInt16OrThrow(-32768.5), -32768);
    try {
        toInt16OrThrow(40000);
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.kind(), FailureKind::Overflow);
        EXPECT_EQ(f.description(), "Overflow");
    }
}

TEST(FieldToInt16OrThrow, GivesTheRoundedLeadingNumberOfAField) {
    // Mixes plain digit fields with blanks, signs, points and stray letters, so that a shortcut
    // for the simple ones cannot drift from the full conversion.
    const char* const fields[] = {"12",   "2026", "0",    "",     "  ",  " 5",  "5 ",    "9 1",    "99 1",
                                  "20x6", ":0",   "x1",   "-1",   "+7",  "- 3", "1.",    ".5",     "1.5",
                                  "2.5",  "99.5", "98.5", "0.49", "007", "1e3", "32767", "-32768", "1 2 3 4"};
    for (const char* field : fields) {
        EXPECT_EQ(fieldToInt16OrThrow(field), toInt16OrThrow(leadingNumber(field))) << '"' << field << '"';
    }
    // 99.5 lies halfway and goes to the even 100, one digit longer than its whole part.
    EXPECT_EQ(fieldToInt16OrThrow("99.5"), 100);
    EXPECT_EQ(fieldToInt16OrThrow("99 1"), 991);
    for (const char* field : {"32768", "-32769", "99999", "123456789", "1234567890123", "40000.2"}) {
        EXPECT_THROW(fieldToInt16OrThrow(field), Failure) << '"' << field << '"';
    }
}

struct TextCase {
    double value;
    const char* withBlank;
    const char* plain;
};

TEST(NumberText, WritesDecimalWithABlankInPlaceOfThePlusSign) {
    // Negative zero is written without a sign. 0.1 + 0.2 is slightly more than 0.3 as a double and
    // must still come out as 0.3, while a whole number of 15 digits keeps them all.
    const TextCase cases[] = {
        {0, " 0", "0"},
        {-0.0, " 0", "0"},
        {5, " 5", "5"},
        {22, " 22", "22"},
        {-3, "-3", "-3"},
        {2.5, " 2.5", "2.5"},
        {-0.25, "-0.25", "-0.25"},
        {40, " 40", "40"},
        {32767, " 32767", "32767"},
        {-32768, "-32768", "-32768"},
        {1234567, " 1234567", "1234567"},
        {100000000, " 100000000", "100000000"},
        {999999999999999, " 999999999999999", "999999999999999"},
        {0.1 + 0.2, " 0.3", "0.3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numberText(c.value), c.withBlank) << c.value;
        EXPECT_EQ(plainNumberText(c.value), c.plain) << c.value;
    }
}

struct FieldCase {
    const char* field;
    bool numeric;
    int value;
};

TEST(IsNumericField, AcceptsTwoDigitsOrOneDigitBesideABlank) {
    const FieldCase cases[] = {
        {"12", true, 12}, {"00", true, 0},  {"09", true, 9},   {" 5", true, 5},  {"5 ", true, 5},   {"  ", false, 0},
        {"", false, 0},   {"1", false, 0},  {"123", false, 0}, {"+5", false, 0}, {"-5", false, 0},  {"5.", false, 0},
        {".5", false, 0}, {"1a", false, 0}, {"a1", false, 0},  {"/1", false, 0}, {"\t5", false, 0}, {"5\t", false, 0},
    };
    for (const auto& c : cases) {
        // A start value no row expects, so a call that accepts the field without setting the value
        // is caught. For a refused field the value is left unchecked.
        int value = -1;
        EXPECT_EQ(isNumericField(c.field, value), c.numeric) << '"' << c.field << '"';
        if (c.numeric) {
            EXPECT_EQ(value, c.value) << '"' << c.field << '"';
        }
    }
}

}  // namespace
}  // namespace vigilog
