// SPDX-License-Identifier: AGPL-3.0-or-later
#include "../PluginProcessor.h"
#include "Lv2MessageLoop.h"
#include "Lv2Ports.h"
#include "Lv2WindowAtoms.h"
#include "Lv2XErrors.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2_util.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <optional>

namespace osmira::lv2
{
namespace
{
template <typename Data>
Data findFeature (const LV2_Feature* const* features, const char* uri)
{
    return static_cast<Data> (lv2_features_data (features, uri));
}

/** Whether the host offers a feature, for one that carries no data (ui:idleInterface). */
bool offers (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return true;

    return false;
}

/** The host's ui:scaleFactor, when it gives one that can be used. */
std::optional<float> readScaleFactor (const LV2_URID_Map* map, const LV2_Options_Option* options)
{
    if (map == nullptr || options == nullptr)
        return {};

    const auto key = map->map (map->handle, LV2_UI__scaleFactor);
    const auto floatType = map->map (map->handle, LV2_ATOM__Float);

    for (auto* option = options; option->key != 0; ++option)
    {
        if (option->context != LV2_OPTIONS_INSTANCE || option->subject != 0 || option->key != key
            || option->type != floatType || option->size != sizeof (float) || option->value == nullptr)
            continue;

        const float scale = *static_cast<const float*> (option->value);

        if (std::isfinite (scale) && scale >= 0.25f && scale <= 8.0f)
            return scale;
    }

    return {};
}

/**
    The plug-in's own window, embedded in the host's parent window. It speaks to the plug-in
    only through the host: the five values it shows are its own model (a processor of its
    own that never plays, with the same editor on it), set from the host's port events; a
    change the user makes is written to the host's control port (inside ui:touch while a knob
    is held, where the host offers it), and reaches the plug-in when the host passes it on.
    Every window is independent of the others, and of the plug-in's instance, which may live
    in another process.
*/
class Lv2Ui final : private juce::Component,
                    private juce::AudioProcessorListener
{
public:
    Lv2Ui (LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn, LV2UI_Widget parent,
           const LV2UI_Resize* resizeIn, const LV2UI_Touch* touchIn, const LV2_URID_Map* mapIn,
           std::optional<float> scaleIn, LV2UI_Widget* widget)
        : write (writeIn),
          controller (controllerIn),
          resize (resizeIn),
          touch (touchIn),
          map (mapIn),
          scale (scaleIn.value_or (1.0f))
    {
        editor.reset (model.createEditorIfNeeded());

        if (editor == nullptr)
            return;

        addAndMakeVisible (*editor);

        // At the editor's own scale there is nothing to transform.
        if (! juce::approximatelyEqual (scale, 1.0f))
            editor->setScaleFactor (scale);

        setSizeToEditor();
        setOpaque (true);
        addToDesktop (0, parent);
        *widget = (LV2UI_Widget) getWindowHandle();
        setVisible (true);
        requestHostSize();

        model.addListener (this);
    }

    ~Lv2Ui() override
    {
        model.removeListener (this);

        if (editor != nullptr)
            model.editorBeingDeleted (editor.get());

        editor.reset();
    }

    bool hasEditor() const noexcept { return editor != nullptr; }

    void portEvent (uint32_t port, uint32_t size, uint32_t format, const void* data)
    {
        if (format != 0 || size != sizeof (float) || data == nullptr || ! isParameterPort (port))
            return;

        const auto index = (size_t) (port - firstParameterPort);
        const float value = *static_cast<const float*> (data);

        // The host echoes what the window wrote, and may lag behind a knob still held.
        if (held[index] || std::isnan (value))
            return;

        auto& parameter = parameterAt (index);
        const float normalised = parameter.convertTo0to1 (value);

        if (juce::exactlyEqual (normalised, parameter.getValue()))
            return;

        const juce::ScopedValueSetter<bool> fromHost (showingHostValue, true);
        parameter.setValueNotifyingHost (normalised);
    }

    void idle() { messageLoop.dispatchPendingMessages(); }

    uint32_t getOptions (LV2_Options_Option* options)
    {
        if (map == nullptr)
            return LV2_OPTIONS_ERR_UNKNOWN;

        const auto key = map->map (map->handle, LV2_UI__scaleFactor);

        for (auto* option = options; option->key != 0; ++option)
        {
            if (option->context != LV2_OPTIONS_INSTANCE || option->subject != 0 || option->key != key)
                continue;

            option->type = map->map (map->handle, LV2_ATOM__Float);
            option->size = sizeof (float);
            option->value = &scale;
        }

        return LV2_OPTIONS_SUCCESS;
    }

    uint32_t setOptions (const LV2_Options_Option* options)
    {
        if (const auto newScale = readScaleFactor (map, options); newScale.has_value() && editor != nullptr)
        {
            scale = *newScale;
            editor->setScaleFactor (scale);
            setSizeToEditor();
            requestHostSize();
        }

        return LV2_OPTIONS_SUCCESS;
    }

private:
    juce::RangedAudioParameter& parameterAt (size_t index) const
    {
        return *static_cast<juce::RangedAudioParameter*> (model.getParameters().getUnchecked ((int) index));
    }

    /** The window's size in the host's pixels: the editor's, scaled. */
    void setSizeToEditor()
    {
        const auto area = getLocalArea (editor.get(), editor->getLocalBounds());
        setSize (area.getWidth(), area.getHeight());
    }

    void requestHostSize()
    {
        if (resize != nullptr && resize->ui_resize != nullptr)
            resize->ui_resize (resize->handle, getWidth(), getHeight());
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float normalised) override
    {
        if (showingHostValue || ! juce::isPositiveAndBelow (index, (int) numParameterPorts)
            || ! juce::MessageManager::existsAndIsCurrentThread())
            return;

        const float plain = parameterAt ((size_t) index).convertFrom0to1 (normalised);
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

    // Declared first: the host's thread is the message thread while any member lives.
    HostDrivenMessageLoop messageLoop;

    const LV2UI_Write_Function write;
    const LV2UI_Controller controller;
    const LV2UI_Resize* const resize;
    const LV2UI_Touch* const touch;
    const LV2_URID_Map* const map;
    float scale;

    DMOsmiraReverseEffectAudioProcessor model;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    std::array<bool, numParameterPorts> held {};  // knobs the user is holding
    bool showingHostValue = false;
};

Lv2Ui& self (LV2UI_Handle handle) { return *static_cast<Lv2Ui*> (handle); }

const LV2UI_Idle_Interface idleInterface { [] (LV2UI_Handle handle)
{
    self (handle).idle();
    return 0;
} };

const LV2_Options_Interface optionsInterface {
    [] (LV2_Handle handle, LV2_Options_Option* options) { return self (handle).getOptions (options); },
    [] (LV2_Handle handle, const LV2_Options_Option* options) { return self (handle).setOptions (options); }
};

const LV2UI_Descriptor uiDescriptor {
    uiUri,
    [] (const LV2UI_Descriptor*, const char* plugin, const char*, LV2UI_Write_Function write,
        LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
    {
        auto* parent = findFeature<LV2UI_Widget> (features, LV2_UI__parent);

        // The window lives on the host's idle calls: a host that does not promise them gets none.
        if (plugin == nullptr || std::strcmp (plugin, pluginUri) != 0 || parent == nullptr || write == nullptr
            || widget == nullptr || ! offers (features, LV2_UI__idleInterface))
            return nullptr;

        try
        {
            // The window's components are made on the host's thread, once it is JUCE's message
            // thread: from here no other thread touches JUCE's X state.
            const HostDrivenMessageLoop loop;
            makeWindowManagerAtoms();
            keepJuceXErrorsFromTheHost();
            const auto* map = findFeature<const LV2_URID_Map*> (features, LV2_URID__map);
            auto ui = std::make_unique<Lv2Ui> (write, controller, parent,
                                               findFeature<const LV2UI_Resize*> (features, LV2_UI__resize),
                                               findFeature<const LV2UI_Touch*> (features, LV2_UI__touch), map,
                                               readScaleFactor (map, findFeature<const LV2_Options_Option*> (features, LV2_OPTIONS__options)),
                                               widget);

            // The host owns the window from here until cleanup.
            return ui->hasEditor() ? ui.release() : nullptr;
        }
        catch (...)
        {
            // Nothing is thrown into the host: the window is simply not there.
            return nullptr;
        }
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
        if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
            return &idleInterface;

        if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
            return &optionsInterface;

        return nullptr;
    }
};
} // namespace
} // namespace osmira::lv2

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &osmira::lv2::uiDescriptor : nullptr;
}
