// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <sndfile.h>

#include <optional>

namespace osmira::render
{
/** How the output is written: the container its name asks for, and the input's sample format
    unless --float or --bits chose another. */
struct OutputFormat
{
    int format = 0;        // libsndfile's container | encoding
    int quantiseBits = 0;  // the integer depth samples are rounded to; 0 for float encodings
};

/** The output's format, or why it cannot be written: a name whose extension names no container
    the renderer writes, or a sample format the container cannot hold (with the flags that would
    work). Checked before anything is rendered. */
juce::Result chooseOutputFormat (const juce::File& output, const SF_INFO& input, std::optional<int> bits,
                                 bool floatSamples, OutputFormat& chosen);

/** The encoding as a user names it: "16-bit integer", "32-bit float", "A-law", ... */
juce::String describeEncoding (int format);
} // namespace osmira::render
