// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace osmira::test
{
/** The reverse effect written out sample by sample in the plainest way, in single precision,
    as an independent reference for the engine: no buffers shared, no JUCE filter. Every
    restart really empties its segments, where the engine only marks them silent, and keeps a
    copy of the segment that was playing for its fade-out. */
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

    /** Set by a change of Time Free, Time BPM or Sync: the segments restart at the start of
        the next block, once, with that block's tempo. */
    bool restartPending = false;

    /** The segment that was playing at the last restart, fading out linearly over 10 ms: the
        gain at its k-th sample is fadeScale * (fadeSpan - k) * (1 / fadeSpan). */
    std::vector<std::vector<float>> fadingSegment;
    int fadingLength = 0, fadingEdge = 0, fadingPosition = 0, fadingLeft = 0, fadeSpan = 0, fadeDone = 0;
    float fadeScale = 1.0f;

    /** The wet gain (Mix / 100) as it moves: in a straight line over 10 ms to a new value, from
        where it stands, once it has been heard; at a start (the first block, a transport start)
        it holds at once. Step k of a move is wetFrom + (wetTo - wetFrom) * ((k + 1) * (1 / steps)),
        the last one wetTo itself. */
    float wetFrom = 1.0f, wetTo = 1.0f;
    int wetStep = 0, wetSteps = 0;
    bool mixHeard = false;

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

    static float edgeGain (int p, int segmentLength, int edge)
    {
        if (p < edge)
            return (float) p / (float) edge;

        if (p - (segmentLength - edge) > 0)
            return 1.0f - (float) (p - (segmentLength - edge)) / (float) edge;

        return 1.0f;
    }

    /** The segments start over as at a transport start: nothing of the old ones is heard. */
    void reset()
    {
        if (const int l = segmentLength(); l > 0)
            length = l;

        record.assign ((size_t) channels, std::vector<float> ((size_t) length, 0.0f));
        playback = record;
        position = 0;
        fadingLeft = 0;
        restartPending = false;

        // Segments shorter than two fades fade over half their length.
        fade = std::min ((int) ((10.0f / 1000.0f) * sampleRate), length / 2);
    }

    /** The segments restart while playing: the one playing fades out over 10 ms (less where
        it or the new segment ends sooner), or a fade under way goes on, steeper where the new
        segment is shorter than what is left of it. */
    void restart()
    {
        const int newLength = segmentLength() > 0 ? segmentLength() : length;

        if (fadingLeft > 0)
        {
            if (fadingLeft > newLength)
            {
                fadeScale = fadeScale * ((float) (fadeSpan - fadeDone) * (1.0f / (float) fadeSpan));
                fadeSpan = fadingLeft = newLength;
                fadeDone = 0;
            }
        }
        else
        {
            fadingSegment = playback;
            fadingLength = length;
            fadingEdge = fade;
            fadingPosition = position;
            fadingLeft = std::min ({ (int) ((10.0f / 1000.0f) * sampleRate), length - position, newLength });
            fadeSpan = fadingLeft;
            fadeDone = 0;
            fadeScale = 1.0f;
        }

        const int left = fadingLeft;
        reset();
        fadingLeft = left;
    }

    float wetAt (int step) const
    {
        return step >= wetSteps - 1 ? wetTo : wetFrom + (wetTo - wetFrom) * ((float) (step + 1) * (1.0f / (float) wetSteps));
    }

    float nextWetGain()
    {
        return wetStep < wetSteps ? wetAt (wetStep++) : wetTo;
    }

    void prepare (float fs, int numChannels, int blockSize)
    {
        sampleRate = fs;
        channels = numChannels;
        length = blockSize;
        filters[0] = filters[1] = {};
        reset();
        mixHeard = false;
    }

    /** One host block, in place: in[c][s] holds the input and receives the output. */
    void processBlock (std::vector<std::vector<float>>& io, float hostBpm, bool playing)
    {
        const size_t numSamples = io.empty() ? 0 : io[0].size();
        lowPass (filters[0], sampleRate, filter);
        lowPass (filters[1], sampleRate, filter);

        // Stopped, the block is the input, untouched: only the segments, filters and mix start over.
        if (! playing)
        {
            reset();
            mixHeard = false;
            filters[0].s1 = filters[0].s2 = filters[1].s1 = filters[1].s2 = 0.0f;
            return;
        }

        // Only synced segments depend on the tempo.
        const bool tempoChanged = (int) (bpm * 100.0f) != (int) (hostBpm * 100.0f);

        if (tempoChanged)
            bpm = hostBpm;

        if (restartPending || (tempoChanged && sync > 0.5f))
            restart();

        const float wetGain = mix / 100.0f;

        if (! mixHeard)
        {
            wetFrom = wetTo = wetGain;
            wetStep = wetSteps = 0;
            mixHeard = true;
        }
        else if (wetGain != wetTo)
        {
            wetFrom = wetStep == 0 ? wetFrom : wetAt (wetStep - 1);
            wetTo = wetGain;
            wetStep = 0;
            wetSteps = (int) ((10.0f / 1000.0f) * sampleRate);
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

            for (int c = 0; c < channels; ++c)
            {
                const int p = position;
                record[(size_t) c][(size_t) p] = wet[(size_t) c][s];
                float y = 0.0f;

                if (fadingLeft > 0)
                {
                    const int q = fadingPosition;
                    const float gain = edgeGain (q, fadingLength, fadingEdge) * (fadeScale * ((float) (fadeSpan - fadeDone) * (1.0f / (float) fadeSpan)));
                    y = fadingSegment[(size_t) c][(size_t) (fadingLength - 1 - q)] * gain;
                }
                else
                {
                    y = playback[(size_t) c][(size_t) (length - 1 - p)] * edgeGain (p, length, fade);
                }

                wet[(size_t) c][s] = filters[c % 2].step (y);
            }

            if (fadingLeft > 0)
            {
                ++fadingPosition;
                ++fadeDone;
                --fadingLeft;
            }

            ++position;
        }

        for (size_t s = 0; s < numSamples; ++s)
        {
            const float m = nextWetGain();

            for (int c = 0; c < channels; ++c)
                io[(size_t) c][s] = (1.0f - m) * io[(size_t) c][s] + m * wet[(size_t) c][s];
        }
    }
};
} // namespace osmira::test
