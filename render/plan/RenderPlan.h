// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "audiofile/AudioFileReader.h"
#include "audiofile/AudioFileWriter.h"
#include "audiofile/OutputFormat.h"
#include "cli/Options.h"
#include "host/PluginHost.h"
#include "output/SafeOutput.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace osmira::render
{
/** Everything a render will do, settled before its first block: the input open, the output's
    format, the outputs created out of sight (with what a replaced file keeps), the plug-in
    loaded, prepared and set, the render's length checked against the container, and the
    writer open. Every refusal is made while the plan is made, so a render that starts has
    nothing left to refuse but what only the writing can find (a full disk). */
struct RenderPlan
{
    std::filesystem::path input, output, plotPath; // plotPath empty when no plot is drawn
    std::unique_ptr<AudioFileReader> reader;
    OutputFormat format;
    std::unique_ptr<SafeOutput> audio, plot;
    std::unique_ptr<AudioFileWriter> writer;

    PluginReference pluginReference;
    LoadedPlugin plugin;
    Transport transport;
    int blockSize = 512;
    std::optional<double> tailSeconds; // --tail; the plug-in's own when not given

    /** Lines for stderr, said before the first block. */
    juce::StringArray notes;
};

/** Makes the plan the command line asks for, or says what stops it; nothing is replaced. */
juce::Result makePlan (const Options& options, RenderPlan& plan);
} // namespace osmira::render
