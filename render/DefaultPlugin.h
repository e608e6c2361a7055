// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace osmira::render
{
/** The bundle a render uses when none is named: the one built beside the renderer when there
    is one (builtBundle may be empty, as in a packaged renderer), otherwise the first that
    exists of the user's ~/.vst3 and the system-wide VST3 folder, where the package installs
    it. When none exists, the user's location, so that the error names where to put it. */
juce::File defaultPlugin (const juce::String& builtBundle, const juce::File& home,
                          const juce::File& systemVst3 = juce::File ("/usr/lib/vst3"));
} // namespace osmira::render
