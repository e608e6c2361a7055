// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace osmira::render
{
/** A file written without a name in its target's folder (O_TMPFILE) and given the target's name
    only when committed, so that a render that ends any way before that, SIGKILL or a power cut
    included, leaves nothing in the folder. Where the file system has no unnamed files, it is
    written under a hidden temporary name instead, removed when this is destroyed or when a
    signal ends the program.

    The target must be a regular file or a new name; a symlink is followed, so that its target
    is the one replaced, unless the kernel's protected_symlinks rule would not follow it. An
    existing target must be one the user may write to, and in a sticky folder (/tmp) one the
    user owns, as the replace would otherwise fail after the render or replace what the user
    could not change; one with other hard links is replaced only when asked to, as the others
    go on naming the old file. The replacement keeps the replaced file's owner, group, mode,
    ACL and user.* attributes, or is refused up front; a new file is created as any program
    creates one, so that the kernel gives it the folder's default ACL or 0666 less the umask. */
class SafeOutput
{
public:
    /** Checks `requested` and creates the file to write, or says why it cannot be written. */
    static juce::Result create (const std::filesystem::path& requested, bool breakHardLinks, std::unique_ptr<SafeOutput>& output);

    ~SafeOutput();
    SafeOutput (const SafeOutput&) = delete;
    SafeOutput& operator= (const SafeOutput&) = delete;

    int descriptor() const noexcept { return fd; }
    const std::string& targetPath() const noexcept { return target; }

    /** Brings what was written to the disk; nothing is visible yet. */
    juce::Result flush();

    /** Puts the written file in place of the target, atomically when a target exists; call once
        everything has been written and flushed. */
    juce::Result commit();

private:
    SafeOutput() = default;

    juce::Result linkInPlace();
    juce::Result renameInPlace (const std::string& from);

    juce::Result openBeside (const std::string& folder, mode_t mode);

    std::string target, temporary; // `temporary` only where the file needs a name while written
    std::optional<struct stat> replaced;
    int fd = -1;
    int cleanupSlot = -1;
    bool committed = false;
};

/** A hidden name beside `target` for mkostemp(): its X's become a random suffix. The target's
    own name is shortened as needed, so that the temporary name fits where the target's does
    (255 bytes on Linux). */
std::string temporaryNameBeside (const std::string& target);

/** The file a path names once symlinks are followed: the path of a regular file, another kind
    of file, or a name that does not exist yet. Empty, with the reason in `refusal`, when the
    links go round in a loop or one is a link the kernel's protected_symlinks rule would not
    follow: one in a sticky folder that anyone may write to (/tmp), whose owner is neither the
    user nor the folder's owner. Anyone could have planted it there, to have a program that
    follows it, root's above all, replace a file that its planter may not touch. */
std::string followLinks (const std::string& path, juce::String& refusal);

/** Whether two paths name the same file, whether or not it exists yet. */
bool sameFile (const std::filesystem::path& a, const std::filesystem::path& b);

/** Why an existing path is not a regular file ("is a directory", ...); empty when it is one. */
juce::String notARegularFile (const std::string& path);
} // namespace osmira::render
