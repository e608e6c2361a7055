// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "plot/PeakEnvelope.h"

#include <juce_graphics/juce_graphics.h>

#include <filesystem>
#include <memory>

namespace osmira::render
{
/** Input and output waveforms one above the other, channel by channel, with the segment
    boundaries marked when the segment length is known (0 otherwise), over the output's length. */
juce::Image drawWaveformPlot (const PeakEnvelope& input, const PeakEnvelope& output,
                              double sampleRate, int segmentLength, const juce::String& title);

/** The encoder the plot's name asks for (.png, .jpg, .jpeg); none for any other name. */
std::unique_ptr<juce::ImageFileFormat> plotFormatFor (const std::filesystem::path& plot);
} // namespace osmira::render
