// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <sndfile.h>

#include <string>

namespace osmira::render
{
/** A file held in memory, for libsndfile to write and read back through sf_open_virtual():
    the renderer tries what libsndfile does with a format before anything is rendered. */
class MemoryFile
{
public:
    /** Opens the file for libsndfile, writing it anew or reading it from its start. */
    SNDFILE* open (int mode, SF_INFO& info);

private:
    std::string bytes;
    sf_count_t position = 0;
    SF_VIRTUAL_IO io {};
};
} // namespace osmira::render
