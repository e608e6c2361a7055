// SPDX-License-Identifier: AGPL-3.0-or-later
// The LV2 wrapper driven through its C interface, as an LV2 host drives it, compiled into the
// test so that its processor and window can be looked at: when control values reach the
// processor, and how the window and the host's ports keep each other up to date. Run under
// xvfb-run by CTest.
#include "lv2/Lv2Plugin.h"
#include "support/DoubleClick.h"
#include "support/TestHelpers.h"

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace osmira::lv2;

namespace
{
enum Child { timeFreeKnob, timeBpmKnob, syncSwitch, filterKnob, mixKnob };

/** The URID map every host offers. */
struct UridMap
{
    std::vector<std::string> uris;
    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID
    {
        auto& known = static_cast<UridMap*> (handle)->uris;

        for (size_t i = 0; i < known.size(); ++i)
            if (known[i] == uri)
                return (LV2_URID) i + 1;

        known.emplace_back (uri);
        return (LV2_URID) known.size();
    } };
};

/** A host's side of one instance: its port buffers, connected once. */
class Host
{
public:
    Host()
    {
        const LV2_Feature mapFeature { LV2_URID__map, &map.feature };
        const LV2_Feature* features[] { &mapFeature, nullptr };
        handle = descriptor->instantiate (descriptor, 48000.0, OSMIRA_LV2_BUNDLE, features);

        if (handle == nullptr)
            return;

        controls = { 200.0f, 13.0f, 1.0f, 20000.0f, 100.0f };
        events.atom = { sizeof (LV2_Atom_Sequence_Body), map.feature.map (map.feature.handle, LV2_ATOM__Sequence) };

        for (uint32_t c = 0; c < 2; ++c)
        {
            descriptor->connect_port (handle, audioIn1 + c, input[c].data());
            descriptor->connect_port (handle, audioOut1 + c, output[c].data());
        }

        for (uint32_t i = 0; i < numParameterPorts; ++i)
            descriptor->connect_port (handle, firstParameterPort + i, &controls[i]);

        descriptor->connect_port (handle, enabled, &enabledValue);
        descriptor->connect_port (handle, freeWheeling, &freeWheelingValue);
        descriptor->connect_port (handle, latency, &latencyValue);
        descriptor->connect_port (handle, control, &events);
        descriptor->activate (handle);
    }

    ~Host()
    {
        if (handle != nullptr)
        {
            descriptor->deactivate (handle);
            descriptor->cleanup (handle);
        }
    }

    void run() { descriptor->run (handle, blockLength); }

    float& port (uint32_t index) { return controls[index - firstParameterPort]; }

    DMOsmiraReverseEffectAudioProcessor& processor() { return static_cast<Lv2Plugin*> (handle)->getProcessor(); }

    static constexpr uint32_t blockLength = 64;
    const LV2_Descriptor* descriptor = lv2_descriptor (0);
    UridMap map;
    LV2_Handle handle = nullptr;
    std::array<std::array<float, blockLength>, 2> input {}, output {};
    std::array<float, numParameterPorts> controls {};
    float enabledValue = 1.0f, freeWheelingValue = 0.0f, latencyValue = -1.0f;
    LV2_Atom_Sequence events {};
};

float enginePlain (DMOsmiraReverseEffectAudioProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}
} // namespace

TEST (Lv2WrapperTest, ControlValuesReachTheProcessorInTheNextBlockClampedAndNaNChangesNothing)
{
    Host host;
    ASSERT_NE (host.handle, nullptr);
    auto& processor = host.processor();

    host.run();
    EXPECT_EQ (host.latencyValue, 0.0f);

    const struct
    {
        Port port;
        const juce::String* id;
        float written, taken;
    } cases[] = {
        { mix, &mixID, 40.0f, 40.0f },
        { mix, &mixID, std::numeric_limits<float>::quiet_NaN(), 40.0f },
        { mix, &mixID, std::numeric_limits<float>::infinity(), 100.0f },
        { mix, &mixID, -1.0e30f, 0.0f },
        { timeBpm, &timeBpmID, 3.6f, 4.0f },
        { timeFree, &timeFreeID, 300.4f, 300.0f },
        { Port::sync, &syncID, 0.0f, 0.0f },
        { filter, &filterID, 1.0e9f, 20000.0f },
        { filter, &filterID, 1234.567f, 1234.57f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id->toRawUTF8()) + " = " + std::to_string (c.written));
        const float before = enginePlain (processor, *c.id);
        host.port (c.port) = c.written;

        // Nothing moves until the host runs a block.
        EXPECT_EQ (enginePlain (processor, *c.id), before);
        host.run();
        EXPECT_FLOAT_EQ (enginePlain (processor, *c.id), c.taken);
        EXPECT_FLOAT_EQ (processor.reverseEffect.mix, enginePlain (processor, mixID)) << "the engine took the block's values";
    }
}

namespace
{
/** What the host hears from the window: each value written to a port, and each touch. */
struct HostEar
{
    struct Write
    {
        uint32_t port;
        float value;
        bool touched;
    };

    std::vector<Write> writes;
    std::vector<std::pair<uint32_t, bool>> touches;
    bool touched = false;

    static void write (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format, const void* data)
    {
        auto& ear = *static_cast<HostEar*> (controller);
        ASSERT_EQ (format, 0u);
        ASSERT_EQ (size, sizeof (float));
        ear.writes.push_back ({ port, *static_cast<const float*> (data), ear.touched });
    }

    LV2UI_Touch touch { this, [] (LV2UI_Feature_Handle handle, uint32_t port, bool grabbed)
    {
        auto& ear = *static_cast<HostEar*> (handle);
        ear.touches.emplace_back (port, grabbed);
        ear.touched = grabbed;
    } };
};
} // namespace

TEST (Lv2WrapperTest, WindowWritesItsChangesToTheHostInsideATouchAndShowsTheHostsValues)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()) << "needs an X display (xvfb-run)";

    Host host;
    ASSERT_NE (host.handle, nullptr);
    host.run();

    // The host's own window, in which the plug-in's is embedded.
    juce::Component hostWindow;
    hostWindow.setSize (800, 400);
    hostWindow.addToDesktop (0);

    HostEar ear;
    const LV2_Feature mapFeature { LV2_URID__map, &host.map.feature };
    const LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, host.handle };
    const LV2_Feature parentFeature { LV2_UI__parent, hostWindow.getWindowHandle() };
    const LV2_Feature touchFeature { LV2_UI__touch, &ear.touch };
    const LV2_Feature* features[] { &mapFeature, &instanceFeature, &parentFeature, &touchFeature, nullptr };

    const auto* ui = lv2ui_descriptor (0);
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (lv2ui_descriptor (1), nullptr);
    const auto* idle = static_cast<const LV2UI_Idle_Interface*> (ui->extension_data (LV2_UI__idleInterface));
    ASSERT_NE (idle, nullptr);

    LV2UI_Widget widget = nullptr;
    auto* window = ui->instantiate (ui, pluginUri, OSMIRA_LV2_BUNDLE, HostEar::write, &ear, &widget, features);
    ASSERT_NE (window, nullptr);
    EXPECT_NE (widget, nullptr);

    auto* editor = host.processor().getActiveEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 800);
    EXPECT_EQ (editor->getHeight(), 400);
    const auto knob = [&] (Child index) -> juce::Slider& { return *dynamic_cast<juce::Slider*> (editor->getChildComponent ((int) index)); };

    // A value from the host's port shows in the window, and is not written back.
    const float hostsMix = 42.0f;
    ui->port_event (window, mix, sizeof (float), 0, &hostsMix);
    idle->idle (window);
    EXPECT_EQ (knob (mixKnob).getValue(), 42.0);
    EXPECT_TRUE (ear.writes.empty());

    // A value the processor took from its port in a block (host automation) shows at the
    // next idle call, and is not written back either.
    host.port (filter) = 2000.0f;
    host.run();
    idle->idle (window);
    EXPECT_EQ (knob (filterKnob).getValue(), 2000.0);
    EXPECT_TRUE (ear.writes.empty());

    // A double-click in the window returns the knob to its default: the host hears the value
    // on the port, inside a touch of that port.
    osmira::test::doubleClick (knob (mixKnob));
    idle->idle (window);
    ASSERT_FALSE (ear.writes.empty());
    EXPECT_EQ (ear.writes.back().port, (uint32_t) mix);
    EXPECT_EQ (ear.writes.back().value, 100.0f);
    EXPECT_TRUE (ear.writes.back().touched) << "the change came outside a touch";

    for (const auto& w : ear.writes)
        EXPECT_EQ (w.port, (uint32_t) mix);

    ASSERT_GE (ear.touches.size(), 2u);
    EXPECT_EQ (ear.touches.front(), std::make_pair ((uint32_t) mix, true));
    EXPECT_EQ (ear.touches.back(), std::make_pair ((uint32_t) mix, false));

    // The host echoes the written value: the window stays where it is.
    ui->port_event (window, mix, sizeof (float), 0, &ear.writes.back().value);
    idle->idle (window);
    EXPECT_EQ (knob (mixKnob).getValue(), 100.0);

    ui->cleanup (window);
    EXPECT_EQ (host.processor().getActiveEditor(), nullptr);
}
