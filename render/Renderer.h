// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Options.h"

namespace osmira::render
{
/** Renders the input through the plug-in into the output (and the plot), as the options ask.
    Everything that can be checked is checked before the first block; the output and the plot
    replace their targets only once both are complete. */
juce::Result render (const Options& options);
} // namespace osmira::render
