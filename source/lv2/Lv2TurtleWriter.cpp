// SPDX-License-Identifier: AGPL-3.0-or-later
// Writes the LV2 bundle's Turtle files at build time:
//   osmira_lv2_turtle BUNDLE_DIRECTORY BINARY_FILE_NAME MINOR MICRO

#include "Lv2Turtle.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::cerr << "usage: osmira_lv2_turtle BUNDLE_DIRECTORY BINARY_FILE_NAME MINOR MICRO\n";
        return 2;
    }

    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (juce::CharPointer_UTF8 (argv[1])));
    const osmira::lv2::BundleInfo info { juce::CharPointer_UTF8 (argv[2]), juce::String (argv[3]).getIntValue(),
                                         juce::String (argv[4]).getIntValue() };

    const auto write = [&] (const char* name, const juce::String& text)
    {
        if (bundle.createDirectory().failed() || ! bundle.getChildFile (name).replaceWithText (text, false, false, "\n"))
        {
            std::cerr << "osmira_lv2_turtle: cannot write " << bundle.getChildFile (name).getFullPathName() << '\n';
            return false;
        }
        return true;
    };

    // Only these three are the writer's: any other Turtle in the bundle (presets) stays.
    const bool written = write ("manifest.ttl", osmira::lv2::manifestTurtle (info))
                      && write ("plugin.ttl", osmira::lv2::pluginTurtle (info))
                      && write ("ui.ttl", osmira::lv2::uiTurtle (info));

    return written ? 0 : 1;
}
