// SPDX-License-Identifier: AGPL-3.0-or-later
// processBlock through the built bundles, loaded as hosts load them: the VST3 through JUCE's
// VST3 hosting, with the transport reported every block; the LV2 through JUCE's LV2 hosting
// (lilv), with the transport reported only when it changes, as LV2 hosts report it; the .clap
// through the tests' CLAP host, with a transport every block, as CLAP hosts give it. Stereo,
// 48 kHz, playing, synced quarter notes at 120 BPM, filter at 5 kHz and half wet.
#include "HostedBenchmark.h"

#include "ParameterTable.h"
#include "support/AutomationSequences.h"
#include "support/BundleLoader.h"
#include "support/ClapHost.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

using namespace osmira::test;

namespace
{
// Everything before the timed loop is untimed setup. The block is processed in place and never
// refilled, so the noise feeds only the first iteration and each later one takes the previous
// output as its input.
void hostedBlock (benchmark::State& state, BundleFormat format)
{
    const int blockSize = (int) state.range (0);
    auto instance = loadBundle (format, 48000.0, blockSize);

    if (instance == nullptr)
    {
        // Marks the run as failed, so it adds no ns per sample to the ratios and makes main return
        // 2. The return keeps the null instance from being used below.
        state.SkipWithError ("the bundle did not load (for the LV2: a copy in ~/.lv2 hides it; run with HOME elsewhere)");
        return;
    }

    TestPlayHead head;
    head.reportsOnlyChanges = format == BundleFormat::lv2;
    instance->setPlayHead (&head);
    setPlainValue (*instance, filterIndex, 5000.0f);
    setPlainValue (*instance, mixIndex, 50.0f);
    instance->prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    // The fixed seed gives every format and every run the same noise.
    juce::Random random (1);

    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < blockSize; ++s)
            buffer.setSample (c, s, random.nextFloat() - 0.5f);

    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        instance->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    // Counts frames, not frames times channels: 1000 iterations of 512 give 512000 items, so ns
    // per sample covers both channels.
    state.SetItemsProcessed (state.iterations() * blockSize);
    instance->releaseResources();
    // head is declared after instance and so destroyed before it; detaching it leaves no dangling
    // pointer.
    instance->setPlayHead (nullptr);
}
void clapBlock (benchmark::State& state)
{
    namespace rows = osmira::parameters;
    const int blockSize = (int) state.range (0);
    // Declared before instance, so that the module outlives the plug-in created from it.
    const ClapModule module;
    ClapInstance instance (module);

    if (instance.plugin == nullptr || ! instance.activate (48000.0, (uint32_t) blockSize))
    {
        state.SkipWithError ("the .clap did not load or activate");
        return;
    }

    std::vector<std::vector<float>> audio (2, std::vector<float> ((size_t) blockSize));
    juce::Random random (1);

    for (auto& channel : audio)
        for (auto& sample : channel)
            sample = random.nextFloat() - 0.5f;

    EventList settings;
    settings.addValue (rows::numericIdOf (rows::table[rows::filter]), 5000.0);
    settings.addValue (rows::numericIdOf (rows::table[rows::mix]), 50.0);
    auto transport = transportAt (0, 48000.0);
    // An untimed block delivers the two settings as events; the timed blocks then carry an empty
    // list.
    instance.process (audio, settings, &transport);

    const EventList none;
    // The settings block covered frames 0 to blockSize - 1, so the timed transport continues from
    // there without a jump.
    int64_t frame = blockSize;

    for (auto _ : state)
    {
        transport = transportAt (frame, 48000.0);
        instance.process (audio, none, &transport);
        frame += blockSize;
        benchmark::DoNotOptimize (audio[0].data());
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

// Must match the names registered for the VST3 runs, or no ratio finds its reference.
constexpr const char* vst3Prefix = "hosted/VST3/";
} // namespace

void registerHostedBenchmarks()
{
    for (const auto format : { BundleFormat::vst3, BundleFormat::lv2 })
    {
        const auto name = std::string ("hosted/") + nameOf (format) + "/playing";
        benchmark::RegisterBenchmark (name.c_str(), hostedBlock, format)->Arg (64)->Arg (512);
    }

    benchmark::RegisterBenchmark ("hosted/CLAP/playing", clapBlock)->Arg (64)->Arg (512);
}

void printHostedRatios (const std::map<std::string, double>& nsPerSample)
{
    std::printf ("\n%-34s %12s %12s %8s\n", "case", "ns/sample", "VST3 ns/sa", "ratio");

    for (const auto& [name, ns] : nsPerSample)
    {
        // For "hosted/CLAP/playing/64" this is 11, and the rest, "playing/64", gives the key
        // "hosted/VST3/playing/64".
        const auto formatEnd = name.find ('/', std::strlen ("hosted/"));

        if (name.rfind ("hosted/", 0) != 0 || name.rfind (vst3Prefix, 0) == 0 || formatEnd == std::string::npos)
            continue;

        const auto vst3 = nsPerSample.find (vst3Prefix + name.substr (formatEnd + 1));

        // A VST3 run that failed has no entry, so its rows are left out. The target is only
        // printed and does not affect the exit status.
        if (vst3 != nsPerSample.end())
            std::printf ("%-34s %12.2f %12.2f %8.2f   (target: at most 1.10)\n", name.c_str(), ns, vst3->second, ns / vst3->second);
    }
}
