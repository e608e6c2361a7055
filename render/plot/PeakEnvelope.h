// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace osmira::render
{
/** The minima and maxima of a stream of audio, gathered as it passes, for drawing it without
    keeping it: each channel's peaks in bins of a number of frames that doubles (merging
    neighbouring bins) whenever the bins would outgrow a fixed count. So its memory is bounded
    however long the stream, and a picture of any width up to the bin count draws from it. */
class PeakEnvelope
{
public:
    explicit PeakEnvelope (int numChannels, int maxBins = 1 << 16);

    void add (const juce::AudioBuffer<float>& block, int start, int frames);

    int numChannels() const noexcept { return (int) bins.size(); }
    juce::int64 length() const noexcept { return total; }

    /** The lowest and highest sample of a channel from frame `start` up to `end`, to within a
        bin at each edge; an empty range at 0 when nothing was gathered there. */
    juce::Range<float> range (int channel, juce::int64 start, juce::int64 end) const;

private:
    std::vector<std::vector<juce::Range<float>>> bins;
    const size_t maxBins;
    juce::int64 binFrames = 1, total = 0;

    void mergeNeighbours();
};
} // namespace osmira::render
