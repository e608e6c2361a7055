// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace osmira::test
{
/** Two clicks of the left button at the centre of a component, in the order a mouse input
    source delivers them: down and up, down and up again as the second of a double-click,
    then the double-click itself. */
inline void doubleClick (juce::Component& target)
{
    const auto centre = target.getLocalBounds().getCentre().toFloat();
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();

    const auto event = [&] (int clicks, bool down)
    {
        const auto mods = down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        return juce::MouseEvent (source, centre, mods, juce::MouseInputSource::defaultPressure,
                                 juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                 juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                                 &target, &target, now, centre, now, clicks, false);
    };

    target.mouseDown (event (1, true));
    target.mouseUp (event (1, false));
    target.mouseDown (event (2, true));
    target.mouseUp (event (2, false));
    target.mouseDoubleClick (event (2, false));
}
} // namespace osmira::test
