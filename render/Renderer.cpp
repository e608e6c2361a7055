// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Renderer.h"

#include "AudioFileReader.h"
#include "AudioFileWriter.h"
#include "BlockRunner.h"
#include "OutputCheck.h"
#include "PluginHost.h"
#include "ReverseEffectFacts.h"
#include "SafeOutput.h"
#include "ShownPath.h"
#include "SignalCleanup.h"
#include "UnusedSettings.h"
#include "WaveformPlot.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace osmira::render
{
namespace
{
/** The input, and the outputs, which stay out of sight until the render is complete. */
struct Files
{
    std::unique_ptr<AudioFileReader> reader;
    std::unique_ptr<SafeOutput> audio, plot;
    OutputFormat format;
    std::unique_ptr<AudioFileWriter> writer;
};

juce::Result checkPlotPath (const Options& options)
{
    if (sameFile (options.plot, options.input))
        return juce::Result::fail ("the plot " + shownPath (options.plot) + " would replace the input");

    if (sameFile (options.plot, options.output))
        return juce::Result::fail ("the plot " + shownPath (options.plot) + " would replace the output");

    if (plotFormatFor (options.plot) == nullptr)
        return juce::Result::fail ("cannot draw the plot " + shownPath (options.plot)
                                   + ": name it .png, .jpg or .jpeg to choose the format");

    return juce::Result::ok();
}

juce::Result openFiles (const Options& options, Files& files)
{
    if (auto result = AudioFileReader::open (options.input, files.reader); result.failed())
        return result;

    const bool plotting = ! options.plot.empty();

    if (plotting)
        if (auto result = checkPlotPath (options); result.failed())
            return result;

    const auto& info = files.reader->info();

    if (auto result = chooseOutputFormat (options.output, info, options.bits, options.floatOutput, files.format); result.failed())
        return result;

    if (auto result = SafeOutput::create (options.output, options.breakHardLinks, files.audio); result.failed())
        return result;

    if (plotting)
        if (auto result = SafeOutput::create (options.plot, options.breakHardLinks, files.plot); result.failed())
            return result;

    return juce::Result::ok();
}

/** Once the plug-in tells the tail: whether the render fits the output's container, and the writer. */
juce::Result openWriter (const Options& options, juce::AudioPluginInstance& instance, Files& files)
{
    const auto& reader = *files.reader;
    const auto tail = tailFrames (instance, options, reader.sampleRate());
    const auto longestTail = options.tailSeconds ? tail : (juce::int64) std::round (maxTailSeconds * reader.sampleRate());

    // Of an input of unknown length nothing is known to be too long, and anything may be.
    const auto input = reader.length();
    const auto expected = input ? *input + tail : 0;
    const auto longest = input ? *input + longestTail : std::numeric_limits<juce::int64>::max();

    if (auto result = fitRenderLength (shownPath (options.output), reader.numChannels(), (int) reader.sampleRate(), expected, longest,
                                       files.format);
        result.failed())
        return result;

    return AudioFileWriter::open (files.audio->descriptor(), shownPath (options.output), files.format,
                                  reader.numChannels(), reader.sampleRate(), reader.metadata(), files.writer);
}

juce::Result writePlot (const Options& options, SafeOutput& plot, const PeakEnvelope& input, const PeakEnvelope& output,
                        double sampleRate, juce::AudioPluginInstance& instance)
{
    const auto title = shownPath (options.input.filename()) + " through " + instance.getName()
                     + (options.stopped ? " (transport stopped)" : " at " + juce::String (options.bpm, 2) + " BPM");
    const auto image = drawWaveformPlot (input, output, sampleRate, segmentLengthOf (instance, options, sampleRate), title);
    juce::MemoryOutputStream encoded;

    if (! plotFormatFor (options.plot)->writeImageToStream (image, encoded))
        return juce::Result::fail ("cannot draw the plot " + shownPath (options.plot));

    const auto* bytes = static_cast<const char*> (encoded.getData());

    for (size_t done = 0; done < encoded.getDataSize();)
    {
        const auto written = ::write (plot.descriptor(), bytes + done, encoded.getDataSize() - done);

        if (written <= 0)
            return juce::Result::fail ("cannot write the plot " + shownPath (options.plot));

        done += (size_t) written;
    }

    return juce::Result::ok();
}

/** The line a finished render prints, and the count of clipped samples on stderr. The line goes
    out before anything is replaced: if standard output cannot take it, the render has failed
    and nothing changes. */
juce::Result report (const Options& options, const BlockRunner& runner, const AudioFileWriter& writer, double sampleRate,
                     double elapsed)
{
    if (const auto clipped = writer.clippedSamples(); clipped > 0)
        std::fprintf (stderr, "osmira-render: %lld samples were louder than full scale and clipped (--float keeps them)\n",
                      (long long) clipped);

    const double seconds = (double) runner.outputLength() / sampleRate;
    std::printf ("rendered %lld frames (%.2f s, of which %lld frames of tail) in %.3f s, %.0fx real time: %s through the %s %s\n",
                 (long long) runner.outputLength(), seconds, (long long) (runner.outputLength() - runner.inputLength()),
                 elapsed, elapsed > 0.0 ? seconds / elapsed : 0.0, shownPath (options.output).toRawUTF8(),
                 options.plugin.formatName().toRawUTF8(), options.plugin.shown().toRawUTF8());

    if (std::fflush (stdout) != 0 || std::ferror (stdout))
        return juce::Result::fail ("cannot write to standard output: " + juce::String (std::strerror (errno)).toLowerCase()
                                   + "; nothing was replaced");

    return juce::Result::ok();
}

/** Both outputs complete, checked and on the disk, still without their names. */
juce::Result finishOutputs (const Options& options, Files& files, const PeakEnvelope& inputPeaks,
                            const PeakEnvelope& outputPeaks, juce::AudioPluginInstance& instance)
{
    const auto framesWritten = files.writer->framesDone();

    if (auto result = files.writer->close(); result.failed())
        return result;

    if (auto result = checkWrittenOutput (files.audio->descriptor(), shownPath (options.output), files.format,
                                          files.reader->numChannels(), (int) files.reader->sampleRate(), framesWritten);
        result.failed())
        return result;

    if (files.plot != nullptr)
        if (auto result = writePlot (options, *files.plot, inputPeaks, outputPeaks, files.reader->sampleRate(), instance);
            result.failed())
            return result;

    for (auto* output : { files.audio.get(), files.plot.get() })
        if (output != nullptr)
            if (auto result = output->flush(); result.failed())
                return result;

    return juce::Result::ok();
}

/** Puts both outputs in place. What appeared at a target's name while the render ran (a folder,
    a device) is found before either is replaced; should the plot still fail after the audio
    went in, the message says exactly that. */
juce::Result commitOutputs (Files& files)
{
    for (auto* output : { files.audio.get(), files.plot.get() })
        if (output != nullptr)
            if (const auto reason = notARegularFile (output->targetPath()); reason.isNotEmpty())
                return juce::Result::fail ("cannot write " + shownPath (output->targetPath()) + ": it " + reason
                                           + " now; nothing was replaced");

    // Until here a signal removes everything; from here both files go into place, whatever arrives.
    signalCleanup::holdForCommit();

    if (auto result = files.audio->commit(); result.failed())
        return juce::Result::fail (result.getErrorMessage() + "; nothing was replaced");

    if (files.plot == nullptr)
        return juce::Result::ok();

    if (auto result = files.plot->commit(); result.failed())
        return juce::Result::fail (result.getErrorMessage() + "; the audio output " + shownPath (files.audio->targetPath())
                                   + " was replaced, the plot was not");

    return juce::Result::ok();
}
} // namespace

juce::Result render (const Options& options)
{
    Files files;
    LoadedPlugin plugin;

    if (auto result = openFiles (options, files); result.failed())
        return result;

    // Named where the encoding came from the input unasked; a .ogg is lossy by its name.
    if (isLossy (files.format.format) && (files.format.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_OGG)
        std::fprintf (stderr, "osmira-render: %s is a lossy encoding: %s will hold an approximation of the render, "
                              "and each pass through it loses a little more\n",
                      describeEncoding (files.format.format).toRawUTF8(), shownPath (options.output).toRawUTF8());

    const int channels = files.reader->numChannels();

    if (auto result = loadPlugin (options, channels, files.reader->sampleRate(), plugin); result.failed())
        return result;

    auto& instance = plugin.instance;
    prepareToRender (options, files.reader->sampleRate(), *instance);

    if (auto result = applySettings (options, *instance); result.failed())
        return result;

    if (auto result = openWriter (options, *instance, files); result.failed())
        return result;

    if (const auto warning = segmentLimitWarning (*instance, options); warning.isNotEmpty())
        std::fprintf (stderr, "osmira-render: %s\n", warning.toRawUTF8());

    for (const auto& warning : unusedSettingWarnings (*instance, options))
        std::fprintf (stderr, "osmira-render: %s\n", warning.toRawUTF8());

    const bool plotting = files.plot != nullptr;
    PeakEnvelope inputPeaks (channels), outputPeaks (channels);
    BlockRunner runner (options, *instance, plugin.channels, *files.reader, *files.writer,
                        plotting ? &inputPeaks : nullptr, plotting ? &outputPeaks : nullptr);
    const auto started = juce::Time::getMillisecondCounterHiRes();

    if (auto result = runner.run(); result.failed())
        return result;

    if (auto result = finishOutputs (options, files, inputPeaks, outputPeaks, *instance); result.failed())
        return result;

    if (auto result = report (options, runner, *files.writer, files.reader->sampleRate(),
                              (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0);
        result.failed())
        return result;

    return commitOutputs (files);
}
} // namespace osmira::render
