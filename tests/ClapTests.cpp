// SPDX-License-Identifier: AGPL-3.0-or-later
// The built .clap, opened with dlopen and driven through its C interface by a host of the
// tests' own, as a DAW drives it: its entry, factory and descriptor, its ports, its
// parameters and their texts (the VST3's), its state, and its audio, equal to the VST3's to
// the bit under the same settings, changes, transport and bypass.
#include "support/AutomationSequences.h"
#include "support/BundleLoader.h"
#include "support/ClapHost.h"
#include "support/ReferenceRender.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace osmira::test;

namespace
{
namespace rows = osmira::parameters;

// The bypass has no row in the table, so its id comes from its name alone. In the host's list it
// is the entry that follows the last row.
constexpr clap_id bypassParameter = rows::numericIdOf ("bypass");

// Walks the descriptor's array up to its null terminator and copies the entries into strings, so
// that comparing two lists compares their text and not their addresses. A null array gives an
// empty list.
std::vector<std::string> featuresOf (const clap_plugin_descriptor_t& d)
{
    std::vector<std::string> list;

    for (auto* const* f = d.features; f != nullptr && *f != nullptr; ++f)
        list.emplace_back (*f);

    return list;
}
} // namespace

TEST (ClapTest, TheEntryGivesOneDescribedPluginAndRefusesEveryOtherId)
{
    // Declared before the instances made from it: locals are destroyed in reverse order, so the
    // instances go first and the module last.
    const ClapModule module;
    ASSERT_NE (module.entry, nullptr) << clapUnderTest() << ": " << dlerror();
    ASSERT_NE (module.factory, nullptr);
    EXPECT_TRUE (clap_version_is_compatible (module.entry->clap_version));

    // init may come more than once.
    EXPECT_TRUE (module.entry->init (clapUnderTest().c_str()));
    // The factory taken before this extra pair of init and deinit is used for the rest of the
    // test, so the pair must leave it working.
    module.entry->deinit();
    EXPECT_EQ (module.entry->get_factory ("clap.some-other-factory"), nullptr);

    ASSERT_EQ (module.factory->get_plugin_count (module.factory), 1u);
    // The only valid index is 0, so 1 is the first one past the end and must give null.
    EXPECT_EQ (module.factory->get_plugin_descriptor (module.factory, 1), nullptr);
    // Bound as a reference and not copied, because the end of the test compares its address with
    // the one the instance reports.
    const auto& d = *module.factory->get_plugin_descriptor (module.factory, 0);
    EXPECT_STREQ (d.id, "audio.dalmor.osmira-reverse-effect");
    EXPECT_STREQ (d.name, "Osmira Reverse Effect");
    EXPECT_STREQ (d.vendor, "Dalmor");
    EXPECT_STREQ (d.version, "1.3.5");
    EXPECT_GT (std::strlen (d.description), 20u);
    EXPECT_EQ (featuresOf (d), (std::vector<std::string> { "audio-effect", "delay", "stereo", "mono" }));

    // Near misses of the real id: one character longer, a shorter prefix of it, and the same
    // letters in capitals. A lookup that compared only a prefix, or ignored case, would accept one
    // of them.
    for (const char* other : { "audio.dalmor.osmira-reverse-effect2", "audio.dalmor.osmira-reverse", "", "AUDIO.DALMOR.OSMIRA-REVERSE-EFFECT" })
    {
        const ClapInstance instance (module, other);
        EXPECT_EQ (instance.plugin, nullptr) << other;
    }

    const ClapInstance instance (module);
    ASSERT_NE (instance.plugin, nullptr);
    // The instance must point at the very descriptor the factory handed out, not at an equal copy.
    EXPECT_EQ (instance.plugin->desc, &d);
}

TEST (ClapTest, OneStereoInPlacePairAndAMonoLayout)
{
    const ClapModule module;
    ClapInstance instance (module);
    ASSERT_NE (instance.plugin, nullptr);

    const auto* ports = instance.extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
    const auto* configs = instance.extension<clap_plugin_audio_ports_config_t> (CLAP_EXT_AUDIO_PORTS_CONFIG);
    ASSERT_NE (ports, nullptr);
    ASSERT_NE (configs, nullptr);

    for (const bool isInput : { true, false })
    {
        ASSERT_EQ (ports->count (instance.plugin, isInput), 1u);
        clap_audio_port_info_t info {};
        ASSERT_TRUE (ports->get (instance.plugin, 0, isInput, &info));
        EXPECT_EQ (info.channel_count, 2u);
        EXPECT_STREQ (info.port_type, CLAP_PORT_STEREO);
        EXPECT_NE (info.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
        // The field holds the id of the port on the other side that may share its buffer: the
        // input names port 1, the output names port 0. That is what lets a host process a block in
        // place.
        EXPECT_EQ (info.in_place_pair, isInput ? 1u : 0u);
        EXPECT_FALSE (ports->get (instance.plugin, 1, isInput, &info));
    }

    ASSERT_EQ (configs->count (instance.plugin), 2u);
    // A set, so the order of the two layouts does not matter here, while two layouts of the same
    // width would collapse into one entry and fail the comparison below.
    std::set<uint32_t> channelCounts;

    for (uint32_t i = 0; i < 2; ++i)
    {
        clap_audio_ports_config_t config {};
        ASSERT_TRUE (configs->get (instance.plugin, i, &config));
        EXPECT_EQ (config.main_input_channel_count, config.main_output_channel_count);
        channelCounts.insert (config.main_input_channel_count);
    }

    EXPECT_EQ (channelCounts, (std::set<uint32_t> { 1, 2 }));

    // Mono chosen while inactive: the ports follow, and a mono block plays.
    ASSERT_TRUE (configs->select (instance.plugin, 1));
    clap_audio_port_info_t info {};
    ASSERT_TRUE (ports->get (instance.plugin, 0, true, &info));
    EXPECT_EQ (info.channel_count, 1u);
    ASSERT_TRUE (instance.activate (48000.0, 512));
    // Index 0 is the stereo layout. It has to be refused here because the instance was activated
    // with mono ports and the next block has a single channel.
    EXPECT_FALSE (configs->select (instance.plugin, 0)) << "a layout changed while active";

    std::vector<std::vector<float>> audio (1, std::vector<float> (512, 0.25f));
    EXPECT_EQ (instance.process (audio, {}, nullptr), CLAP_PROCESS_CONTINUE);
}

TEST (ClapTest, ParametersAreTheTablesInPlainUnitsWithTheVst3sTexts)
{
    const ClapModule module;
    ClapInstance instance (module);
    ASSERT_NE (instance.params, nullptr);
    auto vst3 = loadBundle (48000.0, 512);
    ASSERT_NE (vst3, nullptr);

    // One more than the table has rows, for the bypass. The loop below therefore runs up to and
    // including rows::count.
    ASSERT_EQ (instance.params->count (instance.plugin), (uint32_t) rows::count + 1);
    std::set<clap_id> ids;

    for (uint32_t i = 0; i <= rows::count; ++i)
    {
        clap_param_info_t info {};
        ASSERT_TRUE (instance.params->get_info (instance.plugin, i, &info));
        SCOPED_TRACE (info.name);
        // insert reports false in its second member when the id is already in the set, which is
        // how a duplicate shows.
        EXPECT_TRUE (ids.insert (info.id).second) << "the id is not unique";
        EXPECT_NE (info.id, CLAP_INVALID_ID);
        EXPECT_NE (info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
        EXPECT_LE (info.min_value, info.default_value);
        EXPECT_LE (info.default_value, info.max_value);
        // Holds only on an untouched instance, so this test sends no event before it. The
        // comparison is exact: the value is kept in plain units and must not pick up a rounding
        // error on its way out.
        EXPECT_EQ (instance.value (info.id), info.default_value) << "a value that does not start at its default";

        // A stepped parameter takes whole numbers only, so both ends of its range must be whole as
        // well.
        if ((info.flags & CLAP_PARAM_IS_STEPPED) != 0)
        {
            EXPECT_EQ (info.min_value, std::round (info.min_value));
            EXPECT_EQ (info.max_value, std::round (info.max_value));
        }

        // The last index is the bypass. It is checked by itself and skipped from here on, since
        // rows::table[i] would read past the end of the table.
        if (i == rows::count)
        {
            EXPECT_EQ (info.id, bypassParameter);
            EXPECT_NE (info.flags & CLAP_PARAM_IS_BYPASS, 0u);
            continue;
        }

        const auto& row = rows::table[i];
        EXPECT_EQ (info.id, rows::numericIdOf (row));
        EXPECT_STREQ (info.name, row.name);
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_ENUM) != 0, row.kind == rows::Kind::enumeration);
        // Anything that is not continuous is stepped, so an enumeration carries both the enum and
        // the stepped flag.
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, row.kind != rows::Kind::continuous);
        EXPECT_EQ (info.min_value, row.start);
        EXPECT_EQ (info.max_value, row.end);
    }

    // The null pointer is deliberate: an index past the end must be turned down before anything is
    // written through it.
    EXPECT_FALSE (instance.params->get_info (instance.plugin, (uint32_t) rows::count + 1, nullptr));

    // Each text is the VST3's for the same plain value, and reads back to that value.
    const struct
    {
        rows::Index row;
        double value;
        // A null text means that no wording is fixed here: the CLAP's text must then only agree
        // with the VST3's and read back to the value.
        const char* text;
    } texts[] = {
        { rows::timeFree, 200.0, "200.00" }, { rows::timeFree, 1234.0, "1234.00" }, { rows::timeBpm, 13.0, "1/4" },
        { rows::timeBpm, 19.0, "2 BARS" },   { rows::sync, 1.0, nullptr },          { rows::sync, 0.0, nullptr },
        { rows::filter, 20000.0, "OFF" },    { rows::filter, 2500.0, "2.50 kHz" },  { rows::filter, 440.0, "440.00 Hz" },
        { rows::mix, 100.0, "100.00" },      { rows::mix, 0.0, "0" },               { rows::mix, 37.5, "37.50" },
    };

    for (const auto& t : texts)
    {
        SCOPED_TRACE (testing::Message() << rows::table[t.row].id << " = " << t.value);
        const auto id = rows::numericIdOf (rows::table[t.row]);
        char text[64] {};
        ASSERT_TRUE (instance.params->value_to_text (instance.plugin, id, t.value, text, sizeof text));

        // The cast from a table row to a ParameterIndex relies on both listing the parameters in
        // the same order.
        auto& hosted = parameterAt (*vst3, (ParameterIndex) t.row);
        // A hosted VST3 parameter is asked with a value from 0 to 1, so the plain value goes
        // through the parameter's own range first. The CLAP was given the plain value directly.
        const auto vst3Text = hosted.getText (parameterRanges()[(size_t) t.row].convertTo0to1 ((float) t.value), 64);
        EXPECT_EQ (juce::String (text), vst3Text);

        if (t.text != nullptr)
            EXPECT_STREQ (text, t.text);

        // Starts at a value that none of the cases uses, so a conversion that reports success
        // without writing a result fails the comparison below, even for Mix at 0.
        double back = -1.0;
        ASSERT_TRUE (instance.params->text_to_value (instance.plugin, id, text, &back));
        // The texts are rounded, so the tolerance is a thousandth of the value, and never less
        // than 0.001: 20 for the filter at 20000, 0.2 for a time of 200, 0.001 for Mix at 0. "OFF"
        // too must read back as 20000.
        EXPECT_NEAR (back, t.value, 1.0e-3 * std::max (1.0, t.value));
    }

    double unused = 0.0;
    // From here on the id 12345 belongs to no parameter, and all three calls must report that by
    // returning false.
    char text[8] {};
    EXPECT_FALSE (instance.params->get_value (instance.plugin, 12345, &unused));
    EXPECT_FALSE (instance.params->value_to_text (instance.plugin, 12345, 1.0, text, sizeof text));
    EXPECT_FALSE (instance.params->text_to_value (instance.plugin, 12345, "1", &unused));
}

TEST (ClapTest, FlushTakesOnlyCoreEventsAndValuesStayInTheirRange)
{
    const ClapModule module;
    ClapInstance instance (module);
    ASSERT_NE (instance.params, nullptr);
    const auto mix = rows::numericIdOf (rows::table[rows::mix]);
    const auto filter = rows::numericIdOf (rows::table[rows::filter]);

    // The order matters. The foreign event for Mix comes after the real one, so if it were read,
    // the value would end at 70 and not at 40.
    EventList events;
    events.addValue (mix, 40.0);
    events.addValue (mix, 70.0, 1234); // another namespace: not ours to read
    events.addValue (filter, 1.0e9);
    events.addValue (rows::numericIdOf (rows::table[rows::timeBpm]), std::numeric_limits<double>::quiet_NaN());
    // The instance has not been activated, so the changes arrive through flush and not with a
    // block. No list for outgoing events is passed, which the plug-in has to accept.
    instance.params->flush (instance.plugin, &events.list, nullptr);

    EXPECT_EQ (instance.value (mix), 40.0);
    // 1.0e9 is far beyond the range and must be held at its upper end, 20000.
    EXPECT_EQ (instance.value (filter), 20000.0);
    // A NaN slips through an ordinary clamp, since comparisons with it are false. The parameter
    // must still read 13, the step shown as 1/4.
    EXPECT_EQ (instance.value (rows::numericIdOf (rows::table[rows::timeBpm])), 13.0);
}

namespace
{
/** A play of noise through the CLAP and through the VST3 bundle, with the same changes,
    transport and bypass at the same blocks. */
struct Change
{
    // Counted from 0. The change is made just before this block is played, on both plug-ins.
    int block;
    rows::Index row;
    // In plain units, the same number for the CLAP's event and for the VST3's setter.
    float value;
};

// Samples from -0.5 to just under 0.5, drawn one channel after the other. The same seed repeats
// the same noise only if the channel counts and lengths are asked for in the same order. A length
// of 0 gives empty channels.
std::vector<std::vector<float>> noiseBlock (juce::Random& random, int channels, int length)
{
    std::vector<std::vector<float>> block ((size_t) channels, std::vector<float> ((size_t) length));

    for (auto& channel : block)
        for (auto& sample : channel)
            sample = random.nextFloat() - 0.5f;

    return block;
}

/** The CLAP and the VST3 bundle played side by side, from one timeline of the host's, in the
    same layout and block length. */
class SideBySide
{
public:
    // The caller keeps channels and mono in agreement: channels sizes the buffers and the VST3's
    // layout, mono picks the CLAP's. After a failed load the constructor returns early and ready
    // stays false, so a test must assert ready before its first play.
    SideBySide (double rateIn, int blockLengthIn, int channelsIn = 2, bool mono = false)
        : rate (rateIn), blockLength (blockLengthIn), channels (channelsIn), clap (module), vst3 (loadBundle (rate, blockLength))
    {
        if (clap.plugin == nullptr || vst3 == nullptr)
            return;

        const auto* configs = clap.extension<clap_plugin_audio_ports_config_t> (CLAP_EXT_AUDIO_PORTS_CONFIG);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (channels));
        layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (channels));
        // The order is needed: the CLAP refuses a new layout once it is active, so select comes
        // before activate, and the VST3 gets its layout before prepareToPlay below.
        ready = configs->select (clap.plugin, mono ? 1 : 0) && clap.activate (rate, (uint32_t) blockLength) && vst3->setBusesLayout (layout);

        // play dereferences the position, so it must hold a value before the first block.
        head.position = 0;
        vst3->setPlayHead (&head);
        vst3->prepareToPlay (rate, blockLength);
    }

    ~SideBySide()
    {
        if (vst3 != nullptr)
        {
            vst3->releaseResources();
            // The play head is declared after the VST3 and so is destroyed before it. Detaching it
            // here keeps the plug-in from holding a pointer to a head that is gone.
            vst3->setPlayHead (nullptr);
        }
    }

    /** One block of input through both, with the CLAP's events (the caller makes the same
        changes on the VST3); the channel where the two part in any bit, or -1. */
    int play (const std::vector<std::vector<float>>& input, const EventList& events = {})
    {
        // The CLAP writes its output over its input, so it works on a copy. The VST3's buffer is
        // filled from that copy before the CLAP runs; filled later, it would hold the CLAP's
        // output.
        auto block = input;
        juce::AudioBuffer<float> buffer (channels, blockLength);

        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, block[(size_t) c].data(), blockLength);

        // Built from the same head that the VST3 reads, so both see one position, tempo and play
        // state. The head may move on only after both have played the block.
        const auto transport = transportAt (*head.position, rate, head.bpm.value_or (120.0), head.playing);
        EXPECT_EQ (clap.process (block, events, &transport), CLAP_PROCESS_CONTINUE);
        vst3->processBlock (buffer, midi);
        head.played (blockLength);

        // Compares bytes, not numbers: two NaNs with the same bits count as equal, and 0.0 differs
        // from -0.0. The == operator would judge both the other way round.
        for (int c = 0; c < channels; ++c)
            if (std::memcmp (block[(size_t) c].data(), buffer.getReadPointer (c), sizeof (float) * (size_t) blockLength) != 0)
                return c;

        return -1;
    }

    // Members are initialised in the order of their declaration, not of the initialiser list. The
    // rate and block length must come before vst3, which is loaded with them, and the module
    // before the instance made from it.
    const double rate;
    const int blockLength, channels;
    const ClapModule module;
    ClapInstance clap;
    std::unique_ptr<juce::AudioPluginInstance> vst3;
    TestPlayHead head;
    juce::MidiBuffer midi;
    bool ready = false;
};
} // namespace

TEST (ClapTest, AudioIsTheVst3sToTheBitThroughChangesJumpsAndTheBypass)
{
    constexpr double rate = 48000.0;
    constexpr int blockLength = 512, numBlocks = 400;
    const Change changes[] = {
        { 40, rows::timeBpm, 10.0f }, { 80, rows::mix, 50.0f }, { 100, rows::filter, 3000.0f }, { 150, rows::sync, 0.0f },
        { 160, rows::timeFree, 150.0f }, { 300, rows::mix, 80.0f },
    };
    // The jump goes backwards: after 200 blocks of 512 a rolling timeline stands at 102400, and it
    // is set to 24000. The bypass lasts 12 blocks, 6144 frames or 128 ms.
    const int jumpAt = 200, bypassOn = 250, bypassOff = 262;

    SideBySide both (rate, blockLength);
    ASSERT_TRUE (both.ready);
    juce::Random random (29);

    for (int b = 0; b < numBlocks; ++b)
    {
        EventList events;

        for (const auto& c : changes)
        {
            if (c.block != b)
                continue;

            // The event and the setter below must take effect before the same block. A change that
            // reached one plug-in a block later would part the two outputs.
            events.addValue (rows::numericIdOf (rows::table[c.row]), c.value);
            setPlainValue (*both.vst3, (ParameterIndex) c.row, c.value);
        }

        if (b == bypassOn || b == bypassOff)
        {
            events.addValue (bypassParameter, b == bypassOn ? 1.0 : 0.0);
            both.vst3->getBypassParameter()->setValueNotifyingHost (b == bypassOn ? 1.0f : 0.0f);
        }

        if (b == jumpAt)
            both.head.position = 24000;

        // Stops at the first block that differs, because what the effect has recorded would carry
        // the difference into later blocks and bury the first one.
        ASSERT_EQ (both.play (noiseBlock (random, 2, blockLength), events), -1) << "block " << b;
    }
}

TEST (ClapTest, WithoutATransportItRollsAt120BpmAndFillsEveryOutput)
{
    // Outputs that are not the inputs, filled with NaN: every frame must be written, finite.
    const ClapModule module;
    ClapInstance instance (module);
    ASSERT_TRUE (instance.activate (44100.0, 4096));

    juce::Random random (3);
    std::vector<float> sound;

    // Lengths from a single frame to the announced maximum of 4096, with an empty block in
    // between, which must be accepted like the others and leave the outputs untouched.
    for (const int length : { 1, 17, 512, 4096, 0, 333 })
    {
        auto input = noiseBlock (random, 2, length);
        // Eight frames longer than the block. The extra ones must still be NaN afterwards, which
        // catches a write past the end.
        std::vector<std::vector<float>> output (2, std::vector<float> ((size_t) length + 8, std::numeric_limits<float>::quiet_NaN()));
        std::vector<const float*> in { input[0].data(), input[1].data() };
        std::vector<float*> out { output[0].data(), output[1].data() };
        // The cast is there because the structure has one pointer type for inputs and outputs
        // alike. The zeros at the end declare no latency and no constant channel.
        clap_audio_buffer_t inBuffer { const_cast<float**> (in.data()), nullptr, 2, 0, 0 };
        clap_audio_buffer_t outBuffer { out.data(), nullptr, 2, 0, 0 };
        const EventList none;
        // Zeroed, so the transport pointer is null, which is the case under test, and there is no
        // list for outgoing events.
        clap_process_t p {};
        p.frames_count = (uint32_t) length;
        p.audio_inputs = &inBuffer;
        p.audio_outputs = &outBuffer;
        p.audio_inputs_count = p.audio_outputs_count = 1;
        p.in_events = &none.list;
        ASSERT_EQ (instance.plugin->process (instance.plugin, &p), CLAP_PROCESS_CONTINUE) << length;

        for (const auto& channel : output)
        {
            for (int s = 0; s < length; ++s)
                ASSERT_TRUE (std::isfinite (channel[(size_t) s])) << "frame " << s << " of " << length;

            for (size_t s = (size_t) length; s < channel.size(); ++s)
                ASSERT_TRUE (std::isnan (channel[s])) << "written past frames_count";
        }

        // The lengths add up to 4959 frames, well inside the first quarter note, so the check for
        // silence below ends with the recorded sound.
        sound.insert (sound.end(), output[0].begin(), output[0].begin() + length);
    }

    // All wet and rolling: the first quarter note at 120 BPM (22050 frames) is silent.
    for (size_t s = 0; s < std::min<size_t> (sound.size(), 22050); ++s)
        ASSERT_EQ (sound[s], 0.0f) << s;
}

TEST (ClapTest, StateIsTheProcessorsBytesInPiecesAndABadStateChangesNothing)
{
    const ClapModule module;
    ClapInstance first (module), second (module);
    ASSERT_NE (first.plugin, nullptr);
    ASSERT_NE (second.plugin, nullptr);
    const auto* state = first.extension<clap_plugin_state_t> (CLAP_EXT_STATE);
    ASSERT_NE (state, nullptr);

    EventList values;
    values.addValue (rows::numericIdOf (rows::table[rows::timeBpm]), 11.0);
    values.addValue (rows::numericIdOf (rows::table[rows::mix]), 42.5);
    values.addValue (rows::numericIdOf (rows::table[rows::sync]), 0.0);
    first.params->flush (first.plugin, &values.list, nullptr);

    // A stream in memory that can be written and read back. Both directions carry a pointer to
    // this object in their context, so it must not be copied or moved: the copy's streams would
    // still work on the original.
    struct Bytes
    {
        std::vector<char> data;
        // The most bytes one call will take or give. It is small so that the plug-in has to call
        // repeatedly and honour the returned count. Loading later uses 23, so it cannot depend on
        // the pieces used for saving.
        size_t piece = 17, read = 0;
        clap_ostream_t out { this, [] (const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t
        {
            auto& self = *static_cast<Bytes*> (s->ctx);
            const auto n = std::min<uint64_t> (size, self.piece);
            self.data.insert (self.data.end(), static_cast<const char*> (buffer), static_cast<const char*> (buffer) + n);
            return (int64_t) n;
        } };
        clap_istream_t in { this, [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t
        {
            auto& self = *static_cast<Bytes*> (s->ctx);
            // The smallest of what is asked for, the piece and what is left. 100 bytes in pieces
            // of 23 come as 23, 23, 23, 23 and 8, then 0, which marks the end.
            const auto n = std::min<uint64_t> ({ size, (uint64_t) self.piece, (uint64_t) (self.data.size() - self.read) });

            // An empty vector may give a null pointer, which memcpy must not be handed even for a
            // size of 0.
            if (n > 0)
                std::memcpy (buffer, self.data.data() + self.read, n);

            self.read += n;
            return (int64_t) n;
        } };
    };

    Bytes saved;
    ASSERT_TRUE (state->save (first.plugin, &saved.out));
    Bytes again;
    ASSERT_TRUE (state->save (first.plugin, &again.out));
    EXPECT_EQ (saved.data, again.data) << "saving twice gave other bytes";

    // The processor's own state block, as the VST3 stores it.
    DMOsmiraReverseEffectAudioProcessor processor;
    setPlain (processor, timeBpmID, 11.0f);
    setPlain (processor, mixID, 42.5f);
    setPlain (processor, syncID, 0.0f);
    const auto expected = stateOf (processor);
    // Compared with a processor built into the test and set to the same three values, so the CLAP
    // must store that block as it is, with no header or wrapping of its own.
    EXPECT_EQ (juce::MemoryBlock (saved.data.data(), saved.data.size()), expected);

    saved.piece = 23;
    ASSERT_TRUE (state->load (second.plugin, &saved.in));
    EXPECT_EQ (second.value (rows::numericIdOf (rows::table[rows::timeBpm])), 11.0);
    EXPECT_EQ (second.value (rows::numericIdOf (rows::table[rows::mix])), 42.5);
    EXPECT_EQ (second.value (rows::numericIdOf (rows::table[rows::sync])), 0.0);
    // Loading changes values behind the host's back, so the plug-in must ask for exactly one
    // rescan. The same count at the end of the test shows that refused states ask for none.
    EXPECT_EQ (second.rescans, 1) << "the host was not asked to rescan the values";

    // Empty, truncated, random: refused, and nothing changes.
    juce::Random random (8);
    std::vector<std::vector<char>> bad { {}, std::vector<char> (saved.data.begin(), saved.data.begin() + (long) saved.data.size() / 2),
                                         std::vector<char> (300) };

    for (auto& c : bad.back())
        c = (char) random.nextInt (256);

    for (const auto& bytes : bad)
    {
        // A new stream for each case, so reading starts at 0. The bytes are assigned after
        // construction, which leaves the pointers in both streams valid.
        Bytes b;
        b.data = bytes;
        EXPECT_FALSE (state->load (second.plugin, &b.in)) << bytes.size() << " bytes";
        EXPECT_EQ (second.value (rows::numericIdOf (rows::table[rows::mix])), 42.5);
    }

    EXPECT_EQ (second.rescans, 1);
}

TEST (ClapTest, EveryRateBlockLengthAndReactivationPlaysAsAFreshInstance)
{
    // After a reset, or a reactivation at another rate, the instance plays what a fresh one
    // plays: the same samples, every one finite.
    const ClapModule module;
    juce::Random random (17);

    // Plays 40 blocks from position 0. The seed decides both the noise and the block lengths, so
    // two calls with the same rate and seed feed the same input, and any difference comes from
    // what the instance still remembers.
    const auto play = [&random] (ClapInstance& instance, double rate, int seed)
    {
        juce::Random noise (seed);
        std::vector<float> left;
        int64_t position = 0;

        for (int b = 0; b < 40; ++b)
        {
            // Uneven lengths from 1 to 4096, the announced maximum. With seed 5 the first block
            // has 6 frames and the second 1 + 7924 % 4096 = 3829.
            const int length = 1 + (b * 7919 + seed) % 4096;
            auto block = noiseBlock (noise, 2, length);
            const auto transport = transportAt (position, rate);
            EXPECT_EQ (instance.process (block, {}, &transport), CLAP_PROCESS_CONTINUE);
            position += length;
            left.insert (left.end(), block[0].begin(), block[0].end());
        }

        return left;
    };

    for (const double rate : { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0, 768000.0, 44099.5 })
    {
        SCOPED_TRACE (rate);
        ClapInstance fresh (module);
        ASSERT_TRUE (fresh.activate (rate, 4096));
        const auto expected = play (fresh, rate, 5);

        // Checking the fresh instance is enough: the later outputs must equal this one, so they
        // are finite as well.
        for (const float sample : expected)
            ASSERT_TRUE (std::isfinite (sample));

        // Reactivated after playing at another rate, then reset after playing again.
        ClapInstance reused (module);
        // The first rate must differ from the one under test, or the reactivation would not change
        // it: 44100 when 48000 is tested, 48000 otherwise.
        ASSERT_TRUE (reused.activate (rate == 48000.0 ? 44100.0 : 48000.0, 4096));
        play (reused, reused.sampleRate, random.nextInt (1000));
        // CLAP wants processing stopped before deactivation, and the plug-in inactive before it is
        // activated again.
        reused.plugin->stop_processing (reused.plugin);
        reused.plugin->deactivate (reused.plugin);
        ASSERT_TRUE (reused.activate (rate, 4096));
        EXPECT_EQ (play (reused, rate, 5), expected) << "after a reactivation";

        // Played only to leave other audio and another position behind, hence the different seed.
        // The reset then has to clear it while the instance stays active.
        play (reused, rate, 9);
        reused.plugin->reset (reused.plugin);
        EXPECT_EQ (play (reused, rate, 5), expected) << "after a reset";
    }

    ClapInstance refused (module);
    EXPECT_FALSE (refused.plugin->activate (refused.plugin, 0.0, 1, 512));
    // A NaN needs a case of its own: a test such as "rate <= 0" is false for it and would let it
    // through.
    EXPECT_FALSE (refused.plugin->activate (refused.plugin, std::numeric_limits<double>::quiet_NaN(), 1, 512));
}

TEST (ClapTest, ATransportIsReadOnlyWhereItsFlagsSaySo)
{
    // Garbage in every field: with no flag set it is a stopped transport (the input passes
    // through, bit for bit); with only "playing" it rolls at the default tempo, as without a
    // transport at all.
    const ClapModule module;
    clap_event_transport_t garbage {};
    // The header itself is valid, with the real size, space and type, so the event is recognised
    // as a transport and only the fields behind the flags are nonsense.
    garbage.header = { sizeof garbage, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0 };
    garbage.tempo = std::numeric_limits<double>::quiet_NaN();
    garbage.song_pos_seconds = std::numeric_limits<int64_t>::min();
    garbage.song_pos_beats = std::numeric_limits<int64_t>::max();
    garbage.tsig_num = 0;
    garbage.tsig_denom = 65535;

    // A new instance and the same noise seed on each call, so the returned outputs can be compared
    // directly. The 120 blocks are 61440 frames, longer than the 24000 of a quarter note at 120
    // BPM.
    const auto play = [&module] (const clap_event_transport_t* transport, std::vector<float>* input = nullptr)
    {
        ClapInstance instance (module);
        EXPECT_TRUE (instance.activate (48000.0, 512));
        juce::Random noise (2);
        std::vector<float> left;

        for (int b = 0; b < 120; ++b)
        {
            auto block = noiseBlock (noise, 2, 512);

            // Kept before the call, because process overwrites the block with its output.
            if (input != nullptr)
                input->insert (input->end(), block[0].begin(), block[0].end());

            EXPECT_EQ (instance.process (block, {}, transport), CLAP_PROCESS_CONTINUE);
            left.insert (left.end(), block[0].begin(), block[0].end());
        }

        return left;
    };

    std::vector<float> input;
    // The input is still empty when this line begins. It works because the macro holds it by
    // reference and compares only after play has filled it.
    EXPECT_EQ (play (&garbage, &input), input) << "a transport without flags is a stopped one";

    auto rolling = garbage;
    rolling.flags = CLAP_TRANSPORT_IS_PLAYING;
    const auto withoutTransport = play (nullptr);
    EXPECT_EQ (play (&rolling), withoutTransport);
    // Without this, an instance that only passed its input through would satisfy both comparisons
    // above.
    EXPECT_NE (withoutTransport, input) << "the effect played";
}

TEST (ClapTest, MonoAndBlocksOf16384AreTheVst3sToTheBit)
{
    // Mono in and out, and the longest blocks a host may give, against the VST3 in the same
    // layout and block length.
    constexpr double rate = 44100.0;

    for (const auto [mono, blockLength] : { std::pair { true, 512 }, std::pair { false, 16384 }, std::pair { true, 16384 } })
    {
        SCOPED_TRACE (testing::Message() << (mono ? "mono" : "stereo") << ", blocks of " << blockLength);
        const int channels = mono ? 1 : 2;
        SideBySide both (rate, blockLength, channels, mono);
        ASSERT_TRUE (both.ready);
        // An uneven tempo: a quarter note is 60 / 133 * 44100, about 19894.7 frames, so both
        // plug-ins must turn the same fraction into the same segment length.
        both.head.bpm = 133.0;
        juce::Random random (13);
        // About the same playing time for both lengths: 390 blocks of 512, or 12 blocks of 16384,
        // each close to 200000 frames.
        const int numBlocks = juce::jmax (12, 200000 / blockLength);

        for (int b = 0; b < numBlocks; ++b)
            ASSERT_EQ (both.play (noiseBlock (random, channels, blockLength)), -1) << "block " << b;
    }
}

TEST (ClapTest, TheVst3sSamplesToTheBitForEveryKindOfInputAndTransport)
{
    // What the bundles' scenarios play, each through the CLAP and the VST3 alike, compared bit
    // for bit (NaNs and the signs of zeros included).
    constexpr double rate = 48000.0;
    constexpr int blockLength = 480;

    struct Case
    {
        const char* name;
        float mix;
        std::function<bool (int block)> playing;
        std::function<float (int sample, float noise)> input;
    };

    // Puts a NaN at samples 17, 9990 and so on, and an infinity at 5, 7924 and so on, with the
    // sign alternating, positive first. The rest stays noise, so each bad sample has ordinary ones
    // around it.
    const auto nonFinite = [] (int n, float noise)
    {
        if (n % 9973 == 17)
            return std::numeric_limits<float>::quiet_NaN();

        if (n % 7919 == 5)
            return (n / 7919) % 2 == 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();

        return noise;
    };

    // Blocks last 10 ms, so "b % 70 < 50" rolls for 500 ms and then stops for 200 ms, over and
    // over.
    const Case cases[] = {
        { "stopped, at Mix 0", 0.0f, [] (int) { return false; }, [] (int, float x) { return x; } },
        { "stopped, at Mix 37.5", 37.5f, [] (int) { return false; }, [] (int, float x) { return x * 1.0e-30f; } },
        { "stopped, at Mix 100", 100.0f, [] (int) { return false; }, [] (int, float x) { return x * 3.0e38f; } },
        { "stopping and starting, non-finite samples, at Mix 60", 60.0f, [] (int b) { return b % 70 < 50; }, nonFinite },
        { "rolling, non-finite samples, all wet", 100.0f, [] (int) { return true; }, nonFinite },
        { "rolling, samples near the largest float, at Mix 30", 30.0f, [] (int) { return true; }, [] (int, float x) { return x * 6.0e38f; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SideBySide both (rate, blockLength);
        ASSERT_TRUE (both.ready);
        EventList mix;
        mix.addValue (rows::numericIdOf (rows::table[rows::mix]), c.mix);
        // Mix is set on both sides before the first block, so no block is played with the default
        // value on one of them.
        both.clap.params->flush (both.clap.plugin, &mix.list, nullptr);
        setPlainValue (*both.vst3, mixIndex, c.mix);
        juce::Random random (71);

        for (int b = 0; b < 300; ++b)
        {
            // Must come before play, which reads the head for the CLAP's transport and lets the
            // VST3 read it as well.
            both.head.playing = c.playing (b);
            // The channel number is added to the sample number below, so the second channel meets
            // each special sample one frame earlier than the first: its NaN falls at 16, not 17.
            std::vector<std::vector<float>> block (2, std::vector<float> (blockLength));

            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < blockLength; ++s)
                    block[(size_t) ch][(size_t) s] = c.input (b * blockLength + s + ch, random.nextFloat() - 0.5f);

            ASSERT_EQ (both.play (block), -1) << "block " << b;
        }
    }
}

TEST (ClapTest, NoLatencyATailOfTwoSegmentsAsTheVst3sAndTheRenderModeHandedOn)
{
    const ClapModule module;
    ClapInstance instance (module);
    ASSERT_TRUE (instance.activate (48000.0, 512));
    const auto* latency = instance.extension<clap_plugin_latency_t> (CLAP_EXT_LATENCY);
    const auto* tail = instance.extension<clap_plugin_tail_t> (CLAP_EXT_TAIL);
    const auto* render = instance.extension<clap_plugin_render_t> (CLAP_EXT_RENDER);
    ASSERT_TRUE (latency != nullptr && tail != nullptr && render != nullptr);
    EXPECT_EQ (latency->get (instance.plugin), 0u);

    // 1/4 at 120 BPM is 24000 frames at 48 kHz; then 2 BARS at 90 BPM, 256000.
    std::vector<std::vector<float>> block (2, std::vector<float> (512, 0.0f));
    const auto at120 = transportAt (0, 48000.0, 120.0);
    // The tail depends on the tempo, which arrives with the transport, so a block has to be played
    // before it is asked for. It is twice the segment length.
    instance.process (block, {}, &at120);
    EXPECT_EQ (tail->get (instance.plugin), 2u * 24000u);

    EventList bars;
    // Step 19 is 2 BARS, eight beats: at 90 BPM a beat is 32000 frames, which makes the 256000.
    // The event and the new tempo arrive with the same block, and the tail must reflect both right
    // after it.
    bars.addValue (rows::numericIdOf (rows::table[rows::timeBpm]), 19.0);
    const auto at90 = transportAt (512, 48000.0, 90.0);
    instance.process (block, bars, &at90);
    EXPECT_EQ (tail->get (instance.plugin), 2u * 256000u);

    // With no hard realtime requirement, the plug-in has to accept offline rendering, and the way
    // back to realtime.
    EXPECT_FALSE (render->has_hard_realtime_requirement (instance.plugin));
    EXPECT_TRUE (render->set (instance.plugin, CLAP_RENDER_OFFLINE));
    EXPECT_TRUE (render->set (instance.plugin, CLAP_RENDER_REALTIME));
}
