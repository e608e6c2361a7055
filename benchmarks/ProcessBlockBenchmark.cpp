// SPDX-License-Identifier: AGPL-3.0-or-later
// Cost of processBlock in stereo at 48000 Hz, against the least work the effect needs per
// sample: one record write, one reversed read, the fade, one biquad step and the mix.
//
//   build/benchmarks/osmira_benchmarks [--benchmark_filter=...] [--benchmark_repetitions=N]
//                                      [--worst-blocks-only | --no-worst-blocks] [--smoke]
//
// Prints Google Benchmark's table and then ns per sample with the ratio plug-in / baseline,
// the LV2 bundle's cost against the VST3 bundle's (HostedBenchmark.cpp), then the table of
// blocks in which changes land (WorstBlock.cpp).
//
// Exit status: 0, or 1 when the worst-block table misses a target, or 2 when a case could not
// run (a bundle that did not load). --smoke runs every case for a moment and lands each change
// twice, to show that everything still runs and prints; its timings mean nothing, so it does
// not judge them (exit 0 or 2).
#include "HostedBenchmark.h"
#include "WorstBlock.h"
#include "support/TestHelpers.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int channels = 2;

enum class Mode { playing, stopped, stoppedAllWet, mixAutomated };

const char* modeName (Mode mode)
{
    switch (mode)
    {
        case Mode::playing: return "playing";
        case Mode::stopped: return "stopped";
        case Mode::stoppedAllWet: return "stopped_mix100";
        case Mode::mixAutomated: return "mix_automated";
    }
    return "";
}

void fillNoise (juce::AudioBuffer<float>& buffer)
{
    juce::Random random (1);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int s = 0; s < buffer.getNumSamples(); ++s)
            buffer.setSample (c, s, random.nextFloat() - 0.5f);
}

void processBlock (benchmark::State& state, Mode mode, float segmentMs)
{
    const int blockSize = (int) state.range (0);
    DMOsmiraReverseEffectAudioProcessor processor;
    osmira::test::TestPlayHead playHead; // at 120 BPM
    playHead.playing = mode != Mode::stopped && mode != Mode::stoppedAllWet;
    processor.setPlayHead (&playHead);

    using osmira::test::setPlain;
    setPlain (processor, syncID, 0.0f);
    setPlain (processor, timeFreeID, segmentMs);
    setPlain (processor, filterID, 5000.0f);
    setPlain (processor, mixID, mode == Mode::stoppedAllWet ? 100.0f : 50.0f);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (channels, blockSize);
    fillNoise (buffer);
    juce::MidiBuffer midi;
    auto* mix = processor.parameters.getParameter (mixID);
    float mixValue = 0.5f;

    for (auto _ : state)
    {
        if (mode == Mode::mixAutomated)
        {
            mixValue = mixValue > 0.9f ? 0.1f : mixValue + 0.01f;
            mix->setValueNotifyingHost (mixValue); // as the wrapper delivers automation before a block
        }

        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

/** The least work per sample, written as one plain loop over the same kind of buffers. */
void baseline (benchmark::State& state, float segmentMs)
{
    const int blockSize = (int) state.range (0);
    const int length = (int) (segmentMs / 1000.0f * (float) sampleRate);
    const int fade = (int) (0.01f * (float) sampleRate);
    std::vector<std::vector<float>> record (channels, std::vector<float> ((size_t) length));
    auto playback = record;
    juce::AudioBuffer<float> buffer (channels, blockSize);
    fillNoise (buffer);

    struct Biquad { float b0 = 0.1f, b1 = 0.2f, b2 = 0.1f, a1 = -0.9f, a2 = 0.3f, s1 = 0, s2 = 0; } filters[channels];
    const float wetGain = 0.5f, dryGain = 0.5f;
    int position = 0;

    for (auto _ : state)
    {
        for (int s = 0; s < blockSize; ++s)
        {
            if (position >= length)
            {
                std::swap (record, playback);
                position = 0;
            }

            const int p = position++;
            const float gain = p < fade ? (float) p / (float) fade
                             : p - (length - fade) > 0 ? 1.0f - (float) (p - (length - fade)) / (float) fade
                                                       : 1.0f;

            for (int c = 0; c < channels; ++c)
            {
                float* io = buffer.getWritePointer (c);
                auto& f = filters[c];
                const float x = io[s];
                record[(size_t) c][(size_t) p] = x;
                const float y = playback[(size_t) c][(size_t) (length - 1 - p)] * gain;
                const float out = f.b0 * y + f.s1;
                f.s1 = f.b1 * y - f.a1 * out + f.s2;
                f.s2 = f.b2 * y - f.a2 * out;
                io[s] = dryGain * x + wetGain * out;
            }
        }

        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

/** A plain copy of the block: the ceiling for the stopped state. */
void blockCopy (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    juce::AudioBuffer<float> source (channels, blockSize), destination (channels, blockSize);
    fillNoise (source);

    for (auto _ : state)
    {
        for (int c = 0; c < channels; ++c)
            destination.copyFrom (c, 0, source, c, 0, blockSize);

        benchmark::DoNotOptimize (destination.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

void registerAll()
{
    const std::vector<int64_t> blockSizes { 32, 64, 512, 4096 };

    for (const float segmentMs : { 20.0f, 2000.0f })
    {
        for (const auto mode : { Mode::playing, Mode::stopped, Mode::stoppedAllWet, Mode::mixAutomated })
        {
            const auto name = std::string ("plugin/") + modeName (mode) + "/" + std::to_string ((int) segmentMs) + "ms";
            auto* b = benchmark::RegisterBenchmark (name.c_str(), processBlock, mode, segmentMs);
            for (auto size : blockSizes) b->Arg (size);
        }

        const auto name = "baseline/" + std::to_string ((int) segmentMs) + "ms";
        auto* b = benchmark::RegisterBenchmark (name.c_str(), baseline, segmentMs);
        for (auto size : blockSizes) b->Arg (size);
    }

    auto* copy = benchmark::RegisterBenchmark ("copy", blockCopy);
    for (auto size : blockSizes) copy->Arg (size);

    registerHostedBenchmarks();
}

/** Collects ns per sample of every run, to print the ratios after the usual table. */
struct RatioReporter final : benchmark::ConsoleReporter
{
    std::map<std::string, double> nsPerSample;
    int failedRuns = 0;

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
            if (run.error_occurred)
                ++failedRuns;
            else if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                nsPerSample[run.run_name.str()] = 1.0e9 / (double) run.counters.at ("items_per_second");
    }

    void printRatios() const
    {
        std::printf ("\n%-34s %12s %12s %8s\n", "case", "ns/sample", "baseline", "ratio");

        for (const auto& [name, ns] : nsPerSample)
        {
            if (name.rfind ("plugin/", 0) != 0)
                continue;

            // plugin/<mode>/<segment>/<block size>: playing states against the baseline with the
            // same segment and block, the stopped state against a plain copy of the block.
            const auto parts = juce::StringArray::fromTokens (juce::String (name), "/", "");
            const auto reference = (parts[1].startsWith ("stopped") ? "copy/" + parts[3] : "baseline/" + parts[2] + "/" + parts[3]).toStdString();
            const auto found = nsPerSample.find (reference);

            if (found != nsPerSample.end())
                std::printf ("%-34s %12.2f %12.2f %8.2f   (vs %s)\n", name.c_str(), ns, found->second, ns / found->second,
                             reference.c_str());
        }
    }
};
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    bool throughputTable = true, worstBlockTable = true, smoke = false;
    std::vector<char*> arguments;
    std::string briefly = "--benchmark_min_time=0.001";

    for (int i = 0; i < argc; ++i)
    {
        const std::string argument (argv[i]);

        if (argument == "--worst-blocks-only")
            throughputTable = false;
        else if (argument == "--no-worst-blocks")
            worstBlockTable = false;
        else if (argument == "--smoke")
            smoke = true;
        else
            arguments.push_back (argv[i]);
    }

    if (smoke)
        arguments.insert (arguments.begin() + 1, briefly.data());

    int failedRuns = 0;

    if (throughputTable)
    {
        int count = (int) arguments.size();
        benchmark::Initialize (&count, arguments.data());
        registerAll();
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks (&reporter);
        reporter.printRatios();
        printHostedRatios (reporter.nsPerSample);
        benchmark::Shutdown();
        failedRuns = reporter.failedRuns;
    }

    const bool targetsMet = ! worstBlockTable || printWorstBlockTable (smoke ? 2 : 15);

    if (failedRuns > 0)
    {
        std::printf ("\n%d benchmark cases could not run\n", failedRuns);
        return 2;
    }

    return targetsMet || smoke ? 0 : 1;
}
