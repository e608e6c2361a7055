// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "plan/RenderPlan.h"
#include "plot/PeakEnvelope.h"

#include <optional>

namespace osmira::render
{
/** What a render gives the commit: its lengths, the time it took, and (with a plot) the peaks
    the plot draws. */
struct Rendered
{
    juce::int64 inputFrames = 0, outputFrames = 0;
    double seconds = 0.0;
    std::optional<PeakEnvelope> inputPeaks, outputPeaks;
};

/** The tail the render gives after the input, in frames: --tail, else what the plug-in reports,
    at most maxTailSeconds. */
juce::int64 tailFrames (juce::AudioPluginInstance&, const Transport&, std::optional<double> tailSeconds, double sampleRate);

/** Streams the input through the plug-in block by block into the writer, then the tail the
    plug-in reports once the input has played (or --tail). The output is read the plug-in's
    latency late. Only one block is held at a time, so memory does not grow with the file. */
class BlockRunner
{
public:
    /** Renders as the plan says; the plug-in runs with the plan's channels: the file's, or two
        for a mono file, which then goes in on both sides and comes out as the mean of both.
        `inputPeaks` and `outputPeaks` gather what the plot draws, when there is a plot. */
    BlockRunner (RenderPlan&, PeakEnvelope* inputPeaks, PeakEnvelope* outputPeaks);

    juce::Result run();

    juce::int64 inputLength() const noexcept { return length; }
    juce::int64 outputLength() const noexcept { return renderedLength; }

private:
    const Transport transport;
    const int blockSize;
    const std::optional<double> tailSeconds;
    juce::AudioPluginInstance& instance;
    AudioFileReader& reader;
    AudioFileWriter& writer;
    PeakEnvelope* const inputPeaks;
    PeakEnvelope* const outputPeaks;
    juce::int64 length; // the largest there is until a file of unknown length has been read to its end
    const double sampleRate;
    const bool monoThroughStereo;
    RenderPlayHead playHead;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    juce::int64 renderedLength = 0;
    int latency = 0;
    bool tailKnown = false;

    juce::int64 tailSamples() const;
    void endTheInput (juce::int64 end);
    void primeTransport();
    juce::Result processBlock (juce::int64 position, int n);
};

/** Streams the input through the plug-in into the plan's writer, block by block, as the plan
    says; nothing is decided here. */
juce::Result render (RenderPlan& plan, Rendered& rendered);
} // namespace osmira::render
