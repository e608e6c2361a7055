// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

/**
    Whether a text is a plain XML document: an optional declaration, then one root element
    with nested elements, quoted attributes, character data, character and entity references
    and comments; no DOCTYPE, CDATA or processing instructions after the declaration, and at
    most 64 levels of nesting. This is everything a saved state holds.

    Stored state is only handed to JUCE's XML reader when it passes: that reader can loop for
    a very long time on malformed input, and a host loading a damaged project must not hang.
*/
inline bool isPlainXmlDocument (std::string_view text)
{
    constexpr std::size_t deepestNesting = 64;
    std::size_t i = 0;
    const std::size_t n = text.size();

    const auto at = [&] (std::size_t k) { return k < n ? text[k] : '\0'; };
    const auto startsWith = [&] (std::string_view s) { return text.substr (i, s.size()) == s; };
    const auto isSpace = [] (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const auto isNameStart = [] (char c)
    { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || (unsigned char) c >= 0x80; };
    const auto isNameChar = [&] (char c) { return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; };
    const auto skipSpace = [&] { while (i < n && isSpace (text[i])) ++i; };

    const auto readName = [&] () -> std::string_view
    {
        const auto start = i;

        if (! isNameStart (at (i)))
            return {};

        while (i < n && isNameChar (text[i]))
            ++i;

        return text.substr (start, i - start);
    };

    // "&name;" or "&#digits;" or "&#xhex;" with the ampersand at i.
    const auto skipReference = [&]
    {
        const auto end = text.find (';', i);

        if (end == std::string_view::npos || end == i + 1 || end - i > 12)
            return false;

        i = end + 1;
        return true;
    };

    // Character data or an attribute value up to (not including) the terminator.
    const auto skipCharacters = [&] (char terminator)
    {
        while (i < n && text[i] != terminator)
        {
            if (text[i] == '<' || text[i] == '\0')
                return false;

            if (text[i] == '&')
            {
                if (! skipReference())
                    return false;
            }
            else
            {
                ++i;
            }
        }

        return true;
    };

    const auto skipComment = [&]
    {
        const auto end = text.find ("--", i + 4);

        if (end == std::string_view::npos || at (end + 2) != '>')
            return false;

        i = end + 3;
        return true;
    };

    skipSpace();

    if (startsWith ("<?xml"))
    {
        const auto end = text.find ("?>", i);

        if (end == std::string_view::npos)
            return false;

        i = end + 2;
    }

    std::vector<std::string_view> open;
    bool rootSeen = false;

    for (;;)
    {
        if (open.empty())
        {
            skipSpace();

            if (i == n)
                return rootSeen;

            if (startsWith ("<!--"))
            {
                if (! skipComment())
                    return false;

                continue;
            }

            if (rootSeen || at (i) != '<')
                return false;
        }
        else if (! skipCharacters ('<'))
        {
            return false;
        }

        if (i == n)
            return false; // elements left open

        if (startsWith ("<!--"))
        {
            if (! skipComment())
                return false;

            continue;
        }

        if (startsWith ("</"))
        {
            i += 2;
            const auto name = readName();
            skipSpace();

            if (name.empty() || open.empty() || name != open.back() || at (i) != '>')
                return false;

            ++i;
            open.pop_back();
            continue;
        }

        ++i; // '<'
        const auto name = readName();

        if (name.empty())
            return false;

        for (;;)
        {
            const bool spaced = isSpace (at (i));
            skipSpace();

            if (at (i) == '/' && at (i + 1) == '>')
            {
                i += 2;
                rootSeen = true;
                break;
            }

            if (at (i) == '>')
            {
                ++i;

                if (open.size() == deepestNesting)
                    return false;

                open.push_back (name);
                rootSeen = true;
                break;
            }

            if (! spaced || readName().empty())
                return false;

            skipSpace();

            if (at (i) != '=')
                return false;

            ++i;
            skipSpace();
            const char quote = at (i);

            if (quote != '"' && quote != '\'')
                return false;

            ++i;

            if (! skipCharacters (quote) || i == n)
                return false;

            ++i;
        }
    }
}
