// SPDX-License-Identifier: AGPL-3.0-or-later
#include "text/Utf8.h"

namespace osmira::render::utf8
{
namespace
{
// Checks and cuts UTF-8 on raw bytes. isValid steps through the text by the lengths sequenceAt
// returns and stops at the first 0, while shortened looks only for continuation bytes.
bool isContinuation (unsigned char byte) { return (byte & 0xc0) == 0x80; }
} // namespace

std::size_t sequenceAt (std::string_view bytes, std::size_t at)
{
    // Reading past the end gives 0, which is no continuation byte, so a sequence cut off by the
    // end is refused.
    const auto byte = [bytes] (std::size_t i) { return i < bytes.size() ? (unsigned char) bytes[i] : 0; };
    const auto lead = byte (at);

    if (lead < 0x80)
        return 1;

    const std::size_t length = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3 : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;

    if (length == 0)
        return 0;

    const auto second = byte (at + 1);

    // The second byte's range narrows where a shorter form or a surrogate would begin.
    if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) || (lead == 0xf0 && second < 0x90)
        || (lead == 0xf4 && second > 0x8f))
        return 0;

    for (std::size_t i = 1; i < length; ++i)
        if (! isContinuation (byte (at + i)))
            return 0;

    return length;
}

bool isValid (std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size();)
    {
        const auto length = sequenceAt (bytes, at);

        if (length == 0)
            return false;

        at += length;
    }

    return true;
}

std::string shortened (std::string_view text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return std::string (text);

    // text[bytes] is the first byte left out; the size check above keeps it in range. Cutting "aé"
    // (3 bytes) to 2 backs up to 1 and gives "a".
    while (bytes > 0 && isContinuation ((unsigned char) text[bytes]))
        --bytes;

    return std::string (text.substr (0, bytes));
}
} // namespace osmira::render::utf8
