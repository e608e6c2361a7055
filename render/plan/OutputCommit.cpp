// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plan/OutputCommit.h"

#include "audiofile/OutputCheck.h"
#include "host/ReverseEffectFacts.h"
#include "output/ShownPath.h"
#include "output/SignalCleanup.h"
#include "plot/WaveformPlot.h"
#include "text/SystemError.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace osmira::render
{
namespace
{
juce::Result writePlot (const RenderPlan& plan, const Rendered& rendered)
{
    auto& instance = *plan.plugin.instance;
    const auto sampleRate = plan.reader->sampleRate();
    const auto title = shownPath (plan.input.filename()) + " through " + instance.getName()
                     + (plan.transport.stopped ? " (transport stopped)" : " at " + juce::String (plan.transport.bpm, 2) + " BPM");
    const auto image = drawWaveformPlot (*rendered.inputPeaks, *rendered.outputPeaks, sampleRate,
                                         segmentLengthOf (instance, plan.transport, sampleRate), title);
    juce::MemoryOutputStream encoded;

    if (! plotFormatFor (plan.plotPath)->writeImageToStream (image, encoded))
        return juce::Result::fail ("cannot draw the plot " + shownPath (plan.plotPath));

    const auto* bytes = static_cast<const char*> (encoded.getData());

    for (size_t done = 0; done < encoded.getDataSize();)
    {
        const auto written = ::write (plan.plot->descriptor(), bytes + done, encoded.getDataSize() - done);

        if (written <= 0)
            return juce::Result::fail ("cannot write the plot " + shownPath (plan.plotPath));

        done += (size_t) written;
    }

    return juce::Result::ok();
}

/** Both outputs complete, checked and on the disk, still without their names. */
juce::Result finishOutputs (RenderPlan& plan, const Rendered& rendered)
{
    const auto framesWritten = plan.writer->framesDone();

    if (auto result = plan.writer->close(); result.failed())
        return result;

    if (auto result = checkWrittenOutput (plan.audio->descriptor(), shownPath (plan.output), plan.format,
                                          plan.reader->numChannels(), (int) plan.reader->sampleRate(), framesWritten,
                                          plan.writer->metadataHeld());
        result.failed())
        return result;

    if (plan.plot != nullptr)
        if (auto result = writePlot (plan, rendered); result.failed())
            return result;

    for (auto* output : { plan.audio.get(), plan.plot.get() })
        if (output != nullptr)
            if (auto result = output->flush(); result.failed())
                return result;

    return juce::Result::ok();
}

/** The line a finished render prints, and the count of clipped samples on stderr. The line goes
    out before anything is replaced: if standard output cannot take it, the render has failed
    and nothing changes. */
juce::Result report (const RenderPlan& plan, const Rendered& rendered)
{
    if (const auto clipped = plan.writer->clippedSamples(); clipped > 0)
        std::fprintf (stderr, "osmira-render: %lld samples were louder than full scale and clipped (--float keeps them)\n",
                      (long long) clipped);

    const double seconds = (double) rendered.outputFrames / plan.reader->sampleRate();
    std::printf ("rendered %lld frames (%.2f s, of which %lld frames of tail) in %.3f s, %.0fx real time: %s through the %s %s\n",
                 (long long) rendered.outputFrames, seconds, (long long) (rendered.outputFrames - rendered.inputFrames),
                 rendered.seconds, rendered.seconds > 0.0 ? seconds / rendered.seconds : 0.0,
                 shownPath (plan.output).toRawUTF8(), plan.pluginReference.formatName().toRawUTF8(),
                 plan.pluginReference.shown().toRawUTF8());

    if (std::fflush (stdout) != 0 || std::ferror (stdout))
        return juce::Result::fail ("cannot write to standard output: " + systemReason (errno)
                                   + "; nothing was replaced");

    return juce::Result::ok();
}

/** Puts both outputs in place. What appeared at a target's name while the render ran (a folder,
    a device) is found before either is replaced; should the plot still fail after the audio
    went in, the message says exactly that. */
juce::Result commitOutputs (RenderPlan& plan)
{
    for (auto* output : { plan.audio.get(), plan.plot.get() })
        if (output != nullptr)
            if (const auto reason = notARegularFile (output->targetPath()); reason.isNotEmpty())
                return juce::Result::fail ("cannot write " + shownPath (output->targetPath()) + ": it " + reason
                                           + " now; nothing was replaced");

    // Until here a signal removes everything; from here both files go into place, whatever arrives.
    signalCleanup::holdForCommit();

    if (auto result = plan.audio->commit(); result.failed())
        return juce::Result::fail (result.getErrorMessage() + "; nothing was replaced");

    if (plan.plot == nullptr)
        return juce::Result::ok();

    if (auto result = plan.plot->commit(); result.failed())
        return juce::Result::fail (result.getErrorMessage() + "; the audio output " + shownPath (plan.audio->targetPath())
                                   + " was replaced, the plot was not");

    return juce::Result::ok();
}
} // namespace

juce::Result finishAndCommit (RenderPlan& plan, const Rendered& rendered)
{
    if (auto result = finishOutputs (plan, rendered); result.failed())
        return result;

    if (auto result = report (plan, rendered); result.failed())
        return result;

    return commitOutputs (plan);
}
} // namespace osmira::render
