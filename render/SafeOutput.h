// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

namespace osmira::render
{
/** A file written under a temporary name beside its target and renamed over the target only
    when committed. The target must be a regular file or a new name; a symlink is followed, so
    that its target is the one replaced. The replacement keeps the replaced file's mode (a new
    file gets the usual 0666 less the umask). Until committed, the temporary file is removed
    when this is destroyed or when SIGINT, SIGTERM or SIGHUP ends the program. */
class SafeOutput
{
public:
    /** Checks `requested` and creates the temporary file, or says why it cannot be written. */
    static juce::Result create (const juce::File& requested, std::unique_ptr<SafeOutput>& output);

    ~SafeOutput();
    SafeOutput (const SafeOutput&) = delete;
    SafeOutput& operator= (const SafeOutput&) = delete;

    int descriptor() const noexcept { return fd; }
    const std::string& temporaryPath() const noexcept { return temporary; }
    const std::string& targetPath() const noexcept { return target; }

    /** Puts the written file in place of the target; call once everything has been written. */
    juce::Result commit();

private:
    SafeOutput() = default;

    std::string target, temporary;
    int fd = -1;
    int cleanupSlot = -1;
    bool committed = false;
};

/** The file a path names once symlinks are followed: the path of a regular file, another kind
    of file, or a name that does not exist yet. Empty when the links go round in a loop. */
std::string followLinks (const std::string& path);

/** Whether two paths name the same file, whether or not it exists yet. */
bool sameFile (const juce::File& a, const juce::File& b);

/** Why an existing path is not a regular file ("is a directory", ...); empty when it is one. */
juce::String notARegularFile (const std::string& path);
} // namespace osmira::render
