// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>

namespace osmira::render
{
/** A path as the renderer names it in a message. Paths are kept as the bytes the user gave and
    the kernel resolves: a name need not be UTF-8, and bytes that are not are shown as \xNN. */
juce::String shownPath (const std::filesystem::path& path);

/** A path given on the command line: as given when absolute, else under the current folder,
    with nothing resolved by hand ("..", "~" and symlinks are the kernel's to follow). */
std::filesystem::path pathArgument (const std::string& text);
} // namespace osmira::render
