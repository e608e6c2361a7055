// SPDX-License-Identifier: AGPL-3.0-or-later
#include "output/ShownPath.h"

#include "text/Utf8.h"

#include <cstdio>
#include <system_error>

namespace osmira::render
{
juce::String shownPath (const std::filesystem::path& path)
{
    const auto& bytes = path.native();
    std::string shown;

    // Each pass moves on by a whole sequence or by one escaped byte, so the loop always ends.
    for (size_t at = 0; at < bytes.size();)
    {
        if (const auto length = utf8::sequenceAt (bytes, at); length > 0)
        {
            shown.append (bytes, at, length);
            at += length;
            continue;
        }

        // Room for the backslash, the x, two digits and the terminator. Without the cast, byte
        // 0xE9 in a signed char would widen to ffffffe9 and be cut to \xff.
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

    // Where the current folder cannot be found, the relative path is returned unchanged instead of
    // an exception being thrown.
    std::error_code error;
    const auto folder = std::filesystem::current_path (error);
    return error ? given : folder / given;
}
} // namespace osmira::render
