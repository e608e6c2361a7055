// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

/** Whether the bytes are well-formed UTF-8 (RFC 3629): no stray continuation bytes, no
    sequence cut short, no overlong forms, no surrogates, nothing beyond U+10FFFF. JUCE's
    string and XML readers assume well-formed text and read past the end of anything else. */
inline bool isWellFormedUtf8 (const char* text, std::size_t length) noexcept
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*> (text);

    for (std::size_t i = 0; i < length;)
    {
        const std::uint8_t lead = bytes[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        std::size_t extra = 0;
        std::uint32_t codePoint = 0, smallest = 0;

        if ((lead & 0xE0) == 0xC0)      { extra = 1; codePoint = lead & 0x1Fu; smallest = 0x80; }
        else if ((lead & 0xF0) == 0xE0) { extra = 2; codePoint = lead & 0x0Fu; smallest = 0x800; }
        else if ((lead & 0xF8) == 0xF0) { extra = 3; codePoint = lead & 0x07u; smallest = 0x10000; }
        else return false;

        if (length - i <= extra)
            return false;

        for (std::size_t k = 1; k <= extra; ++k)
        {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return false;

            codePoint = (codePoint << 6) | (bytes[i + k] & 0x3Fu);
        }

        if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;

        i += extra + 1;
    }

    return true;
}
