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
// Filled once by parseArguments and then passed around as const, so the values here are already
// range-checked by the time render and its helpers read them.
struct Options
{
    juce::File plugin;
    std::vector<std::pair<juce::String, juce::String>> settings;
    double bpm = 120.0;
    // The largest block handed to the plug-in. The last block of the input and the last one of the
    // tail may be shorter.
    int blockSize = 512;
    bool stopped = false;
    bool floatOutput = false;
    std::optional<double> tailSeconds; // the plug-in's own when not given
    // A default-constructed File means that no plot was asked for; render compares against that.
    juce::File plot;
    juce::File input, output;
};

const char* const usage =
    "usage: osmira-render [--plugin PATH] [--set ID=TEXT ...] [--bpm N] [--block N] [--stopped]\n"
    "                     [--tail SECONDS] [--float] [--plot OUT.png] INPUT OUTPUT\n";

/** The longest tail rendered, also for plug-ins that report an endless one. */
constexpr double maxTailSeconds = 600.0;

/** A transport that plays (or stands) at a fixed tempo in 4/4, advanced block by block. */
struct RenderPlayHead final : juce::AudioPlayHead
{
    double bpm = 120.0, sampleRate = 44100.0;
    bool playing = true;
    // Set by render before each processBlock call, so the plug-in sees the position of the block's
    // first sample.
    juce::int64 samplePosition = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (playing);
        info.setTimeInSamples (samplePosition);
        info.setTimeInSeconds ((double) samplePosition / sampleRate);
        // Quarter notes since the start: sample 22050 at 44100 Hz is 0.5 s, which at 120 BPM gives
        // 0.5 * 120 / 60 = 1.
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

// A relative path is resolved against the working directory; getChildFile returns an absolute path
// as it stands.
juce::File fileArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Options and the two file names may come in any order. A repeated option overrides the earlier
// one, except --set, which adds to a list. On failure the options are left partly filled, so the
// caller must not use them.
juce::Result parseArguments (const juce::StringArray& args, Options& options)
{
    options.plugin = defaultPlugin();
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Takes the next argument and moves the loop index on, so the loop does not read the value
        // again as an option or a file name. A value that begins with "--" is accepted as a value.
        const auto needsValue = [&] (juce::String& value)
        {
            if (i + 1 >= args.size())
                return false;

            value = args[++i];
            return true;
        };

        juce::String value;

        // This list and the chain of branches below must stay in step: the final else takes
        // whatever is left as --block, so an option added here without its own branch would set
        // the block size.
        if (arg == "--plugin" || arg == "--set" || arg == "--bpm" || arg == "--block" || arg == "--plot" || arg == "--tail")
        {
            if (! needsValue (value))
                return juce::Result::fail (arg + " needs a value");

            if (arg == "--plugin")
                options.plugin = fileArgument (value);
            else if (arg == "--plot")
                options.plot = fileArgument (value);
            else if (arg == "--set")
            {
                // "=50" is refused because it names no parameter, while "mix=" passes here and its
                // empty text goes on to the parameter's own text rules.
                if (! value.contains ("=") || value.upToFirstOccurrenceOf ("=", false, false).trim().isEmpty())
                    return juce::Result::fail ("--set expects ID=TEXT, got \"" + value + "\"");

                // Only the first "=" splits, so "a=b=c" sets a to "b=c". The name is trimmed, but
                // the text is kept exactly as typed.
                options.settings.emplace_back (value.upToFirstOccurrenceOf ("=", false, false).trim(),
                                               value.fromFirstOccurrenceOf ("=", false, false));
            }
            else if (arg == "--tail")
            {
                const double seconds = value.getDoubleValue();

                // getDoubleValue turns unreadable text into 0, which would pass as a valid tail,
                // so the characters are checked too. That check also shuts out a minus sign, which
                // is why no lower bound is tested.
                if (! value.trim().containsOnly ("0123456789.") || value.trim().isEmpty() || ! (seconds <= maxTailSeconds))
                    return juce::Result::fail ("--tail expects seconds from 0 to " + juce::String ((int) maxTailSeconds) + ", got \"" + value + "\"");

                options.tailSeconds = seconds;
            }
            else if (arg == "--bpm")
            {
                options.bpm = value.getDoubleValue();

                // The character check catches text such as "120x", which getDoubleValue would read
                // as 120.
                if (! (options.bpm >= 1.0 && options.bpm <= 999.0) || ! value.trim().containsOnly ("0123456789."))
                    return juce::Result::fail ("--bpm expects a tempo from 1 to 999, got \"" + value + "\"");
            }
            else
            {
                options.blockSize = value.getIntValue();

                if (options.blockSize < 1 || options.blockSize > 65536 || ! value.trim().containsOnly ("0123456789"))
                    return juce::Result::fail ("--block expects a size from 1 to 65536, got \"" + value + "\"");
            }
        }
        else if (arg == "--stopped")
            options.stopped = true;
        else if (arg == "--float")
            options.floatOutput = true;
        else if (arg.startsWith ("--"))
            return juce::Result::fail ("unknown option " + arg);
        else
            positional.add (arg);
    }

    // An argument with a single dash, such as "-x", is not treated as an option and counts as a
    // file name here.
    if (positional.size() != 2)
        return juce::Result::fail ("expects an INPUT and an OUTPUT file");

    options.input = fileArgument (positional[0]);
    options.output = fileArgument (positional[1]);
    return juce::Result::ok();
}

// On success the instance exists and has its bus layout, but is not prepared: render still has to
// apply the settings and call prepareToPlay.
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

    // A file may hold several plug-in types; only the first one found is looked at and created.
    if (types[0]->isInstrument)
        return juce::Result::fail ("not an effect: " + types[0]->name + " is an instrument");

    juce::String error;
    instance = format.createInstanceFromDescription (*types[0], sampleRate, options.blockSize, error);

    if (instance == nullptr)
        return juce::Result::fail ("the plug-in did not load: " + (error.isEmpty() ? options.plugin.getFullPathName() : error));

    juce::AudioProcessor::BusesLayout layout;
    // Input and output get the same channel count because render processes each block in place, in
    // a single buffer with the input file's channels.
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (numChannels));
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (numChannels));

    if (instance->getBusCount (true) < 1 || ! instance->setBusesLayout (layout))
        return juce::Result::fail (instance->getName() + " does not accept " + juce::String (numChannels) + "-channel audio");

    return juce::Result::ok();
}

// Settings are applied in command-line order, so the last one for a parameter wins. An error stops
// at the first bad setting with the earlier ones already applied; render then gives up before any
// audio is processed.
juce::Result applySettings (const Options& options, juce::AudioPluginInstance& instance)
{
    for (const auto& [id, text] : options.settings)
    {
        auto* parameter = osmira::render::findParameter (instance, id);

        if (parameter == nullptr)
            return juce::Result::fail ("unknown parameter \"" + id + "\"");

        float normalised = 0.0f;
        const auto result = osmira::render::normalisedValueFor (*parameter, text, normalised);

        // The message from normalisedValueFor is appended straight after the parameter's name, so
        // it has to read as the rest of that sentence.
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

    // This engine never processes audio. It is filled with the hosted plug-in's settings just so
    // that its own formula gives the segment length, which keeps the plot's marks in line with
    // that formula.
    OsmiraReverseEffect<float> engine;
    engine.sampleRate = (float) sampleRate;
    engine.bpm = (float) options.bpm;
    engine.sync = sync->getValue() >= 0.5f ? 1.0f : 0.0f;
    // getFloatValue reads the leading number and ignores what follows, so "250 ms" gives 250. This
    // relies on the parameter's text being in the unit the engine expects.
    engine.timeFree = timeFree->getCurrentValueAsText().getFloatValue();
    // The engine takes the division as an index into its labels. The last index is the fallback if
    // no label equals the parameter's text: with three labels it would be 2.
    engine.timeBpm = (float) engine.divisionLabels.size() - 1.0f;

    for (size_t i = 0; i < engine.divisionLabels.size(); ++i)
        if (engine.divisionLabels[i] == timeBpm->getCurrentValueAsText())
            engine.timeBpm = (float) i;

    return engine.segmentLengthInSamples();
}

// The carriage return redraws the bar on the same line; a fraction of 0.5 gives 20 marks, 20
// spaces and 50%. The caller prints the final newline.
void showProgress (double fraction)
{
    const int width = 40;
    const int filled = juce::jlimit (0, width, (int) (fraction * width));
    std::fprintf (stderr, "\r[%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                  std::string ((size_t) (width - filled), ' ').c_str(), (int) (fraction * 100.0));
    std::fflush (stderr);
}

// Every failure before the final rename returns with an existing OUTPUT untouched, since the data
// goes to a temporary file until then.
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
        // The format is matched by the name the reader reports. The extension of OUTPUT is not
        // consulted, so it does not change what is written.
        for (int i = 0; i < formats.getNumKnownFormats(); ++i)
            if (formats.getKnownFormat (i)->getFormatName() == reader.getFormatName())
                format = formats.getKnownFormat (i);
    }

    if (format == nullptr)
        return juce::Result::fail ("cannot write " + reader.getFormatName());

    // The temporary file is created in this same folder, so the folder has to exist already; it is
    // not created here.
    if (! options.output.getParentDirectory().isDirectory())
        return juce::Result::fail ("cannot write " + options.output.getFullPathName() + ": no such folder");

    // Written beside the target and renamed over it once complete.
    juce::TemporaryFile temporary (options.output);
    // Declared after the temporary file so that on an early return the stream closes before the
    // temporary file is deleted.
    auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());

    if (! stream->openedOk())
        return juce::Result::fail ("cannot write " + options.output.getFullPathName() + ": "
                                   + stream->getStatus().getErrorMessage());

    // The writer owns the stream once it has been created.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), reader.sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, 0));

    if (writer == nullptr)
        return juce::Result::fail ("cannot write " + juce::String (bits) + "-bit " + format->getFormatName());

    // Released only after the null check: without a writer the stream must still be freed here,
    // and with one it would otherwise be deleted twice.
    stream.release();

    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        return juce::Result::fail ("cannot write " + options.output.getFullPathName() + ": the disk refused the data");

    // Destroying the writer completes the file and closes its stream. This has to come before the
    // rename, or an unfinished file could be moved into place.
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
        // The inner scope closes the stream before the temporary file is renamed over the target.
        juce::FileOutputStream stream (temporary.getFile());

        if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
            return juce::Result::fail ("cannot write the plot " + options.plot.getFullPathName());
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot replace " + options.plot.getFullPathName());

    return juce::Result::ok();
}

juce::Result render (const Options& options)
{
    if (! options.input.existsAsFile())
        return juce::Result::fail ("input not found: " + options.input.getFullPathName());

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);

    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));

    if (reader == nullptr)
        return juce::Result::fail ("cannot read " + options.input.getFullPathName() + ": not a WAV, AIFF or FLAC file");

    const int numChannels = (int) reader->numChannels;
    // Buffers are indexed with int. The margin of 65536 is the largest block size parseArguments
    // allows, so adding a block to a position cannot overflow. Samples beyond the limit are not
    // read; at 44100 Hz that is about 13.5 hours.
    const int length = (int) std::min<juce::int64> (reader->lengthInSamples, std::numeric_limits<int>::max() - 65536);
    const double sampleRate = reader->sampleRate;

    if (numChannels < 1 || sampleRate <= 0.0)
        return juce::Result::fail ("cannot read " + options.input.getFullPathName() + ": no audio in it");

    std::unique_ptr<juce::AudioPluginInstance> instance;

    if (auto result = loadPlugin (options, numChannels, sampleRate, instance); result.failed())
        return result;

    if (auto result = applySettings (options, *instance); result.failed())
        return result;

    juce::AudioBuffer<float> input (numChannels, length);
    reader->read (&input, 0, length, 0, true, true);

    RenderPlayHead playHead;
    playHead.bpm = options.bpm;
    playHead.sampleRate = sampleRate;
    playHead.playing = ! options.stopped;
    // The plug-in keeps a plain pointer, so the play head has to live for as long as blocks are
    // processed.
    instance->setPlayHead (&playHead);
    // Set before prepareToPlay so that the plug-in already knows it is rendering offline when it
    // prepares.
    instance->setNonRealtime (true);
    instance->prepareToPlay (sampleRate, options.blockSize);

    // Latency is compensated: the output is read that many samples late.
    const int latency = juce::jmax (0, instance->getLatencySamples());
    const int maxLength = std::numeric_limits<int>::max() - 65536 - latency;
    const auto tailSamples = [&]
    {
        // Asked once the input has played: the tail may depend on the tempo the plug-in saw.
        const double seconds = options.tailSeconds.value_or (instance->getTailLengthSeconds());
        // An endless or undefined tail becomes the maximum of 600 s and a negative one becomes 0.
        // A tail of 0.5 s at 44100 Hz gives 22050 frames.
        const double samples = std::round (juce::jlimit (0.0, maxTailSeconds, std::isfinite (seconds) ? seconds : maxTailSeconds) * sampleRate);
        return (int) juce::jmin ((double) (maxLength - length), samples);
    };

    // Equals the input's length until the tail is known, then grows once.
    int outputLength = length;
    bool tailKnown = false;
    juce::AudioBuffer<float> output (numChannels, length);
    juce::AudioBuffer<float> block (numChannels, options.blockSize);
    juce::MidiBuffer midi;
    const bool showBar = length > 5.0 * sampleRate && isatty (fileno (stderr));
    const auto started = juce::Time::getMillisecondCounterHiRes();

    // With 1000 input samples, blocks of 512, a latency of 100 and a tail of 300, the blocks are
    // 512 and 488. The tail is then asked for, the output length becomes 1300, and one block of
    // 400 runs up to position 1400, where the loop ends.
    for (int position = 0, n = 0;; position += n)
    {
        if (! tailKnown && position >= length)
        {
            outputLength = length + tailSamples();
            // The flags keep the audio rendered so far and clear the added part.
            output.setSize (numChannels, outputLength, true, true);
            tailKnown = true;
        }

        if (tailKnown && position >= outputLength + latency)
            break;

        // The block that ends the input stops there, so the tail is asked for once all of it has played.
        n = juce::jmin (options.blockSize, (tailKnown ? outputLength + latency : length) - position);
        // The last flag reuses the memory allocated for a full block, so shorter blocks cost no
        // allocation.
        block.setSize (numChannels, n, false, false, true);
        // The block still holds the previous output, which would otherwise be fed back in during
        // the tail, where no input is copied over it.
        block.clear();

        for (int c = 0; c < numChannels; ++c)
            if (position < length)
                block.copyFrom (c, 0, input, c, position, juce::jmin (n, length - position));

        playHead.samplePosition = position;
        instance->processBlock (block, midi);
        // The plug-in may have put events of its own in this buffer; they must not come back as
        // input to the next block.
        midi.clear();

        const int outStart = position - latency;

        // Skips the samples that come before the output's start. With a latency of 700 and blocks
        // of 512, the first block writes nothing, and the second has outStart -188 and starts at s
        // = 188.
        for (int s = juce::jmax (0, -outStart); s < n && outStart + s < outputLength; ++s)
            for (int c = 0; c < numChannels; ++c)
                output.setSample (c, outStart + s, block.getSample (c, s));

        // Until the tail is known the total covers only the input and the latency, so the bar can
        // drop back once the tail is added.
        if (showBar)
            showProgress ((double) (position + n) / (outputLength + latency));
    }

    const double elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    instance->releaseResources();

    if (showBar)
        std::fprintf (stderr, "\n");

    if (auto result = writeAudio (options, *reader, output); result.failed())
        return result;

    // The audio is already in place by now, so a plot that fails makes the run fail but leaves the
    // new OUTPUT there.
    if (options.plot != juce::File())
    {
        const auto title = options.input.getFileName() + " through " + instance->getName()
                         + (options.stopped ? " (transport stopped)" : " at " + juce::String (options.bpm, 2) + " BPM");

        // The input is drawn over the output's length, silent during the tail.
        juce::AudioBuffer<float> drawnInput (numChannels, outputLength);
        // A new AudioBuffer is not zeroed, so the part beyond the input would otherwise be drawn
        // from leftover memory.
        drawnInput.clear();

        for (int c = 0; c < numChannels; ++c)
            drawnInput.copyFrom (c, 0, input, c, 0, length);

        if (auto result = writePlot (options, drawnInput, output, sampleRate, segmentLengthOf (*instance, options, sampleRate), title);
            result.failed())
            return result;
    }

    // The speed compares the output's duration with the processing loop alone, without loading or
    // writing: 30 s rendered in 0.5 s prints 60x.
    const double seconds = outputLength / sampleRate;
    std::printf ("rendered %d frames (%.2f s, of which %d frames of tail) in %.3f s, %.0fx real time: %s\n", outputLength,
                 seconds, outputLength - length, elapsed, elapsed > 0.0 ? seconds / elapsed : 0.0,
                 options.output.getFullPathName().toRawUTF8());
    return juce::Result::ok();
}
} // namespace

// Exits with 0 on success or help, 1 when the render fails and 2 when the arguments are wrong.
int main (int argc, char** argv)
{
    // Hosting plug-ins needs JUCE's message manager, so this comes first and outlives everything
    // created below.
    const juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Checked before parsing, so help is shown even when the other arguments are wrong.
    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::printf ("%s", usage);
        return 0;
    }

    Options options;

    if (const auto parsed = parseArguments (args, options); parsed.failed())
    {
        std::fprintf (stderr, "osmira-render: %s\n%s", parsed.getErrorMessage().toRawUTF8(), usage);
        return 2;
    }

    if (const auto result = render (options); result.failed())
    {
        std::fprintf (stderr, "osmira-render: %s\n", result.getErrorMessage().toRawUTF8());
        return 1;
    }

    return 0;
}
