// SPDX-License-Identifier: AGPL-3.0-or-later
// osmira-render end to end: real files through the built bundle, and every bad input.
#include "support/ReferenceReverser.h"
#include "support/RendererFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using osmira::test::ReferenceReverser;

namespace
{
// Runs the renderer as a program on real audio files and checks its exit code, its printed text
// and the files it leaves behind. Each test writes its input into a temporary folder of its own,
// passes options followed by the input and output paths to render(), then reads the result back
// and compares samples, length or format. Expected sound comes either from the input itself, where
// the settings must leave it untouched, or from a reference implementation run block by block over
// the same samples. The exit code is checked before an output file is read, because read() returns
// an empty result when no file can be opened.
struct Run
{
    int exitCode;
    juce::String output;
};

Run render (const juce::StringArray& arguments)
{
    std::vector<std::string> words;

    for (const auto& argument : arguments)
        words.push_back (argument.toStdString());

    const auto run = osmira::test::runRenderer (words);
    // The output is decoded as UTF-8 with an explicit length, so paths with characters outside
    // ASCII still compare correctly with the text the tests expect.
    return { run.exitCode, juce::String::fromUTF8 (run.output.data(), (int) run.output.size()) };
}

class RendererTest : public ::testing::Test
{
protected:
    // Only the unique name is used: SetUp() makes a folder of that name instead of a file. The
    // member must outlive the folder, and as TearDown() removes the folder first, the destructor
    // finds nothing left to delete.
    juce::TemporaryFile folderName;
    juce::File folder;

    void SetUp() override
    {
        folder = folderName.getFile();
        folder.createDirectory();
    }

    // Runs after a failed ASSERT as well, so a test that stops early still leaves no files behind.
    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    // Gives repeatable noise: the same seed yields the same samples on each run. nextFloat() lies
    // in 0 to 1 with 1 excluded, so samples lie between -0.4 and 0.4, clear of full scale.
    static juce::AudioBuffer<float> noise (int channels, int length, int seed)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> buffer (channels, length);

        for (int c = 0; c < channels; ++c)
            for (int s = 0; s < length; ++s)
                buffer.setSample (c, s, (random.nextFloat() - 0.5f) * 0.8f);

        return buffer;
    }

    // A failed ASSERT in here ends this helper but not the test that called it, which then goes on
    // without a usable input file.
    static void write (const juce::File& target, juce::AudioFormat& format, const juce::AudioBuffer<float>& audio,
                       double sampleRate, int bits)
    {
        // A FileOutputStream opens an existing file at its end, so an old file has to go first or
        // the new audio would be appended to it.
        target.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (target);
        // The writer takes over the stream only when createWriterFor() succeeds. Until that is
        // known the unique_ptr keeps it, so a refused format, rate or depth frees the stream;
        // releasing it after the check prevents a double delete.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        // The header is completed and the file closed when the writer is destroyed at the end of
        // this function, so the file is ready for the renderer once write() returns.
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    // The defaults describe a file that could not be read: no channels, no samples, rate 0 and
    // depth 0. A test that expects real values therefore fails instead of crashing.
    struct Read
    {
        juce::AudioBuffer<float> audio;
        double sampleRate = 0;
        unsigned int bits = 0;
        juce::String format;
    };

    static Read read (const juce::File& source)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (source));
        Read result;

        if (reader == nullptr)
            return result;

        result.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        // Reading into a float buffer converts integer formats to floats, so a 16-bit file and a
        // float file can go through the same comparisons.
        reader->read (&result.audio, 0, (int) reader->lengthInSamples, 0, true, true);
        result.sampleRate = reader->sampleRate;
        result.bits = reader->bitsPerSample;
        result.format = reader->getFormatName();
        return result;
    }

    /** What the effect gives for this input, from the sample-by-sample reference. */
    static juce::AudioBuffer<float> expectedOutput (const juce::AudioBuffer<float>& input, float sampleRate, float freeTimeMs,
                                                    int blockSize)
    {
        // Sync is off, so the segment length comes from freeTimeMs alone. A caller must give the
        // renderer the same settings, as \"sync=0\" and \"timeFree=20\" do for a freeTimeMs of 20.
        ReferenceReverser reference;
        reference.sync = 0.0f;
        reference.timeFree = freeTimeMs;
        reference.prepare (sampleRate, input.getNumChannels(), blockSize);
        juce::AudioBuffer<float> output (input);

        for (int start = 0; start < input.getNumSamples(); start += blockSize)
        {
            // The last block may be shorter than the rest. With 6764 samples and blocks of 512,
            // thirteen full blocks cover 6656 samples and the last one holds 108.
            const int n = juce::jmin (blockSize, input.getNumSamples() - start);
            std::vector<std::vector<float>> block ((size_t) input.getNumChannels(), std::vector<float> ((size_t) n));

            for (int c = 0; c < input.getNumChannels(); ++c)
                for (int s = 0; s < n; ++s)
                    block[(size_t) c][(size_t) s] = input.getSample (c, start + s);

            // Results are compared bit for bit, so how tiny values are treated matters: here
            // denormals are flushed to zero while the reference runs.
            const juce::ScopedNoDenormals noDenormals;
            reference.processBlock (block, 120.0f, true);

            for (int c = 0; c < input.getNumChannels(); ++c)
                for (int s = 0; s < n; ++s)
                    output.setSample (c, start + s, block[(size_t) c][(size_t) s]);
        }

        return output;
    }

    // Compares bits, not values: 0.0 and -0.0 count as different, while NaNs with the same bits
    // count as equal. Shapes are compared first, which keeps memcmp inside both buffers. Two empty
    // buffers are identical, so a caller has to make sure by other checks that its files were
    // read.
    static bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;

        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;

        return true;
    }
};
} // namespace

TEST_F (RendererTest, RendersTheReversalThroughTheBuiltBundle)
{
    juce::WavAudioFormat wav;

    // The channel count also serves as the noise seed, so the stereo and mono passes use different
    // material.
    for (const int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels);
        const auto input = noise (channels, 5000, channels);
        write (file ("in.wav"), wav, input, 44100.0, 32);

        const auto run = render ({ "--set", "sync=0", "--set", "timeFree=20", "--plot", file ("plot.png").getFullPathName(),
                                   file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        // The input followed by the tail the plug-in reports: two segments of 882 samples.
        EXPECT_TRUE (run.output.contains ("rendered 6764 frames")) << run.output;
        // A new AudioBuffer holds undefined samples, so it is cleared before the input is copied
        // in. 20 ms at 44100 Hz is 882 samples, which makes 5000 + 1764 = 6764, the frame count
        // expected in the printed summary.
        juce::AudioBuffer<float> withTail (channels, 5000 + 2 * 882);
        withTail.clear();

        for (int c = 0; c < channels; ++c)
            withTail.copyFrom (c, 0, input, c, 0, 5000);

        const auto out = read (file ("out.wav"));
        EXPECT_EQ (out.bits, 32u);
        EXPECT_TRUE (identical (out.audio, expectedOutput (withTail, 44100.0f, 20.0f, 512)));
        // The input ends inside segment 6, which starts at 4410. Its reversal plays from 5292 to
        // 6173, so the window from 5882 to 6281 can only hold sound that was played back after the
        // input had ended.
        EXPECT_GT (out.audio.getMagnitude (0, 5000 + 882, 400), 0.01f) << "the last segment comes back in the tail";

        // Segment 2 (samples 882 to 1763) is segment 1 reversed, faded and barely filtered.
        for (int p = 441; p < 442; ++p)
            EXPECT_NEAR (out.audio.getSample (0, 882 + p), input.getSample (0, 881 - p), 0.25f);

        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (file ("plot.png")).isValid());
    }
}

TEST_F (RendererTest, TheSummaryNamesThePluginItRenderedThrough)
{
    write (file ("in.wav"), *std::make_unique<juce::WavAudioFormat>(), noise (2, 1000, 3), 44100.0, 16);
    const auto run = render ({ "--tail", "0", file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // Cuts out the summary from \"rendered \" to the end of its line. If the word is missing the
    // result is empty, and the check on the ending below fails.
    const auto summary = run.output.fromFirstOccurrenceOf ("rendered ", true, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_TRUE (summary.endsWith (" through the VST3 " + juce::File (OSMIRA_VST3_BUNDLE).getFullPathName())) << run.output;
}

// The plot is written in the format its name asks for, which a viewer tells by the first bytes.
TEST_F (RendererTest, ThePlotIsInTheFormatItsNameSays)
{
    write (file ("in.wav"), *std::make_unique<juce::WavAudioFormat>(), noise (2, 1000, 4), 44100.0, 16);
    const std::pair<const char*, std::string> plots[] = { { "plot.png", "\x89PNG\r\n" },
                                                          { "plot.jpg", "\xff\xd8\xff" },
                                                          { "plot.JPEG", "\xff\xd8\xff" } };

    // The upper-case \"plot.JPEG\" checks that the case of the extension does not change the
    // format chosen.
    for (const auto& [name, magic] : plots)
    {
        SCOPED_TRACE (name);
        const auto run = render ({ "--tail", "0", "--plot", file (name).getFullPathName(), file ("in.wav").getFullPathName(),
                                   file ("out.wav").getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        juce::MemoryBlock bytes;
        ASSERT_TRUE (file (name).loadFileAsData (bytes));
        // Only as many bytes as the signature has are compared, and jmin keeps the read inside a
        // file that is shorter than that. Decoding the image afterwards shows that more than the
        // first bytes is right.
        EXPECT_EQ (std::string (static_cast<const char*> (bytes.getData()), juce::jmin (bytes.getSize(), magic.size())), magic);
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (file (name)).isValid());
    }
}

// One channel carries noise and the other is silent. The silent one must stay at exactly 0, so
// even a trace of the first channel leaking into it fails, while the magnitude check on the first
// proves that the effect gave sound at all.
TEST_F (RendererTest, ChannelsStayApart)
{
    auto input = noise (2, 4000, 7);
    input.clear (1, 0, 4000);
    juce::WavAudioFormat wav;
    write (file ("in.wav"), wav, input, 48000.0, 32);

    ASSERT_EQ (render ({ "--set", "timeBpm=1/32", file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName() }).exitCode, 0);
    const auto out = read (file ("out.wav"));
    EXPECT_GT (out.audio.getMagnitude (0, 0, 4000), 0.01f);
    EXPECT_EQ (out.audio.getMagnitude (1, 0, 4000), 0.0f);
}

// With the transport stopped and no tail, the output must equal the input in each of the three
// formats, along with its rate and depth.
TEST_F (RendererTest, KeepsFormatRateAndDepthAndStoppedGivesTheInputBack)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;

    struct Case
    {
        const char* name;
        juce::AudioFormat* format;
        double sampleRate;
        int bits;
    };

    for (const auto& c : { Case { "in.wav", &wav, 48000.0, 16 }, Case { "in.aiff", &aiff, 96000.0, 24 },
                           Case { "in.flac", &flac, 22050.0, 16 } })
    {
        SCOPED_TRACE (c.name);
        write (file (c.name), *c.format, noise (2, 3000, 3), c.sampleRate, c.bits);
        // The comparison uses the input as read back from disk, not the generated noise, because
        // writing 16 or 24 bits has already rounded the samples.
        const auto input = read (file (c.name));
        const auto outName = juce::String ("out.") + juce::String (c.name).fromFirstOccurrenceOf (".", false, false);

        ASSERT_EQ (render ({ "--stopped", "--tail", "0", file (c.name).getFullPathName(), file (outName).getFullPathName() }).exitCode, 0);
        const auto out = read (file (outName));
        EXPECT_EQ (out.format, input.format);
        EXPECT_EQ (out.sampleRate, c.sampleRate);
        EXPECT_EQ (out.bits, (unsigned int) c.bits);
        EXPECT_TRUE (identical (out.audio, input.audio));
    }

    // The one exception to keeping the depth: a 16-bit input rendered with --float must come out
    // with 32 bits.
    write (file ("in.wav"), wav, noise (1, 1000, 4), 44100.0, 16);
    ASSERT_EQ (render ({ "--float", file ("in.wav").getFullPathName(), file ("float.wav").getFullPathName() }).exitCode, 0);
    EXPECT_EQ (read (file ("float.wav")).bits, 32u);
}

// Each case adds an output path that already holds text, and that text must survive the failure.
// This covers errors in the options as well as errors found only once the input or the plug-in is
// opened.
TEST_F (RendererTest, BadInputsFailWithOneLineAndLeaveTheOutputAlone)
{
    juce::WavAudioFormat wav;
    write (file ("in.wav"), wav, noise (2, 1000, 1), 44100.0, 16);
    write (file ("three.wav"), wav, noise (3, 1000, 1), 44100.0, 16);
    file ("text.wav").replaceWithText ("not audio at all");
    // An empty folder with a plug-in's extension exists but holds nothing to load, which sets this
    // failure apart from the path that is not there at all.
    file ("not-a-plugin.vst3").createDirectory();
    const auto in = file ("in.wav").getFullPathName();

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        // Only a fragment of the message, so the rest of its wording may change without breaking
        // the case.
        const char* message;
    };

    const Case cases[] = {
        { "missing input", { file ("nothing.wav").getFullPathName() }, "input not found" },
        { "unreadable input", { file ("text.wav").getFullPathName() }, "Format not recognised" },
        { "plug-in that does not load", { "--plugin", file ("not-a-plugin.vst3").getFullPathName(), in }, "VST3 plug-in" },
        { "missing plug-in", { "--plugin", file ("gone.vst3").getFullPathName(), in }, "plug-in not found" },
        { "unknown parameter", { "--set", "gain=3", in }, "unknown parameter \"gain\"" },
        { "unreadable division", { "--set", "timeBpm=2 bars", in }, "cannot read \"2 bars\"" },
        { "unreadable filter text", { "--set", "filter=off", in }, "cannot read \"off\"" },
        { "refused channel count", { file ("three.wav").getFullPathName() }, "does not accept 3-channel audio" },
        { "bad tempo", { "--bpm", "fast", in }, "--bpm" },
        { "bad block size", { "--block", "0", in }, "--block" },
        { "negative tail", { "--tail", "-1", in }, "--tail" },
        { "tail that is not a number", { "--tail", "long", in }, "--tail" },
        { "endless tail", { "--tail", "1e9", in }, "--tail" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto target = file ("out.wav");
        // Written anew for each case, so a file damaged in one case cannot make the next one fail.
        target.replaceWithText ("keep me");

        auto arguments = c.arguments;
        arguments.add (target.getFullPathName());
        const auto run = render (arguments);

        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.output.startsWith ("osmira-render: ")) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_EQ (target.loadFileAsString(), "keep me");
    }

    // Here the input is good and only the destination is impossible, since its parent folder does
    // not exist.
    const auto run = render ({ in, file ("no-such-folder/out.wav").getFullPathName() });
    EXPECT_NE (run.exitCode, 0);
    EXPECT_TRUE (run.output.contains ("cannot write")) << run.output;
    // Counts what all the runs above left in the folder, so an unfinished output under a temporary
    // name from an earlier case is caught too.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*partial*;*.tmp;*temp*;*.osmira-*"), 0);
}

// Settings given as text, such as \"1/8 D\" and \"2.5 kHz\", must be accepted. With mix at 0 the
// 32-bit file has to come back bit for bit, whatever the other settings are.
TEST_F (RendererTest, MixAndTextsReachThePlugin)
{
    juce::WavAudioFormat wav;
    const auto input = noise (2, 2000, 9);
    write (file ("in.wav"), wav, input, 44100.0, 32);

    // mix 0 through the parameter's own text rule: the input comes back exactly.
    ASSERT_EQ (render ({ "--set", "mix=0", "--set", "timeBpm=1/8 D", "--set", "filter=2.5 kHz", "--tail", "0",
                         file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName() }).exitCode, 0);
    EXPECT_TRUE (identical (read (file ("out.wav")).audio, input));

    // A plain number picks a division by its index.
    const auto run = render ({ "--set", "timeBpm=13", "--set", "Mix=50", file ("in.wav").getFullPathName(),
                               file ("out2.wav").getFullPathName() });
    EXPECT_EQ (run.exitCode, 0) << run.output;
}

// Output length is input length plus tail, counted in samples per channel. At 48000 Hz a quarter
// note at 90 BPM lasts 60 / 90 s, or 32000 samples; 150 ms is 7200 samples and 0.25 s is 12000.
TEST_F (RendererTest, TailFollowsTheSettingsOrTheOption)
{
    juce::WavAudioFormat wav;
    write (file ("in.wav"), wav, noise (2, 4800, 5), 48000.0, 24);
    const auto in = file ("in.wav").getFullPathName();

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        int length;
    };

    // Two segments of tail by default: synced quarter notes at 90 BPM are 32000 samples.
    const Case cases[] = {
        { "the plug-in's tail, synced at the render's tempo", { "--bpm", "90" }, 4800 + 2 * 32000 },
        { "the plug-in's tail, free time", { "--set", "sync=Off", "--set", "timeFree=150" }, 4800 + 2 * 7200 },
        { "a tail in seconds", { "--tail", "0.25" }, 4800 + 12000 },
        { "no tail", { "--tail", "0" }, 4800 },
    };

    for (const auto& c : cases)
    {
        auto arguments = c.arguments;
        arguments.addArray (juce::StringArray { in, file ("out.wav").getFullPathName() });
        const auto run = render (arguments);
        ASSERT_EQ (run.exitCode, 0) << c.name << ": " << run.output;
        EXPECT_EQ (read (file ("out.wav")).audio.getNumSamples(), c.length) << c.name;
    }
}

// Bad samples must not spread: each may be heard at its own position through the dry signal, but
// the reversed signal has to stay finite and keep sounding. A NaN kept in a recursive filter's
// memory would spoil every later sample.
TEST_F (RendererTest, ANaNAndAnInfinityInTheFilePassWithoutSilencingTheEffect)
{
    // 200 ms segments at 48000 Hz: 9600 samples. A NaN at 0.1 s and an infinity at 0.5 s.
    constexpr int length = 4 * 48000, segment = 9600, nanAt = 4800, infAt = 24000;
    juce::AudioBuffer<float> input (2, length);

    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < length; ++s)
            input.setSample (c, s, 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) s / 48000.0f));

    for (int c = 0; c < 2; ++c)
    {
        input.setSample (c, nanAt, std::numeric_limits<float>::quiet_NaN());
        input.setSample (c, infAt, c == 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity());
    }

    juce::WavAudioFormat wav;
    write (file ("in.wav"), wav, input, 48000.0, 32);
    // Checks the precondition: if writing or reading had replaced the NaN, the rest of the test
    // would pass without testing anything.
    ASSERT_FALSE (std::isfinite (read (file ("in.wav")).audio.getSample (0, nanAt))) << "the file holds the NaN";

    for (const char* mix : { "50", "100" })
    {
        SCOPED_TRACE (juce::String ("mix ") + mix);
        const auto run = render ({ "--set", "sync=Off", "--set", "timeFree=200", "--set", juce::String ("mix=") + mix, "--float",
                                   "--tail", "0", file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto out = read (file ("out.wav")).audio;
        ASSERT_EQ (out.getNumSamples(), length);

        // With some dry signal in the mix the bad samples are heard where they are, and only there.
        const bool dryHeard = juce::String (mix) != "100";

        for (int c = 0; c < 2; ++c)
        {
            for (int s = 0; s < length; ++s)
            {
                const bool bad = s == nanAt || s == infAt;
                // At mix 50 samples 4800 and 24000 must be non-finite and the others finite; at
                // mix 100 every sample must be finite. ASSERT stops at the first mismatch, which
                // avoids a message for each of 192000 samples.
                ASSERT_EQ (std::isfinite (out.getSample (c, s)), ! (bad && dryHeard)) << "channel " << c << ", sample " << s;
            }

            // Finite samples alone could be silence. The last segment, from 182400 on, must still
            // carry sound long after both bad samples.
            EXPECT_GT (out.getMagnitude (c, length - segment, segment), 0.1f) << "the effect still sounds at the end";
        }
    }
}
