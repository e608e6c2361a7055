// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "host/PluginReference.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace osmira::render
{
/** The host's transport as a render plays it: a tempo, rolling or stopped. */
struct Transport
{
    double bpm = 120.0;
    bool stopped = false;
};

/** Parameters as --set names them (ID or name), each with its text. */
using ParameterSettings = std::vector<std::pair<juce::String, juce::String>>;

/** Everything a render is asked to do, as read from the command line. */
struct Options
{
    PluginReference plugin;
    ParameterSettings settings;
    Transport transport;
    int blockSize = 512;
    bool floatOutput = false;
    bool breakHardLinks = false; // replace an output that has other hard links, which keep the old file
    std::optional<int> bits; // the input's sample format when neither this nor floatOutput is set
    std::optional<double> tailSeconds; // the plug-in's own when not given
    std::filesystem::path plot; // empty when no plot is drawn
    std::filesystem::path input, output;
};

/** The longest tail rendered, also for plug-ins that report an endless one. */
constexpr double maxTailSeconds = 600.0;

/** The command line read: a render to run, a request for help or the version, or a line saying
    what is wrong. */
struct CommandLine
{
    enum class Action { render, help, error };

    Action action = Action::error;
    Options options;
    std::string text; // for `help` what --help or --version prints, for `error` the one line saying what is wrong
};

/** Reads the arguments after the program's name; relative paths are taken from the current
    folder, and the plug-in is the bundle `defaultPlugin` unless --plugin names one. */
CommandLine readCommandLine (const std::vector<std::string>& arguments, const juce::File& defaultPlugin);
} // namespace osmira::render
