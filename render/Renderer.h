// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "PeakEnvelope.h"
#include "RenderPlan.h"

#include <optional>

namespace osmira::render
{
/** What a render gives the commit: its lengths, the time it took, and (with a plot) the peaks
    the plot draws. */
struct Rendered
{
    juce::int64 inputFrames = 0, outputFrames = 0;
    double seconds = 0.0;
    std::optional<PeakEnvelope> inputPeaks, outputPeaks;
};

/** Streams the input through the plug-in into the plan's writer, block by block, as the plan
    says; nothing is decided here. */
juce::Result render (RenderPlan& plan, Rendered& rendered);
} // namespace osmira::render
