// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "metadata/FileMetadata.h"

#include <string>
#include <vector>

namespace osmira::render
{
/** Metadata cut to what one container holds as the libsndfile in use writes and reads it back. */
struct FittedMetadata
{
    FileMetadata metadata;                // what goes into the output
    std::vector<std::string> leftOut;     // "licence tag", "bext chunk"
    std::vector<std::string> shortened;   // "comment tag (2045 of 51197 bytes)"
};

/** What of `metadata` a file of libsndfile `format` holds: the kinds its container has a place
    for, each text shortened to the longest the container's reader takes back, and all of them
    to the room libsndfile gives the header. */
FittedMetadata fitMetadata (const FileMetadata& metadata, int format);

/** The name the user reads for a tag of an SF_STR_ kind: "comment tag", "licence tag". */
std::string tagName (int kind);

/** The line that names what is left out and shortened, or nothing when both are empty. */
std::string notHeldLine (const std::vector<std::string>& leftOut, const std::vector<std::string>& shortened);
} // namespace osmira::render
