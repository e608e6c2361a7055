// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

/** Whether a decimal number that std::from_chars found beyond a double's range lies above it
    rather than below: the place of its first significant digit, moved by its exponent. */
inline bool isAboveDoubleRange (std::string_view number)
{
    const auto exponentMark = std::min (number.find_first_of ("eE"), number.size());
    const auto mantissa = number.substr (0, exponentMark);
    const auto point = std::min (mantissa.find ('.'), mantissa.size());
    const auto first = mantissa.find_first_of ("123456789");

    if (first == std::string_view::npos)
        return false;

    const auto place = first < point ? (long long) (point - first) : (long long) point - (long long) first + 1;
    long long exponent = 0;

    if (exponentMark < number.size())
    {
        auto digits = number.substr (exponentMark + 1);
        const bool negative = digits.front() == '-';

        if (negative || digits.front() == '+')
            digits.remove_prefix (1);

        // An exponent too long for any integer outweighs any place a text can reach.
        if (std::from_chars (digits.data(), digits.data() + digits.size(), exponent).ec != std::errc())
            exponent = 1LL << 40;

        if (negative)
            exponent = -exponent;
    }

    return place + exponent > 0;
}

/**
    Reads the number a text starts with: leading white space, an optional sign, digits, an
    optional fraction and an optional exponent; reading stops at the first other character.
    Returns nothing when the text does not start with a number ("inf" and "nan" are none).
    However long its digits or exponent, a text gives a correctly rounded double, infinity
    beyond the largest or zero below the smallest.

    This is the plug-in's lenient rule for what a host or a user types ("12.5 ms", "2.5k" read
    as far as they are a number) and for stored values. The renderer's --set reading
    (render/NumericParameterText.h) refuses a text read only in part, and takes its value
    from here once it has seen the whole text is a number and a unit.
*/
inline std::optional<double> readLeadingNumber (const juce::String& text)
{
    std::string_view rest { text.getCharPointer().findEndOfWhitespace().getAddress() };
    const bool negative = ! rest.empty() && rest.front() == '-';

    if (negative || (! rest.empty() && rest.front() == '+'))
        rest.remove_prefix (1);

    // std::from_chars would also take "inf", "nan" and another minus sign.
    const auto digitAt = [&rest] (std::size_t i) { return i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; };

    if (! digitAt (0) && ! (digitAt (1) && rest.front() == '.'))
        return std::nullopt;

    double value = 0.0;
    const auto [end, error] = std::from_chars (rest.data(), rest.data() + rest.size(), value);

    if (error == std::errc::result_out_of_range)
        value = isAboveDoubleRange (rest.substr (0, (std::size_t) (end - rest.data()))) ? HUGE_VAL : 0.0;

    return negative ? -value : value;
}
