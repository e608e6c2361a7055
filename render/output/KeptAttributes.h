// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <sys/stat.h>

namespace osmira::render
{
/** Gives a new file, before it replaces `replaced`, what belongs to the old one: its owner and
    group, its POSIX ACL, its mode and its user.* extended attributes. Editing a file in place
    keeps all of these, so a replacement must too. Fails, saying what would be lost, when any
    cannot be kept: another user's file (only root may give a file away), a group that is not
    one of the user's, an attribute the user may not read. `info` is the old file's stat(). */
juce::Result keepAttributes (const std::string& replaced, const struct stat& info, int newFile);

/** Gives the mode back once everything has been written: a write by a user other than root
    clears the set-user-ID and set-group-ID bits. */
void restoreMode (const struct stat& info, int newFile);
} // namespace osmira::render
