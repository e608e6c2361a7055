// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "audiofile/OutputFormat.h"

#include <juce_core/juce_core.h>

namespace osmira::render
{
/** Reads the finished output back through libsndfile, from its still-open descriptor, and checks
    that it holds what was written: its container, encoding, channels, sample rate and frames.
    A file that does not read back, or reads back as something else, must replace nothing:
    whatever went wrong in the writing, the user is told instead of getting a damaged file. */
juce::Result checkWrittenOutput (int descriptor, const juce::String& shownPath, const OutputFormat& format,
                                 int channels, int sampleRate, juce::int64 frames);
} // namespace osmira::render
