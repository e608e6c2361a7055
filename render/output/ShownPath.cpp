// SPDX-License-Identifier: AGPL-3.0-or-later
#include "output/ShownPath.h"

#include <cstdio>
#include <system_error>

namespace osmira::render
{
namespace
{
bool isContinuation (unsigned char byte) { return (byte & 0xc0) == 0x80; }

/** The length of the well-formed UTF-8 sequence at `at`, or 0 when the bytes there are not one
    (no overlong forms, surrogates or code points past U+10FFFF). */
size_t sequenceAt (const std::string& bytes, size_t at)
{
    const auto byte = [&bytes] (size_t i) { return i < bytes.size() ? (unsigned char) bytes[i] : 0; };
    const auto lead = byte (at);

    if (lead < 0x80)
        return 1;

    const size_t length = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3 : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;

    if (length == 0)
        return 0;

    const auto second = byte (at + 1);

    // The second byte's range narrows where a shorter form or a surrogate would begin.
    if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) || (lead == 0xf0 && second < 0x90)
        || (lead == 0xf4 && second > 0x8f))
        return 0;

    for (size_t i = 1; i < length; ++i)
        if (! isContinuation (byte (at + i)))
            return 0;

    return length;
}
} // namespace

juce::String shownPath (const std::filesystem::path& path)
{
    const auto& bytes = path.native();
    std::string shown;

    for (size_t at = 0; at < bytes.size();)
    {
        if (const auto length = sequenceAt (bytes, at); length > 0)
        {
            shown.append (bytes, at, length);
            at += length;
            continue;
        }

        char escaped[5];
        std::snprintf (escaped, sizeof (escaped), "\\x%02x", (unsigned char) bytes[at++]);
        shown += escaped;
    }

    return juce::String::fromUTF8 (shown.data(), (int) shown.size());
}

std::filesystem::path pathArgument (const std::string& text)
{
    const std::filesystem::path given (text);

    if (given.is_absolute())
        return given;

    std::error_code error;
    const auto folder = std::filesystem::current_path (error);
    return error ? given : folder / given;
}
} // namespace osmira::render
