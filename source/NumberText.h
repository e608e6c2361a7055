// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/**
    Reads the number a text starts with: leading white space, an optional sign, digits, an
    optional fraction and an optional exponent; reading stops at the first other character.

    The result is what JUCE's own number reading gives, but the text is first cut down to its
    numeric prefix with the exponent bounded, so that no text (however long its digits or its
    exponent) can make the reading overflow. Returns nothing when the text does not start
    with a number.
*/
inline std::optional<double> readLeadingNumber (const juce::String& text)
{
    auto p = text.getCharPointer();

    while (p.isWhitespace())
        ++p;

    juce::String prefix;
    const auto take = [&prefix, &p] { prefix += juce::String::charToString (p.getAndAdvance()); };

    if (*p == '+' || *p == '-')
        take();

    int integerDigits = 0, fractionDigits = 0;

    for (; juce::CharacterFunctions::isDigit (*p); ++integerDigits)
    {
        if (integerDigits < 400) // beyond that the value is out of any range anyway
            take();
        else
            ++p;
    }

    if (integerDigits >= 400)
        return prefix.startsWithChar ('-') ? -HUGE_VAL : HUGE_VAL;

    if (*p == '.')
    {
        take();

        for (; juce::CharacterFunctions::isDigit (*p); ++fractionDigits)
        {
            if (fractionDigits < 400)
                take();
            else
                ++p;
        }
    }

    if (integerDigits + fractionDigits == 0)
        return std::nullopt;

    if (*p == 'e' || *p == 'E')
    {
        auto q = p + 1;
        const bool negative = *q == '-';

        if (*q == '+' || *q == '-')
            ++q;

        if (juce::CharacterFunctions::isDigit (*q))
        {
            int exponent = 0;

            for (; juce::CharacterFunctions::isDigit (*q); ++q)
                exponent = juce::jmin (99999, exponent * 10 + (int) (*q - '0'));

            prefix << (negative ? "e-" : "e") << exponent;
        }
    }

    return prefix.getDoubleValue();
}
