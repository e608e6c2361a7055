// SPDX-License-Identifier: AGPL-3.0-or-later
// Writes a picture of the plug-in's window with its default settings, as the README shows it:
//
//   osmira_window_snapshot OUTPUT.png [SCALE]
//
// The editor is painted off screen, at SCALE device pixels per window pixel (default 2).
#include "PluginEditor.h"

#include <cstdio>

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    if (argc < 2 || argc > 3)
    {
        std::fprintf (stderr, "usage: osmira_window_snapshot OUTPUT.png [SCALE]\n");
        return 2;
    }

    const float scale = argc == 3 ? juce::jlimit (0.5f, 4.0f, (float) std::atof (argv[2])) : 2.0f;
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    DMOsmiraReverseEffectAudioProcessor processor;
    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);

    output.getParentDirectory().createDirectory();
    output.deleteFile();
    juce::FileOutputStream stream (output);

    if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
    {
        std::fprintf (stderr, "error: cannot write %s\n", output.getFullPathName().toRawUTF8());
        return 1;
    }

    std::printf ("%s\n", output.getFullPathName().toRawUTF8());
    return 0;
}
