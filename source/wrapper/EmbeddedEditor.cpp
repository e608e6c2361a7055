// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EmbeddedEditor.h"

#include <cmath>

namespace osmira::wrapper
{
// Keeps an editor, working on a processor model of its own, in step with the host. Host values
// enter the model while showingHostValue is set, so the listener callback does not send them back;
// the user's changes reach the same callback without the flag and go out in plain units. The host
// hears the window's size at opening and after each change of scale. If no editor can be made, the
// constructor stops before opening a window.
EmbeddedEditor::EmbeddedEditor (void* parentWindow, float scaleIn, EditorHost& hostIn)
    : host (hostIn), scale (scaleIn)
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
    addToDesktop (0, parentWindow);
    setVisible (true);
    host.sizeChanged (getWidth(), getHeight());

    model.addListener (this);
}

EmbeddedEditor::~EmbeddedEditor()
{
    // Also reached when no editor was made and the listener was never added; removing it then does
    // nothing.
    model.removeListener (this);

    if (editor != nullptr)
        model.editorBeingDeleted (editor.get());

    editor.reset();
}

void EmbeddedEditor::showHostValue (std::size_t index, float value)
{
    if (index >= held.size() || held[index] || std::isnan (value))
        return;

    auto& parameter = parameterAt (index);
    const float normalised = parameter.convertTo0to1 (value);

    if (juce::exactlyEqual (normalised, parameter.getValue()))
        return;

    // Listeners are called before setValueNotifyingHost returns, so the flag needs to last only
    // for this scope.
    const juce::ScopedValueSetter<bool> fromHost (showingHostValue, true);
    parameter.setValueNotifyingHost (normalised);
}

void EmbeddedEditor::setScale (float newScale)
{
    if (editor == nullptr)
        return;

    scale = newScale;
    editor->setScaleFactor (scale);
    setSizeToEditor();
    host.sizeChanged (getWidth(), getHeight());
}

juce::RangedAudioParameter& EmbeddedEditor::parameterAt (std::size_t index) const
{
    return *static_cast<juce::RangedAudioParameter*> (model.getParameters().getUnchecked ((int) index));
}

void EmbeddedEditor::setSizeToEditor()
{
    // The window's size in the host's pixels: the editor's, scaled.
    const auto area = getLocalArea (editor.get(), editor->getLocalBounds());
    setSize (area.getWidth(), area.getHeight());
}

void EmbeddedEditor::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float normalised)
{
    // Changes from any thread but the message thread are dropped, because the host's UI functions
    // are called only there.
    if (showingHostValue || ! juce::isPositiveAndBelow (index, (int) held.size()) || ! juce::MessageManager::existsAndIsCurrentThread())
        return;

    host.userChangedValue ((std::size_t) index, parameterAt ((std::size_t) index).convertFrom0to1 (normalised));
}

void EmbeddedEditor::setHeld (int index, bool isHeld)
{
    if (! juce::isPositiveAndBelow (index, (int) held.size()))
        return;

    // Set before the host is told, so an echo sent from within userHolds is already ignored.
    held[(size_t) index] = isHeld;
    host.userHolds ((std::size_t) index, isHeld);
}
} // namespace osmira::wrapper
