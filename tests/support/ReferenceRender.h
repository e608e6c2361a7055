// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ReferenceReverser.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace osmira::test
{
/** Audio as the reference takes it: one vector of samples per channel. */
using Signal = std::vector<std::vector<float>>;

/** What a host tells the effect with a block besides its samples. */
struct BlockTransport
{
    float bpm = 120.0f;
    bool playing = true;
};

/** The first sample, over every channel, where two signals differ in any bit (a float
    comparison would take -0 for +0 and never match a NaN); -1 when they are the same. */
inline long firstDifference (const Signal& a, const Signal& b)
{
    for (size_t c = 0; c < std::min (a.size(), b.size()); ++c)
        for (size_t s = 0; s < std::min (a[c].size(), b[c].size()); ++s)
            if (std::memcmp (&a[c][s], &b[c][s], sizeof (float)) != 0)
                return (long) s;

    if (a.size() != b.size() || (! a.empty() && a[0].size() != b[0].size()))
        return 0;

    return -1;
}

/** Cuts numSamples into consecutive blocks whose sizes repeat until the samples are used
    up, the last block taking what is left; calls block (index, start, length) for each. */
template <typename BlockFunction>
void forEachBlock (int numSamples, const std::vector<int>& blockSizes, BlockFunction&& block)
{
    for (int start = 0, index = 0; start < numSamples; ++index)
    {
        const int length = std::min (blockSizes[(size_t) index % blockSizes.size()], numSamples - start);
        block (index, start, length);
        start += length;
    }
}

/** The reference's output for the input, rendered block by block as a host drives the
    plug-in (see forEachBlock). Before each block, beforeBlock may change the reference's
    settings and gives the block's transport; without it every block plays at 120 BPM.
    Subnormals are flushed while a block is processed, as the plug-in flushes them. */
inline Signal renderThroughReference (ReferenceReverser& reference, const Signal& input, const std::vector<int>& blockSizes,
                                      const std::function<BlockTransport (ReferenceReverser&, int block)>& beforeBlock = {})
{
    Signal output = input;
    const int numSamples = input.empty() ? 0 : (int) input[0].size();

    forEachBlock (numSamples, blockSizes, [&] (int index, int start, int length)
    {
        const auto transport = beforeBlock ? beforeBlock (reference, index) : BlockTransport {};
        Signal block;

        for (const auto& channel : input)
            block.emplace_back (channel.begin() + start, channel.begin() + start + length);

        {
            const juce::ScopedNoDenormals noDenormals;
            reference.processBlock (block, transport.bpm, transport.playing);
        }

        for (size_t c = 0; c < block.size(); ++c)
            std::copy (block[c].begin(), block[c].end(), output[c].begin() + start);
    });

    return output;
}
} // namespace osmira::test
