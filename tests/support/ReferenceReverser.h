// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace osmira::test
{
/** The reverse effect written out sample by sample in the plainest way, in single precision,
    as an independent reference for the engine: no buffers shared, no JUCE filter. Every
    restart really empties its segments, where the engine only marks them silent. */
struct ReferenceReverser
{
    struct Biquad
    {
        float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, s1 = 0, s2 = 0;

        float step (float x)
        {
            const float y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    float sampleRate = 44100.0f, bpm = 81.0f, timeFree = 200.0f, timeBpm = 13.0f, sync = 1.0f;
    float filter = 20000.0f, mix = 100.0f;
    int channels = 2, length = 0, fade = 0, position = 0;
    std::vector<std::vector<float>> record, playback;
    Biquad filters[2];

    static constexpr float beats[20] = { 1.0f / 24, 1.0f / 16, 3.0f / 32, 1.0f / 12, 1.0f / 8, 3.0f / 16, 1.0f / 6,
                                         1.0f / 4,  3.0f / 8,  1.0f / 3,  1.0f / 2,  3.0f / 4, 2.0f / 3,  1.0f,
                                         1.5f,      4.0f / 3,  2.0f,      3.0f,      4.0f,     8.0f };

    static void lowPass (Biquad& f, float fs, float frequency)
    {
        const float pi = 3.14159265358979323846f;
        const float n = 1.0f / std::tan (pi * frequency / fs);
        const float invQ = 1.0f / 1.2f;
        const float c = 1.0f / (1.0f + invQ * n + n * n);
        f.b0 = c;
        f.b1 = c * 2.0f;
        f.b2 = c;
        f.a1 = c * 2.0f * (1.0f - n * n);
        f.a2 = c * (1.0f - invQ * n + n * n);
    }

    int segmentLength() const
    {
        if (sync > 0.5f)
            return (int) (sampleRate * ((60.0f / bpm) * beats[(int) timeBpm]));

        return (int) ((timeFree / 1000.0f) * sampleRate);
    }

    void reset()
    {
        if (const int l = segmentLength(); l > 0)
            length = l;

        record.assign ((size_t) channels, std::vector<float> ((size_t) length, 0.0f));
        playback = record;
        position = 0;

        // Segments shorter than two fades fade over half their length.
        fade = std::min ((int) ((10.0f / 1000.0f) * sampleRate), length / 2);
    }

    void prepare (float fs, int numChannels, int blockSize)
    {
        sampleRate = fs;
        channels = numChannels;
        length = blockSize;
        filters[0] = filters[1] = {};
        reset();
    }

    /** One host block, in place: in[c][s] holds the input and receives the output. */
    void processBlock (std::vector<std::vector<float>>& io, float hostBpm, bool playing)
    {
        const size_t numSamples = io.empty() ? 0 : io[0].size();
        lowPass (filters[0], sampleRate, filter);
        lowPass (filters[1], sampleRate, filter);

        // Stopped, the block is the input, untouched: only the segments and filters start over.
        if (! playing)
        {
            reset();
            filters[0].s1 = filters[0].s2 = filters[1].s1 = filters[1].s2 = 0.0f;
            return;
        }

        auto wet = io;

        for (size_t s = 0; s < numSamples; ++s)
        {
            if (position >= length)
            {
                playback = record;
                record.assign ((size_t) channels, std::vector<float> ((size_t) length, 0.0f));
                position = 0;
            }

            // Only synced segments depend on the tempo.
            if ((int) (bpm * 100.0f) != (int) (hostBpm * 100.0f))
            {
                bpm = hostBpm;

                if (sync > 0.5f)
                    reset();
            }

            for (int c = 0; c < channels; ++c)
            {
                const int p = position;
                record[(size_t) c][(size_t) p] = wet[(size_t) c][s];
                float y = playback[(size_t) c][(size_t) (length - 1 - p)];

                if (p < fade)
                    y = y * ((float) p / (float) fade);
                else if (p - (length - fade) > 0)
                    y = y * (1.0f - (float) (p - (length - fade)) / (float) fade);

                wet[(size_t) c][s] = filters[c % 2].step (y);
            }

            ++position;
        }

        const float m = mix / 100.0f;

        for (int c = 0; c < channels; ++c)
            for (size_t s = 0; s < numSamples; ++s)
                io[(size_t) c][s] = (1.0f - m) * io[(size_t) c][s] + m * wet[(size_t) c][s];
    }
};
} // namespace osmira::test
