// SPDX-License-Identifier: AGPL-3.0-or-later
// osmira-render: puts an audio file through a VST3 effect, hosted as a DAW hosts it.
//
//   osmira-render [--plugin PATH] [--set ID=TEXT ...] [--bpm N] [--block N] [--stopped]
//                 [--tail SECONDS] [--float] [--plot OUT.png] INPUT OUTPUT
//
// Reads WAV, AIFF or FLAC; writes OUTPUT in the input's format, sample rate and bit depth, or
// as 32-bit float WAV with --float. Parameters are set by ID (or name) through their own
// text rules: --set timeBpm="1/8 D" --set filter="2.5 kHz" --set mix=50. The transport plays
// at --bpm (default 120) unless --stopped. After the input, the render goes on for the tail
// the plug-in reports once the input has played (the reversed signal lags its input), or for
// --tail SECONDS; --tail 0 gives exactly the input's length. Nothing is written in place of
// OUTPUT unless the whole render succeeds.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "DefaultPlugin.h"
#include "Options.h"
#include "OsmiraReverseEffect.h"
#include "ParameterText.h"
#include "WaveformPlot.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <unistd.h>

namespace
{
using osmira::render::Options;
using osmira::render::maxTailSeconds;

/** A transport that plays (or stands) at a fixed tempo in 4/4, advanced block by block. */
struct RenderPlayHead final : juce::AudioPlayHead
{
    double bpm = 120.0, sampleRate = 44100.0;
    bool playing = true;
    juce::int64 samplePosition = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (playing);
        info.setTimeInSamples (samplePosition);
        info.setTimeInSeconds ((double) samplePosition / sampleRate);
        info.setPpqPosition ((double) samplePosition / sampleRate * bpm / 60.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        return info;
    }
};

juce::File defaultPlugin()
{
    return osmira::render::defaultPlugin (OSMIRA_DEFAULT_PLUGIN,
                                          juce::File::getSpecialLocation (juce::File::userHomeDirectory));
}

juce::Result loadPlugin (const Options& options, int numChannels, double sampleRate,
                         std::unique_ptr<juce::AudioPluginInstance>& instance)
{
    if (! options.plugin.exists())
        return juce::Result::fail ("plug-in not found: " + options.plugin.getFullPathName());

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, options.plugin.getFullPathName());

    if (types.isEmpty())
        return juce::Result::fail ("not a VST3 plug-in that loads: " + options.plugin.getFullPathName());

    if (types[0]->isInstrument)
        return juce::Result::fail ("not an effect: " + types[0]->name + " is an instrument");

    juce::String error;
    instance = format.createInstanceFromDescription (*types[0], sampleRate, options.blockSize, error);

    if (instance == nullptr)
        return juce::Result::fail ("the plug-in did not load: " + (error.isEmpty() ? options.plugin.getFullPathName() : error));

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (numChannels));
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (numChannels));

    if (instance->getBusCount (true) < 1 || ! instance->setBusesLayout (layout))
        return juce::Result::fail (instance->getName() + " does not accept " + juce::String (numChannels) + "-channel audio");

    return juce::Result::ok();
}

juce::Result applySettings (const Options& options, juce::AudioPluginInstance& instance)
{
    for (const auto& [id, text] : options.settings)
    {
        auto* parameter = osmira::render::findParameter (instance, id);

        if (parameter == nullptr)
            return juce::Result::fail ("unknown parameter \"" + id + "\"");

        float normalised = 0.0f;
        const auto result = osmira::render::normalisedValueFor (*parameter, text, normalised);

        if (result.failed())
            return juce::Result::fail ("parameter \"" + id + "\" " + result.getErrorMessage());

        parameter->setValueNotifyingHost (normalised);
    }

    return juce::Result::ok();
}

/** The segment length the reverse effect will use, for marking the plot; 0 for other plug-ins. */
int segmentLengthOf (juce::AudioPluginInstance& instance, const Options& options, double sampleRate)
{
    auto* sync = osmira::render::findParameter (instance, "sync");
    auto* timeFree = osmira::render::findParameter (instance, "timeFree");
    auto* timeBpm = osmira::render::findParameter (instance, "timeBpm");

    if (options.stopped || instance.getName() != "Osmira Reverse Effect" || sync == nullptr || timeFree == nullptr || timeBpm == nullptr)
        return 0;

    OsmiraReverseEffect<float> engine;
    engine.sampleRate = (float) sampleRate;
    engine.bpm = (float) options.bpm;
    engine.sync = sync->getValue() >= 0.5f ? 1.0f : 0.0f;
    engine.timeFree = timeFree->getCurrentValueAsText().getFloatValue();
    engine.timeBpm = (float) engine.divisionLabels.size() - 1.0f;

    for (size_t i = 0; i < engine.divisionLabels.size(); ++i)
        if (engine.divisionLabels[i] == timeBpm->getCurrentValueAsText())
            engine.timeBpm = (float) i;

    return engine.segmentLengthInSamples();
}

void showProgress (double fraction)
{
    const int width = 40;
    const int filled = juce::jlimit (0, width, (int) (fraction * width));
    std::fprintf (stderr, "\r[%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                  std::string ((size_t) (width - filled), ' ').c_str(), (int) (fraction * 100.0));
    std::fflush (stderr);
}

juce::Result writeAudio (const Options& options, juce::AudioFormatReader& reader, const juce::AudioBuffer<float>& audio)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    juce::AudioFormat* format = nullptr;
    int bits = (int) reader.bitsPerSample;

    if (options.floatOutput)
    {
        format = formats.findFormatForFileExtension ("wav");
        bits = 32;
    }
    else
    {
        for (int i = 0; i < formats.getNumKnownFormats(); ++i)
            if (formats.getKnownFormat (i)->getFormatName() == reader.getFormatName())
                format = formats.getKnownFormat (i);
    }

    if (format == nullptr)
        return juce::Result::fail ("cannot write " + reader.getFormatName());

    if (! options.output.getParentDirectory().isDirectory())
        return juce::Result::fail ("cannot write " + options.output.getFullPathName() + ": no such folder");

    // Written beside the target and renamed over it once complete.
    juce::TemporaryFile temporary (options.output);
    auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());

    if (! stream->openedOk())
        return juce::Result::fail ("cannot write " + options.output.getFullPathName() + ": "
                                   + stream->getStatus().getErrorMessage());

    // The writer owns the stream once it has been created.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), reader.sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, 0));

    if (writer == nullptr)
        return juce::Result::fail ("cannot write " + juce::String (bits) + "-bit " + format->getFormatName());

    stream.release();

    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        return juce::Result::fail ("cannot write " + options.output.getFullPathName() + ": the disk refused the data");

    writer.reset();

    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot replace " + options.output.getFullPathName());

    return juce::Result::ok();
}

juce::Result writePlot (const Options& options, const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                        double sampleRate, int segmentLength, const juce::String& title)
{
    const auto image = osmira::render::drawWaveformPlot (input, output, sampleRate, segmentLength, title);
    juce::TemporaryFile temporary (options.plot);
    {
        juce::FileOutputStream stream (temporary.getFile());

        if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
            return juce::Result::fail ("cannot write the plot " + options.plot.getFullPathName());
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot replace " + options.plot.getFullPathName());

    return juce::Result::ok();
}

/** The input file, whole, with the reader that knows its format. */
struct Input
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
};

juce::Result readInput (const Options& options, Input& input)
{
    if (! options.input.existsAsFile())
        return juce::Result::fail ("input not found: " + options.input.getFullPathName());

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
    input.reader.reset (formats.createReaderFor (options.input));

    if (input.reader == nullptr)
        return juce::Result::fail ("cannot read " + options.input.getFullPathName() + ": not a WAV, AIFF or FLAC file");

    const int numChannels = (int) input.reader->numChannels;
    const int length = (int) std::min<juce::int64> (input.reader->lengthInSamples, std::numeric_limits<int>::max() - 65536);
    input.sampleRate = input.reader->sampleRate;

    if (numChannels < 1 || input.sampleRate <= 0.0)
        return juce::Result::fail ("cannot read " + options.input.getFullPathName() + ": no audio in it");

    input.audio.setSize (numChannels, length);
    input.reader->read (&input.audio, 0, length, 0, true, true);
    return juce::Result::ok();
}

/** Runs the input through the plug-in block by block, then the tail; the output is read
    the plug-in's latency late. */
class BlockRunner
{
public:
    BlockRunner (const Options& o, juce::AudioPluginInstance& p, const juce::AudioBuffer<float>& in, double rate)
        : options (o), instance (p), input (in), sampleRate (rate), length (in.getNumSamples()),
          numChannels (in.getNumChannels()), outputLength (length), output (numChannels, length), block (numChannels, o.blockSize)
    {
    }

    juce::AudioBuffer<float> run()
    {
        RenderPlayHead playHead;
        playHead.bpm = options.bpm;
        playHead.sampleRate = sampleRate;
        playHead.playing = ! options.stopped;
        instance.setPlayHead (&playHead);
        instance.setNonRealtime (true);
        instance.prepareToPlay (sampleRate, options.blockSize);
        latency = juce::jmax (0, instance.getLatencySamples());
        const bool showBar = length > 5.0 * sampleRate && isatty (fileno (stderr));

        for (int position = 0, n = 0;; position += n)
        {
            if (! tailKnown && position >= length)
            {
                outputLength = length + tailSamples();
                output.setSize (numChannels, outputLength, true, true);
                tailKnown = true;
            }

            if (tailKnown && position >= outputLength + latency)
                break;

            // The block that ends the input stops there, so the tail is asked for once all of it has played.
            n = juce::jmin (options.blockSize, (tailKnown ? outputLength + latency : length) - position);
            playHead.samplePosition = position;
            processBlock (position, n);

            if (showBar)
                showProgress ((double) (position + n) / (outputLength + latency));
        }

        instance.releaseResources();
        instance.setPlayHead (nullptr);

        if (showBar)
            std::fprintf (stderr, "\n");

        return std::move (output);
    }

private:
    const Options& options;
    juce::AudioPluginInstance& instance;
    const juce::AudioBuffer<float>& input;
    const double sampleRate;
    const int length, numChannels;
    int outputLength, latency = 0;
    bool tailKnown = false;
    juce::AudioBuffer<float> output, block;
    juce::MidiBuffer midi;

    int tailSamples() const
    {
        // Asked once the input has played: the tail may depend on the tempo the plug-in saw.
        const int maxLength = std::numeric_limits<int>::max() - 65536 - latency;
        const double seconds = options.tailSeconds.value_or (instance.getTailLengthSeconds());
        const double samples = std::round (juce::jlimit (0.0, maxTailSeconds, std::isfinite (seconds) ? seconds : maxTailSeconds) * sampleRate);
        return (int) juce::jmin ((double) (maxLength - length), samples);
    }

    void processBlock (int position, int n)
    {
        block.setSize (numChannels, n, false, false, true);
        block.clear();

        for (int c = 0; c < numChannels; ++c)
            if (position < length)
                block.copyFrom (c, 0, input, c, position, juce::jmin (n, length - position));

        instance.processBlock (block, midi);
        midi.clear();

        const int outStart = position - latency;

        for (int s = juce::jmax (0, -outStart); s < n && outStart + s < outputLength; ++s)
            for (int c = 0; c < numChannels; ++c)
                output.setSample (c, outStart + s, block.getSample (c, s));
    }
};

juce::Result writeOutputs (const Options& options, const Input& input, const juce::AudioBuffer<float>& output,
                           juce::AudioPluginInstance& instance)
{
    if (auto result = writeAudio (options, *input.reader, output); result.failed())
        return result;

    if (options.plot == juce::File())
        return juce::Result::ok();

    const auto title = options.input.getFileName() + " through " + instance.getName()
                     + (options.stopped ? " (transport stopped)" : " at " + juce::String (options.bpm, 2) + " BPM");

    // The input is drawn over the output's length, silent during the tail.
    juce::AudioBuffer<float> drawnInput (input.audio.getNumChannels(), output.getNumSamples());
    drawnInput.clear();

    for (int c = 0; c < input.audio.getNumChannels(); ++c)
        drawnInput.copyFrom (c, 0, input.audio, c, 0, input.audio.getNumSamples());

    return writePlot (options, drawnInput, output, input.sampleRate,
                      segmentLengthOf (instance, options, input.sampleRate), title);
}

juce::Result render (const Options& options)
{
    Input input;

    if (auto result = readInput (options, input); result.failed())
        return result;

    std::unique_ptr<juce::AudioPluginInstance> instance;

    if (auto result = loadPlugin (options, input.audio.getNumChannels(), input.sampleRate, instance); result.failed())
        return result;

    if (auto result = applySettings (options, *instance); result.failed())
        return result;

    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto output = BlockRunner (options, *instance, input.audio, input.sampleRate).run();
    const double elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    if (auto result = writeOutputs (options, input, output, *instance); result.failed())
        return result;

    const int length = input.audio.getNumSamples(), outputLength = output.getNumSamples();
    const double seconds = outputLength / input.sampleRate;
    std::printf ("rendered %d frames (%.2f s, of which %d frames of tail) in %.3f s, %.0fx real time: %s\n", outputLength,
                 seconds, outputLength - length, elapsed, elapsed > 0.0 ? seconds / elapsed : 0.0,
                 options.output.getFullPathName().toRawUTF8());
    return juce::Result::ok();
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto line = osmira::render::readCommandLine ({ argv + 1, argv + argc }, defaultPlugin());

    if (line.action == osmira::render::CommandLine::Action::help)
    {
        std::printf ("%s", osmira::render::usage());
        return 0;
    }

    if (line.action == osmira::render::CommandLine::Action::error)
    {
        std::fprintf (stderr, "osmira-render: %s\n%s", line.error.c_str(), osmira::render::usage());
        return 2;
    }

    if (const auto result = render (line.options); result.failed())
    {
        std::fprintf (stderr, "osmira-render: %s\n", result.getErrorMessage().toRawUTF8());
        return 1;
    }

    return 0;
}
