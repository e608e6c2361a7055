// SPDX-License-Identifier: AGPL-3.0-or-later
#include "support/ReferenceRender.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <thread>
#include <tuple>

using namespace osmira::test;

namespace
{
// Drives the reversing effect through the processor, or through its engine or filter alone, and
// checks the output against a separate reference, mostly to the last bit. A scenario describes how
// a host behaves: rates, block sizes, tempo, transport and parameter changes. The processor runs
// the whole signal first and each block's settings and transport are written down; the reference
// then replays that record over the same input and the two outputs are compared. Other tests read
// the engine's state directly, such as its write position, tempo and filters, to see when segments
// restart or run on. Block numbers count from 0 and are the common clock of both passes.
Signal makeSignal (int channels, int numSamples, const std::function<float (int, int)>& sample)
{
    Signal signal ((size_t) channels, std::vector<float> ((size_t) numSamples));

    for (int c = 0; c < channels; ++c)
        for (int s = 0; s < numSamples; ++s)
            signal[(size_t) c][(size_t) s] = sample (c, s);

    return signal;
}

// White noise from -1 up to 1. The generator is seeded, so a seed gives the same signal in each
// run, and one channel is drawn whole before the next, so the channels differ from each other.
Signal noise (int channels, int numSamples, int seed = 1)
{
    juce::Random random (seed);
    return makeSignal (channels, numSamples, [&random] (int, int) { return random.nextFloat() * 2.0f - 1.0f; });
}

/** One run of a signal through the processor and the reference, block by block. */
struct Scenario
{
    // Also becomes part of the test's name for the scenarios in referenceScenarios(), which is why
    // those names have no spaces.
    const char* name;
    double sampleRate = 44100.0;
    int channels = 2;
    // What prepareToPlay is told. The blocks that follow may be larger, and some scenarios make
    // them so.
    int announcedBlockSize = 512;
    std::vector<int> blockSizes { 512 };               // repeated until the signal is used up
    // Runs before prepareToPlay, so what it sets belongs to the settings the processor is prepared
    // with and is no change of timing.
    std::function<void (DMOsmiraReverseEffectAudioProcessor&)> setUp = [] (auto&) {};
    // The tempo is asked for by block number, not by sample position, so the moment of a change
    // depends on blockSizes too.
    std::function<double (int)> tempoOfBlock = [] (int) { return 120.0; };
    std::function<bool (int)> playingInBlock = [] (int) { return true; };
    // Runs before the block's settings are read back, so a change made here reaches the processor
    // and the reference in the same block.
    std::function<void (DMOsmiraReverseEffectAudioProcessor&, int)> beforeBlock = [] (auto&, int) {};
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Scenario's namespace;
// without it a failing parameter is printed as raw bytes.
void PrintTo (const Scenario& scenario, std::ostream* os)
{
    *os << scenario.name;
}

/** The processor's settings that the reference copies before each block. */
struct Settings
{
    // The order matters: of() fills these by position, and as all are floats, a swap would compile
    // unnoticed.
    float timeFree, timeBpm, sync, filter, mix;

    static Settings of (DMOsmiraReverseEffectAudioProcessor& processor)
    {
        return { plain (processor, timeFreeID), plain (processor, timeBpmID), plain (processor, syncID),
                 plain (processor, filterID), plain (processor, mixID) };
    }

    void copyTo (ReferenceReverser& reference) const
    {
        reference.timeFree = timeFree;
        reference.timeBpm = timeBpm;
        reference.sync = sync;
        reference.filter = filter;
        reference.mix = mix;
    }

    // Filter and mix are left out on purpose: they change the sound of the running segments
    // without restarting them. The comparison is exact, so setting a value again to what it was
    // counts as no change.
    bool hasTimingOf (const ReferenceReverser& reference) const
    {
        return std::make_tuple (timeFree, timeBpm, sync) == std::make_tuple (reference.timeFree, reference.timeBpm, reference.sync);
    }
};

/** The processor's output for a scenario, and what each of its blocks was given. */
struct ProcessorRun
{
    Signal output;
    // The settings at prepareToPlay, kept apart from those of block 0, so that a change made
    // before the first block is still seen as a change.
    Settings prepared;
    // One entry for each block, as in transport; both are indexed by block number when the
    // reference replays the run.
    std::vector<Settings> settings;
    std::vector<BlockTransport> transport;
};

// The functions are static and build a new processor and a new reference for each run, so nothing
// carries over from one scenario to the next, even within one test.
class AudioPathTest : public ::testing::Test
{
protected:
    /** Runs the scenario; returns the processor's output and the reference's. */
    static std::pair<Signal, Signal> run (const Scenario& scenario, const Signal& input)
    {
        // The processor has to run first: the reference has no parameters of its own and lives on
        // what this run wrote down.
        const auto processed = runProcessor (scenario, input);

        ReferenceReverser reference;
        // Copied before prepare(), so that the reference is prepared with the same timing as the
        // processor was.
        processed.prepared.copyTo (reference);
        reference.prepare ((float) scenario.sampleRate, scenario.channels, scenario.announcedBlockSize);

        // A change of timing restarts the reference's segments, as it restarts the processor's.
        const auto nextBlock = [&processed] (ReferenceReverser& r, int block)
        {
            const auto& settings = processed.settings[(size_t) block];
            // Has to be asked before copyTo(): afterwards the two timings are equal and no restart
            // would ever be found.
            const bool newTiming = ! settings.hasTimingOf (r);
            settings.copyTo (r);

            // Set, but never cleared here, so a restart that is already pending for another reason
            // is not lost.
            if (newTiming)
                r.restartPending = true;

            return processed.transport[(size_t) block];
        };

        return { processed.output, renderThroughReference (reference, input, scenario.blockSizes, nextBlock) };
    }

    static ProcessorRun runProcessor (const Scenario& scenario, const Signal& input)
    {
        DMOsmiraReverseEffectAudioProcessor processor;
        TestPlayHead playHead;
        processor.setPlayHead (&playHead);

        // The layout must be in place before prepareToPlay; two channels use the layout the
        // processor is created with.
        if (scenario.channels == 1)
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add (juce::AudioChannelSet::mono());
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            EXPECT_TRUE (processor.setBusesLayout (mono));
        }

        scenario.setUp (processor);
        processor.prepareToPlay (scenario.sampleRate, scenario.announcedBlockSize);
        // The input serves as the output's first content just to give it the right shape; the loop
        // below writes the processed blocks over it.
        ProcessorRun run { input, Settings::of (processor), {}, {} };

        forEachBlock ((int) input[0].size(), scenario.blockSizes, [&] (int block, int start, int n)
        {
            scenario.beforeBlock (processor, block);
            // Read after beforeBlock and before processBlock: these are the values the processor
            // is about to use, including a state that was just restored.
            run.settings.push_back (Settings::of (processor));
            playHead.bpm = scenario.tempoOfBlock (block);
            playHead.playing = scenario.playingInBlock (block);
            // The tempo is narrowed to float here, so that the reference works with a float tempo,
            // whatever double the play head hands to the processor.
            run.transport.push_back ({ (float) *playHead.bpm, playHead.playing });

            // The buffer has exactly the block's length, so the processor sees the host's odd
            // sizes and not a larger buffer partly filled.
            juce::AudioBuffer<float> buffer (scenario.channels, n);

            for (int c = 0; c < scenario.channels; ++c)
                for (int s = 0; s < n; ++s)
                    buffer.setSample (c, s, input[(size_t) c][(size_t) (start + s)]);

            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);

            for (int c = 0; c < scenario.channels; ++c)
                for (int s = 0; s < n; ++s)
                    run.output[(size_t) c][(size_t) (start + s)] = buffer.getSample (c, s);
        });

        return run;
    }
};

// Turns sync off as well as setting the time. In a block where both change, the settings are read
// once after both, so the reference restarts once.
void freeTime (DMOsmiraReverseEffectAudioProcessor& p, float milliseconds)
{
    setPlain (p, syncID, 0.0f);
    setPlain (p, timeFreeID, milliseconds);
}
} // namespace

TEST_F (AudioPathTest, RampComesBackReversedWithFadesAfterOneSilentSegment)
{
    // 20 ms at 44100 Hz: segments of 882 samples with fades of 441.
    Scenario scenario { "ramp" };
    scenario.channels = 1;
    scenario.setUp = [] (auto& p) { freeTime (p, 20.0f); };
    // Each sample's value is its own index, so an output value tells which input sample it came
    // from. Three segments give one silent and two played ones.
    const auto input = makeSignal (1, 3 * 882, [] (int, int s) { return (float) s; });

    const auto [output, expected] = run (scenario, input);

    // The input is not zero here, so exact zeros also show that none of the dry signal comes
    // through.
    for (int s = 0; s < 882; ++s)
        ASSERT_EQ (output[0][(size_t) s], 0.0f) << s;

    EXPECT_EQ (firstDifference (output, expected), -1);

    // The filter at 20 kHz barely touches the shape: the segment plays 881 down to 0 with
    // a rising then falling gain, so it peaks near the middle of the segment.
    EXPECT_NEAR (output[0][882 + 441], 881.0f - 441.0f, 15.0f);
    // Halfway up the fade: sample 220 of the segment plays input 881 - 220 = 661 at a gain of 220
    // / 441, about 330.
    EXPECT_NEAR (output[0][882 + 220], (881.0f - 220.0f) * 220.0f / 441.0f, 15.0f);
}

namespace
{
/** Hosts' ways of driving the effect, each compared with the reference to the last bit. */
std::vector<Scenario> referenceScenarios()
{
    std::vector<Scenario> scenarios;

    // With segments of 882 samples, the first block alone contains starts at 882, 1764, 2646 and
    // 3528.
    Scenario s { "SegmentsStartInsideA4096SampleBlock" };
    s.announcedBlockSize = 4096;
    s.blockSizes = { 4096 };
    s.setUp = [] (auto& p) { freeTime (p, 20.0f); };
    scenarios.push_back (s);

    s = Scenario { "MonoSynced1_16At48kHzInOddBlockSizes" };
    s.sampleRate = 48000.0;
    s.channels = 1;
    // Single samples, sizes that share no pattern with the segment length, and 700, which is more
    // than the 512 announced.
    s.blockSizes = { 1, 7, 333, 64, 700, 2 };
    s.setUp = [] (auto& p) { setPlain (p, timeBpmID, 7.0f); };
    scenarios.push_back (s);

    s = Scenario { "MixAndFilterSetAt96kHz" };
    s.sampleRate = 96000.0;
    // Mix at 37.5 leaves both the dry and the reversed signal in the output, so an error in either
    // one, or in their sum, shows.
    s.setUp = [] (auto& p) { freeTime (p, 37.0f); setPlain (p, mixID, 37.5f); setPlain (p, filterID, 1000.0f); };
    scenarios.push_back (s);

    s = Scenario { "HostTempoDriftingAndJumping" };
    s.blockSizes = { 256 };
    s.setUp = [] (auto& p) { setPlain (p, timeBpmID, 4.0f); };
    // 120.004 lies too close to 120 to be followed, so the segments run on at block 10; 120.01 at
    // block 20 and 90 at block 30 restart them.
    s.tempoOfBlock = [] (int block) { return block < 10 ? 120.0 : block < 20 ? 120.004 : block < 30 ? 120.01 : 90.0; };
    scenarios.push_back (s);

    s = Scenario { "TransportStoppingAndStarting" };
    s.blockSizes = { 300 };
    s.setUp = [] (auto& p) { freeTime (p, 25.0f); setPlain (p, mixID, 80.0f); };
    // Seven blocks playing, seven stopped: 2100 samples each, so with 25 ms segments of about 1102
    // samples the stop falls inside the second one.
    s.playingInBlock = [] (int block) { return (block / 7) % 2 == 0; };
    scenarios.push_back (s);

    s = Scenario { "MixAndFilterAutomatedEveryBlock" };
    s.blockSizes = { 128 };
    s.setUp = [] (auto& p) { freeTime (p, 30.0f); };
    s.beforeBlock = [] (auto& p, int block)
    {
        // Steps of 7 modulo 101 visit the range from 0 to 100 unevenly: block 14 gives 98, block
        // 15 gives 4, so both small moves and large jumps occur.
        setPlain (p, mixID, (float) (block * 7 % 101));
        setPlain (p, filterID, 200.0f + (float) (block * 613 % 19000));
    };
    scenarios.push_back (s);

    s = Scenario { "SegmentLengthChangedWhilePlaying" };
    s.blockSizes = { 200 };
    // Starts from the default settings. The first change picks another division, the second leaves
    // sync altogether, so both ways of getting a new length are met in mid-segment.
    s.beforeBlock = [] (auto& p, int block)
    {
        if (block == 15) setPlain (p, timeBpmID, 2.0f);
        if (block == 40) freeTime (p, 45.0f);
    };
    scenarios.push_back (s);

    s = Scenario { "BlocksLargerThanAnnounced" };
    s.announcedBlockSize = 64;
    // With 64 samples announced, the block of 4096 is 64 times what was prepared for, and longer
    // than a 50 ms segment of 2205 samples as well.
    s.blockSizes = { 64, 4096, 1000 };
    s.setUp = [] (auto& p) { freeTime (p, 50.0f); };
    scenarios.push_back (s);

    s = Scenario { "FreeTimeUnderTempoAutomation" };
    s.blockSizes = { 256 };
    s.setUp = [] (auto& p) { freeTime (p, 40.0f); setPlain (p, filterID, 3000.0f); };
    // The tempo moves by 0.37 BPM in each block, enough to restart synced segments each time; in
    // free time the segments have to run on.
    s.tempoOfBlock = [] (int block) { return 90.0 + 0.37 * block; };
    scenarios.push_back (s);

    s = Scenario { "SyncSwitchedOnAfterTempoChangesInFreeTime" };
    s.blockSizes = { 256 };
    s.setUp = [] (auto& p) { freeTime (p, 40.0f); };
    s.tempoOfBlock = [] (int block) { return block < 20 ? 100.0 : 150.0; };
    // The tempo went from 100 to 150 at block 20, when it had no effect on the segments. Once sync
    // is on, the length must come from 150, not from the tempo that last mattered.
    s.beforeBlock = [] (auto& p, int block) { if (block == 40) setPlain (p, syncID, 1.0f); };
    scenarios.push_back (s);

    // Shorter than two 10 ms fades: 1/64 T at 200 BPM is 551 samples, 1/64 at 250 BPM 661,
    // 1/32 T at 300 BPM 735; each fades over half its length.
    s = Scenario { "SegmentsShorterThanTwoFades" };
    s.blockSizes = { 100, 1000, 37 };
    s.setUp = [] (auto& p) { setPlain (p, timeBpmID, 0.0f); };
    s.tempoOfBlock = [] (int block) { return block < 30 ? 200.0 : block < 60 ? 1500.0 : 300.0; };
    s.beforeBlock = [] (auto& p, int block) { if (block == 60) setPlain (p, timeBpmID, 1.0f); if (block == 90) setPlain (p, timeBpmID, 3.0f); };
    scenarios.push_back (s);

    s = Scenario { "DivisionsSwitchedWhilePlayingAt192kHzInBlocksOf128" };
    s.sampleRate = 192000.0;
    s.blockSizes = { 128 };
    s.setUp = [] (auto& p) { setPlain (p, timeBpmID, 0.0f); setPlain (p, filterID, 8000.0f); };
    s.tempoOfBlock = [] (int) { return 174.0; };
    // Block 39 sets division 0 again, which is no change and must not restart anything; block 79
    // sets 1 and block 119 sets 2, and these do.
    s.beforeBlock = [] (auto& p, int block) { if (block % 40 == 39) setPlain (p, timeBpmID, (float) (block / 40 % 4)); };
    scenarios.push_back (s);

    // A restart fades out the segment that was playing over 10 ms (441 samples here); restarts
    // 64 samples apart land inside that fade, and segments of 1/64 T at 300 BPM (367 samples)
    // end before it would: the fade then takes what the new segment leaves it, more steeply.
    s = Scenario { "RestartsInsideTheFadeOfTheRestartBefore" };
    s.blockSizes = { 64 };
    s.setUp = [] (auto& p) { freeTime (p, 30.0f); setPlain (p, mixID, 60.0f); };
    s.tempoOfBlock = [] (int block) { return block < 150 ? 120.0 : 300.0; };
    s.beforeBlock = [] (auto& p, int block)
    {
        // Block 42 comes 128 samples after block 40, and block 43 another 64 after that, both well
        // within the 441 samples of a fade.
        if (block == 40 || block == 42 || block == 43)
            freeTime (p, 20.0f + (float) block);

        if (block == 120)
            setPlain (p, syncID, 1.0f);

        // At block 150 the tempo and the division change together, which makes one restart; block
        // 151 follows 64 samples later with another division.
        if (block == 150 || block == 151)
            setPlain (p, timeBpmID, block == 150 ? 0.0f : 3.0f);

        // Block 205 comes 256 samples after block 201, before the segment of 367 samples that
        // started there has ended.
        if (block == 200 || block == 201 || block == 205)
            setPlain (p, timeBpmID, block == 201 ? 0.0f : 1.0f);
    };
    scenarios.push_back (s);

    // Segments of 3072 samples at 48 kHz, six blocks of 512: a change on a block boundary
    // finds the segment just ended, with nothing left to fade out.
    s = Scenario { "RestartOnASegmentBoundary" };
    s.sampleRate = 48000.0;
    s.setUp = [] (auto& p) { freeTime (p, 64.0f); setPlain (p, mixID, 90.0f); };
    // Block 12 is sample 6144, the end of the second segment. From there the segments take 1536
    // samples, three blocks, so block 27 is again a boundary, five segments later.
    s.beforeBlock = [] (auto& p, int block) { if (block == 12) freeTime (p, 32.0f); if (block == 27) freeTime (p, 64.0f); };
    scenarios.push_back (s);

    // A new Mix ramps over 10 ms from where the last one stands, across blocks and the slices
    // of blocks larger than announced, while the segments restart and the transport stops.
    s = Scenario { "MixMovedInsideItsOwnRampAcrossSlices" };
    s.announcedBlockSize = 64;
    s.blockSizes = { 37, 1000, 5, 200 };
    s.setUp = [] (auto& p) { freeTime (p, 40.0f); };
    s.playingInBlock = [] (int block) { return block < 30 || block > 33; };
    s.beforeBlock = [] (auto& p, int block)
    {
        // The block sizes decide which moves meet a running ramp: block 6 sets 73, blocks 6 to 8
        // have 5 + 200 + 37 = 242 samples, and block 9 sets 59 while the ramp of 441 samples is
        // still under way.
        if (block % 3 == 0)
            setPlain (p, mixID, (float) (block * 29 % 101));

        if (block == 9)
            freeTime (p, 25.0f);
    };
    scenarios.push_back (s);

    return scenarios;
}

// Adds the parameter to the fixture, so that the parameterised test can use the same run().
class AudioPathScenarioTest : public AudioPathTest, public ::testing::WithParamInterface<Scenario>
{
};
} // namespace

TEST_P (AudioPathScenarioTest, MatchesTheReferenceToTheBit)
{
    const auto& scenario = GetParam();
    const auto input = noise (scenario.channels, 20000, 3);
    const auto [output, expected] = run (scenario, input);
    EXPECT_EQ (firstDifference (output, expected), -1) << scenario.name;
}

// GoogleTest wants these names to be unique and made of letters, digits and underscores; the
// scenarios are named to suit.
INSTANTIATE_TEST_SUITE_P (EveryScenario, AudioPathScenarioTest, ::testing::ValuesIn (referenceScenarios()),
                          [] (const ::testing::TestParamInfo<Scenario>& info) { return std::string (info.param.name); });

TEST_F (AudioPathTest, StoppedTransportOrNoMixGiveTheInputExactly)
{
    struct Case
    {
        const char* name;
        float mix;
        bool playing;
    };

    // Stopping has to bypass the effect even when fully wet, and a mix of 0 has to do so even
    // while segments are playing. The output is compared with the input itself, not with the
    // reference.
    for (const auto& c : { Case { "stopped, mix 100", 100.0f, false }, Case { "playing, mix 0", 0.0f, true },
                           Case { "stopped, mix 0", 0.0f, false } })
    {
        Scenario scenario { c.name };
        scenario.setUp = [&c] (auto& p) { setPlain (p, mixID, c.mix); freeTime (p, 20.0f); };
        scenario.playingInBlock = [&c] (int) { return c.playing; };
        const auto input = noise (2, 5000, 9);
        EXPECT_EQ (firstDifference (run (scenario, input).first, input), -1) << c.name;
    }
}

TEST_F (AudioPathTest, StateRestoredWhilePlayingActsAtTheNextBlockAsAnyParameterChange)
{
    struct Restore
    {
        const char* name;
        // The restore happens before this block is processed, and its effect is checked before the
        // next one. A restore at the last block would therefore not be checked.
        int block;
        float timeFree, timeBpm, sync, filter, mix;
        // Whether the timing differs from what is playing just before, which depends on the rows
        // above: a row means something else if it is moved.
        bool restarts;
        bool fromAnotherThread;
    };

    // Blocks of 128 at 44100 Hz; every segment here is longer than a block.
    const Restore restores[] = {
        { "mix and filter only", 20, 30.0f, 13.0f, 0.0f, 800.0f, 40.0f, false, false },
        { "synced 1/32", 45, 30.0f, 4.0f, 1.0f, 5000.0f, 90.0f, true, true },
        { "the same values again", 70, 30.0f, 4.0f, 1.0f, 5000.0f, 90.0f, false, true },
        { "free 55 ms, filter OFF, all wet", 90, 55.0f, 4.0f, 0.0f, 20000.0f, 100.0f, true, false },
    };

    // Uses a processor of its own, so that the state comes from outside the one under test, as
    // from a saved session.
    const auto stateWith = [] (const Restore& r)
    {
        DMOsmiraReverseEffectAudioProcessor source;
        setPlain (source, timeFreeID, r.timeFree);
        setPlain (source, timeBpmID, r.timeBpm);
        setPlain (source, syncID, r.sync);
        setPlain (source, filterID, r.filter);
        setPlain (source, mixID, r.mix);
        return stateOf (source);
    };

    std::vector<juce::MemoryBlock> states;

    // Made in the order of the restores, since states[i] is looked up by the index of restores[i].
    for (const auto& r : restores)
        states.push_back (stateWith (r));

    const Restore* restored = nullptr; // the restore before the last block, if any
    int positionBefore = 0, lengthBefore = 0;

    Scenario scenario { "states restored between blocks" };
    scenario.blockSizes = { 128 };
    scenario.setUp = [] (auto& p) { freeTime (p, 30.0f); setPlain (p, filterID, 3000.0f); setPlain (p, mixID, 70.0f); };
    scenario.beforeBlock = [&] (DMOsmiraReverseEffectAudioProcessor& p, int block)
    {
        // Read between two processBlock calls, so the engine stands still while it is looked at.
        const auto& engine = p.reverseEffect;

        // What the last block made of the restore before it.
        if (restored != nullptr)
        {
            SCOPED_TRACE (restored->name);
            EXPECT_EQ (engine.timeFree, restored->timeFree);
            EXPECT_EQ (engine.timeBpm, restored->timeBpm);
            EXPECT_EQ (engine.sync, restored->sync);
            EXPECT_EQ (engine.filter, restored->filter);
            EXPECT_EQ (engine.mix, restored->mix);

            if (restored->restarts)
            {
                // 128 is one block: the position counts from 0 at the restart and the whole block
                // has been recorded since. This holds because no segment here is shorter than a
                // block.
                EXPECT_EQ (engine.writePosition, 128) << "the segments restarted at the block's first sample";
                EXPECT_TRUE (engine.playbackSilent);
                // The buffer must have taken the new segment length, and not just have been
                // started again at the old one.
                EXPECT_EQ (engine.recordBuffer.getNumSamples(), engine.segmentLengthInSamples());
            }
            else
            {
                EXPECT_EQ (engine.writePosition, (positionBefore + 128) % lengthBefore) << "the segments played on";
                // Holds because enough was played since the last restart: from block 45 to block
                // 70 are 3200 samples, more than the 2756 of a 1/32 at 120 BPM. Moving the blocks
                // closer would break this.
                EXPECT_FALSE (engine.playbackSilent);
            }
        }

        // Cleared after the check, so that each restore is judged once, by the block right after
        // it.
        restored = nullptr;

        for (size_t i = 0; i < std::size (restores); ++i)
        {
            if (restores[i].block != block)
                continue;

            restored = &restores[i];
            // Taken before the restore, as the point from which segments that play on have to
            // continue.
            positionBefore = engine.writePosition;
            lengthBefore = engine.recordBuffer.getNumSamples();
            const auto& state = states[i];
            const auto restore = [&p, &state] { p.setStateInformation (state.getData(), (int) state.getSize()); };

            // A host may restore on a thread of its own; this one ends before the next block.
            if (restores[i].fromAnotherThread)
                std::thread (restore).join();
            else
                restore();
        }
    };

    const auto input = noise (2, 110 * 128, 4);
    // The restored values are read back into the run's record like other parameters, so the
    // reference follows the restores without knowing of them.
    const auto [output, expected] = run (scenario, input);
    EXPECT_EQ (firstDifference (output, expected), -1);
}

TEST_F (AudioPathTest, TempoIsFollowedInHundredthsOfABeat)
{
    DMOsmiraReverseEffectAudioProcessor processor;
    TestPlayHead playHead;
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (44100.0, 512);
    const auto& engine = processor.reverseEffect;

    struct Step
    {
        double tempo;
        int writePositionAfter;
        float engineBpm;
    };

    // Each block has 100 samples; a reset restarts the segment at the block's first sample.
    // An empty block while playing changes nothing.
    playHead.bpm = 120.0;
    // The first block leaves the position at 100, the starting point of the steps below; the empty
    // one must not move it or count as a stop.
    runBlock (processor, 100);
    runBlock (processor, 0);
    EXPECT_EQ (engine.writePosition, 100);

    // The steps build on each other: each tempo is judged against the one the engine last took.
    // 120.0149 leaves it at 120.01, with the position running on to 200, while 119.999 is taken,
    // kept unrounded, and restarts at 100.
    const Step steps[] = { { 120.0, 200, 120.0f }, { 120.004, 300, 120.0f }, { 120.01, 100, 120.01f },
                           { 120.0149, 200, 120.01f }, { 119.999, 100, 119.999f } };

    for (const auto& step : steps)
    {
        playHead.bpm = step.tempo;
        runBlock (processor, 100);
        EXPECT_EQ (engine.writePosition, step.writePositionAfter) << step.tempo;
        EXPECT_EQ (engine.bpm, step.engineBpm) << step.tempo;
    }
}

TEST_F (AudioPathTest, LongSegmentsAcrossATempoRampMatchTheReference)
{
    // 2 BARS at 8000 Hz: 4 s segments at 120 BPM, the longest (24 s) at 20 BPM.
    Scenario scenario { "2 BARS, 120 to 20 BPM" };
    scenario.sampleRate = 8000.0;
    scenario.blockSizes = { 512 };
    scenario.setUp = [] (auto& p) { setPlain (p, timeBpmID, 19.0f); setPlain (p, filterID, 2000.0f); };
    // Block 200 is sample 102400 and block 300 is 153600. The 12 s segment of 40 BPM needs 96000
    // samples, so the second change cuts it off while it is still being recorded.
    scenario.tempoOfBlock = [] (int block) { return block < 200 ? 120.0 : block < 300 ? 40.0 : 20.0; };

    // 80 s is 640000 samples: the last segment records from 153600 to 345600 and plays until
    // 537600, so the signal covers its playback in full.
    const auto input = noise (2, 8000 * 80, 21);
    const auto [output, expected] = run (scenario, input);
    EXPECT_EQ (firstDifference (output, expected), -1);

    // The 24 s segment recorded from the last tempo change plays back in the one after it.
    const size_t lastChange = 300 * 512, segment = 8000 * 24;
    EXPECT_EQ (output[0][lastChange + segment - 1], 0.0f);
    // The middle of the playback, far from both fades, where the reversed noise has its full gain.
    EXPECT_NE (output[0][lastChange + segment + segment / 2], 0.0f);
}

TEST_F (AudioPathTest, FreeTimeKeepsPlayingThroughTempoChanges)
{
    DMOsmiraReverseEffectAudioProcessor processor;
    TestPlayHead playHead;
    processor.setPlayHead (&playHead);
    freeTime (processor, 20.0f); // 882 samples
    processor.prepareToPlay (44100.0, 512);

    playHead.bpm = 120.0;
    // 1000 samples are one whole segment and 118 of the next, so playback has begun before the
    // first tempo change.
    runBlock (processor, 1000, 0.5f);

    // Each tempo change would restart synced segments; free ones run on.
    for (const double tempo : { 121.0, 60.0, 119.99, 300.0 })
    {
        const int before = processor.reverseEffect.writePosition;
        playHead.bpm = tempo;
        const auto out = runBlock (processor, 100, 0.5f);
        // The position runs from 118 to 218, then 318, 418 and 518; a restart would put it at 100.
        EXPECT_EQ (processor.reverseEffect.writePosition, (before + 100) % 882) << tempo;
        EXPECT_FALSE (processor.reverseEffect.playbackSilent) << tempo;
        // The first of these samples is the 218th of its segment, where the rising fade has
        // reached about 0.49: roughly 0.25 from an input of 0.5. The later ones are louder.
        EXPECT_GT (std::abs (out.getSample (0, 99)), 0.1f) << tempo;
    }

    EXPECT_EQ (processor.reverseEffect.bpm, 300.0f) << "the tempo is still followed, for when sync is switched on";
}

TEST_F (AudioPathTest, NothingOfWhatPlayedBeforeAStopReachesTheNextStart)
{
    DMOsmiraReverseEffectAudioProcessor processor;
    TestPlayHead playHead;
    processor.setPlayHead (&playHead);
    freeTime (processor, 50.0f); // 2205 samples
    setPlain (processor, filterID, 100.0f); // a slow filter rings for a long time
    processor.prepareToPlay (44100.0, 512);

    juce::Random random (4);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, 512);
    // Called before each block, because processBlock writes its output over the buffer.
    const auto fillWithNoise = [&]
    {
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 512; ++s)
                block.setSample (c, s, random.nextFloat() * 2.0f - 1.0f);
    };

    for (int i = 0; i < 20; ++i)
    {
        fillWithNoise();
        processor.processBlock (block, midi);
    }

    // A single stopped block has to be enough to clear both the segments and the slow filter's
    // ringing.
    playHead.playing = false;
    fillWithNoise();
    processor.processBlock (block, midi);

    // Started again, with only the reversed signal in the output: the first segment records
    // in silence, and silence it is, to the last bit.
    playHead.playing = true;
    setPlain (processor, mixID, 100.0f);

    // Five blocks of 441 make exactly the 2205 samples of the first segment, so the block after
    // the loop is the first one allowed to sound.
    for (int done = 0; done < 2205; done += 441)
    {
        const auto out = runBlock (processor, 441, 0.75f);
        EXPECT_EQ (out.getMagnitude (0, 441), 0.0f) << "from sample " << done;
    }

    EXPECT_GT (runBlock (processor, 441, 0.75f).getMagnitude (0, 441), 0.1f) << "then the reversed segment plays";
}

TEST_F (AudioPathTest, TempoChangeWhileSyncedGivesOneSilentSegmentOfTheNewLength)
{
    Scenario scenario { "tempo 120 to 60" };
    scenario.channels = 1;
    scenario.blockSizes = { 1000 };
    scenario.setUp = [] (auto& p) { setPlain (p, timeBpmID, 4.0f); }; // 1/32: 2756 samples at 120 BPM
    // Block 12 starts at sample 12000, after four segments of 2756 samples and 976 of the fifth,
    // so the change interrupts a segment that is playing.
    scenario.tempoOfBlock = [] (int block) { return block < 12 ? 120.0 : 60.0; };
    scenario.setUp = [] (auto& p) { setPlain (p, timeBpmID, 4.0f); setPlain (p, filterID, 20.0f); setPlain (p, mixID, 100.0f); };

    // A constant 1 stays 1 when reversed, so the output's level shows directly whether a segment
    // is playing or silent.
    const auto input = makeSignal (1, 24000, [] (int, int) { return 1.0f; });
    const auto [output, expected] = run (scenario, input);
    EXPECT_EQ (firstDifference (output, expected), -1);

    // From sample 12000 the new segment (5512 samples at 60 BPM) records while the filter's
    // response dies away; the reversed signal returns only after it.
    EXPECT_LT (std::abs (output[0][12000 + 5500]), 0.05f);
    // 2000 samples into the playback, past the rising fade and with time for the 20 Hz filter to
    // follow it.
    EXPECT_GT (std::abs (output[0][12000 + 5512 + 2000]), 0.5f);
}

TEST_F (AudioPathTest, MonoUsesOnlyTheLeftFilter)
{
    Scenario scenario { "mono" };
    scenario.channels = 1;
    scenario.setUp = [] (auto& p) { freeTime (p, 20.0f); };

    DMOsmiraReverseEffectAudioProcessor processor;
    TestPlayHead playHead;
    processor.setPlayHead (&playHead);
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (processor.setBusesLayout (mono));
    freeTime (processor, 20.0f);
    processor.prepareToPlay (44100.0, 512);

    // 5120 samples: the last one lies in the sixth segment, within its falling fade, so the left
    // filter still has a signal in its state.
    for (int i = 0; i < 10; ++i)
        runBlock (processor, 512, 0.5f);

    // A filter's next output for a zero input is its first state value.
    EXPECT_NE (processor.reverseEffect.leftFilter.processSample (0.0f), 0.0f);
    // Zero here means that the right filter was never given a sample: its state is still what
    // prepareToPlay left.
    EXPECT_EQ (processor.reverseEffect.rightFilter.processSample (0.0f), 0.0f);
}

TEST_F (AudioPathTest, ExtraChannelsPassThroughUntouched)
{
    struct Case
    {
        // Channels the engine is prepared for, channels in the block, and how many of them,
        // counted from the first, it has to process.
        int prepared, inBlock, processed;
    };

    // Past 31 channels a segment buffer would need memory for its channel list at every
    // restart, so the engine takes no more than that.
    for (const auto& c : { Case { 2, 3, 2 }, Case { 1, 2, 1 }, Case { 40, 40, OsmiraReverseEffect<float>::maxChannels } })
    {
        OsmiraReverseEffect<float> engine;
        engine.prepare (8000.0, 256, c.prepared); // a low rate keeps 31 channels' storage small
        engine.sync = 0.0f;
        engine.timeFree = 20.0f;
        // The timing was changed after prepare(), so the buffers are made again for the new
        // length: 160 samples, shorter than a block.
        engine._resetAllBuffers();
        EXPECT_EQ (engine.numChannels, c.processed);

        juce::AudioBuffer<float> block (c.inBlock, 256);

        for (int i = 0; i < 10; ++i)
        {
            // Differs from block to block, so samples left over from an earlier block would not
            // pass for untouched ones.
            const float value = 0.25f + 0.01f * (float) i;

            for (int ch = 0; ch < c.inBlock; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), value, 256);

            // The tempo change at block 5 must not touch the extra channels either, though free
            // time keeps it from restarting the segments.
            engine.processSegments (block, i < 5 ? 120.0f : 90.0f);
            // Set after block 7 has been processed, so it is block 8 that restarts.
            engine.restartPending = i == 7;

            for (int ch = 0; ch < c.inBlock; ++ch)
            {
                // The smallest and largest sample both equal the fill value just when all 256 do.
                // The check runs both ways: processed channels have to differ from it.
                const bool untouched = block.findMinMax (ch, 0, 256) == juce::Range<float> (value, value);
                ASSERT_EQ (untouched, ch >= c.processed) << c.prepared << " prepared, channel " << ch << ", block " << i;
            }
        }
    }
}

TEST_F (AudioPathTest, EveryChannelOfAWideEngineMatchesTheReference)
{
    // More than two channels take another path through the engine: channels of the same
    // parity share a filter, stepped in channel order.
    for (const int channels : { 3, 4, 6 })
    {
        OsmiraReverseEffect<float> engine;
        engine.filter = 3000.0f;
        engine.timeBpm = 7.0f; // 1/16
        engine.prepare (44100.0, 300, channels);
        engine._resetAllBuffers();

        ReferenceReverser reference;
        reference.filter = engine.filter;
        reference.timeBpm = engine.timeBpm;
        reference.prepare (44100.0f, channels, 300);
        // The reference is called without the processor, so it is given the engine's tempo by
        // hand; otherwise the two could disagree on whether the first block changes it.
        reference.bpm = engine.bpm;
        reference.reset();

        // Block 40 is sample 12000, inside the third segment of 5512 samples, so the restart and
        // its fade are compared on all channels too.
        const auto tempoOfBlock = [] (int block) { return block < 40 ? 120.0f : 100.0f; };
        const auto input = noise (channels, 30000, channels);
        const auto expected = renderThroughReference (reference, input, { 300 },
                                                      [&] (auto&, int block) { return BlockTransport { tempoOfBlock (block) }; });

        for (int start = 0, block = 0; start < 30000; start += 300, ++block)
        {
            juce::AudioBuffer<float> buffer (channels, 300);

            for (int c = 0; c < channels; ++c)
                for (int s = 0; s < 300; ++s)
                    buffer.setSample (c, s, input[(size_t) c][(size_t) (start + s)]);

            {
                // Flushing denormals changes the result of very small sums, so it matters to a
                // comparison to the bit. The scope ends before the samples are compared.
                const juce::ScopedNoDenormals noDenormals;
                engine.processSegments (buffer, tempoOfBlock (block));
            }

            for (int c = 0; c < channels; ++c)
                for (int s = 0; s < 300; ++s)
                    ASSERT_EQ (buffer.getSample (c, s), expected[(size_t) c][(size_t) (start + s)])
                        << channels << " channels, channel " << c << ", sample " << start + s;
        }
    }
}

TEST_F (AudioPathTest, LowPassHasTheDesignedCoefficientsAndResponse)
{
    OsmiraReverseEffect<float> engine;
    engine.filter = 1000.0f;
    engine.prepare (44100.0, 512, 2);

    // Three feed-forward values, then two feedback ones, with the leading 1 left out. At a
    // constant input the gain is their sum, 0.019133, over 1 - 1.869148 + 0.888281 = 0.019133,
    // which is 1.
    const auto& c = engine.leftFilter.coefficients;
    EXPECT_NEAR (c[0], 0.00478326f, 1.0e-7f);
    EXPECT_NEAR (c[1], 0.00956653f, 1.0e-7f);
    EXPECT_NEAR (c[2], 0.00478326f, 1.0e-7f);
    EXPECT_NEAR (c[3], -1.869148f, 1.0e-6f);
    EXPECT_NEAR (c[4], 0.888281f, 1.0e-6f);

    // Feeds one second and returns the peak of its second half, when the filter's onset has died
    // away, along with the last sample.
    const auto settledPeak = [&engine] (const std::function<float (int)>& input)
    {
        // The same filter serves all three measurements, so each has to start from an empty state.
        engine.leftFilter.reset();
        float peak = 0.0f, last = 0.0f;

        for (int s = 0; s < 44100; ++s)
        {
            last = engine.leftFilter.processSample (input (s));

            if (s > 22050)
                peak = std::max (peak, std::abs (last));
        }

        return std::make_pair (peak, last);
    };

    EXPECT_NEAR (settledPeak ([] (int) { return 0.7f; }).second, 0.7f, 1.0e-5f);
    // At its own frequency a second-order low pass has a gain equal to its Q, here 1.2.
    EXPECT_NEAR (settledPeak ([] (int s) { return std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * (float) s / 44100.0f); }).first,
                 1.2f, 0.01f);
    // Alternating signs are half the sample rate, where this low pass has a zero, so after
    // settling almost nothing may be left.
    EXPECT_LT (settledPeak ([] (int s) { return s % 2 == 0 ? 1.0f : -1.0f; }).first, 1.0e-4f);
}

TEST_F (AudioPathTest, ToneFilterComputesWhatJucesFilterComputes)
{
    juce::Random random (11);

    for (const float frequency : { 20.0f, 440.0f, 5000.0f, 19999.0f })
    {
        const auto design = juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (48000.0, frequency, 1.2f);
        // The filter holds the coefficients by a reference-counted pointer and so takes charge of
        // the new object.
        juce::dsp::IIR::Filter<float> juceFilter (new juce::dsp::IIR::Coefficients<float> (design));
        ToneFilter<float> tone;
        tone.setCoefficients (design);

        for (int s = 0; s < 48000; ++s)
        {
            // Bursts and silences, so that the states also decay towards zero.
            const float x = (s / 4000) % 2 == 0 ? random.nextFloat() * 2.0f - 1.0f : 0.0f;
            const float expected = juceFilter.processSample (x);
            const float actual = tone.processSample (x);
            // Compares the bytes rather than the values, since == would take 0 and -0 for equal.
            ASSERT_EQ (std::memcmp (&expected, &actual, sizeof (float)), 0)
                << frequency << " Hz, sample " << s;
        }
    }
}

TEST_F (AudioPathTest, FilterStaysStableWhenItsFrequencyReachesHalfTheSampleRate)
{
    // Half of these rates is 4000, 11025, 16000 and 20000 Hz, so the filter's 20 kHz setting lies
    // above the limit for three of them and exactly on it for the last.
    for (const double sampleRate : { 8000.0, 22050.0, 32000.0, 40000.0 })
    {
        Scenario scenario { "low sample rate" };
        scenario.sampleRate = sampleRate;
        scenario.setUp = [] (auto& p) { freeTime (p, 20.0f); };
        const auto output = run (scenario, noise (2, 20000, 5)).first;

        float peak = 0.0f;
        for (const auto& channel : output)
            for (const float v : channel)
                peak = std::max (peak, std::abs (v));

        EXPECT_TRUE (std::isfinite (peak)) << sampleRate;
        // The noise stays within 1 and the filter's resonance adds little, so a peak of 10 could
        // come only from a filter that builds up.
        EXPECT_LT (peak, 10.0f) << sampleRate;
    }
}
