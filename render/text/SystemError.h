// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

namespace osmira::render
{
/** The system's reason for `error` (an errno value) as the renderer's messages word it, after
    a colon: "permission denied". */
inline juce::String systemReason (int error)
{
    return juce::String (std::strerror (error)).toLowerCase();
}
} // namespace osmira::render
