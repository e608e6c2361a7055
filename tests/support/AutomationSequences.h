// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What a DAW user does while the transport plays: turning the TIME knob, switching
// divisions, tempo ramps and absurd tempi, stopping and starting, restoring a preset, at
// rates from 8 kHz to 384 kHz, mono and stereo. Each sequence drives any processor through
// its parameter list (timeFree, timeBpm, sync, filter, mix), so the same sequences run on
// the processor directly and on the built bundle hosted as a DAW hosts it.
#include "AllocationCounter.h"
#include "TestHelpers.h"

#include <sys/resource.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace osmira::test
{
enum ParameterIndex
{
    timeFreeIndex,
    timeBpmIndex,
    syncIndex,
    filterIndex,
    mixIndex
};

/** The ranges of the plug-in's parameters in list order, read once from the processor's own
    parameters: a hosted plug-in's parameters know only normalised values. */
inline const std::vector<juce::NormalisableRange<float>>& parameterRanges()
{
    static const auto ranges = []
    {
        const DMOsmiraReverseEffectAudioProcessor processor;
        std::vector<juce::NormalisableRange<float>> list;

        for (const auto* p : processor.getParameters())
            list.push_back (dynamic_cast<const juce::RangedAudioParameter&> (*p).getNormalisableRange());

        return list;
    }();

    return ranges;
}

/** True for a plug-in hosted through LV2, whose host reports the transport only when it
    changes and whose parameters a host maps linearly over the TTL's range (JUCE's VST3
    hosting uses the plug-in's own mapping, skew included). */
inline bool isHostedLv2 (const juce::AudioProcessor& processor)
{
    const auto* instance = dynamic_cast<const juce::AudioPluginInstance*> (&processor);
    return instance != nullptr && instance->getPluginDescription().pluginFormatName == "LV2";
}

/** The normalised value an LV2 host gives a plain value: linear over the parameter's range. */
inline float linearNormalised (ParameterIndex index, float value)
{
    const auto& range = parameterRanges()[(size_t) index];
    return (value - range.start) / (range.end - range.start);
}

/** A parameter of any processor by its place in the plug-in's own list. An LV2 host lists
    the plug-in's parameters in the order of their URIs, so they are found by ID there. */
inline juce::AudioProcessorParameter& parameterAt (juce::AudioProcessor& processor, ParameterIndex index)
{
    if (isHostedLv2 (processor))
    {
        const juce::String* const ids[] = { &timeFreeID, &timeBpmID, &syncID, &filterID, &mixID };

        for (auto* p : processor.getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
                if (hosted->getParameterID().endsWith (":" + *ids[index]))
                    return *p;

        jassertfalse;
    }

    return *processor.getParameters()[index];
}

/** Sets a parameter of any processor, hosted or not, to a plain value of its range. */
inline void setPlainValue (juce::AudioProcessor& processor, ParameterIndex index, float value)
{
    if (isHostedLv2 (processor))
    {
        parameterAt (processor, index).setValueNotifyingHost (linearNormalised (index, value));
        return;
    }

    processor.getParameters()[index]->setValueNotifyingHost (parameterRanges()[(size_t) index].convertTo0to1 (value));
}

struct AutomationSequence
{
    const char* name;
    double sampleRate;
    int channels;
    int announcedBlockSize;
    int blocks;
    std::function<int (int block)> blockSize; // may exceed the announced size
    std::function<void (juce::AudioProcessor&, TestPlayHead&, int block)> beforeBlock;

    /** Blocks beyond the announced size: the processor must cope, but a VST3 host never
        sends them (its buffers are sized to the announced maximum). */
    bool exceedsAnnouncedBlockSize = false;
};

/** Saves the processor's state with the given timing values, moves every parameter
    elsewhere, then restores that state, as a host recalls a preset. Works through whatever
    state format the processor (or its host wrapper) writes. */
inline void recallPreset (juce::AudioProcessor& processor, float timeFree, float timeBpm, float sync)
{
    setPlainValue (processor, timeFreeIndex, timeFree);
    setPlainValue (processor, timeBpmIndex, timeBpm);
    setPlainValue (processor, syncIndex, sync);
    setPlainValue (processor, mixIndex, 80.0f);

    juce::MemoryBlock preset;
    processor.getStateInformation (preset);

    setPlainValue (processor, timeFreeIndex, 1000.0f);
    setPlainValue (processor, timeBpmIndex, 5.0f);
    setPlainValue (processor, mixIndex, 30.0f);
    processor.setStateInformation (preset.getData(), (int) preset.getSize());
}

inline std::vector<AutomationSequence> automationSequences()
{
    const auto fixed = [] (int size) { return [size] (int) { return size; }; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    return {
        { "TIME 200 -> 2000 ms (sync off), blocks of 512", 48000.0, 2, 512, 400, fixed (512),
          [] (auto& p, auto&, int b)
          {
              if (b == 0) { setPlainValue (p, syncIndex, 0.0f); setPlainValue (p, timeFreeIndex, 200.0f); }
              if (b == 50) setPlainValue (p, timeFreeIndex, 2000.0f);
              if (b == 300) setPlainValue (p, timeFreeIndex, 20.0f);
              if (b == 310) setPlainValue (p, timeFreeIndex, 2000.0f);
          } },
        { "2 BARS, tempo 120 -> 40 -> 20 BPM, blocks of 512", 48000.0, 2, 512, 600, fixed (512),
          [] (auto& p, auto& head, int b)
          {
              if (b == 0) setPlainValue (p, timeBpmIndex, 19.0f);
              head.bpm = b < 100 ? 120.0 : b < 200 ? 40.0 : 20.0;
          } },
        { "96 kHz, 1/64 T -> 2 BARS, blocks of 256", 96000.0, 2, 256, 400, fixed (256),
          [] (auto& p, auto&, int b)
          {
              if (b == 0) setPlainValue (p, timeBpmIndex, 0.0f);
              if (b == 100) setPlainValue (p, timeBpmIndex, 19.0f);
              if (b == 300) setPlainValue (p, timeBpmIndex, 0.0f);
          } },
        { "TIME swept every block, blocks of 128", 48000.0, 2, 128, 1500, fixed (128),
          [] (auto& p, auto&, int b)
          {
              if (b == 0) setPlainValue (p, syncIndex, 0.0f);
              setPlainValue (p, timeFreeIndex, 20.0f + (float) (b * 37 % 1981));
          } },
        { "divisions and sync switched every block at 20 BPM", 44100.0, 2, 256, 800, fixed (256),
          [] (auto& p, auto& head, int b)
          {
              head.bpm = 20.0;
              setPlainValue (p, timeBpmIndex, (float) (b * 7 % 20));
              setPlainValue (p, syncIndex, b % 5 == 0 ? 0.0f : 1.0f);
          } },
        { "missing, absurd and changing tempi, 2 BARS", 44100.0, 2, 512, 300, fixed (512),
          [nan, inf] (auto& p, auto& head, int b)
          {
              if (b == 0) setPlainValue (p, timeBpmIndex, 19.0f);
              const std::optional<double> tempi[] = { 120.0, std::nullopt, nan, inf, -inf, 0.0, -90.0, 1.0e-9, 1.0e12, 20.0, 999.0, 33.3 };
              head.bpm = tempi[(size_t) (b / 10) % std::size (tempi)];
              head.hasPosition = b % 45 != 44;
          } },
        { "transport stopping and starting with 24 s segments", 48000.0, 2, 512, 800, fixed (512),
          [] (auto& p, auto& head, int b)
          {
              if (b == 0) setPlainValue (p, timeBpmIndex, 19.0f);
              head.bpm = 20.0;
              head.playing = (b / 60) % 3 != 2;
          } },
        { "presets restored while playing", 48000.0, 2, 512, 300, fixed (512),
          [] (auto& p, auto&, int b)
          {
              if (b % 25 == 0)
                  recallPreset (p, 20.0f + (float) (b * 13 % 1980), (float) (b / 25 % 20), (float) (b / 25 % 2));
          } },
        { "8 kHz mono, everything moving", 8000.0, 1, 64, 3000, fixed (64),
          [] (auto& p, auto& head, int b)
          {
              head.bpm = 20.0 + (b % 700) * 0.5;
              setPlainValue (p, timeBpmIndex, (float) (b / 50 % 20));
              setPlainValue (p, mixIndex, (float) (b % 101));
              setPlainValue (p, filterIndex, 20.0f + (float) (b * 97 % 19980));
              head.playing = b % 400 < 380;
          } },
        { "384 kHz, 2 BARS at 20 BPM, tempo ramp", 384000.0, 2, 1024, 400, fixed (1024),
          [] (auto& p, auto& head, int b)
          {
              if (b == 0) setPlainValue (p, timeBpmIndex, 19.0f);
              head.bpm = 120.0 - (double) juce::jmin (b, 100);
          } },
        { "relocations and loop returns while rolling, restarts and Mix moves inside their fades", 48000.0, 2, 256, 900, fixed (256),
          [] (auto& p, auto& head, int b)
          {
              if (b == 0) head.position = 0;
              if (b % 60 == 59) head.position = (juce::int64) (b * 7919 % 400000);
              if (b % 90 == 89) head.position = 1000;
              if (b % 7 == 3) setPlainValue (p, timeBpmIndex, (float) (b % 20));
              if (b % 3 == 1) setPlainValue (p, mixIndex, (float) (b * 13 % 101));
              head.bpm = b < 450 ? 120.0 : 97.0 + (b % 11);
          } },
        { "blocks larger than announced, 1 to 8192 samples", 44100.0, 2, 64, 300,
          [] (int b) { return b % 3 == 0 ? 8192 : 1 + b * 131 % 3000; },
          [] (auto& p, auto& head, int b)
          {
              head.bpm = b < 150 ? 120.0 : 77.0;
              if (b == 200) setPlainValue (p, timeBpmIndex, 16.0f);
          },
          true },
    };
}

/** Minor page faults taken by the calling thread so far: a first touch of fresh memory. */
inline long minorPageFaultsOfThisThread()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

/** What the audio thread did while a sequence ran: only processBlock itself is counted. */
struct AudioThreadRecord
{
    long allocations = 0, pageFaults = 0, blocks = 0, badSamples = 0;
};

/** Prepares the processor for the sequence and runs it with noise as input. */
inline AudioThreadRecord runSequence (juce::AudioProcessor& processor, const AutomationSequence& sequence)
{
    AudioThreadRecord record;
    TestPlayHead head;
    head.reportsOnlyChanges = isHostedLv2 (processor);
    processor.setPlayHead (&head);

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (sequence.channels));
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (sequence.channels));

    if (! processor.setBusesLayout (layout))
    {
        record.badSamples = -1;
        return record;
    }

    processor.prepareToPlay (sequence.sampleRate, sequence.announcedBlockSize);

    juce::AudioBuffer<float> storage (sequence.channels, 8192);
    juce::MidiBuffer midi;
    juce::Random random (7);

    for (int b = 0; b < sequence.blocks; ++b)
    {
        sequence.beforeBlock (processor, head, b);
        const int n = juce::jlimit (1, storage.getNumSamples(), sequence.blockSize (b));
        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), sequence.channels, n);

        for (int c = 0; c < sequence.channels; ++c)
            for (int s = 0; s < n; ++s)
                block.setSample (c, s, random.nextFloat() * 2.0f - 1.0f);

        const long faultsBefore = minorPageFaultsOfThisThread();
        {
            const ScopedAllocationCount allocations;
            processor.processBlock (block, midi);
            record.allocations += allocations.count();
        }
        head.played (n);
        record.pageFaults += minorPageFaultsOfThisThread() - faultsBefore;
        ++record.blocks;

        for (int c = 0; c < sequence.channels; ++c)
            for (int s = 0; s < n; ++s)
                if (const auto v = block.getSample (c, s); ! std::isfinite (v) || std::abs (v) > 100.0f)
                    ++record.badSamples;
    }

    processor.setPlayHead (nullptr);
    return record;
}
} // namespace osmira::test
