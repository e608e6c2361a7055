// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Lv2Plugin.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <cstring>

namespace osmira::lv2
{
namespace
{
template <typename Data>
Data findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* feature = features; *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return static_cast<Data> ((*feature)->data);

    return nullptr;
}

/**
    The plug-in's own window, embedded in the host's parent window. The host keeps the
    parameter values: a change made in the window is written to the host's control port
    (inside ui:touch while a knob is held, where the host offers it), so that the host's
    own control follows and records it. The host's values come back as port events, and
    values the processor took from the ports are read from it at each idle call.
*/
class Lv2Ui final : private juce::Component,
                    private juce::AudioProcessorListener
{
public:
    Lv2Ui (Lv2Plugin& pluginIn, LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn,
           LV2UI_Widget parent, const LV2UI_Resize* resizeIn, const LV2UI_Touch* touchIn, LV2UI_Widget* widget)
        : processor (pluginIn.getProcessor()),
          write (writeIn),
          controller (controllerIn),
          touch (touchIn)
    {
        shown.fill (-1.0f);
        editor.reset (processor.createEditorIfNeeded());

        if (editor == nullptr)
            return;

        setSize (editor->getWidth(), editor->getHeight());
        addAndMakeVisible (*editor);
        setOpaque (true);
        addToDesktop (0, parent);
        *widget = (LV2UI_Widget) getWindowHandle();
        setVisible (true);

        if (resizeIn != nullptr && resizeIn->ui_resize != nullptr)
            resizeIn->ui_resize (resizeIn->handle, getWidth(), getHeight());

        showProcessorValues();
        processor.addListener (this);
    }

    ~Lv2Ui() override
    {
        processor.removeListener (this);

        if (editor != nullptr)
            processor.editorBeingDeleted (editor.get());

        editor.reset();
    }

    bool hasEditor() const noexcept { return editor != nullptr; }

    void portEvent (uint32_t port, uint32_t size, uint32_t format, const void* data)
    {
        if (format != 0 || size != sizeof (float) || ! isParameterPort (port))
            return;

        const auto index = (int) (port - firstParameterPort);

        // The host echoes what the window wrote, and may lag behind a knob still held.
        if (held[(size_t) index])
            return;

        auto& parameter = parameterAt (index);
        const float normalised = parameter.convertTo0to1 (*static_cast<const float*> (data));

        if (! juce::exactlyEqual (normalised, parameter.getValue()))
            parameter.setValue (normalised);

        showValue (index);
    }

    void idle()
    {
        messageLoop.dispatchPendingMessages();
        showProcessorValues();
    }

private:
    juce::RangedAudioParameter& parameterAt (int index) const
    {
        return *static_cast<juce::RangedAudioParameter*> (processor.getParameters().getUnchecked (index));
    }

    /** Tells the window's controls about a value the host set, without writing it back. */
    void showValue (int index)
    {
        auto& parameter = parameterAt (index);
        const float value = parameter.getValue();

        if (juce::exactlyEqual (value, shown[(size_t) index]))
            return;

        shown[(size_t) index] = value;
        const juce::ScopedValueSetter<bool> fromHost (showingHostValue, true);
        parameter.sendValueChangedMessageToListeners (value);
    }

    /** The processor takes the host's values on the audio thread, without telling anyone. */
    void showProcessorValues()
    {
        for (int i = 0; i < (int) numParameterPorts; ++i)
            if (! held[(size_t) i])
                showValue (i);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float normalised) override
    {
        if (showingHostValue || ! juce::isPositiveAndBelow (index, (int) numParameterPorts)
            || ! juce::MessageManager::existsAndIsCurrentThread())
            return;

        shown[(size_t) index] = normalised;
        const float plain = parameterAt (index).convertFrom0to1 (normalised);
        write (controller, firstParameterPort + (uint32_t) index, sizeof (float), 0, &plain);
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { setHeld (index, true); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { setHeld (index, false); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void setHeld (int index, bool isHeld)
    {
        if (! juce::isPositiveAndBelow (index, (int) numParameterPorts))
            return;

        held[(size_t) index] = isHeld;

        if (touch != nullptr && touch->touch != nullptr)
            touch->touch (touch->handle, firstParameterPort + (uint32_t) index, isHeld);
    }

    HostDrivenMessageLoop messageLoop;

    DMOsmiraReverseEffectAudioProcessor& processor;
    const LV2UI_Write_Function write;
    const LV2UI_Controller controller;
    const LV2UI_Touch* const touch;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    std::array<float, numParameterPorts> shown;   // normalised values the controls show
    std::array<bool, numParameterPorts> held {};  // knobs the user is holding
    bool showingHostValue = false;
};

Lv2Ui& self (LV2UI_Handle handle) { return *static_cast<Lv2Ui*> (handle); }

const LV2UI_Idle_Interface idleInterface { [] (LV2UI_Handle handle)
{
    self (handle).idle();
    return 0;
} };

const LV2UI_Descriptor uiDescriptor {
    uiUri,
    [] (const LV2UI_Descriptor*, const char* plugin, const char*, LV2UI_Write_Function write,
        LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
    {
        // The window's components are made on the host's thread, once it is JUCE's message thread.
        const HostDrivenMessageLoop loop;
        auto* instance = findFeature<Lv2Plugin*> (features, LV2_INSTANCE_ACCESS_URI);
        auto* parent = findFeature<LV2UI_Widget> (features, LV2_UI__parent);

        if (plugin == nullptr || std::strcmp (plugin, pluginUri) != 0 || instance == nullptr || parent == nullptr)
            return nullptr;

        auto ui = std::make_unique<Lv2Ui> (*instance, write, controller, parent,
                                           findFeature<const LV2UI_Resize*> (features, LV2_UI__resize),
                                           findFeature<const LV2UI_Touch*> (features, LV2_UI__touch), widget);

        // The host owns the window from here until cleanup.
        return ui->hasEditor() ? ui.release() : nullptr;
    },
    [] (LV2UI_Handle handle)
    {
        const HostDrivenMessageLoop loop;
        delete &self (handle);
    },
    [] (LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* data)
    {
        self (handle).portEvent (port, size, format, data);
    },
    [] (const char* uri) -> const void*
    {
        return std::strcmp (uri, LV2_UI__idleInterface) == 0 ? &idleInterface : nullptr;
    }
};
} // namespace
} // namespace osmira::lv2

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &osmira::lv2::uiDescriptor : nullptr;
}
