// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plan/RenderPlan.h"

#include "host/ReverseEffectFacts.h"
#include "output/ShownPath.h"
#include "plan/BlockRunner.h"
#include "plot/WaveformPlot.h"

#include <cmath>
#include <limits>

namespace osmira::render
{
namespace
{
// Fills a RenderPlan in three stages, files first, then the plug-in, then the writer, each reading
// what the one before left in the plan. The open reader supplies the channels and rate the plug-in
// is loaded for, and the prepared plug-in supplies the tail that the length check needs. Each
// stage hands back the first failure as a juce::Result, and makePlan stops there with the plan
// only partly filled. Warnings that do not stop the render collect in the plan's notes.
juce::Result checkPlotPath (const Options& options)
{
    if (sameFile (options.plot, options.input))
        return juce::Result::fail ("the plot " + shownPath (options.plot) + " would replace the input");

    if (sameFile (options.plot, options.output))
        return juce::Result::fail ("the plot " + shownPath (options.plot) + " would replace the output");

    // Settled here because writePlot later dereferences what plotFormatFor returns without testing
    // it for null.
    if (plotFormatFor (options.plot) == nullptr)
        return juce::Result::fail ("cannot draw the plot " + shownPath (options.plot)
                                   + ": name it .png, .jpg or .jpeg to choose the format");

    return juce::Result::ok();
}

/** The input open, the output's format chosen, and the outputs created out of sight. */
juce::Result openFiles (const Options& options, RenderPlan& plan)
{
    // The reader comes first: the output format is chosen from its info, and the later stages take
    // channels, rate, length and metadata from it.
    if (auto result = AudioFileReader::open (options.input, plan.reader); result.failed())
        return result;

    const bool plotting = ! options.plot.empty();

    if (plotting)
        if (auto result = checkPlotPath (options); result.failed())
            return result;

    if (auto result = chooseOutputFormat (options.output, plan.reader->info(), options.bits, options.floatOutput, plan.format);
        result.failed())
        return result;

    // Named where the encoding came from the input unasked; a .ogg is lossy by its name.
    if (isLossy (plan.format.format) && (plan.format.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_OGG)
        plan.notes.add (describeEncoding (plan.format.format) + " is a lossy encoding: " + shownPath (options.output)
                        + " will hold an approximation of the render, and each pass through it loses a little more");

    // Both outputs are created last in this stage, so a refused plot path or format returns before
    // either exists.
    if (auto result = SafeOutput::create (options.output, options.breakHardLinks, plan.audio); result.failed())
        return result;

    if (plotting)
        if (auto result = SafeOutput::create (options.plot, options.breakHardLinks, plan.plot); result.failed())
            return result;

    return juce::Result::ok();
}

/** The plug-in loaded for the input's channels and rate, prepared, then given the settings. */
juce::Result preparePlugin (const Options& options, RenderPlan& plan)
{
    const auto sampleRate = plan.reader->sampleRate();

    if (auto result = loadPlugin (options.plugin, plan.reader->numChannels(), sampleRate, options.blockSize, plan.plugin);
        result.failed())
        return result;

    auto& instance = *plan.plugin.instance;
    prepareToRender (sampleRate, options.blockSize, instance);

    // The settings go in before the warnings below are gathered and before openWriter asks for the
    // tail, so both question the instance as it will render.
    if (auto result = applySettings (options.settings, instance); result.failed())
        return result;

    if (const auto warning = segmentLimitWarning (instance, options.transport); warning.isNotEmpty())
        plan.notes.add (warning);

    plan.notes.addArray (unusedSettingWarnings (instance, options.settings));
    return juce::Result::ok();
}

/** Once the plug-in tells the tail: whether the render fits the output's container, and the writer. */
juce::Result openWriter (RenderPlan& plan)
{
    const auto& reader = *plan.reader;
    const auto tail = tailFrames (*plan.plugin.instance, plan.transport, plan.tailSeconds, reader.sampleRate());
    // The plug-in's tail is asked again once the input has played and may differ by then, so
    // without --tail the limit itself counts as the longest. A tail given with --tail is fixed,
    // and both figures are the same.
    const auto longestTail = plan.tailSeconds ? tail : (juce::int64) std::round (maxTailSeconds * reader.sampleRate());

    // Of an input of unknown length nothing is known to be too long, and anything may be.
    const auto input = reader.length();
    // Ten seconds at 48000 Hz with a reported tail of 24000 frames expects 480000 + 24000 = 504000
    // frames. An input of unknown length passes 0 as expected and the largest int64 as longest.
    const auto expected = input ? *input + tail : 0;
    const auto longest = input ? *input + longestTail : std::numeric_limits<juce::int64>::max();

    if (auto result = fitRenderLength (shownPath (plan.output), reader.numChannels(), (int) reader.sampleRate(), expected,
                                       longest, plan.format);
        result.failed())
        return result;

    // The writer works on the descriptor that plan.audio holds; finishOutputs uses the same one to
    // check the file after the writer has closed.
    return AudioFileWriter::open (plan.audio->descriptor(), shownPath (plan.output), plan.format, reader.numChannels(),
                                  reader.sampleRate(), reader.metadata(), plan.writer);
}
} // namespace

juce::Result makePlan (const Options& options, RenderPlan& plan)
{
    // Copied before the stages run, since openWriter reads the output path, transport and tail
    // from the plan and is not given the options.
    plan.input = options.input;
    plan.output = options.output;
    plan.plotPath = options.plot;
    plan.pluginReference = options.plugin;
    plan.transport = options.transport;
    plan.blockSize = options.blockSize;
    plan.tailSeconds = options.tailSeconds;

    if (auto result = openFiles (options, plan); result.failed())
        return result;

    if (auto result = preparePlugin (options, plan); result.failed())
        return result;

    return openWriter (plan);
}
} // namespace osmira::render
