// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "../PluginProcessor.h"
#include "MessageLoop.h"
#include "WindowAtoms.h"
#include "XErrors.h"

#include <array>
#include <memory>

namespace osmira::wrapper
{
/** What an embedded editor tells the host's side of a format: the values the user sets and
    holds (by the parameter's row, in its plain units), and the size it needs. */
class EditorHost
{
public:
    virtual ~EditorHost() = default;
    virtual void userChangedValue (std::size_t parameter, float plainValue) = 0;
    virtual void userHolds (std::size_t parameter, bool held) = 0;
    virtual void sizeChanged (int width, int height) = 0;
};

/**
    The plug-in's own editor, embedded in a window of the host's. It speaks to the plug-in
    only through the host: the values it shows are its own model (a processor of its own that
    never plays, with the same editor on it), set from the values the host passes on; a change
    the user makes goes to the host, and reaches the plug-in when the host passes it on. Every
    window is independent of the others, and of the plug-in's instance, which may live in
    another process. Made, used and destroyed on the host's UI thread, which is JUCE's message
    thread while it lives.
*/
class EmbeddedEditor final : private juce::Component,
                             private juce::AudioProcessorListener
{
public:
    /** Opens the editor in the host's parent window, at a scale (1 is 800 x 400 pixels). */
    EmbeddedEditor (void* parentWindow, float scale, EditorHost& host);
    ~EmbeddedEditor() override;

    bool hasEditor() const noexcept { return editor != nullptr; }

    /** The window the host embeds. */
    void* nativeWindow() const { return getWindowHandle(); }

    /** Shows a value the host holds; a value the user is holding (the host's echo, or its
        lag behind the knob) and a NaN change nothing. */
    void showHostValue (std::size_t parameter, float plainValue);

    /** Turns JUCE's message loop: the host's idle call. */
    void idle() { messageLoop.dispatchPendingMessages(); }

    /** Shows or hides the window, as the host asks. */
    void setShown (bool shown) { setVisible (shown); }

    float getScale() const noexcept { return scale; }
    void setScale (float newScale);

private:
    juce::RangedAudioParameter& parameterAt (std::size_t index) const;
    void setSizeToEditor();

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float normalised) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { setHeld (index, true); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { setHeld (index, false); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void setHeld (int index, bool isHeld);

    // Declared first: the host's thread is the message thread while any member lives.
    HostDrivenMessageLoop messageLoop;

    EditorHost& host;
    float scale;

    DMOsmiraReverseEffectAudioProcessor model;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    std::array<bool, parameters::count> held {}; // knobs the user is holding
    bool showingHostValue = false;
};

/** Makes a window's owner on the host's UI thread, once it is JUCE's message thread and the
    X server and JUCE's X errors are ready for a window; nothing when making it throws, as
    nothing is ever thrown into a host. */
template <typename Owner, typename... Args>
std::unique_ptr<Owner> openOnHostThread (Args&&... args) noexcept
{
    try
    {
        // From here no other thread touches JUCE's X state.
        const HostDrivenMessageLoop loop;
        makeWindowManagerAtoms();
        keepJuceXErrorsFromTheHost();
        return std::make_unique<Owner> (std::forward<Args> (args)...);
    }
    catch (...)
    {
        return nullptr;
    }
}

/** Destroys a window's owner on the host's UI thread, as JUCE's message thread. */
template <typename Owner>
void closeOnHostThread (Owner* owner)
{
    const HostDrivenMessageLoop loop;
    delete owner;
}
} // namespace osmira::wrapper
