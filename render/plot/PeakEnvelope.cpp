// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plot/PeakEnvelope.h"

namespace osmira::render
{
// Keeps each channel's minima and maxima in equal bins, where add appends and range reads them
// back. All channels share total and binFrames, so one frame position maps to the same bin in
// each. The bin limit is forced even, so a full channel merges in whole pairs.
PeakEnvelope::PeakEnvelope (int numChannels, int maxBinCount)
    : bins ((size_t) juce::jmax (1, numChannels)), maxBins ((size_t) juce::jmax (2, maxBinCount & ~1))
{
    for (auto& channel : bins)
        channel.reserve (maxBins);
}

void PeakEnvelope::add (const juce::AudioBuffer<float>& block, int start, int frames)
{
    for (int done = 0; done < frames;)
    {
        const auto bin = (size_t) (total / binFrames);

        // With 4 bins of 1 frame, frame 4 falls in bin 4; merging makes the bins 2 frames wide,
        // and the retry finds bin 2.
        if (bin >= maxBins)
        {
            mergeNeighbours();
            continue;
        }

        const int n = (int) juce::jmin ((juce::int64) (frames - done), (juce::int64) (bin + 1) * binFrames - total);

        for (size_t c = 0; c < bins.size() && (int) c < block.getNumChannels(); ++c)
        {
            const auto peaks = juce::FloatVectorOperations::findMinAndMax (block.getReadPointer ((int) c, start + done), n);
            auto& channel = bins[c];

            if (channel.size() <= bin)
                channel.push_back (peaks);
            else
                channel[bin] = channel[bin].getUnionWith (peaks);
        }

        total += n;
        done += n;
    }
}

void PeakEnvelope::mergeNeighbours()
{
    for (auto& channel : bins)
    {
        // Merging in place works because slot i is written only after it has been read.
        for (size_t i = 0; i < channel.size() / 2; ++i)
            channel[i] = channel[2 * i].getUnionWith (channel[2 * i + 1]);

        channel.resize (channel.size() / 2);
    }

    binFrames *= 2;
}

juce::Range<float> PeakEnvelope::range (int channel, juce::int64 start, juce::int64 end) const
{
    const auto& channelBins = bins[(size_t) channel];
    const auto first = (size_t) (start / binFrames);
    // Rounded up: with 4-frame bins, frames 3 to 9 read bins 0 to 2.
    const auto last = juce::jmin (channelBins.size(), (size_t) ((juce::jmax (start + 1, end) + binFrames - 1) / binFrames));

    if (first >= last)
        return {};

    auto peaks = channelBins[first];

    for (auto i = first + 1; i < last; ++i)
        peaks = peaks.getUnionWith (channelBins[i]);

    return peaks;
}
} // namespace osmira::render
