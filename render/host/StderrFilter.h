// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

namespace osmira::render
{
/** While it lives, what is written to stderr (by this process's libraries too) is held back;
    when it ends, every line is passed on except those containing one of `noise`. JUCE's LV2
    hosting first looks a bundle's path up as a URI, and lilv reports that as an error; and a
    bundle whose plug-in is installed too makes lilv warn of a duplicate, which the renderer
    then refuses in its own words (as do two installed copies, as LV2 hosting starts). */
class StderrFilter
{
public:
    explicit StderrFilter (juce::StringArray noise);
    ~StderrFilter();

    StderrFilter (const StderrFilter&) = delete;
    StderrFilter& operator= (const StderrFilter&) = delete;

private:
    const juce::StringArray noise;
    std::FILE* held = nullptr;
    int savedStderr = -1;
};
} // namespace osmira::render
