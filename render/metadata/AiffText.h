// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <sndfile.h>

#include <string>
#include <utility>
#include <vector>

namespace osmira::render
{
/** The texts of an AIFF file, open for reading, read from its chunks rather than through
    libsndfile's strings: libsndfile turns every byte of a copyright outside printable ASCII,
    a counted terminating zero included, into '.', and hands back the software string from a
    buffer it does not terminate. The name, author, copyright, first annotation and software
    (libsndfile's "m3ga" application chunk) come back as SF_STR_* and UTF-8 text. */
std::vector<std::pair<int, std::string>> aiffTexts (SNDFILE* file);

/** The bytes of an AIFF text chunk as UTF-8. AIFF defines its texts as ASCII; tools now write
    UTF-8 there, and the Macs that defined AIFF wrote Mac Roman: bytes that are valid UTF-8 are
    taken as such, others as Mac Roman. Terminating zeros, which some writers count, are no text. */
std::string textOfAiffChunk (std::string bytes);
} // namespace osmira::render
