// SPDX-License-Identifier: AGPL-3.0-or-later
// The built LV2 bundle, loaded through JUCE's LV2 hosting (lilv underneath, as many Linux hosts
// load plug-ins): what the host sees, its state rules, and its audio against the VST3 bundle's
// and the reference's. Like real LV2 hosts, the test host reports the transport only when it
// changes.
#include "support/AutomationSequences.h"
#include "support/BundleLoader.h"
#include "support/ReferenceReverser.h"
#include "SegmentTiming.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

using namespace osmira::test;

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadLv2 (double sampleRate = 44100.0, int blockSize = 512)
{
    return loadBundle (BundleFormat::lv2, sampleRate, blockSize);
}

/** Runs one silent block, in which the plug-in takes what the host queued and reports back. */
void runSilentBlock (juce::AudioProcessor& processor)
{
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

/** A state the host saved, with the value it stored for one control port replaced by a
    Turtle literal (lilv keeps each port as a symbol and a pset:value). */
juce::MemoryBlock withPortValue (const juce::MemoryBlock& state, const juce::String& symbol, const juce::String& literal)
{
    const auto text = state.toString();
    const auto symbolAt = text.indexOf ("lv2:symbol \"" + symbol + "\"");
    const auto portStart = text.substring (0, symbolAt).lastIndexOf ("[");
    const auto valueAt = text.indexOf (portStart, "pset:value ");

    if (symbolAt < 0 || portStart < 0 || valueAt < 0)
    {
        ADD_FAILURE() << "no value stored for " << symbol << " in\n" << text;
        return state;
    }

    const auto start = valueAt + (int) std::strlen ("pset:value ");
    auto end = start;

    while (end < text.length() && ! juce::CharacterFunctions::isWhitespace (text[end]) && text[end] != ';' && text[end] != ']')
        ++end;

    const auto changed = text.replaceSection (start, end - start, literal);
    return { changed.toRawUTF8(), changed.getNumBytesAsUTF8() };
}

juce::MemoryBlock lv2StateOf (juce::AudioProcessor& instance)
{
    runSilentBlock (instance);
    return stateOf (instance);
}

void restore (juce::AudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

struct Settings
{
    float timeFree = 200.0f, timeBpm = 13.0f, sync = 1.0f, filter = 20000.0f, mix = 100.0f;

    void applyTo (juce::AudioProcessor& processor) const
    {
        setPlainValue (processor, timeFreeIndex, timeFree);
        setPlainValue (processor, timeBpmIndex, timeBpm);
        setPlainValue (processor, syncIndex, sync);
        setPlainValue (processor, filterIndex, filter);
        setPlainValue (processor, mixIndex, mix);
    }
};
} // namespace

TEST (Lv2HostTest, BundleHoldsOneStereoEffectByDalmorUnderItsUri)
{
    juce::LV2PluginFormat format;
    const auto description = describeBundle (format, BundleFormat::lv2);
    ASSERT_NE (description, nullptr) << "no plug-in in " << bundleUnderTest (BundleFormat::lv2)
                                     << " (a copy with the same URI in ~/.lv2 or /usr/lib/lv2 hides it)";

    EXPECT_EQ (description->fileOrIdentifier, lv2PluginUri) << "the URI in every saved session: never change it";
    EXPECT_EQ (description->name, "Osmira Reverse Effect");
    EXPECT_EQ (description->manufacturerName, "Dalmor");
    EXPECT_EQ (description->pluginFormatName, "LV2");
    EXPECT_EQ (description->numInputChannels, 2);
    EXPECT_EQ (description->numOutputChannels, 2);
    EXPECT_FALSE (description->isInstrument);

    // Once its bundle is known, a host finds it by the URI alone, as sessions store it.
    juce::OwnedArray<juce::PluginDescription> byUri;
    format.findAllTypesForFile (byUri, lv2PluginUri);
    ASSERT_EQ (byUri.size(), 1);
    EXPECT_EQ (byUri[0]->name, "Osmira Reverse Effect");

    juce::String error;
    const auto instance = format.createInstanceFromDescription (*description, 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (instance->hasEditor());

    // An LV2 has fixed ports: stereo is the one layout, and hosts feed mono tracks themselves.
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    EXPECT_FALSE (instance->checkBusesLayoutSupported (mono));

    instance->prepareToPlay (48000.0, 512);
    runSilentBlock (*instance);
    EXPECT_EQ (instance->getLatencySamples(), 0);
    instance->releaseResources();
}

TEST (Lv2HostTest, HostSeesTheFiveParametersAsControlPortsWithTheirNamesRangesAndTexts)
{
    auto instance = loadLv2();
    ASSERT_NE (instance, nullptr);

    struct Expected
    {
        const char* id;
        const char* name;
        float minimum, maximum, defaultValue;
        int steps; // as the host counts them: 0 for continuous
    };

    // In the order of the ports; a host names each by its symbol, the parameter's ID.
    const Expected expected[] = {
        { "timeFree", "Time Free", 20.0f, 2000.0f, 200.0f, 1981 },
        { "timeBpm", "Time BPM", 0.0f, 19.0f, 13.0f, 20 },
        { "sync", "Sync", 0.0f, 1.0f, 1.0f, 2 },
        { "filter", "Filter", 20.0f, 20000.0f, 20000.0f, 0 },
        { "mix", "Mix", 0.0f, 100.0f, 100.0f, 0 },
    };

    // Then the host's bypass, which it makes of the plug-in's lv2:enabled port.
    const auto& params = instance->getParameters();
    ASSERT_EQ (params.size(), 6);
    EXPECT_EQ (instance->getBypassParameter(), params[5]);

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.id);
        auto* const param = params[(int) i];
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (param);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getParameterID(), juce::String ("sym:") + e.id);
        EXPECT_EQ (&parameterAt (*instance, (ParameterIndex) i), param);
        EXPECT_EQ (hosted->getName (100), e.name);
        EXPECT_NEAR (e.minimum + hosted->getDefaultValue() * (e.maximum - e.minimum), e.defaultValue, 1.0e-3f);
        EXPECT_FLOAT_EQ (hosted->getValue(), hosted->getDefaultValue());
        EXPECT_EQ (hosted->isDiscrete() ? hosted->getNumSteps() : 0, e.steps);

        if (std::string (e.id) != "timeBpm" && ! hosted->isBoolean())
        {
            EXPECT_FLOAT_EQ (hosted->getText (0.0f, 100).getFloatValue(), e.minimum);
            EXPECT_FLOAT_EQ (hosted->getText (1.0f, 100).getFloatValue(), e.maximum);
        }
    }

    // The divisions by their names, in order: what the window's knob shows.
    juce::StringArray divisions;

    for (const auto& division : osmira::timing::divisions)
        divisions.add (division.label);

    auto& timeBpm = parameterAt (*instance, timeBpmIndex);
    EXPECT_EQ (timeBpm.getAllValueStrings(), divisions);
    EXPECT_EQ (timeBpm.getText (linearNormalised (timeBpmIndex, 11.0f), 100), "1/8 D");
    EXPECT_EQ (timeBpm.getText (timeBpm.getDefaultValue(), 100), "1/4");

    auto& sync = parameterAt (*instance, syncIndex);
    EXPECT_TRUE (sync.isBoolean()) << "sync is a toggle";
    EXPECT_EQ (sync.getText (0.0f, 100), "Off");
    EXPECT_EQ (sync.getText (1.0f, 100), "On");
}

TEST (Lv2HostTest, BypassedBlocksPassTheInputThrough)
{
    auto instance = loadLv2 (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    TestPlayHead head;
    head.reportsOnlyChanges = true;
    instance->setPlayHead (&head);
    instance->prepareToPlay (48000.0, 256);
    instance->getBypassParameter()->setValueNotifyingHost (1.0f);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    for (int block = 0; block < 3; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 256; ++s)
                buffer.setSample (c, s, std::sin ((float) (block * 256 + s) * 0.05f + (float) c));

        const juce::AudioBuffer<float> input (buffer);
        instance->processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 256; ++s)
                ASSERT_EQ (buffer.getSample (c, s), input.getSample (c, s)) << "block " << block;
    }

    instance->releaseResources();
}

TEST (Lv2HostTest, StateIsThePortValuesAndARestoreShowsThemAtOnceAndPlaysThem)
{
    auto first = loadLv2 (48000.0, 512);
    auto second = loadLv2 (48000.0, 512);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    first->prepareToPlay (48000.0, 512);
    second->prepareToPlay (48000.0, 512);

    const Settings settings { 437.0f, 2.0f, 0.0f, 1234.56f, 33.33f };
    settings.applyTo (*first);
    const auto saved = lv2StateOf (*first);

    // Nothing but the ports: the plug-in keeps no state of its own beside them.
    const auto text = saved.toString();
    EXPECT_FALSE (text.contains ("StateString")) << text;

    for (const auto* id : { "timeFree", "timeBpm", "sync", "filter", "mix" })
        EXPECT_TRUE (text.contains (juce::String ("lv2:symbol \"") + id + "\"")) << id << " in\n" << text;

    // The host shows the restored values before any block has run.
    restore (*second, saved);

    for (const auto index : { timeFreeIndex, timeBpmIndex, syncIndex, filterIndex, mixIndex })
        EXPECT_NEAR (parameterAt (*second, index).getValue(), parameterAt (*first, index).getValue(), 1.0e-6f) << index;

    // And the plug-in plays them from the next block on: both instances, held at the start by a
    // stopped block and then fed the same noise, give the same samples.
    TestPlayHead head;
    head.bpm = 90.0;
    head.playing = false;
    first->setPlayHead (&head);
    second->setPlayHead (&head);
    runSilentBlock (*first);
    runSilentBlock (*second);
    head.playing = true;
    juce::Random random (3);
    juce::MidiBuffer midi;

    for (int block = 0; block < 60; ++block)
    {
        juce::AudioBuffer<float> a (2, 512);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                a.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

        juce::AudioBuffer<float> b (a);
        first->processBlock (a, midi);
        second->processBlock (b, midi);

        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), 512 * sizeof (float)), 0) << "block " << block;
    }

    first->setPlayHead (nullptr);
    second->setPlayHead (nullptr);
}

// (lilv reads a value that is no number as 0, so a NaN never comes this way: the wrapper's own
// tests give one straight to the port.)
TEST (Lv2HostTest, RestoredValuesOutOfRangeAreClamped)
{
    // The first segment after a start holds no reversed audio yet, so a block there is the
    // input times the dry gain: the mix the plug-in holds, read off its output. A stopped block
    // first holds the segments at the start (and takes the restored values).
    const auto mixHeard = [] (juce::AudioProcessor& instance)
    {
        TestPlayHead head;
        head.bpm = 120.0;
        head.playing = false;
        instance.setPlayHead (&head);

        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
        head.playing = true;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (c, i, 0.5f);

        instance.processBlock (buffer, midi);
        instance.setPlayHead (nullptr);
        return 100.0f * (1.0f - buffer.getSample (1, 200) / 0.5f);
    };

    const struct
    {
        const char* stored;
        float heard;
    } cases[] = {
        { "50.0", 50.0f }, { "9e99", 100.0f }, { "150.0", 100.0f }, { "-5.0", 0.0f }, { "-1e30", 0.0f }, { "-9e99", 0.0f },
    };

    auto instance = loadLv2 (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);
    Settings { 300.0f, 13.0f, 0.0f, 20000.0f, 25.0f }.applyTo (*instance);
    const auto original = lv2StateOf (*instance);
    ASSERT_NEAR (mixHeard (*instance), 25.0f, 1.0e-4f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        restore (*instance, original);
        ASSERT_NEAR (mixHeard (*instance), 25.0f, 1.0e-4f);
        restore (*instance, withPortValue (original, "mix", c.stored));
        EXPECT_NEAR (mixHeard (*instance), c.heard, 1.0e-4f);
    }
}

// (Of a state cut short, lilv restores the ports it read before the cut: values the plug-in
// takes like any other restored value, clamped.)
TEST (Lv2HostTest, BytesThatAreNoLv2StateNeverReachThePlugin)
{
    juce::MemoryBlock noise (4096);
    juce::Random random (23);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    auto instance = loadLv2();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (44100.0, 512);
    Settings { 999.0f, 4.0f, 1.0f, 5000.0f, 25.0f }.applyTo (*instance);
    const auto original = lv2StateOf (*instance);

    const auto originalText = original.toString();
    const std::pair<const char*, juce::MemoryBlock> states[] = {
        { "random bytes", noise },
        { "not Turtle", juce::MemoryBlock ("this is not a state", 19) },
        { "another plug-in's", [&] { const auto t = originalText.replace (lv2PluginUri, "urn:other:plugin"); return juce::MemoryBlock (t.toRawUTF8(), t.getNumBytesAsUTF8()); }() },
    };

    for (const auto& [name, state] : states)
    {
        SCOPED_TRACE (name);
        restore (*instance, original);
        restore (*instance, state);
        EXPECT_EQ (lv2StateOf (*instance).toString(), originalText);
    }
}

namespace
{
using Signal = std::vector<std::vector<float>>;

/** A session on the host's timeline: settings, tempo and transport block by block. Tempi are
    ones a float carries exactly, as LV2's time:beatsPerMinute is a float. */
struct Timeline
{
    const char* name;
    double sampleRate;
    int blockSize, blocks;
    Settings settings;
    std::function<double (int)> tempoOfBlock;
    std::function<bool (int)> playingInBlock;
    std::function<void (Settings&, int)> changeBeforeBlock = [] (Settings&, int) {};
};

Signal noise (int numSamples)
{
    juce::Random random (5);
    Signal signal (2, std::vector<float> ((size_t) numSamples));

    for (auto& channel : signal)
        for (auto& sample : channel)
            sample = random.nextFloat() * 2.0f - 1.0f;

    return signal;
}

bool sameTiming (const Settings& a, const Settings& b)
{
    return a.timeFree == b.timeFree && a.timeBpm == b.timeBpm && a.sync == b.sync;
}

/** Plays the timeline through a hosted instance; an LV2 host reports only transport changes. */
Signal play (juce::AudioPluginInstance& instance, const Timeline& timeline, const Signal& input, int& reports)
{
    TestPlayHead head;
    head.reportsOnlyChanges = isHostedLv2 (instance);
    instance.setPlayHead (&head);
    auto settings = timeline.settings;

    // Settings after prepareToPlay: JUCE's LV2 hosting rebuilds the instance there from its
    // ports, which values set since the last block have not reached.
    instance.prepareToPlay (timeline.sampleRate, timeline.blockSize);
    settings.applyTo (instance);

    Signal output = input;
    juce::AudioBuffer<float> buffer (2, timeline.blockSize);
    juce::MidiBuffer midi;

    for (int b = 0; b < timeline.blocks; ++b)
    {
        const auto previous = settings;
        timeline.changeBeforeBlock (settings, b);

        if (! sameTiming (previous, settings) || previous.filter != settings.filter || previous.mix != settings.mix)
            settings.applyTo (instance);

        head.bpm = timeline.tempoOfBlock (b);
        head.playing = timeline.playingInBlock (b);

        const auto start = (size_t) (b * timeline.blockSize);

        for (int c = 0; c < 2; ++c)
            std::copy_n (input[(size_t) c].begin() + (long) start, timeline.blockSize, buffer.getWritePointer (c));

        instance.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            std::copy_n (buffer.getReadPointer (c), timeline.blockSize, output[(size_t) c].begin() + (long) start);
    }

    instance.releaseResources();
    instance.setPlayHead (nullptr);
    reports = head.reportsGiven();
    return output;
}

/** The plain values the plug-in makes of the settings. */
ReferenceReverser referenceFor (const Settings& settings)
{
    DMOsmiraReverseEffectAudioProcessor processor;
    setPlain (processor, timeFreeID, settings.timeFree);
    setPlain (processor, timeBpmID, settings.timeBpm);
    setPlain (processor, syncID, settings.sync);
    setPlain (processor, filterID, settings.filter);
    setPlain (processor, mixID, settings.mix);

    ReferenceReverser reference;
    reference.timeFree = plain (processor, timeFreeID);
    reference.timeBpm = plain (processor, timeBpmID);
    reference.sync = plain (processor, syncID);
    reference.filter = plain (processor, filterID);
    reference.mix = plain (processor, mixID);
    return reference;
}

Signal playReference (const Timeline& timeline, const Signal& input)
{
    auto settings = timeline.settings;
    auto reference = referenceFor (settings);
    reference.prepare ((float) timeline.sampleRate, 2, timeline.blockSize);
    Signal output = input;

    for (int b = 0; b < timeline.blocks; ++b)
    {
        const auto previous = settings;
        timeline.changeBeforeBlock (settings, b);
        const auto next = referenceFor (settings);
        reference.timeFree = next.timeFree;
        reference.timeBpm = next.timeBpm;
        reference.sync = next.sync;
        reference.filter = next.filter;
        reference.mix = next.mix;

        if (! sameTiming (previous, settings))
            reference.restartPending = true;

        const auto start = (size_t) (b * timeline.blockSize);
        Signal block (2);

        for (size_t c = 0; c < 2; ++c)
            block[c].assign (input[c].begin() + (long) start, input[c].begin() + (long) start + timeline.blockSize);

        const juce::ScopedNoDenormals noDenormals;
        reference.processBlock (block, (float) timeline.tempoOfBlock (b), timeline.playingInBlock (b));

        for (size_t c = 0; c < 2; ++c)
            std::copy (block[c].begin(), block[c].end(), output[c].begin() + (long) start);
    }

    return output;
}
} // namespace

TEST (Lv2HostTest, AudioMatchesTheVst3AndTheReferenceToTheBitWhenTheHostReportsOnlyChanges)
{
    const auto stoppedBetween = [] (int from, int to) { return [from, to] (int b) { return b < from || b >= to; }; };

    const Timeline timelines[] = {
        { "1/8 at 90 BPM, stopped and started again", 48000.0, 512, 220, { 200.0f, 10.0f }, [] (int) { return 90.0; },
          stoppedBetween (80, 100) },
        { "1/4 at 137.5 BPM, stopped, started at 90 BPM; mix 60 %, filter 2 kHz", 44100.0, 256, 700,
          { 200.0f, 13.0f, 1.0f, 2000.0f, 60.0f }, [] (int b) { return b < 300 ? 137.5 : 90.0; }, stoppedBetween (250, 300) },
        { "free 250 ms while the tempo moves and the transport stops", 48000.0, 512, 200, { 250.0f, 13.0f, 0.0f },
          [] (int b) { return b < 100 ? 137.5 : 90.0; }, stoppedBetween (150, 170) },
        { "division and filter changed while playing at 90 BPM, blocks of 64", 48000.0, 64, 1500, { 200.0f, 10.0f },
          [] (int) { return 90.0; }, stoppedBetween (1000, 1040),
          [] (Settings& s, int b)
          {
              if (b == 300) s.filter = 8000.0f;
              if (b == 600) s.timeBpm = 7.0f;
          } },
    };

    for (const auto& timeline : timelines)
    {
        SCOPED_TRACE (timeline.name);
        const auto input = noise (timeline.blocks * timeline.blockSize);
        auto vst3 = loadBundle (BundleFormat::vst3, timeline.sampleRate, timeline.blockSize);
        auto lv2 = loadBundle (BundleFormat::lv2, timeline.sampleRate, timeline.blockSize);
        ASSERT_NE (vst3, nullptr);
        ASSERT_NE (lv2, nullptr);

        int vst3Reports = 0, lv2Reports = 0;
        const auto fromVst3 = play (*vst3, timeline, input, vst3Reports);
        const auto fromLv2 = play (*lv2, timeline, input, lv2Reports);
        const auto expected = playReference (timeline, input);

        EXPECT_EQ (vst3Reports, timeline.blocks) << "a VST3 host reports the transport every block";
        EXPECT_LE (lv2Reports, 4) << "the LV2 host reports only the start, the stop, the restart and a tempo change";

        // Every value here reaches the plug-in identical through both formats (the state test
        // shows it for values off the steps too), so nothing may differ in any bit.
        EXPECT_EQ (firstDifference (fromVst3, expected), -1) << "VST3 against the reference";
        EXPECT_EQ (firstDifference (fromLv2, fromVst3), -1) << "LV2 against the VST3";
    }
}
