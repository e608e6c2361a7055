// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "plan/BlockRunner.h"
#include "plan/RenderPlan.h"

namespace osmira::render
{
/** Completes the rendered output, reads it back as written, draws the plot, brings both to the
    disk, prints the render's line, and only then puts both in place of their targets. Until
    the first is in place a failure replaces nothing; should the plot alone fail after the
    audio went in, the message says so. */
juce::Result finishAndCommit (RenderPlan& plan, const Rendered& rendered);
} // namespace osmira::render
