// SPDX-License-Identifier: AGPL-3.0-or-later
// The built bundle, loaded through JUCE's VST3 hosting exactly as a DAW loads it.
#include "support/AutomationSequences.h"
#include "support/BundleLoader.h"
#include "support/ReferenceRender.h"
#include "support/StateFixtures.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace osmira::test;

namespace
{
using Set = juce::AudioChannelSet;

/** The host-side parameter ID a VST3 plug-in made with JUCE derives from an ID string. */
juce::uint32 vst3ParameterId (const juce::String& id)
{
    // Each step multiplies by 31 and adds the character, wrapping modulo 2^32 as unsigned
    // arithmetic does. For "mix" that is (109 * 31 + 105) * 31 + 120 = 108124, the ID the
    // parameter test expects for Mix.
    juce::uint32 hash = 0;

    for (auto c : id)
        hash = hash * 31u + (juce::uint32) c;

    // Clearing the top bit keeps the result between 0 and 2147483647; VST3 reserves the parameter
    // IDs above that for the host.
    return hash & 0x7fffffffu;
}

// The fixture holds no instance: each test loads its own, so settings made in one test are not
// carried into the next through a shared object.
class HostTest : public ::testing::Test
{
protected:
    static std::unique_ptr<juce::AudioPluginInstance> load() { return loadBundle(); }

    // Builds a layout with exactly one input bus and one output bus, the shape the layout test
    // asks about.
    static juce::AudioProcessor::BusesLayout layoutOf (const Set& input, const Set& output)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (input);
        layout.outputBuses.add (output);
        return layout;
    }
};
} // namespace

TEST_F (HostTest, BundleDescribesOneStereoEffectByDalmor)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundleUnderTest());
    // The module's factory lists three classes, but JUCE's scan makes a description only of the
    // audio module class, so one is expected here.
    ASSERT_EQ (types.size(), 1);

    const auto& d = *types[0];
    EXPECT_EQ (d.name, "Osmira Reverse Effect");
    EXPECT_EQ (d.manufacturerName, "Dalmor");
    EXPECT_EQ (d.version, "1.3.5");
    EXPECT_EQ (d.category, "Fx");
    EXPECT_FALSE (d.isInstrument);

    juce::String error;
    const auto instance = format.createInstanceFromDescription (d, 44100.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (instance->getName(), "Osmira Reverse Effect");
}

TEST_F (HostTest, HostSeesFiveParametersAndTheBypass)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    const auto& params = instance->getParameters();
    ASSERT_EQ (params.size(), 6);

    const char* names[] = { "Time Free", "Time BPM", "Sync", "Filter", "Mix", "Bypass" };
    // The bypass has no ID string here, so this list is one shorter than the names, and the loop
    // compares hashed IDs for the first five parameters only.
    const juce::String ids[] = { timeFreeID, timeBpmID, syncID, filterID, mixID };

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (params[i]->getName (100), names[i]);
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]);
        ASSERT_NE (hosted, nullptr);

        if (i < 5)
            EXPECT_EQ (hosted->getParameterID(), juce::String (vst3ParameterId (ids[i]))) << ids[i];
    }

    // Literal numbers pin the IDs themselves. The loop above would still pass if an ID string
    // changed, since both sides would then hash the new string.
    EXPECT_EQ (dynamic_cast<juce::HostedAudioProcessorParameter*> (params[4])->getParameterID(), "108124");
    EXPECT_EQ (dynamic_cast<juce::HostedAudioProcessorParameter*> (params[5])->getParameterID(), "1652125811");
    EXPECT_EQ (instance->getBypassParameter(), params[5]);

    // No parameter has been set yet, so these three texts show the defaults. The Mix check after
    // them formats a given normalised value and leaves the parameter alone.
    EXPECT_EQ (params[3]->getCurrentValueAsText(), "OFF");
    EXPECT_EQ (params[1]->getCurrentValueAsText(), "1/4");
    EXPECT_EQ (params[0]->getCurrentValueAsText(), "200.00");
    EXPECT_EQ (params[4]->getText (0.0f, 100), "0");
}

TEST_F (HostTest, StateMovesBetweenTwoInstances)
{
    auto first = load();
    auto second = load();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    // Normalised values in parameter order. The division has steps 0 to 19, so 10 / 19 lands
    // exactly on step 10, which reads "1/8" at the end of the test.
    const float values[] = { 0.3f, 10.0f / 19.0f, 0.0f, 0.25f, 0.5f };

    for (int i = 0; i < 5; ++i)
        first->getParameters()[i]->setValueNotifyingHost (values[i]);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    second->setStateInformation (state.getData(), (int) state.getSize());

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_NEAR (second->getParameters()[i]->getValue(), values[i], 1.0e-5f) << i;
        EXPECT_EQ (second->getParameters()[i]->getCurrentValueAsText(), first->getParameters()[i]->getCurrentValueAsText());
    }

    // A fixed text as well, because comparing the two instances alone would pass if both showed
    // the same wrong division.
    EXPECT_EQ (second->getParameters()[1]->getCurrentValueAsText(), "1/8");
}

namespace
{
/** A state as JUCE's VST3 hosting keeps it: the component's stream, no controller's. */
juce::MemoryBlock hostedStateWithComponent (const juce::MemoryBlock& component)
{
    // The element names have to match what JUCE's hosting looks for. The text is MemoryBlock's own
    // base64 form, which starts with the size, so it has to be read back with fromBase64Encoding.
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

/** The component's stream in a state JUCE's VST3 hosting saved. */
juce::MemoryBlock componentStateOf (juce::AudioProcessor& instance)
{
    // Undoes the wrapping of hostedStateWithComponent. If the block is not XML or has no
    // IComponent child, the result is empty, and the caller's size check then fails.
    juce::MemoryBlock block;
    instance.getStateInformation (block);
    juce::MemoryBlock component;

    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
        if (const auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());

    return component;
}
} // namespace

TEST_F (HostTest, StatesSavedByAnEarlierReleaseLoadAsTheComponentsState)
{
    const juce::String privateSection { "JUCEPrivateData" };

    for (const auto& fixture : stateFixtures)
    {
        SCOPED_TRACE (fixture.file);
        const auto saved = stateFixtureBytes (fixture);
        // An empty fixture must stop here: comparing zero bytes further down would succeed
        // whatever the plug-in saved.
        ASSERT_GT (saved.getSize(), 9u);

        auto instance = load();
        ASSERT_NE (instance, nullptr);
        auto& params = instance->getParameters();
        // Moves the parameters before loading, so that a state that is ignored does not pass as
        // restored. Sync takes the opposite of the fixture's value, 0 for 1 and 1 for 0.
        const float moved[] = { 0.4f, 5.0f / 19.0f, 1.0f - fixture.sync, 0.6f, 0.77f };

        for (int i = 0; i < 5; ++i)
            params[i]->setValueNotifyingHost (moved[i]);

        // The plug-in's own block, as JUCE's wrapper hands the component's stream to it, and
        // then the stream the wrapper writes: the same block with JUCE's section behind it.
        auto component = saved;

        for (const auto* source : { "the plug-in's block", "the stream saved from it" })
        {
            SCOPED_TRACE (source);
            const auto hosted = hostedStateWithComponent (component);
            instance->setStateInformation (hosted.getData(), (int) hosted.getSize());

            const auto resaved = componentStateOf (*instance);
            // Also keeps the two reads below inside the block: the first saved.getSize() bytes are
            // the plug-in's part, and the last 15 must spell the section's name.
            ASSERT_GT (resaved.getSize(), saved.getSize() + (size_t) privateSection.length());
            const juce::MemoryBlock pluginPart (resaved.getData(), saved.getSize());
            EXPECT_TRUE (pluginPart == saved) << "saved again as " << stateText (pluginPart);
            EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (resaved.getData()) + resaved.getSize() - (size_t) privateSection.length(),
                                               privateSection.length()),
                       privateSection);

            // The host shows the values the block holds (its parameters carry them normalised).
            const float values[] = { fixture.timeFree, fixture.timeBpm, fixture.sync, fixture.filter, fixture.mix };

            // The tolerance grows with the value, since a float's precision is relative: 200 may
            // be off by 0.002 and 20000 by 0.2, while values up to 1 get a flat 0.00001.
            for (int i = 0; i < 5; ++i)
                EXPECT_NEAR (parameterRanges()[(size_t) i].convertFrom0to1 (params[i]->getValue()), values[i], 1.0e-5f * std::max (1.0f, values[i]))
                    << params[i]->getName (100);

            component = resaved;
        }
    }
}

TEST_F (HostTest, LayoutsAndPrecisionAsAHostNegotiatesThem)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    EXPECT_FALSE (instance->supportsDoublePrecisionProcessing());
    // These calls only ask and change nothing. Equal channel counts are not enough, as the 5.1
    // pair shows: mono to mono and stereo to stereo are accepted, and mixed pairs are refused.
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layoutOf (Set::mono(), Set::mono())));
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layoutOf (Set::mono(), Set::stereo())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::mono())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layoutOf (Set::create5point1(), Set::create5point1())));

    ASSERT_TRUE (instance->setBusesLayout (layoutOf (Set::mono(), Set::mono())));
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 1);
}

TEST_F (HostTest, BypassedBlocksPassTheInputThrough)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    TestPlayHead head;
    instance->setPlayHead (&head);
    instance->prepareToPlay (44100.0, 256);
    // Set after prepareToPlay and before the only block, so the bypass has to hold from that
    // block's first sample, with no fade into it.
    instance->getBypassParameter()->setValueNotifyingHost (1.0f);

    // The channel number shifts the phase, so the two channels differ and swapped channels would
    // be noticed.
    juce::AudioBuffer<float> buffer (2, 256);
    for (int s = 0; s < 256; ++s)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, s, std::sin ((float) s * 0.05f + (float) c));

    // A deep copy, needed because processBlock writes its output over the input.
    const juce::AudioBuffer<float> input (buffer);
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);

    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 256; ++s)
            ASSERT_EQ (buffer.getSample (c, s), input.getSample (c, s));

    instance->releaseResources();
}

TEST_F (HostTest, PlaysEachSegmentBackReversedAt120Bpm)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    TestPlayHead head; // playing at 120 BPM
    instance->setPlayHead (&head);

    // Synced eighth-note triplets: 7350 samples at 120 BPM and 44100 Hz; filter off, all wet.
    auto& params = instance->getParameters();
    // The host turns the text into a normalised value, and the next line confirms that it landed
    // on the wanted division. The reference is given the same division by its step number, 9.
    params[1]->setValueNotifyingHost (params[1]->getValueForText ("1/8 T"));
    ASSERT_EQ (params[1]->getCurrentValueAsText(), "1/8 T");
    // A segment of 7350 samples is 16 blocks of 441 and 294 samples more, so the first segment
    // ends inside a block and not at its edge.
    instance->prepareToPlay (44100.0, 441);

    ReferenceReverser reference;
    reference.timeBpm = 9.0f;
    reference.prepare (44100.0f, 2, 441);

    // Both channels rise through each segment, the right one inverted and at half the height.
    const int total = (4 * 7350 / 441 + 1) * 441; // whole blocks, past four segments
    // 4 * 7350 / 441 is 66 in whole numbers; one more block makes 67 * 441 = 29547 samples, past
    // the 29400 of four segments.
    Signal input (2, std::vector<float> ((size_t) total));

    // The ramp restarts at 0 every 7350 samples and reaches 7349 on the left and -3674.5 on the
    // right. Whole and half numbers of this size are exact in a float, so the input itself brings
    // in no rounding.
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < total; ++s)
            input[(size_t) c][(size_t) s] = (float) (s % 7350) * (c == 0 ? 1.0f : -0.5f);

    const auto expected = renderThroughReference (reference, input, { 441 });
    juce::AudioBuffer<float> buffer (2, 441);
    std::vector<float> played;
    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += 441)
    {
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 441; ++s)
                buffer.setSample (c, s, input[(size_t) c][(size_t) (start + s)]);

        instance->processBlock (buffer, midi);

        // Compared for equality, without a tolerance, and fatal, so a mismatch reports its first
        // sample and not thousands after it.
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 441; ++s)
                ASSERT_EQ (buffer.getSample (c, s), expected[(size_t) c][(size_t) (start + s)]) << "channel " << c << ", sample " << start + s;

        // Keeps the left channel in one piece for the checks after the loop, which look at the
        // sound without using the reference.
        for (int s = 0; s < 441; ++s)
            played.push_back (buffer.getSample (0, s));
    }

    instance->releaseResources();

    // The input rises through each segment, so the reversed output falls through the next.
    EXPECT_EQ (played[100], 0.0f);
    // Played backwards, the ramp should stand near 6349 at 1000 samples into the second segment
    // and near 1349 at 6000, about 5000 lower. Asking for 3000 leaves room and still fails if the
    // segment plays forwards.
    EXPECT_GT (played[7350 + 1000], played[7350 + 6000] + 3000.0f);
}

TEST_F (HostTest, HostIsToldTwoSegmentsOfTailAsSettingsChange)
{
    auto instance = loadBundle (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    TestPlayHead head;
    instance->setPlayHead (&head);
    instance->prepareToPlay (48000.0, 512);
    auto& params = instance->getParameters();

    // One change to the settings or the tempo, and the tail in seconds expected after the next
    // block.
    struct Step
    {
        const char* name;
        std::function<void()> change;
        double tail;
    };

    // The steps build on each other, so their order matters: the third changes the tempo alone and
    // keeps the second's 1/4. Each tail is twice the segment. A quarter note at 60 BPM lasts 1 s,
    // which gives 2 s, and 2 bars are 8 beats, which gives 16 s. The lambdas capture params and
    // head by reference.
    const Step steps[] = {
        { "free 250 ms", [&] { params[2]->setValueNotifyingHost (0.0f); params[0]->setValueNotifyingHost (params[0]->getValueForText ("250")); }, 0.5 },
        { "1/4 at 120 BPM", [&] { params[2]->setValueNotifyingHost (1.0f); params[1]->setValueNotifyingHost (params[1]->getValueForText ("1/4")); }, 1.0 },
        { "1/4 at 60 BPM", [&] { head.bpm = 60.0; }, 2.0 },
        { "2 BARS at 60 BPM", [&] { params[1]->setValueNotifyingHost (params[1]->getValueForText ("2 BARS")); }, 16.0 },
    };

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (const auto& step : steps)
    {
        // The change comes first and the block second, because the plug-in reads the play head's
        // tempo while it processes. The tail is asked for after that.
        step.change();
        buffer.clear();
        instance->processBlock (buffer, midi);
        // One sample at 48 kHz is the allowed error, enough for a segment length rounded to whole
        // samples.
        EXPECT_NEAR (instance->getTailLengthSeconds(), step.tail, 1.0 / 48000.0) << step.name;
    }

    instance->releaseResources();
}
