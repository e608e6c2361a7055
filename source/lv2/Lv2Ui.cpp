// SPDX-License-Identifier: AGPL-3.0-or-later
#include "../wrapper/EmbeddedEditor.h"
#include "Lv2Ports.h"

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
// Connects a host's LV2 UI calls to the embedded editor window. The descriptor's instantiate
// function looks up the host's features and makes an Lv2Ui, whose address becomes the handle that
// later calls cast back. Host values enter through portEvent and go to the window; the user's
// changes come back as EditorHost callbacks and leave through the host's write function. The
// window's messages run only when the host calls idle. The handle is valid until cleanup, which
// deletes the object.
template <typename Data>
Data findFeature (const LV2_Feature* const* features, const char* uri)
{
    return static_cast<Data> (lv2_features_data (features, uri));
}

/** Whether the host offers a feature, for one that carries no data (ui:idleInterface). */
bool offers (const LV2_Feature* const* features, const char* uri)
{
    // A null array counts as an empty one. Looking the feature up by its data would not do, since
    // a feature with null data looks the same as an absent one.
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

    // URIDs are numbers the host hands out at run time, so the key and the type must be mapped
    // before they can be compared.
    const auto key = map->map (map->handle, LV2_UI__scaleFactor);
    const auto floatType = map->map (map->handle, LV2_ATOM__Float);

    for (auto* option = options; option->key != 0; ++option)
    {
        // Type and size are checked before the value is read through a cast to float.
        if (option->context != LV2_OPTIONS_INSTANCE || option->subject != 0 || option->key != key
            || option->type != floatType || option->size != sizeof (float) || option->value == nullptr)
            continue;

        const float scale = *static_cast<const float*> (option->value);

        // Both bounds are accepted. An unusable value such as 0 or NaN does not end the search, so
        // a later entry can still supply the scale.
        if (std::isfinite (scale) && scale >= 0.25f && scale <= 8.0f)
            return scale;
    }

    return {};
}

/**
    The plug-in's window as an LV2 UI: the shared embedded editor, speaking through the host's
    control ports. The host's port events show in the window; a change the user makes is
    written to the host's control port (inside ui:touch while a knob is held, where the host
    offers it). The window needs no instance-access.
*/
class Lv2Ui final : private wrapper::EditorHost
{
public:
    // Without a scale factor from the host the window opens at 1. The widget is filled in whether
    // or not an editor came up, so the caller has to ask hasEditor() before handing the object
    // over.
    Lv2Ui (LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn, LV2UI_Widget parent,
           const LV2UI_Resize* resizeIn, const LV2UI_Touch* touchIn, const LV2_URID_Map* mapIn,
           std::optional<float> scaleIn, LV2UI_Widget* widget)
        : write (writeIn),
          controller (controllerIn),
          resize (resizeIn),
          touch (touchIn),
          map (mapIn),
          scale (scaleIn.value_or (1.0f)),
          window (parent, scale, *this)
    {
        *widget = (LV2UI_Widget) window.nativeWindow();
    }

    bool hasEditor() const noexcept { return window.hasEditor(); }

    void portEvent (uint32_t port, uint32_t size, uint32_t format, const void* data)
    {
        // Format 0 is LV2's plain float protocol; anything else is dropped before the data is read
        // as a float.
        if (format != 0 || size != sizeof (float) || data == nullptr || ! isParameterPort (port))
            return;

        // Turns the port into a table row: if the first parameter port were 4, port 6 would be row
        // 2.
        window.showHostValue (port - firstParameterPort, *static_cast<const float*> (data));
    }

    void idle() { window.idle(); }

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
            // Points at the member rather than at a copy, so the pointer holds as long as this
            // object does.
            option->value = &scale;
        }

        return LV2_OPTIONS_SUCCESS;
    }

    uint32_t setOptions (const LV2_Options_Option* options)
    {
        // With no map, no options or no usable scale among them, nothing is returned here and the
        // window keeps its size.
        if (const auto newScale = readScaleFactor (map, options); newScale.has_value() && window.hasEditor())
        {
            window.setScale (*newScale);
            scale = window.getScale();
        }

        return LV2_OPTIONS_SUCCESS;
    }

private:
    void userChangedValue (std::size_t parameter, float plainValue) override
    {
        // Size and format 0 describe one plain float; the buffer lasts only for this call.
        write (controller, portOf ((parameters::Index) parameter), sizeof (float), 0, &plainValue);
    }

    void userHolds (std::size_t parameter, bool held) override
    {
        // Touch is optional: without it the host sees a drag only as a run of written values.
        if (touch != nullptr && touch->touch != nullptr)
            touch->touch (touch->handle, portOf ((parameters::Index) parameter), held);
    }

    // The first call comes while window is still being constructed, so nothing here may use
    // window.
    void sizeChanged (int width, int height) override
    {
        if (resize != nullptr && resize->ui_resize != nullptr)
            resize->ui_resize (resize->handle, width, height);
    }

    const LV2UI_Write_Function write;
    const LV2UI_Controller controller;
    // The features are borrowed from the host and have to outlive this object; those it does not
    // offer are null.
    const LV2UI_Resize* const resize;
    const LV2UI_Touch* const touch;
    const LV2_URID_Map* const map;
    float scale; // where getOptions points the host

    // Last: it tells the members above of its size while it is made.
    wrapper::EmbeddedEditor window;
};

// Both LV2 handle types are void pointers, so this serves the options callbacks as well.
Lv2Ui& self (LV2UI_Handle handle) { return *static_cast<Lv2Ui*> (handle); }

const LV2UI_Idle_Interface idleInterface { [] (LV2UI_Handle handle)
{
    // Returning 0 asks the host to keep calling; any other value would tell it that the UI has
    // closed.
    self (handle).idle();
    return 0;
} };

const LV2_Options_Interface optionsInterface {
    [] (LV2_Handle handle, LV2_Options_Option* options) { return self (handle).getOptions (options); },
    [] (LV2_Handle handle, const LV2_Options_Option* options) { return self (handle).setOptions (options); }
};

// Filled by position: URI, instantiate, cleanup, port_event and extension_data.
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

        const auto* map = findFeature<const LV2_URID_Map*> (features, LV2_URID__map);
        // An exception while the window is made comes back as null, so none crosses into the host.
        auto ui = wrapper::openOnHostThread<Lv2Ui> (write, controller, parent,
                                                   findFeature<const LV2UI_Resize*> (features, LV2_UI__resize),
                                                   findFeature<const LV2UI_Touch*> (features, LV2_UI__touch), map,
                                                   readScaleFactor (map, findFeature<const LV2_Options_Option*> (features, LV2_OPTIONS__options)),
                                                   widget);

        // The host owns the window from here until cleanup.
        return ui != nullptr && ui->hasEditor() ? ui.release() : nullptr;
    },
    [] (LV2UI_Handle handle) { wrapper::closeOnHostThread (&self (handle)); },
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
    // Hosts count up from 0 until they get null, so this announces exactly one UI.
    return index == 0 ? &osmira::lv2::uiDescriptor : nullptr;
}
