// SPDX-License-Identifier: AGPL-3.0-or-later
// The window without a desktop: layout, the switch, value boxes and the picture, checked on
// the editor's own components and on a snapshot of what it paints.
#include "PluginEditor.h"
#include "support/DoubleClick.h"
#include "support/MessageLoop.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace osmira::test;

namespace
{
// Runs the processor and its editor without a host window, finding the controls by their child
// index, so these values must keep the order in which the editor holds its children. Tests set
// parameters, open the editor, act on a knob or the switch, and read back both the parameter and
// the component. Two listeners record what a parameter or a host hears meanwhile. Where an effect
// arrives through the message loop, the test runs that loop until a condition holds. Painting is
// checked on pixels of an image.
enum Child { timeFreeKnob, timeBpmKnob, syncSwitch, filterKnob, mixKnob };

struct GestureCounter final : juce::AudioProcessorParameter::Listener
{
    int begins = 0, ends = 0, changes = 0;
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }
};

/** What a host hears of one parameter: each change, and whether a gesture was open then. */
struct HostEar final : juce::AudioProcessorListener
{
    // A processor listener hears about every parameter, so the watched index filters out the
    // others.
    explicit HostEar (int watchedIndex) : index (watchedIndex) {}

    const int index;
    int begins = 0, ends = 0;
    bool inGesture = false;
    // The flag is stored with the value when the change arrives, because by the time a test looks,
    // the gesture has closed and `inGesture` is false again.
    std::vector<std::pair<float, bool>> changes; // value, inside a gesture

    void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float value) override
    {
        if (i == index)
            changes.emplace_back (value, inGesture);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override
    {
        if (i == index)
        {
            ++begins;
            inGesture = true;
        }
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override
    {
        if (i == index)
        {
            ++ends;
            inGesture = false;
        }
    }
};

class EditorTest : public ::testing::Test
{
protected:
    // Declared before the editor so that it is destroyed after it; the editor works on this
    // processor until its own destruction.
    DMOsmiraReverseEffectAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    // When a window is already open, the new editor is created first and the old one deleted after
    // it, so both exist for a moment.
    void open() { editor.reset (processor.createEditor()); }

    template <typename Type>
    Type& child (Child index)
    {
        auto* c = dynamic_cast<Type*> (editor->getChildComponent ((int) index));
        jassert (c != nullptr);
        return *c;
    }

    juce::Slider& knob (Child index) { return child<juce::Slider> (index); }

    void doubleClick (Child index) { osmira::test::doubleClick (knob (index)); }

    /** Types a text into a knob's value box, as the user does. */
    void type (Child index, const juce::String& text)
    {
        // The value box is a Label among the slider's children. The synchronous notification makes
        // the slider take the text before `setText` returns, so callers can read the parameter
        // straight away.
        for (auto* c : knob (index).getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (c))
                label->setText (text, juce::sendNotificationSync);
    }
};
} // namespace

TEST_F (EditorTest, FixedSizeWindowWithTheControlsInPlace)
{
    open();
    EXPECT_EQ (editor->getWidth(), 800);
    EXPECT_EQ (editor->getHeight(), 400);
    EXPECT_FALSE (editor->isResizable());
    ASSERT_EQ (editor->getNumChildComponents(), 5);

    // Both time knobs have the same rectangle, as only one of them is visible at a time.
    const std::pair<Child, juce::Rectangle<int>> bounds[] = {
        { timeFreeKnob, { 460, 126, 170, 170 } }, { timeBpmKnob, { 460, 126, 170, 170 } },
        { syncSwitch, { 495, 342, 35, 35 } },     { filterKnob, { 373, 221, 80, 80 } },
        { mixKnob, { 637, 221, 80, 80 } },
    };

    for (const auto& [index, expected] : bounds)
        EXPECT_EQ (editor->getChildComponent ((int) index)->getBounds(), expected) << (int) index;

    for (const auto index : { timeFreeKnob, timeBpmKnob, filterKnob, mixKnob })
    {
        EXPECT_EQ (knob (index).getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (knob (index).getTextBoxPosition(), juce::Slider::TextBoxAbove);
        EXPECT_TRUE (knob (index).isTextBoxEditable());
    }
}

TEST_F (EditorTest, SyncDecidesWhichTimeKnobShows)
{
    for (const bool sync : { false, true })
    {
        // Set before the window opens, so this checks the state the editor starts with, not its
        // reaction to a change.
        setPlain (processor, syncID, sync ? 1.0f : 0.0f);
        open();
        EXPECT_EQ (knob (timeFreeKnob).isVisible(), ! sync);
        EXPECT_EQ (knob (timeBpmKnob).isVisible(), sync);
        EXPECT_EQ (child<juce::ImageButton> (syncSwitch).getToggleState(), sync);
    }
}

TEST_F (EditorTest, ClickingTheSwitchFlipsSyncAsOneGestureAndSwapsTheKnobs)
{
    // Values other than the defaults 200 and 13, so that a flip that reset either time would show
    // at the end.
    setPlain (processor, timeFreeID, 345.0f);
    setPlain (processor, timeBpmID, 11.0f);
    open();
    GestureCounter counter;
    auto& sync = parameter (processor, syncID);
    sync.addListener (&counter);

    // Sync starts on, so the first click is expected to turn it off and the second to turn it on
    // again.
    for (const bool expected : { false, true })
    {
        // `triggerClick` only posts the click; nothing happens until the message loop below runs.
        child<juce::ImageButton> (syncSwitch).triggerClick();
        ASSERT_TRUE (osmira::test::runMessageLoopUntil ([&]
                    { return plain (processor, syncID) == (expected ? 1.0f : 0.0f) && knob (timeBpmKnob).isVisible() == expected; }));

        EXPECT_EQ (plain (processor, syncID), expected ? 1.0f : 0.0f);
        EXPECT_EQ (knob (timeFreeKnob).isVisible(), ! expected);
        EXPECT_EQ (knob (timeBpmKnob).isVisible(), expected);
    }

    // Two clicks, so exactly two of each: a click that wrote the parameter twice, or outside a
    // gesture, would break these counts.
    EXPECT_EQ (counter.begins, 2);
    EXPECT_EQ (counter.ends, 2);
    EXPECT_EQ (counter.changes, 2);
    EXPECT_EQ (plain (processor, timeFreeID), 345.0f);
    EXPECT_EQ (plain (processor, timeBpmID), 11.0f);
    // The counter is a local and the processor outlives it, so it must be unregistered before it
    // goes out of scope.
    sync.removeListener (&counter);
}

TEST_F (EditorTest, DoubleClickReturnsEachKnobToItsDefaultAsOneHostGesture)
{
    struct Case
    {
        Child knob;
        const juce::String* id;
        bool synced;
        float moved, defaultValue;
    };

    // The time knob in each Sync state: the one that shows is the one a user can reach.
    const Case cases[] = {
        { timeFreeKnob, &timeFreeID, false, 345.0f, 200.0f },
        { timeBpmKnob, &timeBpmID, true, 4.0f, 13.0f },
        { filterKnob, &filterID, true, 2500.0f, 20000.0f },
        { mixKnob, &mixID, false, 42.0f, 100.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (*c.id);
        setPlain (processor, syncID, c.synced ? 1.0f : 0.0f);
        setPlain (processor, *c.id, c.moved);
        open();
        ASSERT_TRUE (knob (c.knob).isVisible());
        // Proves that the knob's parameter really left its default, without which the checks after
        // the double click could pass with nothing done.
        ASSERT_EQ (plain (processor, *c.id), c.moved);

        auto& p = parameter (processor, *c.id);
        HostEar host (p.getParameterIndex());
        processor.addListener (&host);
        doubleClick (c.knob);
        // Waits for all three: the knob at its default, a gesture begun and none still open.
        // Stopping at the value alone could leave before the closing gesture message.
        EXPECT_TRUE (osmira::test::runMessageLoopUntil ([&]
                        { return (float) knob (c.knob).getValue() == c.defaultValue && host.begins >= 1 && ! host.inGesture; }));
        processor.removeListener (&host);

        EXPECT_EQ (plain (processor, *c.id), c.defaultValue);
        EXPECT_EQ ((float) knob (c.knob).getValue(), c.defaultValue);

        // The host heard the default arrive inside a gesture, and every gesture ended.
        ASSERT_FALSE (host.changes.empty());
        // Hosts hear values normalised to 0..1, so this compares with the parameter's own default
        // and not with a plain number such as 20000.
        EXPECT_EQ (host.changes.back().first, p.getDefaultValue());
        EXPECT_TRUE (host.changes.back().second) << "the change came outside a gesture";
        // A double click is two presses and may open more than one gesture, so the count is only
        // required to be at least one and balanced.
        EXPECT_GE (host.begins, 1);
        EXPECT_EQ (host.begins, host.ends);
        EXPECT_FALSE (host.inGesture);
        editor.reset();
    }
}

TEST_F (EditorTest, ValueBoxesShowTheParameterTextsWithTheirSuffixes)
{
    setPlain (processor, filterID, 2500.0f);
    open();

    // Asks the slider for the text of its current value, the same conversion that fills its value
    // box.
    const auto text = [this] (Child index) { return knob (index).getTextFromValue (knob (index).getValue()); };
    EXPECT_EQ (text (timeFreeKnob), "200.00 ms");
    EXPECT_EQ (text (timeBpmKnob), "1/4");
    EXPECT_EQ (text (filterKnob), "2.50 kHz");
    EXPECT_EQ (text (mixKnob), "100.00 %");
}

TEST_F (EditorTest, TypedTextsGoThroughTheParametersOwnRules)
{
    open();

    struct Case
    {
        Child knob;
        const char* text;
        const juce::String* id;
        float expected;
    };

    // The order matters, as all rows share one editor. "OFF" gives 20000, which is also the
    // default, so it follows "2.5 kHz" to make the value really move. "5" lies below the range and
    // ends at its lowest value, 20.
    const Case cases[] = {
        { timeFreeKnob, "350 ms", &timeFreeID, 350.0f }, { timeFreeKnob, "5", &timeFreeID, 20.0f },
        { timeBpmKnob, "1/8 D", &timeBpmID, 11.0f },      { filterKnob, "2.5 kHz", &filterID, 2500.0f },
        { filterKnob, "OFF", &filterID, 20000.0f },       { mixKnob, "50 %", &mixID, 50.0f },
        { mixKnob, "0", &mixID, 0.0f },
    };

    for (const auto& c : cases)
    {
        type (c.knob, c.text);
        // The tolerance absorbs float rounding on the way through the normalised value.
        EXPECT_NEAR (plain (processor, *c.id), c.expected, 0.005f) << c.text;
    }
}

TEST_F (EditorTest, ReopeningShowsTheCurrentValues)
{
    open();
    editor.reset();
    // Changed while no editor exists, so the new window has to read these from the parameters.
    setPlain (processor, mixID, 42.0f);
    setPlain (processor, syncID, 0.0f);
    open();
    EXPECT_FLOAT_EQ ((float) knob (mixKnob).getValue(), 42.0f);
    EXPECT_TRUE (knob (timeFreeKnob).isVisible());

    // Automation while the window is open moves the knob.
    setPlain (processor, mixID, 13.0f);
    EXPECT_TRUE (osmira::test::runMessageLoopUntil ([&] { return (float) knob (mixKnob).getValue() == 13.0f; }));
    EXPECT_FLOAT_EQ ((float) knob (mixKnob).getValue(), 13.0f);
}

TEST_F (EditorTest, AnUndecodablePictureDrawsNothing)
{
    juce::Image canvas (juce::Image::ARGB, 80, 40, true);
    canvas.clear (canvas.getBounds(), juce::Colours::red);
    {
        // The inner scope ends the Graphics before the pixels are read, so all its drawing has
        // reached the image.
        juce::Graphics g (canvas);
        DMOsmiraReverseEffectAudioProcessorEditor::drawBackground (g, canvas.getBounds().toFloat(), juce::Image());
    }

    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ (canvas.getPixelAt (x, y), juce::Colours::red);

    // Nine is the length of the text without its terminating zero. A failed decode gives an
    // invalid image, the kind passed to `drawBackground` above.
    const auto undecodable = juce::ImageFileFormat::loadFrom ("not a png", 9);
    EXPECT_FALSE (undecodable.isValid());
}

TEST_F (EditorTest, PaintsTheDiscsAndOnlyAWhiteDotOnEachKnob)
{
    setPlain (processor, mixID, 0.0f);
    open();
    // At scale 1 a snapshot pixel is an editor coordinate, so the dial positions below can be used
    // directly.
    const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const juce::Colour teal (0xff13b3ae);

    const auto isTeal = [&] (int x, int y)
    {
        // Allows each channel to be up to 5 levels off, enough for small rounding in decoding and
        // drawing.
        const auto c = snapshot.getPixelAt (x, y);
        return std::abs (c.getRed() - teal.getRed()) < 6 && std::abs (c.getGreen() - teal.getGreen()) < 6
               && std::abs (c.getBlue() - teal.getBlue()) < 6;
    };

    struct Dial
    {
        // Each centre lies 10 pixels below the middle of its knob's bounds, because the value box
        // takes the top. The filter knob at 373, 221 with size 80 has its middle at 413, 261, and
        // its dial is at 413, 271.
        int x, y;
        float dotRadius;
    };

    // Dial centres, and the radius at which each knob's dot circles it.
    for (const auto& dial : { Dial { 413, 271, 16.0f }, Dial { 545, 221, 61.0f }, Dial { 677, 271, 16.0f } })
    {
        EXPECT_TRUE (isTeal (dial.x, dial.y)) << dial.x << "," << dial.y << ": " << snapshot.getPixelAt (dial.x, dial.y).toDisplayString (true);

        int white = 0, other = 0;

        // Half-degree steps. At radius 61 that is about 0.53 pixels a step, so no pixel-wide gap
        // is left; a pixel can be counted twice, and the limits below are therefore in steps, not
        // pixels.
        for (int step = 0; step < 720; ++step)
        {
            const float angle = juce::MathConstants<float>::twoPi * (float) step / 720.0f;
            // Step 0 is at the top and the angle grows clockwise: step 180 on the middle dial
            // samples 606, 221.
            const int x = juce::roundToInt ((float) dial.x + dial.dotRadius * std::sin (angle));
            const int y = juce::roundToInt ((float) dial.y - dial.dotRadius * std::cos (angle));
            const auto c = snapshot.getPixelAt (x, y);

            if (c.getBrightness() > 0.95f && c.getSaturation() < 0.1f)
                ++white;
            else if (! isTeal (x, y))
                ++other;
        }

        EXPECT_GT (white, 0) << "a white dot on the knob at " << dial.x;
        EXPECT_LT (white, 720 / 4) << "the dot is a dot, not an arc";
        // Some steps may be neither white nor teal, since the dot's smoothed edge blends the two.
        // Fewer than 90 of 720 leaves room for that, but not for a ring.
        EXPECT_LT (other, 720 / 8) << "no arc or outline around the dial at " << dial.x;
    }
}

TEST_F (EditorTest, ColoursStayWithTheWindow)
{
    // The default look-and-feel is shared by every component in the process without its own, so
    // its colours are noted before the editor can touch them.
    auto& shared = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto thumbBefore = shared.findColour (juce::Slider::thumbColourId);
    const auto fillBefore = shared.findColour (juce::Slider::rotarySliderFillColourId);

    open();
    EXPECT_EQ (knob (mixKnob).findColour (juce::Slider::thumbColourId), juce::Colours::white);
    EXPECT_EQ (knob (mixKnob).findColour (juce::Slider::rotarySliderFillColourId), juce::Colours::transparentWhite);

    // A control of the host's, or of another plug-in in the same process, keeps its colours.
    juce::Slider elsewhere;
    // Checked while the window is open, and on a slider created after it, which would pick up any
    // changed default.
    EXPECT_EQ (shared.findColour (juce::Slider::thumbColourId), thumbBefore);
    EXPECT_EQ (shared.findColour (juce::Slider::rotarySliderFillColourId), fillBefore);
    EXPECT_EQ (elsewhere.findColour (juce::Slider::thumbColourId), thumbBefore);

    editor.reset();
    // Closing must leave the shared colour alone too.
    EXPECT_EQ (shared.findColour (juce::Slider::thumbColourId), thumbBefore);
}
