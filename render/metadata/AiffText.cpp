// SPDX-License-Identifier: AGPL-3.0-or-later
#include "metadata/AiffText.h"

#include "audiofile/SndfileChunks.h"
#include "text/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <memory>
#include <optional>

namespace osmira::render
{
namespace
{
/** Mac Roman bytes as UTF-8, through the C library's converter. Mac Roman gives every byte a
    character; should the converter be missing or refuse one, that byte becomes U+FFFD. */
std::string fromMacRoman (std::string bytes)
{
    const auto converter = ::iconv_open ("UTF-8", "MACINTOSH");
    const std::unique_ptr<void, int (*) (iconv_t)> closed (converter == (iconv_t) -1 ? nullptr : converter, ::iconv_close);
    std::string text;
    char* in = bytes.data();
    size_t inLeft = bytes.size();

    while (inLeft > 0)
    {
        char converted[256];
        char* out = converted;
        size_t outLeft = sizeof (converted);
        const bool stuck = closed == nullptr || (::iconv (converter, &in, &inLeft, &out, &outLeft) == (size_t) -1 && errno != E2BIG);
        text.append (converted, (size_t) (out - converted));

        if (stuck)
        {
            text += "\xef\xbf\xbd";
            ++in;
            --inLeft;
        }
    }

    return text;
}

/** The data of the first chunk with this id, if the file has one. */
std::optional<std::string> firstChunk (SNDFILE* file, const char (&id)[5])
{
    auto found = chunkData (file, id);
    return found.empty() ? std::nullopt : std::make_optional (std::move (found.front()));
}

/** The software string in libsndfile's application chunk: after its "m3ga" signature. */
std::optional<std::string> softwareOf (SNDFILE* file)
{
    for (auto& data : chunkData (file, "APPL"))
        if (data.size() > 4 && data.compare (0, 4, "m3ga") == 0)
            return data.substr (4);

    return std::nullopt;
}
} // namespace

std::string textOfAiffChunk (std::string bytes)
{
    bytes.erase (std::find (bytes.begin(), bytes.end(), '\0'), bytes.end());

    return utf8::isValid (bytes) ? bytes : fromMacRoman (bytes);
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
