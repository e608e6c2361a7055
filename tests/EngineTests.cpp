// SPDX-License-Identifier: AGPL-3.0-or-later
#include "OsmiraReverseEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace
{
using Engine = OsmiraReverseEffect<float>;

Engine preparedEngine (double sampleRate, int channels = 2)
{
    Engine engine;
    engine.prepare (sampleRate, 512, channels);
    return engine;
}

/** The length in beats (quarter notes) that a division's label names, read from its text:
    "1/8" is an eighth note, half a beat; "T" makes a note a triplet (2/3 of it) and "D"
    dotted (3/2 of it); "1 BAR" is 4 beats and "2 BARS" 8. Empty for any other text. */
std::optional<float> beatsNamedBy (const juce::String& label)
{
    const auto words = juce::StringArray::fromTokens (label, " ", "");
    const auto isCount = [] (const juce::String& word) { return word.isNotEmpty() && word.containsOnly ("0123456789"); };

    if (words.size() == 2 && isCount (words[0]) && words[1] == (words[0] == "1" ? "BAR" : "BARS"))
        return (float) (4 * words[0].getIntValue());

    const auto noteValue = words[0].fromFirstOccurrenceOf ("1/", false, false);

    if (words.size() > 2 || ! words[0].startsWith ("1/") || ! isCount (noteValue) || noteValue.getIntValue() == 0)
        return std::nullopt;

    // A fraction of whole numbers up to the one division, which then rounds as 1.0f / 24.0f does.
    int numerator = 4, denominator = noteValue.getIntValue();
    const auto modifier = words.size() == 2 ? words[1] : juce::String();

    if (modifier == "T")
    {
        numerator *= 2;
        denominator *= 3;
    }
    else if (modifier == "D")
    {
        numerator *= 3;
        denominator *= 2;
    }
    else if (modifier.isNotEmpty())
    {
        return std::nullopt;
    }

    return (float) numerator / (float) denominator;
}
} // namespace

TEST (EngineTest, SegmentLengthFollowsFreeTimeOrTheDivisionAtTheTempo)
{
    struct Case
    {
        float sampleRate, bpm, timeFree, timeBpm, sync;
        int expected;
    };

    const Case cases[] = {
        { 44100.0f, 120.0f, 200.0f, 13.0f, 0.0f, 8820 },   { 44100.0f, 120.0f, 20.0f, 13.0f, 0.0f, 882 },
        { 44100.0f, 120.0f, 200.0f, 13.0f, 1.0f, 22050 },  { 44100.0f, 120.0f, 200.0f, 18.0f, 1.0f, 88200 },
        { 44100.0f, 120.0f, 200.0f, 19.0f, 1.0f, 176400 }, { 44100.0f, 120.0f, 200.0f, 0.0f, 1.0f, 918 },
        { 44100.0f, 81.0f, 200.0f, 13.0f, 1.0f, 32666 },   { 48000.0f, 120.0f, 2000.0f, 13.0f, 0.0f, 96000 },
        { 48000.0f, 120.0f, 200.0f, 13.0f, 1.0f, 24000 },  { 44100.0f, 121.0f, 200.0f, 13.0f, 0.0f, 8820 },
    };

    for (const auto& c : cases)
    {
        Engine engine;
        engine.sampleRate = c.sampleRate;
        engine.bpm = c.bpm;
        engine.timeFree = c.timeFree;
        engine.timeBpm = c.timeBpm;
        engine.sync = c.sync;
        EXPECT_EQ (engine.segmentLengthInSamples(), c.expected)
            << c.sampleRate << " Hz, " << c.bpm << " BPM, free " << c.timeFree << ", row " << c.timeBpm << ", sync " << c.sync;
    }
}

TEST (EngineTest, DivisionTableHoldsTriplePlainAndDottedLengths)
{
    const Engine engine;
    ASSERT_EQ (engine.divisionLabels.size(), 20u); // the TIME parameter's steps
    ASSERT_EQ (engine.divisionBeats.size(), 20u);

    for (size_t i = 0; i < engine.divisionLabels.size(); ++i)
    {
        const auto expected = beatsNamedBy (engine.divisionLabels[i]);
        ASSERT_TRUE (expected.has_value()) << "unreadable label \"" << engine.divisionLabels[i] << "\"";
        EXPECT_EQ (engine.divisionBeats[i], *expected) << i << ", " << engine.divisionLabels[i];
    }

    EXPECT_EQ (engine.divisionBeats[0], 0.041666668f);
    EXPECT_GT (engine.divisionBeats[2], engine.divisionBeats[3]); // "1/64 D" outlasts "1/32 T"
}

TEST (EngineTest, SegmentLengthStaysBoundedAndDefinedForAnyTempo)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    for (const float sampleRate : { 8000.0f, 22050.0f, 44100.0f, 192000.0f, 384000.0f })
    {
        for (const float tempo : { 0.0f, -120.0f, 1.0e-6f, 1.0e-30f, 1.0e9f, nan, inf, -inf, 20.0f })
        {
            for (int row = 0; row < 20; ++row)
            {
                Engine engine;
                engine.sampleRate = sampleRate;
                engine.bpm = tempo;
                engine.timeBpm = (float) row;
                const int length = engine.segmentLengthInSamples();
                EXPECT_LE (length, (int) (osmira::timing::maxSegmentSeconds * sampleRate));
                EXPECT_GE (length, 0);
            }
        }

        // The longest division at 20 BPM is exactly the limit.
        Engine slowest;
        slowest.sampleRate = sampleRate;
        slowest.bpm = 20.0f;
        slowest.timeBpm = 19.0f;
        EXPECT_EQ (slowest.segmentLengthInSamples(), (int) (24.0f * sampleRate));
    }
}

TEST (EngineTest, PrepareEmptiesBuffersAndSetsTheFadeForTheRate)
{
    struct Case
    {
        double sampleRate;
        int fadeSamples;
    };

    for (const auto& c : { Case { 44100.0, 441 }, Case { 48000.0, 480 }, Case { 88200.0, 882 }, Case { 96000.0, 960 } })
    {
        auto engine = preparedEngine (c.sampleRate);
        engine._resetAllBuffers();
        EXPECT_EQ (engine.fadeSamples, c.fadeSamples) << c.sampleRate;
        EXPECT_EQ (engine.writePosition, 0);
    }
}

TEST (EngineTest, ResetKeepsTheShapeWhenTheLengthIsNotPositive)
{
    auto engine = preparedEngine (44100.0);
    engine.sync = 0.0f;
    engine.timeFree = 20.0f;
    engine._resetAllBuffers();
    ASSERT_EQ (engine.recordBuffer.getNumSamples(), 882);

    // A full segment of signal, so that the playback buffer holds something to play.
    juce::AudioBuffer<float> block (2, 882);
    block.clear();
    block.setSample (1, 5, 0.5f);
    block.setSample (0, 7, -0.5f);
    engine.processSegments (block, 120.0f);
    engine.writePosition = 300;
    engine.sync = 1.0f;
    engine.bpm = -120.0f;
    engine._resetAllBuffers();

    for (const auto* buffer : { &engine.recordBuffer, &engine.playbackBuffer })
    {
        EXPECT_EQ (buffer->getNumChannels(), 2);
        EXPECT_EQ (buffer->getNumSamples(), 882);
    }

    EXPECT_EQ (engine.writePosition, 0);
    EXPECT_TRUE (engine.playbackSilent);

    // What the reset left behind plays as silence for a whole segment.
    engine.resetFilters();
    block.clear();
    engine.processSegments (block, -120.0f);
    EXPECT_EQ (block.getMagnitude (0, 882), 0.0f);
}

TEST (EngineTest, FadeNeverStepsForAnySegmentLength)
{
    // Segments shorter than two fades fade over half their length; the gain must rise from 0
    // and fall back in steps no larger than one fade step, also across segment boundaries.
    constexpr int nominalFade = 441;

    for (int length = 1; length <= 3 * nominalFade; ++length)
    {
        const int fade = osmira::timing::fadeLengthFor (length, nominalFade);
        const float largestStep = fade > 0 ? 1.0f / (float) fade + 1.0e-6f : 0.0f;
        float previous = osmira::timing::fadeGain<float> (length - 1, length, fade); // end of the segment before

        for (int p = 0; p < length; ++p)
        {
            const float gain = osmira::timing::fadeGain<float> (p, length, fade);
            ASSERT_GE (gain, 0.0f) << "length " << length << ", position " << p;
            ASSERT_LE (gain, 1.0f) << "length " << length << ", position " << p;
            ASSERT_LE (std::abs (gain - previous), largestStep) << "length " << length << ", position " << p;
            previous = gain;
        }

        if (length >= 2 * nominalFade)
            EXPECT_EQ (fade, nominalFade) << "segments of two fades or more keep the full fade";
        else if (length >= 2)
            EXPECT_EQ (osmira::timing::fadeGain<float> (fade, length, fade), 1.0f) << "the gain still reaches 1 at length " << length;
    }
}

TEST (EngineTest, ShortSegmentsTakeHalfTheirLengthAsFade)
{
    struct Case
    {
        float bpm, row;
        int length, fade;
    };

    // At 44100 Hz: 1/64 T at 200 BPM, 1/64 at 250 BPM, 1/32 T at 300 BPM, and 1/4 at 120 BPM.
    for (const auto& c : { Case { 200.0f, 0.0f, 551, 275 }, Case { 250.0f, 1.0f, 661, 330 },
                           Case { 300.0f, 3.0f, 735, 367 }, Case { 120.0f, 13.0f, 22050, 441 } })
    {
        auto engine = preparedEngine (44100.0);
        engine.bpm = c.bpm;
        engine.timeBpm = c.row;
        engine._resetAllBuffers();
        EXPECT_EQ (engine.recordBuffer.getNumSamples(), c.length) << c.bpm;
        EXPECT_EQ (engine.fadeSamples, c.fade) << c.bpm;
    }
}

TEST (EngineTest, PrepareReservesAndClearsTheLongestSegment)
{
    // The longest segment fits in what prepare reserved: the buffers take that length
    // without new storage, and what they hold is silence.
    auto engine = preparedEngine (48000.0);
    const auto* storage = engine.recordBuffer.getReadPointer (0);
    engine.bpm = 20.0f;
    engine.timeBpm = 19.0f;
    engine._resetAllBuffers();

    EXPECT_EQ (engine.recordBuffer.getNumSamples(), 24 * 48000);
    EXPECT_EQ (engine.recordBuffer.getReadPointer (0), storage);
    EXPECT_EQ (engine.recordBuffer.getMagnitude (0, 24 * 48000), 0.0f);
    EXPECT_EQ (engine.playbackBuffer.getMagnitude (0, 24 * 48000), 0.0f);
}

TEST (EngineTest, ResetBeforePreparingResizesNothing)
{
    Engine engine;
    engine._resetAllBuffers();
    EXPECT_EQ (engine.recordBuffer.getNumChannels(), 0);
    EXPECT_EQ (engine.playbackBuffer.getNumSamples(), 0);
    EXPECT_EQ (engine.fadeSamples, 441);
}
