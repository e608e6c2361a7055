// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WorstBlock.h"

#include "support/TestHelpers.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
using osmira::test::setPlain;
using PlayHead = osmira::test::TestPlayHead;

struct Format
{
    double sampleRate;
    int blockSize;
};

/** One kind of change: how the processor plays before it, and the change itself. */
struct Change
{
    const char* name;
    std::function<void (DMOsmiraReverseEffectAudioProcessor&, PlayHead&)> before, change;
    bool stopsFirst = false; // the change is a stop block followed by a start block
};

long involuntarySwitches()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_nivcsw;
}

/** Wall time of one processBlock in microseconds, or a negative number when the scheduler
    took the CPU away during it: such a block measures the machine, not the plug-in. */
double timeBlock (DMOsmiraReverseEffectAudioProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const long switchesBefore = involuntarySwitches();
    const auto start = std::chrono::steady_clock::now();
    processor.processBlock (buffer, midi);
    const auto end = std::chrono::steady_clock::now();
    const double micros = std::chrono::duration<double, std::micro> (end - start).count();
    return involuntarySwitches() == switchesBefore ? micros : -1.0;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int s = 0; s < buffer.getNumSamples(); ++s)
            buffer.setSample (c, s, random.nextFloat() - 0.5f);
}

/** Plays the given number of noise blocks; with times, records each block's time too. */
void playBlocks (DMOsmiraReverseEffectAudioProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                 juce::Random& random, int count, std::vector<double>* times = nullptr)
{
    for (int b = 0; b < count; ++b)
    {
        fillNoise (buffer, random);

        if (times == nullptr)
            processor.processBlock (buffer, midi);
        else if (const double t = timeBlock (processor, buffer, midi); t >= 0.0)
            times->push_back (t);
    }
}

struct ChangeResult
{
    double steadyMedian, landingMedian, landingWorst;
    int landedAgain; // landings repeated because an interrupt most likely hit them
};

/** Lands one change repeatedly, each time on the processor prepared afresh, since a change
    only lands once, and times its block against the steady blocks before it. */
class ChangeMeasurement
{
public:
    ChangeMeasurement (const Change& c, const Format& f, int r)
        : change (c), format (f), repetitions (r), buffer (2, f.blockSize)
    {
        processor.setPlayHead (&playHead);
    }

    ChangeResult run()
    {
        std::vector<double> landing;
        int landedAgain = 0;

        // A repetition whose landing block was preempted is run again. So is one whose landing
        // block took over 10 times the steady median, at most twice: an interrupt hits one
        // landing and not the next, while a stall of the plug-in's own comes back every time
        // and is kept.
        constexpr double interruptedRatio = 10.0;
        constexpr int maxLandingsAgain = 2;

        for (int r = 0, attempts = 0, again = 0; r < repetitions && attempts < 10 * repetitions; ++attempts)
        {
            const double landed = landOnce();

            if (landed < 0.0)
                continue;

            if (landed > interruptedRatio * median (steady) && again < maxLandingsAgain)
            {
                ++again;
                ++landedAgain;
                continue;
            }

            again = 0;
            landing.push_back (landed);
            ++r;
        }

        if (landing.empty())
            return { median (steady), -1.0, -1.0, landedAgain };

        return { median (steady), median (landing), *std::max_element (landing.begin(), landing.end()), landedAgain };
    }

private:
    const Change& change;
    const Format& format;
    const int repetitions;
    DMOsmiraReverseEffectAudioProcessor processor;
    PlayHead playHead;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    juce::Random random { 3 };
    std::vector<double> steady;

    /** Plays past the first segment boundaries, times steady blocks, then lands the change;
        returns the time of its block (the slower of the stop and the start, for a change that
        stops first), negative when the scheduler took the CPU away during it. */
    double landOnce()
    {
        constexpr int steadyBlocks = 200;
        playHead = {};
        setPlain (processor, syncID, 1.0f);
        setPlain (processor, mixID, 50.0f);
        setPlain (processor, filterID, 5000.0f);
        change.before (processor, playHead);
        processor.prepareToPlay (format.sampleRate, format.blockSize);

        // Past at least two segment boundaries of the segments before the change.
        const int segment = processor.reverseEffect.segmentLengthInSamples();
        const int warmUp = 2 * (juce::jmax (segment, 1) / format.blockSize + 1);

        playBlocks (processor, buffer, midi, random, warmUp);
        playBlocks (processor, buffer, midi, random, steadyBlocks, &steady);

        fillNoise (buffer, random);
        double stopped = 0.0;

        if (change.stopsFirst)
        {
            playHead.playing = false;
            stopped = timeBlock (processor, buffer, midi);
            fillNoise (buffer, random);
            playHead.playing = true;
        }

        change.change (processor, playHead);
        const double landed = timeBlock (processor, buffer, midi);
        return stopped < 0.0 || landed < 0.0 ? -1.0 : std::max (stopped, landed);
    }
};

ChangeResult measureChange (const Change& change, const Format& format, int repetitions)
{
    return ChangeMeasurement (change, format, repetitions).run();
}

/** Median steady block at 2 BARS and the given tempo, over more than one whole segment. */
double steadyMedianAt (double bpm, const Format& format)
{
    DMOsmiraReverseEffectAudioProcessor processor;
    PlayHead playHead;
    playHead.bpm = bpm;
    processor.setPlayHead (&playHead);
    setPlain (processor, timeBpmID, 19.0f);
    setPlain (processor, mixID, 50.0f);
    setPlain (processor, filterID, 5000.0f);
    processor.prepareToPlay (format.sampleRate, format.blockSize);

    juce::AudioBuffer<float> buffer (2, format.blockSize);
    juce::MidiBuffer midi;
    juce::Random random (5);
    const int segmentBlocks = processor.reverseEffect.segmentLengthInSamples() / format.blockSize + 1;
    std::vector<double> times;

    // The first segment untimed, then one whole segment timed.
    playBlocks (processor, buffer, midi, random, segmentBlocks);
    playBlocks (processor, buffer, midi, random, segmentBlocks, &times);

    return median (times);
}
} // namespace

bool printWorstBlockTable (int repetitions)
{
    const Change changes[] = {
        { "TIME 20 -> 2000 ms",
          [] (auto& p, auto&) { setPlain (p, syncID, 0.0f); setPlain (p, timeFreeID, 20.0f); },
          [] (auto& p, auto&) { setPlain (p, timeFreeID, 2000.0f); } },
        { "1/64 T -> 2 BARS",
          [] (auto& p, auto&) { setPlain (p, timeBpmID, 0.0f); },
          [] (auto& p, auto&) { setPlain (p, timeBpmID, 19.0f); } },
        { "2 BARS, 120 -> 20 BPM",
          [] (auto& p, auto&) { setPlain (p, timeBpmID, 19.0f); },
          [] (auto&, auto& head) { head.bpm = 20.0; } },
        // A parameter change after long steady playback, when little of the restart is cached.
        { "2 BARS -> 1 BAR",
          [] (auto& p, auto&) { setPlain (p, timeBpmID, 19.0f); },
          [] (auto& p, auto&) { setPlain (p, timeBpmID, 18.0f); } },
        { "stop, then start (2 BARS)",
          [] (auto& p, auto&) { setPlain (p, timeBpmID, 19.0f); },
          [] (auto&, auto&) {}, true },
        // A relocation while rolling: the segments start afresh.
        { "jump while rolling (2 BARS)",
          [] (auto& p, auto& head) { setPlain (p, timeBpmID, 19.0f); head.position = 0; },
          [] (auto&, auto& head) { head.position = 100000; } },
        // The Mix ramps over the block in which it lands.
        { "Mix 0 -> 100 %",
          [] (auto& p, auto&) { setPlain (p, mixID, 0.0f); },
          [] (auto& p, auto&) { setPlain (p, mixID, 100.0f); } },
    };

    const Format formats[] = { { 48000.0, 512 }, { 192000.0, 128 } };
    bool allWithinTargets = true;

    std::printf ("\nBlock in which a change lands, against the median steady block before it (us)\n");
    std::printf ("%-28s %-16s %8s %8s %8s %8s %6s\n", "change", "format", "steady", "landing", "worst", "ratio", "again");

    for (const auto& format : formats)
    {
        for (const auto& change : changes)
        {
            const auto result = measureChange (change, format, repetitions);
            const double ratio = result.landingWorst / result.steadyMedian;
            allWithinTargets = allWithinTargets && result.landingWorst >= 0.0 && ratio <= 3.0;
            const auto formatName = juce::String (format.sampleRate / 1000.0, 0) + " kHz / " + juce::String (format.blockSize);
            std::printf ("%-28s %-16s %8.2f %8.2f %8.2f %8.2f %6d\n", change.name, formatName.toRawUTF8(), result.steadyMedian,
                         result.landingMedian, result.landingWorst, ratio, result.landedAgain);
        }
    }

    std::printf ("\nSteady block with 24 s segments (2 BARS at 20 BPM) against 4 s segments (120 BPM) (us)\n");
    std::printf ("%-16s %10s %10s %8s\n", "format", "4 s", "24 s", "ratio");

    for (const auto& format : formats)
    {
        const double short4 = steadyMedianAt (120.0, format), long24 = steadyMedianAt (20.0, format);
        allWithinTargets = allWithinTargets && long24 / short4 <= 1.2;
        const auto formatName = juce::String (format.sampleRate / 1000.0, 0) + " kHz / " + juce::String (format.blockSize);
        std::printf ("%-16s %10.2f %10.2f %8.2f\n", formatName.toRawUTF8(), short4, long24, long24 / short4);
    }

    std::printf ("\ntargets (worst landing block <= 3x steady, 24 s within 1.2x of 4 s): %s\n", allWithinTargets ? "met" : "MISSED");
    return allWithinTargets;
}
