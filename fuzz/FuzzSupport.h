// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "PluginProcessor.h"
#include "support/MessageLoop.h"

#include <cstdio>
#include <cstdlib>

namespace osmira::fuzz
{
/** Lets pending asynchronous JUCE messages run, so that they never pile up. */
inline void drainMessages()
{
    osmira::test::deliverPendingMessages();
}

/** Ends the run as a crash that libFuzzer records with its input. */
[[noreturn]] inline void fail (const char* what)
{
    std::fprintf (stderr, "fuzz check failed: %s\n", what);
    std::abort();
}
} // namespace osmira::fuzz
