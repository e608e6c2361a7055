// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** The chunks of a WAV, RF64, AIFF or CAF that libsndfile lists of a file open for reading,
    through its chunk interface. */
namespace osmira::render
{
/** The size the first chunk with this id declares for its data, read or not. */
std::optional<std::uint32_t> chunkSize (SNDFILE* file, const char (&id)[5]);

/** The data of every chunk with this id that can be read, in the file's order. */
std::vector<std::string> chunkData (SNDFILE* file, const char (&id)[5]);
} // namespace osmira::render
