// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

// Runs readLeadingNumber over one table and checks each row in two stages: first whether the text
// gives a number at all, then which one. Rows that expect a value need the exact double and the
// right sign of zero.
TEST (NumberTextTest, ATextGivesTheNumberItStartsWith)
{
    struct Case
    {
        const char* name;
        juce::String text;
        // Empty when the text must give no number. A number too large for a double is no such
        // case: it expects HUGE_VAL with its sign, and one too small expects a signed zero.
        std::optional<double> expected;
    };

    const auto repeated = [] (const char* part, int times)
    {
        std::string text;

        for (int i = 0; i < times; ++i)
            text += part;

        return text;
    };

    // Long rows can be checked by their powers of ten: "0.", 400 zeros and "1e350" is 1e-401 *
    // 1e350 = 1e-51, while 1 followed by 800 zeros with "e-300" is 1e500 and overflows.
    const Case cases[] = {
        { "integer", "42", 42.0 },
        { "blanks, then trailing text", " \t\n12.5 ms", 12.5 },
        { "plus sign", "+7", 7.0 },
        { "minus sign", "-7.25", -7.25 },
        { "negative zero", "-0", -0.0 },
        { "fraction only", ".5", 0.5 },
        { "signed fraction only", "-.5e1", -5.0 },
        { "point without a fraction", "5.", 5.0 },
        { "point without a fraction, exponent", "5.e3", 5000.0 },
        { "capital exponent", "2E3", 2000.0 },
        { "signed exponent", "25e-1", 2.5 },
        { "exponent without digits is left out", "1e", 1.0 },
        { "signed exponent without digits is left out", "1e+x", 1.0 },
        { "hex reads its leading zero", "0x1A", 0.0 },
        { "comma ends the number", "12,5", 12.0 },
        { "correctly rounded", "0.1", 0.1 },
        { "many digits", "3.14159265358979323846264338327950288", 3.141592653589793 },
        { "subnormal", "1e-320", 1e-320 },
        { "huge exponent", "1e99999999999", HUGE_VAL },
        { "huge negative", "-1e400", -HUGE_VAL },
        { "tiny exponent", "1e-99999999999999999999999", 0.0 },
        { "tiny negative", "-1e-400", -0.0 },
        { "zero with a huge exponent", "0e999", 0.0 },
        { "negative zero with a huge exponent", "-0.0e99999999999", -0.0 },
        { "five hundred digits", repeated ("9", 500), HUGE_VAL },
        { "leading zeros do not count", repeated ("0", 500) + "12", 12.0 },
        { "small mantissa, large exponent", "0." + repeated ("0", 400) + "1e350", 1e-51 },
        { "beyond the range with a negative exponent", "1" + repeated ("0", 800) + "e-300", HUGE_VAL },
        { "below the range with a positive exponent", "0." + repeated ("0", 800) + "1e300", 0.0 },

        { "empty", "", std::nullopt },
        { "blanks", "   ", std::nullopt },
        { "letters", "abc", std::nullopt },
        { "two signs", "+-7", std::nullopt },
        { "two minus signs", "--7", std::nullopt },
        { "blank after the sign", "- 7", std::nullopt },
        { "point alone", ".", std::nullopt },
        { "point before the exponent", ".e5", std::nullopt },
        { "infinity", "inf", std::nullopt },
        { "negative infinity", "-Infinity", std::nullopt },
        { "not a number", "nan", std::nullopt },
        { "negative not a number", "-nan(0x1)", std::nullopt },
        { "full-width digits", juce::String::fromUTF8 ("\xEF\xBC\x91\xEF\xBC\x92"), std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto value = readLeadingNumber (c.text);
        // A mismatch ends the whole test here, so past this line both optionals are filled or both
        // are empty, and testing one covers both dereferences.
        ASSERT_EQ (value.has_value(), c.expected.has_value());

        if (value.has_value())
        {
            EXPECT_EQ (*value, *c.expected);
            // -0.0 and 0.0 compare equal, so only the sign bit tells "-0" from "0".
            EXPECT_EQ (std::signbit (*value), std::signbit (*c.expected));
        }
    }
}
