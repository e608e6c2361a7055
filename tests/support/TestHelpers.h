// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Parameters.h"
#include "PluginProcessor.h"

#include <optional>
#include <utility>

namespace osmira::test
{
/** A transport under the test's control, as a host's play head reports it. */
struct TestPlayHead final : juce::AudioPlayHead
{
    std::optional<double> bpm { 120.0 };
    bool playing = true;
    bool hasPosition = true;

    /** Where the host's timeline stands, in samples, when it keeps one: reported with each
        block, and moved on by played() as a host moves it by each block it plays. A test moves
        it elsewhere to relocate, loop or start a new play. */
    std::optional<juce::int64> position;

    /** As LV2 hosts (jalv) report the transport: a position only when the tempo or the
        playing state differs from the last report, or the timeline stands elsewhere than the
        blocks played since then have taken it; none in the blocks between. */
    bool reportsOnlyChanges = false;

    /** The next block reports the transport again, as a host does after activating. */
    void forgetReports() { lastReport.reset(); }

    /** Positions given so far. */
    int reportsGiven() const { return reports; }

    /** After a block of numSamples: a rolling timeline is that much further on. */
    void played (int numSamples)
    {
        if (! playing)
            return;

        if (position.has_value())
            *position += numSamples;

        if (lastReport.has_value() && lastReport->position.has_value())
            *lastReport->position += numSamples;
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};

        if (reportsOnlyChanges)
        {
            const Report report { bpm, playing, position };

            if (lastReport == report)
                return {};

            lastReport = report;
        }

        ++reports;

        PositionInfo info;
        info.setIsPlaying (playing);

        if (bpm.has_value())
            info.setBpm (*bpm);

        if (position.has_value())
            info.setTimeInSamples (*position);

        return info;
    }

private:
    struct Report
    {
        std::optional<double> bpm;
        bool playing;
        std::optional<juce::int64> position;

        bool operator== (const Report& other) const
        {
            return bpm == other.bpm && playing == other.playing && position == other.position;
        }
    };

    mutable std::optional<Report> lastReport;
    mutable int reports = 0;
};

inline juce::RangedAudioParameter& parameter (DMOsmiraReverseEffectAudioProcessor& processor, const juce::String& id)
{
    auto* p = processor.parameters.getParameter (id);
    jassert (p != nullptr);
    return *p;
}

/** Sets a parameter's plain value as an editor or host would, with the notifications. */
inline void setPlain (DMOsmiraReverseEffectAudioProcessor& processor, const juce::String& id, float plainValue)
{
    auto& p = parameter (processor, id);
    p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
}

inline float plain (DMOsmiraReverseEffectAudioProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

inline juce::MemoryBlock stateOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

/** Runs one block of the given length through the processor; returns the block. */
inline juce::AudioBuffer<float> runBlock (DMOsmiraReverseEffectAudioProcessor& processor, int numSamples, float value = 0.0f)
{
    juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), numSamples);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, numSamples);

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    return buffer;
}
} // namespace osmira::test
