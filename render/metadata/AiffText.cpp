// SPDX-License-Identifier: AGPL-3.0-or-later
#include "metadata/AiffText.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <optional>

namespace osmira::render
{
namespace
{
/** Mac Roman's characters 0x80 to 0xff. */
constexpr std::array<juce::juce_wchar, 128> macRoman {
    0x00c4, 0x00c5, 0x00c7, 0x00c9, 0x00d1, 0x00d6, 0x00dc, 0x00e1, 0x00e0, 0x00e2, 0x00e4, 0x00e3, 0x00e5, 0x00e7, 0x00e9, 0x00e8,
    0x00ea, 0x00eb, 0x00ed, 0x00ec, 0x00ee, 0x00ef, 0x00f1, 0x00f3, 0x00f2, 0x00f4, 0x00f6, 0x00f5, 0x00fa, 0x00f9, 0x00fb, 0x00fc,
    0x2020, 0x00b0, 0x00a2, 0x00a3, 0x00a7, 0x2022, 0x00b6, 0x00df, 0x00ae, 0x00a9, 0x2122, 0x00b4, 0x00a8, 0x2260, 0x00c6, 0x00d8,
    0x221e, 0x00b1, 0x2264, 0x2265, 0x00a5, 0x00b5, 0x2202, 0x2211, 0x220f, 0x03c0, 0x222b, 0x00aa, 0x00ba, 0x03a9, 0x00e6, 0x00f8,
    0x00bf, 0x00a1, 0x00ac, 0x221a, 0x0192, 0x2248, 0x2206, 0x00ab, 0x00bb, 0x2026, 0x00a0, 0x00c0, 0x00c3, 0x00d5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201c, 0x201d, 0x2018, 0x2019, 0x00f7, 0x25ca, 0x00ff, 0x0178, 0x2044, 0x20ac, 0x2039, 0x203a, 0xfb01, 0xfb02,
    0x2021, 0x00b7, 0x201a, 0x201e, 0x2030, 0x00c2, 0x00ca, 0x00c1, 0x00cb, 0x00c8, 0x00cd, 0x00ce, 0x00cf, 0x00cc, 0x00d3, 0x00d4,
    0xf8ff, 0x00d2, 0x00da, 0x00db, 0x00d9, 0x0131, 0x02c6, 0x02dc, 0x00af, 0x02d8, 0x02d9, 0x02da, 0x00b8, 0x02dd, 0x02db, 0x02c7,
};

/** The data of the first chunk with this id, if the file has one. */
std::optional<std::string> firstChunk (SNDFILE* file, const char (&id)[5])
{
    SF_CHUNK_INFO wanted {};
    std::copy_n (id, 4, wanted.id);
    wanted.id_size = 4;

    for (auto* chunk = sf_get_chunk_iterator (file, &wanted); chunk != nullptr; chunk = sf_next_chunk_iterator (chunk))
    {
        SF_CHUNK_INFO info {};

        if (sf_get_chunk_size (chunk, &info) != SF_ERR_NO_ERROR)
            continue;

        std::string data (info.datalen, '\0');
        info.data = data.data();

        if (info.datalen == 0 || sf_get_chunk_data (chunk, &info) == SF_ERR_NO_ERROR)
            return data;
    }

    return std::nullopt;
}

/** The software string in libsndfile's application chunk: after its "m3ga" signature. */
std::optional<std::string> softwareOf (SNDFILE* file)
{
    SF_CHUNK_INFO wanted {};
    std::copy_n ("APPL", 4, wanted.id);
    wanted.id_size = 4;

    for (auto* chunk = sf_get_chunk_iterator (file, &wanted); chunk != nullptr; chunk = sf_next_chunk_iterator (chunk))
    {
        SF_CHUNK_INFO info {};

        if (sf_get_chunk_size (chunk, &info) != SF_ERR_NO_ERROR || info.datalen <= 4)
            continue;

        std::string data (info.datalen, '\0');
        info.data = data.data();

        if (sf_get_chunk_data (chunk, &info) == SF_ERR_NO_ERROR && data.compare (0, 4, "m3ga") == 0)
            return data.substr (4);
    }

    return std::nullopt;
}
} // namespace

std::string textOfAiffChunk (std::string bytes)
{
    bytes.erase (std::find (bytes.begin(), bytes.end(), '\0'), bytes.end());

    if (juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()))
        return bytes;

    juce::String text;

    for (const auto byte : bytes)
    {
        const auto code = (unsigned char) byte;
        text += code < 0x80 ? (juce::juce_wchar) code : macRoman[code - 0x80];
    }

    return text.toStdString();
}

std::vector<std::pair<int, std::string>> aiffTexts (SNDFILE* file)
{
    std::vector<std::pair<int, std::string>> texts;

    const auto add = [&texts] (int kind, const std::optional<std::string>& bytes)
    {
        if (bytes)
            if (auto text = textOfAiffChunk (*bytes); ! text.empty())
                texts.emplace_back (kind, std::move (text));
    };

    add (SF_STR_TITLE, firstChunk (file, "NAME"));
    add (SF_STR_COPYRIGHT, firstChunk (file, "(c) "));
    add (SF_STR_SOFTWARE, softwareOf (file));
    add (SF_STR_ARTIST, firstChunk (file, "AUTH"));
    add (SF_STR_COMMENT, firstChunk (file, "ANNO"));
    return texts;
}
} // namespace osmira::render
