// SPDX-License-Identifier: AGPL-3.0-or-later
// osmira-render: puts an audio file through a VST3 or LV2 effect, hosted as a DAW hosts it.
// See osmira-render.1 for what it reads and writes, and plan/ for how: the plan, the render and the commit.
#include <juce_events/juce_events.h>

#include "cli/Options.h"
#include "host/PluginReference.h"
#include "output/SignalCleanup.h"
#include "plan/BlockRunner.h"
#include "plan/OutputCommit.h"
#include "plan/RenderPlan.h"
#include "text/SystemError.h"

#include <cerrno>
#include <cstdio>

namespace
{
juce::File defaultPlugin()
{
    return osmira::render::defaultPlugin (OSMIRA_DEFAULT_PLUGIN,
                                          juce::File::getSpecialLocation (juce::File::userHomeDirectory));
}
} // namespace

int main (int argc, char** argv)
{
    using osmira::render::CommandLine;

    osmira::render::signalCleanup::install();
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto line = osmira::render::readCommandLine ({ argv + 1, argv + argc }, defaultPlugin());

    if (line.action == CommandLine::Action::help)
    {
        // Like every tool a script relies on: output that could not be written is a failure.
        if (std::fputs (line.text.c_str(), stdout) < 0 || std::fflush (stdout) != 0)
        {
            std::fprintf (stderr, "osmira-render: cannot write to standard output: %s\n",
                          osmira::render::systemReason (errno).toRawUTF8());
            return 1;
        }

        return 0;
    }

    if (line.action == CommandLine::Action::error)
    {
        std::fprintf (stderr, "osmira-render: %s (see --help)\n", line.text.c_str());
        return 2;
    }

    // Three phases: every decision and refusal, then the render, then the check and the commit.
    osmira::render::RenderPlan plan;
    osmira::render::Rendered rendered;
    auto result = osmira::render::makePlan (line.options, plan);

    if (result.wasOk())
    {
        for (const auto& note : plan.notes)
            std::fprintf (stderr, "osmira-render: %s\n", note.toRawUTF8());

        result = osmira::render::render (plan, rendered);
    }

    if (result.wasOk())
        result = osmira::render::finishAndCommit (plan, rendered);

    if (result.failed())
    {
        std::fprintf (stderr, "osmira-render: %s\n", result.getErrorMessage().toRawUTF8());
        return 1;
    }

    return 0;
}
