// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DefaultPlugin.h"

namespace osmira::render
{
// Tests which bundle paths exist and returns the chosen one, without checking that the bundle
// loads.
juce::File defaultPlugin (const juce::String& builtBundle, const juce::File& home, const juce::File& systemVst3)
{
    // An empty or relative builtBundle stops at the first test, since juce::File expects an
    // absolute path.
    if (juce::File::isAbsolutePath (builtBundle) && juce::File (builtBundle).exists())
        return juce::File (builtBundle);

    const juce::String bundleName ("Osmira Reverse Effect.vst3");
    const auto user = home.getChildFile (".vst3").getChildFile (bundleName);
    const auto system = systemVst3.getChildFile (bundleName);

    if (! user.exists() && system.exists())
        return system;

    return user;
}
} // namespace osmira::render
