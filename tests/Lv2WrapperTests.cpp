// SPDX-License-Identifier: AGPL-3.0-or-later
// The LV2 wrapper driven through its C interface, as an LV2 host drives it, compiled into the
// test so that its processor and window can be looked at: when control values reach the
// processor, how the window and the host's ports keep each other up to date (the window
// speaks to the plug-in only through the host), which rates and features an instance needs,
// and buffers shared between inputs and outputs. Run under xvfb-run by CTest.
#include "lv2/Lv2Plugin.h"
#include "support/DoubleClick.h"
#include "support/TestHelpers.h"

#include "support/DesktopAtoms.h"

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace osmira::lv2;

namespace
{
enum Child { timeFreeKnob, timeBpmKnob, syncSwitch, filterKnob, mixKnob };

// Each parameter's control port.
namespace rows = osmira::parameters;
constexpr auto timeFreePort = portOf (rows::timeFree);
constexpr auto timeBpmPort = portOf (rows::timeBpm);
constexpr auto syncPort = portOf (rows::sync);
constexpr auto filterPort = portOf (rows::filter);
constexpr auto mixPort = portOf (rows::mix);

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
    explicit Host (bool offersMap = true)
    {
        const LV2_Feature mapFeature { LV2_URID__map, &map.feature };
        const LV2_Feature* withMap[] { &mapFeature, nullptr };
        const LV2_Feature* withoutMap[] { nullptr };
        handle = descriptor->instantiate (descriptor, 48000.0, OSMIRA_LV2_BUNDLE, offersMap ? withMap : withoutMap);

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

/** The value the engine plays, whoever set it. */
float enginePlain (DMOsmiraReverseEffectAudioProcessor& processor, const juce::String& id)
{
    return processor.getParameterStore().get (rows::indexOf (id.toRawUTF8()));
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
        uint32_t port;
        const juce::String* id;
        float written, taken;
    } cases[] = {
        { mixPort, &mixID, 40.0f, 40.0f },
        { mixPort, &mixID, std::numeric_limits<float>::quiet_NaN(), 40.0f },
        { mixPort, &mixID, std::numeric_limits<float>::infinity(), 100.0f },
        { mixPort, &mixID, -1.0e30f, 0.0f },
        { timeBpmPort, &timeBpmID, 3.6f, 4.0f },
        { timeFreePort, &timeFreeID, 300.4f, 300.0f },
        { syncPort, &syncID, 0.0f, 0.0f },
        { filterPort, &filterID, 1.0e9f, 20000.0f },
        { filterPort, &filterID, 1234.567f, 1234.57f },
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


namespace
{
/** One window of the plug-in, as a host opens it: embedded in a window of the host's own
    (made without JUCE, whose message thread may be the instance's while it is made), with
    the features a host without instance-access offers (the window never gets the plug-in's
    instance). */
class Window
{
public:
    explicit Window (UridMap& map, std::optional<float> scaleFactor = {}, bool offersIdleCalls = true)
    {
        scale = scaleFactor.value_or (0.0f);

        const LV2_Options_Option options[] {
            { LV2_OPTIONS_INSTANCE, 0, map.feature.map (map.feature.handle, LV2_UI__scaleFactor), sizeof (float),
              map.feature.map (map.feature.handle, LV2_ATOM__Float), &scale },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr }
        };
        const LV2_Feature mapFeature { LV2_URID__map, &map.feature };
        const LV2_Feature parentFeature { LV2_UI__parent, parent.handle() };
        const LV2_Feature touchFeature { LV2_UI__touch, &ear.touch };
        const LV2_Feature resizeFeature { LV2_UI__resize, &resize };
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, (void*) options };
        const LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
        std::vector<const LV2_Feature*> features { &mapFeature, &parentFeature, &touchFeature, &resizeFeature };

        if (offersIdleCalls)
            features.push_back (&idleFeature);

        if (scaleFactor.has_value())
            features.push_back (&optionsFeature);

        features.push_back (nullptr);
        handle = ui->instantiate (ui, pluginUri, OSMIRA_LV2_BUNDLE, HostEar::write, &ear, &widget, features.data());
    }

    ~Window()
    {
        if (handle != nullptr)
            ui->cleanup (handle);
    }

    void portEvent (uint32_t port, float value) { ui->port_event (handle, port, sizeof (float), 0, &value); }
    void idle() { idleInterface->idle (handle); }

    /** The editor inside the window: the desktop component whose window the host was given. */
    juce::Component* editor() const
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c->getWindowHandle() == widget)
                return c->getChildComponent (0);

        return nullptr;
    }

    juce::Slider& knob (Child index) const { return *dynamic_cast<juce::Slider*> (editor()->getChildComponent ((int) index)); }

    const LV2UI_Descriptor* ui = lv2ui_descriptor (0);
    const LV2UI_Idle_Interface* idleInterface = static_cast<const LV2UI_Idle_Interface*> (ui->extension_data (LV2_UI__idleInterface));
    osmira::test::HostParentWindow parent { 800, 400 };
    HostEar ear;
    float scale = 0.0f;
    std::pair<int, int> requestedSize {};
    LV2UI_Resize resize { this, [] (LV2UI_Feature_Handle h, int width, int height)
    {
        static_cast<Window*> (h)->requestedSize = { width, height };
        return 0;
    } };
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle handle = nullptr;
};

bool hasDisplay() { return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty(); }
} // namespace

TEST (Lv2WrapperTest, WindowSpeaksOnlyThroughTheHostsPorts)
{
    ASSERT_TRUE (hasDisplay()) << "needs an X display (xvfb-run)";

    Host host;
    ASSERT_NE (host.handle, nullptr);
    host.run();

    Window window (host.map);
    ASSERT_NE (window.handle, nullptr) << "the window opens without instance-access";
    EXPECT_NE (window.widget, nullptr);
    EXPECT_EQ (lv2ui_descriptor (1), nullptr);
    ASSERT_NE (window.editor(), nullptr);
    EXPECT_EQ (window.editor()->getWidth(), 800);
    EXPECT_EQ (window.editor()->getHeight(), 400);
    EXPECT_EQ (window.requestedSize, std::make_pair (800, 400));
    EXPECT_EQ (host.processor().getActiveEditor(), nullptr) << "the window is not the instance's editor";

    // The host's port value shows in the window, and is not written back.
    window.portEvent (mixPort, 42.0f);
    window.idle();
    EXPECT_EQ (window.knob (mixKnob).getValue(), 42.0);
    EXPECT_TRUE (window.ear.writes.empty());

    // A stale event reaching the window changes only what the window shows: the plug-in
    // plays what its port holds.
    host.port (mixPort) = 40.0f;
    host.run();
    host.port (mixPort) = 60.0f;
    host.run();
    window.portEvent (mixPort, 40.0f);
    window.idle();
    host.run();
    EXPECT_EQ (enginePlain (host.processor(), mixID), 60.0f);
    EXPECT_EQ (host.processor().reverseEffect.mix, 60.0f);

    // A double-click returns the knob to its default: the host hears it on the port, inside
    // a touch of that port, and the plug-in plays it once the host puts it on the port.
    osmira::test::doubleClick (window.knob (mixKnob));
    window.idle();
    ASSERT_FALSE (window.ear.writes.empty());
    const auto written = window.ear.writes.back();
    EXPECT_EQ (written.port, (uint32_t) mixPort);
    EXPECT_EQ (written.value, 100.0f);
    EXPECT_TRUE (written.touched) << "the change came outside a touch";

    for (const auto& w : window.ear.writes)
        EXPECT_EQ (w.port, (uint32_t) mixPort);

    ASSERT_GE (window.ear.touches.size(), 2u);
    EXPECT_EQ (window.ear.touches.front(), std::make_pair ((uint32_t) mixPort, true));
    EXPECT_EQ (window.ear.touches.back(), std::make_pair ((uint32_t) mixPort, false));

    host.run();
    EXPECT_EQ (enginePlain (host.processor(), mixID), 60.0f) << "the window reached the plug-in past the host";
    host.port (mixPort) = written.value;
    host.run();
    EXPECT_EQ (enginePlain (host.processor(), mixID), 100.0f);

    // The host echoes the written value: the window stays where it is, and writes nothing.
    const auto writesBefore = window.ear.writes.size();
    window.portEvent (mixPort, written.value);
    window.idle();
    EXPECT_EQ (window.knob (mixKnob).getValue(), 100.0);
    EXPECT_EQ (window.ear.writes.size(), writesBefore);
}

TEST (Lv2WrapperTest, WindowsOnOneInstanceAreIndependentAndCloseInEitherOrder)
{
    ASSERT_TRUE (hasDisplay()) << "needs an X display (xvfb-run)";

    // This host keeps Xlib's default error handler, which ends the process: once a window is
    // gone, JUCE may still ask the server about it, and that must not reach the host.
    for (const bool firstClosesFirst : { true, false })
    {
        SCOPED_TRACE (firstClosesFirst ? "the first window closes first" : "the second window closes first");
        Host host;
        ASSERT_NE (host.handle, nullptr);

        auto first = std::make_unique<Window> (host.map);
        auto second = std::make_unique<Window> (host.map);
        ASSERT_NE (first->handle, nullptr);
        ASSERT_NE (second->handle, nullptr);
        ASSERT_NE (first->editor(), nullptr);
        ASSERT_NE (second->editor(), nullptr);
        EXPECT_NE (first->editor(), second->editor());

        first->portEvent (filterPort, 3000.0f);
        second->portEvent (filterPort, 5000.0f);
        first->idle();
        second->idle();
        EXPECT_EQ (first->knob (filterKnob).getValue(), 3000.0);
        EXPECT_EQ (second->knob (filterKnob).getValue(), 5000.0);

        (firstClosesFirst ? first : second).reset();
        host.run();

        // The window left open still works, and the instance still plays.
        auto& open = firstClosesFirst ? *second : *first;
        open.portEvent (mixPort, 25.0f);
        open.idle();
        EXPECT_EQ (open.knob (mixKnob).getValue(), 25.0);
        (firstClosesFirst ? second : first).reset();
        host.run();
    }
}

TEST (Lv2WrapperTest, TheTimeKnobShownIsTheOneOfTheSyncTheHostHolds)
{
    ASSERT_TRUE (hasDisplay()) << "needs an X display (xvfb-run)";
    Host host;
    ASSERT_NE (host.handle, nullptr);

    const auto expectMode = [] (Window& window, bool synced)
    {
        window.idle();
        EXPECT_EQ (window.knob (timeFreeKnob).isVisible(), ! synced);
        EXPECT_EQ (window.knob (timeBpmKnob).isVisible(), synced);
        EXPECT_EQ (dynamic_cast<juce::Button&> (*window.editor()->getChildComponent (syncSwitch)).getToggleState(), synced);
    };

    // Set by the host while the window is open, back and forth.
    {
        SCOPED_TRACE ("set by the host");
        Window window (host.map);
        ASSERT_NE (window.handle, nullptr);

        for (const float sync : { 0.0f, 1.0f, 0.0f, 1.0f })
        {
            window.portEvent (syncPort, sync);
            expectMode (window, sync > 0.5f);
        }
    }

    // Opened after the host set Sync off: a host sends a new window every port's value.
    {
        SCOPED_TRACE ("opened after the host set Sync off");
        host.port (syncPort) = 0.0f;
        host.run();
        Window window (host.map);
        ASSERT_NE (window.handle, nullptr);

        for (uint32_t port = firstParameterPort; port < firstParameterPort + numParameterPorts; ++port)
            window.portEvent (port, host.port (port));

        expectMode (window, false);
    }

    // Two windows on one instance: the switch clicked in one, the host passes the value on to
    // the other, both ways.
    {
        SCOPED_TRACE ("switched in the other window");
        Window first (host.map), second (host.map);
        ASSERT_NE (first.handle, nullptr);
        ASSERT_NE (second.handle, nullptr);

        for (auto* window : { &first, &second })
            window->portEvent (syncPort, 0.0f);

        for (const bool clickFirst : { true, false, true })
        {
            auto& clicked = clickFirst ? first : second;
            auto& other = clickFirst ? second : first;
            dynamic_cast<juce::Button&> (*clicked.editor()->getChildComponent (syncSwitch)).triggerClick();
            clicked.idle();
            ASSERT_FALSE (clicked.ear.writes.empty());
            const auto written = clicked.ear.writes.back();
            ASSERT_EQ (written.port, (uint32_t) syncPort);
            other.portEvent (syncPort, written.value);
            expectMode (clicked, written.value > 0.5f);
            expectMode (other, written.value > 0.5f);
        }
    }
}

TEST (Lv2WrapperTest, AnInstanceIsDestroyedOnAnyThreadWhileItsWindowIsOpenAndTheUiThreadIsBusy)
{
    ASSERT_TRUE (hasDisplay()) << "needs an X display (xvfb-run)";

    // With a window open, this thread (the host's UI thread) is JUCE's message thread. The
    // host tears the instance down on another thread and waits for it here, turning no idle
    // call meanwhile: the teardown must not need this thread.
    auto host = std::make_unique<Host>();
    ASSERT_NE (host->handle, nullptr);
    host->port (mixPort) = 30.0f;
    host->run();

    Window window (host->map);
    ASSERT_NE (window.handle, nullptr);
    window.portEvent (mixPort, 30.0f);
    window.idle();

    juce::WaitableEvent destroyed { true }; // stays signalled
    std::thread teardown ([&]
    {
        host.reset();
        destroyed.signal();
    });

    const bool finishedAlone = destroyed.wait (60000.0);
    EXPECT_TRUE (finishedAlone) << "the teardown waited for the host's UI thread";

    // A teardown that waited finishes once the UI thread turns again, so that the test ends.
    while (! destroyed.wait (0.0))
        window.idle();

    teardown.join();

    // The window outlives its instance, as a host may keep it open a moment longer.
    window.portEvent (mixPort, 60.0f);
    window.idle();
    EXPECT_EQ (window.knob (mixKnob).getValue(), 60.0);
}

TEST (Lv2WrapperTest, AWindowOpensOnlyForAHostThatPromisesIdleCalls)
{
    ASSERT_TRUE (hasDisplay()) << "needs an X display (xvfb-run)";
    UridMap map;

    // Its message loop turns in the host's idle calls: without them the window would never
    // draw, so a host that does not offer ui:idleInterface (which the Turtle requires) gets none.
    const Window withoutIdle (map, {}, false);
    EXPECT_EQ (withoutIdle.handle, nullptr);

    const Window withIdle (map);
    EXPECT_NE (withIdle.handle, nullptr);
}

TEST (Lv2WrapperTest, WindowHonoursTheHostsScaleFactor)
{
    ASSERT_TRUE (hasDisplay()) << "needs an X display (xvfb-run)";
    UridMap map;

    for (const float scale : { 1.0f, 2.0f, 1.5f })
    {
        SCOPED_TRACE ("scale factor " + std::to_string (scale));
        Window window (map, scale);
        ASSERT_NE (window.handle, nullptr);
        window.idle();

        const std::pair<int, int> expected { juce::roundToInt (800.0f * scale), juce::roundToInt (400.0f * scale) };
        EXPECT_EQ (window.requestedSize, expected);
        // The window's own connection sends its requests when its message loop next runs.
        auto onScreen = osmira::test::windowSizeOnScreen ((unsigned long) window.widget);

        for (int turns = 0; onScreen != expected && turns < 1000; ++turns)
        {
            window.idle();
            juce::Thread::yield();
            onScreen = osmira::test::windowSizeOnScreen ((unsigned long) window.widget);
        }

        EXPECT_EQ (onScreen, expected) << "in the X server's pixels";
    }
}

TEST (Lv2WrapperTest, InstancesAreMadeOnlyForUsableRatesAndWithoutTheUridMap)
{
    const auto* descriptor = lv2_descriptor (0);
    UridMap map;
    const LV2_Feature mapFeature { LV2_URID__map, &map.feature };
    const LV2_Feature* features[] { &mapFeature, nullptr };

    const struct
    {
        double rate;
        bool made;
    } cases[] = {
        { 44100.0, true },
        { 768000.0, true },
        { 8000.0, true },
        { 0.0, false },
        { -48000.0, false },
        { std::numeric_limits<double>::infinity(), false },
        { -std::numeric_limits<double>::infinity(), false },
        { std::numeric_limits<double>::quiet_NaN(), false },
        { 1.0e8, false },
        { 1.0e12, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("rate " + std::to_string (c.rate));
        auto* handle = descriptor->instantiate (descriptor, c.rate, OSMIRA_LV2_BUNDLE, features);
        EXPECT_EQ (handle != nullptr, c.made);

        if (handle != nullptr)
            descriptor->cleanup (handle);
    }

    // A host that passes no features at all, not even an empty list.
    auto* bare = descriptor->instantiate (descriptor, 48000.0, OSMIRA_LV2_BUNDLE, nullptr);
    EXPECT_NE (bare, nullptr);

    if (bare != nullptr)
        descriptor->cleanup (bare);
}

TEST (Lv2WrapperTest, WithoutTheUridMapItPlaysAsBeforeAnyPosition)
{
    Host withMap (true), withoutMap (false);
    ASSERT_NE (withMap.handle, nullptr);
    ASSERT_NE (withoutMap.handle, nullptr) << "urid:map is optional";

    for (int block = 0; block < 400; ++block)
    {
        for (auto* host : { &withMap, &withoutMap })
            for (uint32_t c = 0; c < 2; ++c)
                for (uint32_t s = 0; s < Host::blockLength; ++s)
                    host->input[c][s] = std::sin ((float) (block * (int) Host::blockLength + (int) s) * 0.01f + (float) c) * 0.5f;

        withMap.run();
        withoutMap.run();
        ASSERT_EQ (withMap.output, withoutMap.output) << "block " << block;
    }
}

TEST (Lv2WrapperTest, InputsAndOutputsMayShareBuffersInAnyCombination)
{
    // Which of four buffers each port gets: in1, in2, out1, out2.
    const struct
    {
        const char* name;
        std::array<int, 4> buffers;
    } cases[] = {
        { "in1 = out1", { 0, 1, 0, 3 } },
        { "in2 = out2", { 0, 1, 2, 1 } },
        { "both in place", { 0, 1, 0, 1 } },
        { "in2 = out1", { 0, 1, 1, 3 } },
        { "in1 = out2", { 0, 1, 2, 0 } },
        { "crossed", { 0, 1, 1, 0 } },
    };

    constexpr uint32_t length = Host::blockLength;
    const auto inputSample = [] (int block, uint32_t c, uint32_t s)
    { return std::sin ((float) (block * (int) length + (int) s) * (c == 0 ? 0.013f : 0.029f)) * 0.7f; };

    // The same instance layout with four separate buffers gives the reference.
    Host reference;
    ASSERT_NE (reference.handle, nullptr);
    reference.port (timeFreePort) = 20.0f;
    reference.port (mixPort) = 70.0f;
    std::vector<std::array<std::array<float, length>, 2>> expected;

    for (int block = 0; block < 200; ++block)
    {
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t s = 0; s < length; ++s)
                reference.input[c][s] = inputSample (block, c, s);

        reference.run();
        expected.push_back (reference.output);
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Host host;
        ASSERT_NE (host.handle, nullptr);
        host.port (timeFreePort) = 20.0f;
        host.port (mixPort) = 70.0f;

        std::array<std::array<float, length>, 4> buffers {};
        const std::array<uint32_t, 4> ports { audioIn1, audioIn2, audioOut1, audioOut2 };

        for (size_t p = 0; p < ports.size(); ++p)
            host.descriptor->connect_port (host.handle, ports[p], buffers[(size_t) c.buffers[p]].data());

        for (int block = 0; block < 200; ++block)
        {
            for (uint32_t ch = 0; ch < 2; ++ch)
                for (uint32_t s = 0; s < length; ++s)
                    buffers[(size_t) c.buffers[ch]][s] = inputSample (block, ch, s);

            host.run();

            for (uint32_t ch = 0; ch < 2; ++ch)
                ASSERT_EQ (buffers[(size_t) c.buffers[2 + ch]], expected[(size_t) block][ch]) << "block " << block << ", output " << ch + 1;
        }
    }
}
