// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <charconv>
#include <cmath>
#include <locale.h> // newlocale, POSIX
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <stdlib.h> // strtod_l, GNU
#include <type_traits>

/** A decimal number that std::from_chars found beyond a double's range, as the C library
    rounds it: infinity above the largest double, zero below the smallest. from_chars itself
    gives no value then; strtod does, read in the "C" locale whatever locale the host has set. */
inline double readBeyondDoubleRange (std::string_view number)
{
    using Locale = std::unique_ptr<std::remove_pointer_t<locale_t>, decltype (&freelocale)>;
    const Locale c { newlocale (LC_ALL_MASK, "C", nullptr), &freelocale };
    return c != nullptr ? strtod_l (std::string (number).c_str(), nullptr, c.get()) : 0.0;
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
        value = readBeyondDoubleRange (rest.substr (0, (std::size_t) (end - rest.data())));

    return negative ? -value : value;
}
