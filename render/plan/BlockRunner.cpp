// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plan/BlockRunner.h"

#include "host/ReverseEffectFacts.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <unistd.h>

namespace osmira::render
{
namespace
{
/** A bar on a terminal, redrawn only when its percentage moves: a long file gives 101
    redraws, not one per block. */
class ProgressBar
{
public:
    void show (juce::int64 done, juce::int64 total)
    {
        const auto percent = total > 0 ? (int) juce::jlimit ((juce::int64) 0, (juce::int64) 100, done * 100 / total) : 100;

        // The total moves once the plug-in tells its tail after the input; the bar never goes back.
        if (percent <= shown)
            return;

        shown = percent;
        const int filled = percent * width / 100;
        std::fprintf (stderr, "\r[%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                      std::string ((size_t) (width - filled), ' ').c_str(), percent);
        std::fflush (stderr);
    }

private:
    static constexpr int width = 40;
    int shown = -1;
};

/** Both output channels into the first, as their mean; where they are equal (an effect that
    treats channels alike) exactly the sample either holds. */
void foldToMono (juce::AudioBuffer<float>& block, int n)
{
    auto* left = block.getWritePointer (0);
    const auto* right = block.getReadPointer (1);

    for (int s = 0; s < n; ++s)
        if (left[s] != right[s])
            left[s] = 0.5f * left[s] + 0.5f * right[s];
}
} // namespace

BlockRunner::BlockRunner (RenderPlan& plan, PeakEnvelope* in, PeakEnvelope* out)
    : transport (plan.transport), blockSize (plan.blockSize), tailSeconds (plan.tailSeconds), instance (*plan.plugin.instance),
      reader (*plan.reader), writer (*plan.writer), inputPeaks (in), outputPeaks (out),
      length (reader.length().value_or (std::numeric_limits<juce::int64>::max())), sampleRate (reader.sampleRate()),
      monoThroughStereo (reader.numChannels() == 1 && plan.plugin.channels == 2),
      block (juce::jmax (reader.numChannels(), plan.plugin.channels), blockSize)
{
    playHead.bpm = transport.bpm;
    playHead.sampleRate = sampleRate;
    playHead.playing = ! transport.stopped;
}

juce::int64 tailFrames (juce::AudioPluginInstance& instance, const Transport& transport, std::optional<double> tailSeconds,
                        double sampleRate)
{
    const double seconds = tailSeconds.value_or (tailSecondsOf (instance, transport, sampleRate));
    return (juce::int64) std::round (juce::jlimit (0.0, maxTailSeconds, std::isfinite (seconds) ? seconds : maxTailSeconds) * sampleRate);
}

juce::int64 BlockRunner::tailSamples() const
{
    // Asked once the input has played: the tail may depend on the tempo the plug-in saw.
    return tailFrames (instance, transport, tailSeconds, sampleRate);
}

void BlockRunner::endTheInput (juce::int64 end)
{
    length = end;
    renderedLength = length + tailSamples();
    tailKnown = true;
}

void BlockRunner::primeTransport()
{
    // With no input, one block of silence shows the plug-in the transport before its tail is
    // asked for; the render then starts afresh.
    block.clear();
    instance.processBlock (block, midi);
    midi.clear();
    instance.reset();
}

juce::Result BlockRunner::run()
{
    // Prepared by the caller, before the settings were made (prepareToRender).
    instance.setPlayHead (&playHead);
    latency = juce::jmax (0, instance.getLatencySamples());
    const bool showBar = reader.length() && (double) length > 5.0 * sampleRate && isatty (fileno (stderr));
    // Until the input has played, the bar runs towards the tail the plug-in reports now.
    const auto expectedEnd = showBar ? length + tailSamples() + latency : 0;
    ProgressBar bar;
    auto result = juce::Result::ok();

    if (length == 0)
        primeTransport();

    for (juce::int64 position = 0, n = 0; result.wasOk(); position += n)
    {
        if (! tailKnown && position >= length)
            endTheInput (length);

        if (tailKnown && position >= renderedLength + latency)
            break;

        // The block that ends the input stops there, so the tail is asked for once all of it has played.
        n = juce::jmin ((juce::int64) blockSize, (tailKnown ? renderedLength + latency : length) - position);
        result = processBlock (position, (int) n);

        if (showBar)
            bar.show (position + n, tailKnown ? renderedLength + latency : expectedEnd);
    }

    instance.releaseResources();
    instance.setPlayHead (nullptr);

    if (showBar)
        std::fprintf (stderr, "\n");

    return result;
}

juce::Result BlockRunner::processBlock (juce::int64 position, int n)
{
    block.setSize (block.getNumChannels(), n, false, false, true);
    block.clear();

    if (position < length)
    {
        const int asked = (int) juce::jmin ((juce::int64) n, length - position);
        int read = 0;

        if (auto result = reader.read (block, asked, read); result.failed())
            return result;

        // A file of unknown length ends here: the rest of the block is the tail's silence.
        if (read < asked)
            endTheInput (position + read);
    }

    if (inputPeaks != nullptr)
        inputPeaks->add (block, 0, tailKnown ? (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, renderedLength - position) : n);

    if (monoThroughStereo)
        block.copyFrom (1, 0, block, 0, 0, n);

    playHead.samplePosition = position;
    instance.processBlock (block, midi);
    midi.clear();

    if (monoThroughStereo)
        foldToMono (block, n);

    // Output sample k is what the plug-in gave `latency` samples after input sample k.
    const int first = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, latency - position);
    const int end = tailKnown ? (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, renderedLength + latency - position) : n;

    if (end <= first)
        return juce::Result::ok();

    if (outputPeaks != nullptr)
        outputPeaks->add (block, first, end - first);

    return writer.write (block, first, end - first);
}

juce::Result render (RenderPlan& plan, Rendered& rendered)
{
    if (plan.plot != nullptr)
    {
        rendered.inputPeaks.emplace (plan.reader->numChannels());
        rendered.outputPeaks.emplace (plan.reader->numChannels());
    }

    BlockRunner runner (plan, rendered.inputPeaks ? &*rendered.inputPeaks : nullptr,
                        rendered.outputPeaks ? &*rendered.outputPeaks : nullptr);
    const auto started = juce::Time::getMillisecondCounterHiRes();

    if (auto result = runner.run(); result.failed())
        return result;

    rendered.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    rendered.inputFrames = runner.inputLength();
    rendered.outputFrames = runner.outputLength();
    return juce::Result::ok();
}
} // namespace osmira::render
