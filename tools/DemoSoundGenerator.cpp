// SPDX-License-Identifier: AGPL-3.0-or-later
// Synthesises the demo loop shipped in examples/: two bars at 120 BPM of a small drum
// pattern and a rising plucked melody, so that the reversed segments are easy to hear.
//
//   osmira_make_demo OUTPUT.flac
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr double bpm = 120.0;
constexpr double beat = 60.0 / bpm;
constexpr int bars = 2;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

struct Mix
{
    juce::AudioBuffer<float> buffer { 2, (int) (bars * 4 * beat * sampleRate) };

    /** Adds a sound that starts at `time` seconds, panned from -1 (left) to 1 (right). */
    template <typename Sound>
    void add (double time, double duration, float gain, float pan, Sound&& sound)
    {
        const int start = (int) (time * sampleRate);
        const int length = juce::jmin ((int) (duration * sampleRate), buffer.getNumSamples() - start);
        const float left = gain * std::sqrt (0.5f * (1.0f - pan)), right = gain * std::sqrt (0.5f * (1.0f + pan));

        for (int i = 0; i < length; ++i)
        {
            const float v = (float) sound ((double) i / sampleRate);
            buffer.addSample (0, start + i, v * left);
            buffer.addSample (1, start + i, v * right);
        }
    }
};

double kick (double t)
{
    // A falling sine: the pitch sweep is what makes a kick drum.
    const double phase = twoPi * (45.0 * t + (150.0 - 45.0) * (1.0 - std::exp (-t * 30.0)) / 30.0);
    return std::sin (phase) * std::exp (-t * 9.0);
}

struct Snare
{
    juce::Random random { 3 };
    double operator() (double t) { return (0.7 * (random.nextDouble() * 2.0 - 1.0) + 0.5 * std::sin (twoPi * 190.0 * t)) * std::exp (-t * 22.0); }
};

struct HiHat
{
    juce::Random random { 5 };
    double previous = 0.0;

    double operator() (double t)
    {
        // Differenced noise: a crude high-pass that leaves the hiss.
        const double noise = random.nextDouble() * 2.0 - 1.0;
        const double out = noise - previous;
        previous = noise;
        return 0.5 * out * std::exp (-t * 60.0);
    }
};

/** A plucked tone: a few harmonics that die away, the higher ones faster. */
auto pluck (double frequency)
{
    return [frequency] (double t)
    {
        double v = 0.0;

        for (int h = 1; h <= 6; ++h)
            v += std::sin (twoPi * frequency * h * t) / h * std::exp (-t * (5.0 + 3.0 * h));

        return v * std::min (1.0, t * 400.0);
    };
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: osmira_make_demo OUTPUT.flac\n");
        return 2;
    }

    Mix mix;

    for (int b = 0; b < bars * 4; ++b)
    {
        const double t = b * beat;
        mix.add (t, beat, 0.9f, 0.0f, kick);

        if (b % 2 == 1)
            mix.add (t, beat, 0.45f, 0.05f, Snare {});

        for (int eighth = 0; eighth < 2; ++eighth)
            mix.add (t + eighth * beat / 2.0, beat / 2.0, 0.35f, 0.4f, HiHat {});
    }

    // A minor arpeggio climbing over two bars, one note per eighth.
    const double notes[] = { 220.0, 261.63, 329.63, 440.0, 523.25, 659.26, 880.0, 1046.5,
                             246.94, 293.66, 349.23, 493.88, 587.33, 698.46, 987.77, 1174.7 };

    for (int n = 0; n < 16; ++n)
        mix.add (n * beat / 2.0, beat, 0.32f, -0.35f, pluck (notes[n]));

    const float peak = mix.buffer.getMagnitude (0, mix.buffer.getNumSamples());
    mix.buffer.applyGain (0.89f / peak);

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (stream->openedOk() ? flac.createWriterFor (stream.get(), sampleRate, 2, 16, {}, 8) : nullptr);

    if (writer == nullptr)
    {
        std::fprintf (stderr, "error: cannot write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }

    stream.release();
    writer->writeFromAudioSampleBuffer (mix.buffer, 0, mix.buffer.getNumSamples());
    writer.reset();
    std::printf ("%s\n", file.getFullPathName().toRawUTF8());
    return 0;
}
