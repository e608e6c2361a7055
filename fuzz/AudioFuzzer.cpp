// SPDX-License-Identifier: AGPL-3.0-or-later
// processBlock over many blocks with arbitrary audio bit patterns, parameter values, block
// sizes, tempi and transport states: a non-finite output sample always has its cause, an
// infinite, NaN or huge input sample on the same channel less than two segment lengths before.
#include "FuzzSupport.h"
#include "Parameters.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace
{
/** The fuzzer's bytes, read front to back; past the end every read gives zeros. */
class Bytes
{
public:
    Bytes (const uint8_t* data, size_t size) : next (data), end (data + size) {}

    bool empty() const { return next == end; }
    uint8_t byte() { return next != end ? *next++ : 0; }
    uint32_t u16() { return (uint32_t) byte() | (uint32_t) byte() << 8; }
    float unit() { return (float) u16() / 65535.0f; }

    float bits()
    {
        const uint32_t pattern = u16() | u16() << 16;
        float value;
        std::memcpy (&value, &pattern, sizeof value);
        return value;
    }

private:
    const uint8_t* next;
    const uint8_t* end;
};

struct PlayHead final : juce::AudioPlayHead
{
    std::optional<double> bpm;
    bool playing = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);

        if (bpm.has_value())
            info.setBpm (*bpm);

        return info;
    }
};

/** Inputs below this size cannot take the filter or the mix anywhere near infinity. */
constexpr float hugeInput = 1.0e34f;
constexpr int maxFramesPerInput = 1 << 16;

bool canOverflow (float x) { return ! (std::abs (x) < hugeInput); }

/** One block's audio: a quiet sine with a few arbitrary samples dropped in, or arbitrary
    samples throughout. */
void fillBlock (juce::AudioBuffer<float>& block, Bytes& bytes, bool allArbitrary, int frame)
{
    for (int c = 0; c < block.getNumChannels(); ++c)
        for (int s = 0; s < block.getNumSamples(); ++s)
            block.setSample (c, s, allArbitrary && ! bytes.empty() ? bytes.bits() : 0.25f * std::sin (0.03f * (float) (frame + s)));

    if (allArbitrary || block.getNumSamples() == 0)
        return;

    for (int k = bytes.byte() % 8; k > 0; --k)
    {
        const int channel = bytes.byte() % block.getNumChannels();
        const int position = (int) bytes.u16() % block.getNumSamples();
        block.setSample (channel, position, bytes.bits());
    }
}

/** Where each channel last received a sample that could make the output non-finite. */
struct Causes
{
    std::vector<long> lastBadInput;

    /** Fails when a non-finite output sample comes two segments or more after its channel's
        last bad input sample. */
    void check (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, long firstFrame, int segment)
    {
        const long window = 2L * std::max (segment, 1);

        for (int c = 0; c < input.getNumChannels(); ++c)
        {
            for (int s = 0; s < input.getNumSamples(); ++s)
            {
                if (canOverflow (input.getSample (c, s)))
                    lastBadInput[(size_t) c] = firstFrame + s;

                if (! std::isfinite (output.getSample (c, s)) && firstFrame + s - lastBadInput[(size_t) c] >= window)
                    osmira::fuzz::fail ("a non-finite output sample outlasted the input that caused it");
            }
        }
    }
};

/** Layout, rate, announced block size and all five parameters, from the first bytes. */
void prepare (DMOsmiraReverseEffectAudioProcessor& processor, Bytes& bytes)
{
    const uint8_t format = bytes.byte();
    const auto channels = (format & 1) != 0 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channels);
    layout.outputBuses.add (channels);
    processor.setBusesLayout (layout);

    constexpr double rates[] = { 8000.0, 16000.0, 44100.0, 48000.0 };
    const double sampleRate = rates[(format >> 1) % 4];
    const int announced = (int) (bytes.u16() % 4097);

    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (bytes.unit());

    processor.prepareToPlay (sampleRate, announced);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static DMOsmiraReverseEffectAudioProcessor processor;
    static PlayHead playHead;
    static int runs = 0;

    processor.setPlayHead (&playHead);
    Bytes bytes (data, size);
    prepare (processor, bytes);

    const int channels = processor.getTotalNumOutputChannels();
    Causes causes { std::vector<long> ((size_t) channels, -(1L << 40)) };
    juce::MidiBuffer midi;
    long frame = 0;

    while (! bytes.empty() && frame < maxFramesPerInput)
    {
        // Per descriptor: transport, tempo, perhaps a parameter change, then repeated blocks.
        const uint8_t flags = bytes.byte();
        playHead.playing = (flags & 1) == 0;
        playHead.bpm = (flags & 2) != 0 ? std::optional<double>() : (flags & 4) != 0 ? (double) bytes.bits() : 40.0 + 200.0 * bytes.unit();

        if ((flags & 8) != 0)
        {
            const int index = bytes.byte() % 5;
            processor.getParameters()[index]->setValueNotifyingHost (bytes.unit());
        }

        const int length = (int) (bytes.u16() % 4097);

        for (int repeat = 1 + ((flags >> 4) & 7); repeat > 0 && frame < maxFramesPerInput; --repeat)
        {
            juce::AudioBuffer<float> block (channels, length);
            fillBlock (block, bytes, (flags & 0x80) != 0, (int) frame);
            const juce::AudioBuffer<float> input (block);

            processor.processBlock (block, midi);
            causes.check (input, block, frame, processor.reverseEffect.recordBuffer.getNumSamples());
            frame += length;
        }
    }

    processor.releaseResources();

    if (++runs % 64 == 0)
        osmira::fuzz::drainMessages();

    return 0;
}
