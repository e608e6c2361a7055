// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <array>
#include <cmath>

/**
    How long the segments are and how they fade: plain functions of the sample rate, the
    tempo and the parameter values, shared by the engine, the parameter texts and the tools,
    none of which needs an engine to ask.

    Every length is computed in single precision and truncated toward zero, the way the
    engine has always measured its segments: the same settings always give the same count.
*/
namespace osmira::timing
{
/** One note division: its value text and its length in quarter notes (a bar is 4). */
struct Division
{
    const char* label;
    float beats;
};

/** The divisions "timeBpm" steps through, shortest first: triplet, plain and dotted for
    each note value, then one and two bars. A row's index is the parameter's plain value. */
inline constexpr std::array<Division, 20> divisions { {
    { "1/64 T", 1.0f / 24.0f }, { "1/64", 1.0f / 16.0f }, { "1/64 D", 3.0f / 32.0f },
    { "1/32 T", 1.0f / 12.0f }, { "1/32", 1.0f / 8.0f },  { "1/32 D", 3.0f / 16.0f },
    { "1/16 T", 1.0f / 6.0f },  { "1/16", 1.0f / 4.0f },  { "1/16 D", 3.0f / 8.0f },
    { "1/8 T", 1.0f / 3.0f },   { "1/8", 1.0f / 2.0f },   { "1/8 D", 3.0f / 4.0f },
    { "1/4 T", 2.0f / 3.0f },   { "1/4", 1.0f },          { "1/4 D", 3.0f / 2.0f },
    { "1/2 T", 4.0f / 3.0f },   { "1/2", 2.0f },          { "1/2 D", 3.0f },
    { "1 BAR", 4.0f },          { "2 BARS", 8.0f },
} };

inline constexpr int numDivisions = (int) divisions.size();

/** Longest segment held: the longest division (8 beats) at 20 BPM. Bounds the buffers
    whatever tempo or sample rate a host reports. */
inline constexpr float maxSegmentSeconds = 24.0f;

/** Tempo assumed when the host gives none, or none that is usable. */
inline constexpr float defaultHostBpm = 120.0f;

/** Length of the linear fade at each edge of a segment long enough for two. */
inline constexpr float fadeMilliseconds = 10.0f;

/** Length of the linear crossfade between the effect and its input on each switch of the
    bypass, so that neither switch clicks. */
inline constexpr float bypassFadeMilliseconds = 10.0f;

/** How long a new Mix takes to arrive, linearly from the old one, so that a move never clicks. */
inline constexpr float mixRampMilliseconds = 10.0f;

/** How long the reversed segment that was playing when the segments restart takes to fade
    out, instead of stopping dead. */
inline constexpr float restartFadeMilliseconds = 10.0f;

/** A sample count from a float length, truncated toward zero; anything that is not a
    positive finite number gives 0. */
constexpr int toSampleCount (float length) noexcept
{
    if (! (length > 0.0f))
        return 0;

    return length < 2.0e9f ? static_cast<int> (length) : 2000000000;
}

/** Row of the division table for a "timeBpm" value, always inside the table. */
constexpr int divisionIndex (float value) noexcept
{
    if (! (value > 0.0f))
        return 0;

    return value >= (float) (numDivisions - 1) ? numDivisions - 1 : static_cast<int> (value);
}

/** The longest segment held at a sample rate, in samples. */
constexpr int maxSegmentLength (float rate) noexcept
{
    return toSampleCount (maxSegmentSeconds * rate);
}

/** Segment length in samples for a rate, a tempo and the parameters' plain values: the free
    time with sync off, the division at the tempo with it on. Limited to maxSegmentSeconds;
    0 when the settings give no usable length (the engine then keeps the length it has). */
constexpr int segmentLength (float rate, float tempo, float freeTime, float division, float syncValue) noexcept
{
    float length = 0.0f;

    if (syncValue > 0.5f)
        length = rate * ((60.0f / tempo) * divisions[(size_t) divisionIndex (division)].beats);
    else
        length = (freeTime / 1000.0f) * rate;

    const float limit = maxSegmentSeconds * rate;
    return toSampleCount (length > limit ? limit : length);
}

/** The tail a segment length leaves once the input stops, in seconds: the segment still being
    gathered, then its reversed playback. The plug-in reports it to hosts and the renderer
    renders it, so that both agree to the sample. */
constexpr double tailSeconds (int segmentLength, float rate) noexcept
{
    return rate > 0.0f ? 2.0 * (double) segmentLength / (double) rate : 0.0;
}

/** A duration at a sample rate, in whole samples. */
constexpr int samplesFor (float milliseconds, float rate) noexcept
{
    return toSampleCount ((milliseconds / 1000.0f) * rate);
}

/** The full fade at a sample rate, in samples. */
constexpr int nominalFadeLength (float rate) noexcept
{
    return samplesFor (fadeMilliseconds, rate);
}

/** The fade at each edge of a segment: the nominal fade, or half the segment when the
    segment is shorter than two fades, so that the gain always rises from 0 and falls back
    without a step. 0 means no fade. Without a segment the nominal fade stands. */
constexpr int fadeLengthFor (int segmentLength, int nominalFade) noexcept
{
    return segmentLength > 0 && segmentLength / 2 < nominalFade ? segmentLength / 2 : nominalFade;
}

/** Gain of the linear fade at position p of a segment of the given length: rising from 0
    over the first fadeLength samples, falling over the last ones, 1 in between. */
template <typename SampleType>
constexpr SampleType fadeGain (int p, int length, int fadeLength) noexcept
{
    if (p < fadeLength)
        return (SampleType) p / (SampleType) fadeLength;

    const int intoFadeOut = p - (length - fadeLength);

    if (intoFadeOut > 0)
        return (SampleType) 1 - (SampleType) intoFadeOut / (SampleType) fadeLength;

    return (SampleType) 1;
}

/** A tempo in whole hundredths of a BPM, truncated; saturates instead of overflowing. */
inline int tempoInHundredths (float beatsPerMinute) noexcept
{
    const float hundredths = beatsPerMinute * 100.0f;

    if (! (hundredths > -2.0e9f))
        return std::isnan (hundredths) ? 0 : -2000000000;

    return hundredths < 2.0e9f ? static_cast<int> (hundredths) : 2000000000;
}

/** Whether two tempi differ as the segments see them: in their whole hundredths of a BPM,
    so that a host's rounding noise restarts nothing. */
inline bool tempoDiffers (float a, float b) noexcept
{
    return tempoInHundredths (a) != tempoInHundredths (b);
}
} // namespace osmira::timing
