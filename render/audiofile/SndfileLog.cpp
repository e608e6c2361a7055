// SPDX-License-Identifier: AGPL-3.0-or-later
#include "audiofile/SndfileLog.h"

#include <regex>
#include <vector>

namespace osmira::render
{
std::string logOf (SNDFILE* file)
{
    std::vector<char> log (16384, '\0');
    sf_command (file, SFC_GET_LOG_INFO, log.data(), (int) log.size() - 1);
    return log.data();
}

HeaderLog readHeaderLog (const std::string& log)
{
    HeaderLog header;
    std::smatch match;

    // libsndfile 1.2: "data : 88200 (should be 3000)" when the data chunk runs past the file's end.
    if (std::regex_search (log, match, std::regex (R"(\ndata : (\d+) \(should be \d+\))")))
        header.dataBytes = std::stoll (match[1]);

    // libsndfile 1.2: "*** Frame count read from 'COMM' chunk (44100) not equal to ..."
    if (std::regex_search (log, match, std::regex (R"(Frame count read from 'COMM' chunk \((\d+)\) not equal)")))
        header.aiffFrames = std::stoll (match[1]);

    // libsndfile 1.2: "*** Calculated frame count 224 does not match value from 'ds64' chunk of 1000."
    if (std::regex_search (log, match, std::regex (R"(does not match value from 'ds64' chunk of (\d+))")))
        header.rf64Frames = std::stoll (match[1]);

    return header;
}
} // namespace osmira::render
