// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "audiofile/OutputFormat.h"
#include "metadata/FileMetadata.h"

#include <juce_core/juce_core.h>

namespace osmira::render
{
/** Reads the finished output back through libsndfile, from its still-open descriptor, and checks
    that it holds what was written: its container, encoding, channels, sample rate and frames,
    and the metadata it was given (`held`; none by default). A file that does not read back, or reads back as
    something else, must replace nothing: whatever went wrong in the writing (a libsndfile that
    reads back less than it wrote), the user is told instead of getting a damaged file. */
juce::Result checkWrittenOutput (int descriptor, const juce::String& shownPath, const OutputFormat& format,
                                 int channels, int sampleRate, juce::int64 frames, const FileMetadata& held = {});
} // namespace osmira::render
