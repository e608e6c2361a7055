// SPDX-License-Identifier: AGPL-3.0-or-later
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace osmira::test;

namespace
{
using Set = juce::AudioChannelSet;

// Makes a layout with one bus each way. A disabled set still adds a bus, which is why
// "disabled/disabled" and "no buses" are separate cases below.
juce::AudioProcessor::BusesLayout layoutOf (const Set& input, const Set& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}

// Stops at the first NaN or infinity. A buffer without samples counts as finite.
bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int s = 0; s < buffer.getNumSamples(); ++s)
            if (! std::isfinite (buffer.getSample (c, s)))
                return false;

    return true;
}

// Joins a processor to a play head that the tests steer between blocks, and lets them compare the
// engine's inner state with what the host would hear.
class ProcessorTest : public ::testing::Test
{
protected:
    DMOsmiraReverseEffectAudioProcessor processor;
    // The processor keeps only a pointer to it, so a field changed here is seen at the next block
    // without attaching it again.
    TestPlayHead playHead;

    void SetUp() override { processor.setPlayHead (&playHead); }

    // Read only, so a test can change the engine just through the processor, as a host would.
    const OsmiraReverseEffect<float>& engine() const { return processor.reverseEffect; }
};
} // namespace

TEST_F (ProcessorTest, AnswersTheHostsFixedQuestions)
{
    EXPECT_EQ (processor.getName(), "Osmira Reverse Effect");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getLatencySamples(), 0);

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    // An index beyond the single program still gets the name; selecting program 7 and renaming
    // program 0 below must likewise have no effect.
    EXPECT_EQ (processor.getProgramName (7), "Default");
    processor.setCurrentProgram (7);
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");

    // The tail is the one answer that depends on the settings: two of the longest segments.
    setPlain (processor, syncID, 1.0f);
    setPlain (processor, timeBpmID, 19.0f);
    playHead.bpm = 20.0;
    processor.prepareToPlay (192000.0, 512);
    // One block has to run so that the processor learns the host's tempo. The segment is then 8
    // quarter notes of 3 s, or 24 s, and the tail twice that.
    runBlock (processor, 64);
    EXPECT_EQ (processor.getTailLengthSeconds(), 48.0);
}

TEST_F (ProcessorTest, DeclaresOneStereoInputAndOutput)
{
    // Both counts must hold before bus 0 is fetched and dereferenced below.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);

    for (const bool isInput : { true, false })
    {
        const auto* bus = processor.getBus (isInput, 0);
        EXPECT_EQ (bus->getName(), isInput ? "Input" : "Output");
        EXPECT_EQ (bus->getCurrentLayout(), Set::stereo());
        EXPECT_TRUE (bus->isEnabled());
    }
}

TEST_F (ProcessorTest, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    struct Case
    {
        const char* name;
        juce::AudioProcessor::BusesLayout layout;
        bool accepted;
    };

    // Input and output must be the same set and that set must be mono or stereo. Two discrete
    // channels match in number but are not the stereo set.
    const Case cases[] = {
        { "mono/mono", layoutOf (Set::mono(), Set::mono()), true },
        { "stereo/stereo", layoutOf (Set::stereo(), Set::stereo()), true },
        { "mono/stereo", layoutOf (Set::mono(), Set::stereo()), false },
        { "stereo/mono", layoutOf (Set::stereo(), Set::mono()), false },
        { "disabled/stereo", layoutOf (Set::disabled(), Set::stereo()), false },
        { "disabled/disabled", layoutOf (Set::disabled(), Set::disabled()), false },
        { "5.1/5.1", layoutOf (Set::create5point1(), Set::create5point1()), false },
        { "discrete 2/discrete 2", layoutOf (Set::discreteChannels (2), Set::discreteChannels (2)), false },
        { "no buses", {}, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported (c.layout), c.accepted) << c.name;

    // The checks above only ask. This one really switches the layout, and preparing must then
    // leave the engine and its buffers with one channel.
    ASSERT_TRUE (processor.setBusesLayout (layoutOf (Set::mono(), Set::mono())));
    processor.prepareToPlay (44100.0, 256);
    EXPECT_EQ (engine().numChannels, 1);
    EXPECT_EQ (engine().recordBuffer.getNumChannels(), 1);
}

TEST_F (ProcessorTest, UnpreparedEngineHoldsTheParameterDefaults)
{
    EXPECT_EQ (engine().timeFree, 200.0f);
    EXPECT_EQ (engine().timeBpm, 13.0f);
    EXPECT_EQ (engine().sync, 1.0f);
    EXPECT_EQ (engine().filter, 20000.0f);
    EXPECT_EQ (engine().mix, 100.0f);
    // The tempo is no parameter: 81 is the engine's own start value, used until a block brings
    // another one.
    EXPECT_EQ (engine().bpm, 81.0f);
    // No segment memory is held before the first prepareToPlay.
    EXPECT_EQ (engine().recordBuffer.getNumSamples(), 0);
}

TEST_F (ProcessorTest, PrepareSizesBothSegmentBuffersForTheRateAndParameters)
{
    struct Case
    {
        double sampleRate;
        bool sync;
        // The length is cut to whole samples: 200 ms at 48000 Hz is 9600, and a quarter note at 81
        // BPM is 44100 * 60 / 81 = 32666.67, so 32666. The fade is a hundredth of the sample rate,
        // 10 ms.
        int length, fade;
    };

    // With sync on, the first segments follow the initial 81 BPM until the host has played.
    const Case cases[] = { { 48000.0, false, 9600, 480 }, { 44100.0, true, 32666, 441 }, { 96000.0, false, 19200, 960 } };

    for (const auto& c : cases)
    {
        setPlain (processor, syncID, c.sync ? 1.0f : 0.0f);
        // The same processor is prepared again for each case, so buffers of another length and
        // rate must be replaced, not just filled once.
        processor.prepareToPlay (c.sampleRate, 512);

        for (const auto* buffer : { &engine().recordBuffer, &engine().playbackBuffer })
        {
            EXPECT_EQ (buffer->getNumChannels(), 2);
            EXPECT_EQ (buffer->getNumSamples(), c.length) << c.sampleRate;
            // Both buffers start silent, so nothing from an earlier run can be played back.
            EXPECT_EQ (buffer->getMagnitude (0, buffer->getNumSamples()), 0.0f);
        }

        EXPECT_EQ (engine().writePosition, 0);
        EXPECT_EQ (engine().fadeSamples, c.fade);
        EXPECT_EQ (engine().samplesPerBlock, 512);
    }
}

TEST_F (ProcessorTest, SyncedSegmentsFollowTheHostTempoOr120WithoutOne)
{
    processor.prepareToPlay (44100.0, 512);

    struct Case
    {
        const char* name;
        bool hasPosition;
        std::optional<double> bpm;
        int length;
    };

    // The division is the default 1/4, so the length is 44100 * 60 / tempo: 22050 at 120 BPM and
    // 44100 at 60. A missing, zero, NaN or infinite tempo counts as 120.
    const Case cases[] = {
        { "host at 120", true, 120.0, 22050 },
        { "host at 60", true, 60.0, 44100 },
        { "position without tempo", true, std::nullopt, 22050 },
        { "tempo 0", true, 0.0, 22050 },
        { "tempo NaN", true, std::numeric_limits<double>::quiet_NaN(), 22050 },
        { "tempo infinite", true, std::numeric_limits<double>::infinity(), 22050 },
    };

    for (const auto& c : cases)
    {
        // Each case starts from another tempo, so that a case that changes nothing fails.
        playHead.hasPosition = true;
        playHead.bpm = c.length == 44100 ? 90.0 : 60.0;
        runBlock (processor, 16);
        // Proves that the starting tempo gave another length; otherwise the check at the end would
        // pass without any change.
        ASSERT_NE (engine().recordBuffer.getNumSamples(), c.length) << c.name;

        playHead.hasPosition = c.hasPosition;
        playHead.bpm = c.bpm;
        playHead.playing = true;
        runBlock (processor, 16);
        // A second block with the same report must leave the length as it is.
        runBlock (processor, 16);
        EXPECT_EQ (engine().recordBuffer.getNumSamples(), c.length) << c.name;
    }
}

TEST_F (ProcessorTest, BlocksWithoutAPositionFollowTheLastReport)
{
    // Some hosts (LV2's) report the transport only when it changes, so most blocks come
    // without a position: those hold the last report, and 120 BPM playing stands only until
    // the first one.
    enum Host { reports, reportsNoTempo, reportsNothing, removesPlayHead, prepares };

    // The steps build on each other: each one starts from the engine state the one before it left,
    // so their order matters.
    struct Step
    {
        const char* what;
        Host host;
        double bpm;
        // Set on the play head even when it reports nothing. Those steps use the opposite of the
        // held state, so a value read by mistake would show in the position or the output.
        bool playing;
        int blocks;
        // A new length restarts the segment, so the position is one block after the first block
        // and grows from there; a stop puts it at 0.
        int length, writePosition; // the engine after the step
        bool passesThrough;        // stopped: the input comes back as it is (mix 100)
    };

    constexpr int block = 441; // 10 ms at 44.1 kHz; a quarter note is 22050 samples at 120 BPM
    // The lengths are 22050 * 120 / tempo: 29400 at 90 BPM and 35280 at 75. A position without
    // tempo is a report too, so it replaces the held 75 BPM by 120.
    const Step steps[] = {
        { "nothing reported since prepare", reportsNothing, 0.0, false, 3, 22050, 3 * block, false },
        { "90 BPM, playing", reports, 90.0, true, 1, 29400, block, false },
        { "then nothing", reportsNothing, 0.0, false, 5, 29400, 6 * block, false },
        { "stop", reports, 90.0, false, 1, 29400, 0, true },
        { "then nothing: still stopped", reportsNothing, 0.0, true, 3, 29400, 0, true },
        { "start at 75 BPM", reports, 75.0, true, 1, 35280, block, false },
        { "then nothing", reportsNothing, 0.0, false, 3, 35280, 4 * block, false },
        { "a position without tempo", reportsNoTempo, 0.0, true, 1, 22050, block, false },
        { "then nothing: 120 held", reportsNothing, 0.0, false, 2, 22050, 3 * block, false },
        { "90 BPM again", reports, 90.0, true, 1, 29400, block, false },
        { "the play head goes", removesPlayHead, 0.0, false, 2, 29400, 3 * block, false },
        { "prepared again: nothing held", prepares, 0.0, false, 2, 22050, 2 * block, false },
    };

    processor.prepareToPlay (44100.0, block);

    for (const auto& step : steps)
    {
        playHead.hasPosition = step.host == reports || step.host == reportsNoTempo;
        playHead.bpm = step.host == reportsNoTempo ? std::nullopt : std::optional<double> (step.bpm);
        playHead.playing = step.playing;

        // Losing the play head is not a stop: the last report, 90 BPM and playing, must go on, and
        // the position grows from 1 to 3 blocks.
        if (step.host == removesPlayHead)
            processor.setPlayHead (nullptr);

        if (step.host == prepares)
        {
            // Attached again but still reporting nothing, so the return to 120 BPM can only come
            // from preparing, which drops the held report.
            processor.setPlayHead (&playHead);
            processor.prepareToPlay (44100.0, block);
        }

        juce::AudioBuffer<float> last;

        for (int b = 0; b < step.blocks; ++b)
            last = runBlock (processor, block, 0.5f);

        EXPECT_EQ (engine().recordBuffer.getNumSamples(), step.length) << step.what;
        EXPECT_EQ (engine().writePosition, step.writePosition) << step.what;
        // At mix 100 a running engine gives 0 here because no segment is complete yet: the
        // furthest position is 6 * 441 = 2646 samples, well short of 22050.
        EXPECT_EQ (last.getSample (0, block - 1), step.passesThrough ? 0.5f : 0.0f) << step.what;
    }
}

TEST_F (ProcessorTest, ReportsTwoSegmentsOfTailAtTheCurrentSettings)
{
    struct Case
    {
        const char* name;
        double sampleRate, hostBpm;
        float sync, timeFree, timeBpm;
        // In seconds, two segments long. For 1/64 T at 90 BPM a quarter note is 29400 samples, a
        // sixteenth of it 1837.5, and two thirds of that 1225.
        double tail;
    };

    // The last input sample comes back reversed in the segment after next.
    const Case cases[] = {
        { "free 200 ms", 48000.0, 120.0, 0.0f, 200.0f, 13.0f, 0.4 },
        { "free 2000 ms, tempo ignored", 44100.0, 33.0, 0.0f, 2000.0f, 13.0f, 4.0 },
        { "1/4 at 120 BPM", 48000.0, 120.0, 1.0f, 200.0f, 13.0f, 1.0 },
        { "2 BARS at 20 BPM", 192000.0, 20.0, 1.0f, 200.0f, 19.0f, 48.0 },
        { "1/64 T at 90 BPM", 44100.0, 90.0, 1.0f, 200.0f, 0.0f, 2.0 * 1225 / 44100.0 },
        { "no usable tempo: 120 BPM", 48000.0, std::numeric_limits<double>::quiet_NaN(), 1.0f, 200.0f, 16.0f, 2.0 },
    };

    for (const auto& c : cases)
    {
        // A new processor for each case, so no tempo is held over from the one before.
        DMOsmiraReverseEffectAudioProcessor p;
        TestPlayHead head;
        head.bpm = c.hostBpm;
        head.playing = false; // a stopped host's tempo counts too: the next start follows it
        p.setPlayHead (&head);
        p.prepareToPlay (c.sampleRate, 256);
        runBlock (p, 256);

        // Set after the block: the tail follows parameter changes before any block applies them.
        setPlain (p, syncID, c.sync);
        setPlain (p, timeFreeID, c.timeFree);
        setPlain (p, timeBpmID, c.timeBpm);
        // Leaves room for segments cut to whole samples: two samples at 44100 Hz last about 4.5e-5
        // s.
        EXPECT_NEAR (p.getTailLengthSeconds(), c.tail, 1.0e-4) << c.name;
    }
}

TEST_F (ProcessorTest, TailFollowsTheTempoAndKeepsTheLengthForAbsurdTempi)
{
    processor.prepareToPlay (48000.0, 512);
    EXPECT_NEAR (processor.getTailLengthSeconds(), 2.0 * 60.0 / 81.0, 1.0e-4) << "before the host has played: 81 BPM";

    playHead.bpm = 60.0;
    runBlock (processor, 512);
    EXPECT_NEAR (processor.getTailLengthSeconds(), 2.0, 1.0e-4);

    // A tempo that gives no usable length leaves the segments as they are, and the tail too.
    playHead.bpm = -120.0;
    // Unlike 0 or NaN, a negative tempo is not replaced by 120 BPM, which would give 24000
    // samples; the 48000 samples of 60 BPM stay.
    runBlock (processor, 512);
    EXPECT_EQ (engine().recordBuffer.getNumSamples(), 48000);
    EXPECT_NEAR (processor.getTailLengthSeconds(), 2.0, 1.0e-4);
}

TEST_F (ProcessorTest, ParameterChangesReachTheEngineAtTheStartOfTheNextBlock)
{
    processor.prepareToPlay (44100.0, 512);
    // Moves the write position to 512, so that both an early restart and a missing one can be seen
    // below.
    runBlock (processor, 512);

    // A change from another thread, as from the editor or a state restore.
    std::thread editorThread ([this] { setPlain (processor, syncID, 0.0f); setPlain (processor, timeFreeID, 20.0f); });
    // Joined before the checks, so the changes are complete and no other thread is running while
    // the engine is read.
    editorThread.join();

    EXPECT_EQ (engine().timeFree, 200.0f) << "the engine must not change outside the audio thread";
    EXPECT_EQ (engine().sync, 1.0f);
    EXPECT_EQ (engine().writePosition, 512);

    runBlock (processor, 100);
    EXPECT_EQ (engine().timeFree, 20.0f);
    EXPECT_EQ (engine().sync, 0.0f);
    // 20 ms at 44100 Hz.
    EXPECT_EQ (engine().recordBuffer.getNumSamples(), 882);
    EXPECT_EQ (engine().writePosition, 100) << "segments restart at the start of the block";

    // A single change copies all five values.
    setPlain (processor, filterID, 800.0f);
    // A single sample is enough, because changes are applied before the block is processed.
    runBlock (processor, 1);
    EXPECT_EQ (engine().filter, 800.0f);
    EXPECT_EQ (engine().mix, 100.0f);
    EXPECT_EQ (engine().timeFree, 20.0f);
    EXPECT_EQ (engine().timeBpm, 13.0f);
    EXPECT_EQ (engine().sync, 0.0f);
}

// A timing change has to stay pending until a block can carry it out, then cause exactly one
// restart, even if a tempo change asks for another at the same time.
TEST_F (ProcessorTest, ASegmentChangeRestartsOnceWhateverBlocksComeBetween)
{
    // What the host does between the change and the next block with audio in it.
    struct Case
    {
        const char* name;
        int emptyBlocks;
        int stoppedBlocks;
        double tempoWithTheChange;
    };

    // Each row delays the change in its own way: blocks of zero samples, blocks with the transport
    // stopped, a second reason to restart, or two of these together.
    const Case cases[] = {
        { "next block", 0, 0, 120.0 },
        { "blocks without samples first", 3, 0, 120.0 },
        { "the transport stopped first", 0, 2, 120.0 },
        { "the tempo changed with it", 0, 0, 60.0 },
        { "empty blocks and a new tempo", 2, 0, 60.0 },
    };

    for (const auto& c : cases)
    {
        DMOsmiraReverseEffectAudioProcessor fresh;
        TestPlayHead head;
        fresh.setPlayHead (&head);
        setPlain (fresh, timeBpmID, 13.0f); // 1/4: 22050 samples at 120 BPM
        fresh.prepareToPlay (44100.0, 512);
        runBlock (fresh, 512, 0.5f);
        ASSERT_EQ (fresh.reverseEffect.writePosition, 512);

        setPlain (fresh, timeBpmID, 10.0f); // 1/8: 11025 samples at 120 BPM
        head.bpm = c.tempoWithTheChange;

        // Blocks without samples must not use up the pending change.
        for (int b = 0; b < c.emptyBlocks; ++b)
            runBlock (fresh, 0);

        head.playing = false;
        for (int b = 0; b < c.stoppedBlocks; ++b)
            runBlock (fresh, 64);
        // The transport runs again before the measured block; a stopped one would leave the
        // position at 0.
        head.playing = true;

        runBlock (fresh, 100, 0.5f);
        // 11025 at 120 BPM but 22050 at 60, the same as the old 1/4 length. In those rows the
        // length proves nothing, and only the position tells: 100 after a restart, 612 without
        // one.
        const int expectedLength = (int) (44100.0f * (60.0f / (float) c.tempoWithTheChange) * 0.5f);
        EXPECT_EQ (fresh.reverseEffect.recordBuffer.getNumSamples(), expectedLength) << c.name;
        EXPECT_EQ (fresh.reverseEffect.writePosition, 100) << c.name << ": one restart, at the start of the block";
        EXPECT_TRUE (fresh.reverseEffect.playbackSilent) << c.name;

        // Nothing left pending: the next block goes on where this one ended.
        runBlock (fresh, 100, 0.5f);
        // A restart still pending would put the position back to 100 here.
        EXPECT_EQ (fresh.reverseEffect.writePosition, 200) << c.name;
    }
}

TEST_F (ProcessorTest, MixAndFilterChangesKeepTheSegmentsPlaying)
{
    setPlain (processor, syncID, 0.0f);
    setPlain (processor, timeFreeID, 20.0f); // 882 samples at 44100 Hz
    processor.prepareToPlay (44100.0, 512);

    runBlock (processor, 1000, 0.25f);
    // 1000 samples fill one segment of 882 and leave 118 in the next, so the playback buffer now
    // holds recorded input.
    ASSERT_EQ (engine().writePosition, 118);
    const float recorded = engine().playbackBuffer.getSample (0, 500);
    ASSERT_EQ (recorded, 0.25f);

    // The three value-only changes move the position from 118 to 148, far from the end at 882, so
    // no normal segment change disturbs them. The timeBpm change restarts although sync is still
    // off and the length does not depend on it.
    struct Change
    {
        const juce::String* id;
        float value;
        bool restarts;
    };

    // Value-only changes first, while the reversed segment plays; then the timing ones.
    const Change changes[] = {
        { &mixID, 40.0f, false },  { &filterID, 2000.0f, false }, { &mixID, 60.0f, false },
        { &timeFreeID, 21.0f, true }, { &timeBpmID, 3.0f, true },  { &syncID, 1.0f, true },
    };

    for (const auto& change : changes)
    {
        // Position and playback sample are taken before the change, so a restart can be told from
        // playing on.
        const int before = engine().writePosition;
        const float played = engine().playbackBuffer.getSample (0, 500);
        setPlain (processor, *change.id, change.value);
        const auto out = runBlock (processor, 10, 0.25f);

        if (change.restarts)
        {
            EXPECT_EQ (engine().writePosition, 10) << *change.id;
            EXPECT_TRUE (engine().playbackSilent) << *change.id;
        }
        else
        {
            EXPECT_EQ (engine().writePosition, before + 10) << *change.id;
            EXPECT_EQ (engine().playbackBuffer.getSample (0, 500), played) << *change.id;
            EXPECT_EQ (played, recorded);
            // The dry part of the output is 0.25 * (1 - mix / 100), for example 0.15 at mix 40.
            // Whatever differs from it comes from the reversed segment.
            EXPECT_GT (std::abs (out.getSample (0, 9) - 0.25f * (1.0f - engine().mix / 100.0f)), 0.01f)
                << "the reversed signal goes on after a change of " << *change.id;
        }
    }
}

TEST_F (ProcessorTest, BadTempiAndSampleRatesGiveFiniteOutputAndBoundedBuffers)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // These run in turn on one processor, so whatever a bad tempo leaves behind meets the next
    // one. The last, 20 BPM, is usable and must still work after all the others.
    const std::optional<double> tempi[] = { std::nullopt, 0.0, -120.0, nan, inf, -inf, 1.0e-6, 1.0e9, 1.0e300, 20.0 };

    for (const double sampleRate : { 8000.0, 22050.0, 44100.0, 96000.0, 384000.0 })
    {
        DMOsmiraReverseEffectAudioProcessor p;
        TestPlayHead head;
        p.setPlayHead (&head);
        // The longest division makes the largest buffers. It is 8 quarter notes, so 1.0e-6 BPM
        // would ask for 4.8e8 seconds.
        setPlain (p, timeBpmID, 19.0f);
        p.prepareToPlay (sampleRate, 256);

        for (const auto& tempo : tempi)
        {
            // Switching sync off and on changes the timing at every step, so segments are set up
            // again and again under each tempo.
            for (const bool sync : { true, false })
            {
                setPlain (p, syncID, sync ? 1.0f : 0.0f);
                head.bpm = tempo;
                const auto out = runBlock (p, 256, 0.5f);
                EXPECT_TRUE (allFinite (out)) << sampleRate << " Hz";
                // 24 s is 2 BARS at 20 BPM, the longest segment allowed here: 9216000 samples at
                // 384000 Hz.
                EXPECT_LE (p.reverseEffect.recordBuffer.getNumSamples(), (int) (24.0 * sampleRate));
                // At 1.0e9 BPM, 2 BARS last less than one sample at every rate here, which would
                // cut to a length of 0; such a result must not become the buffer size.
                EXPECT_GT (p.reverseEffect.recordBuffer.getNumSamples(), 0);
            }
        }
    }
}
