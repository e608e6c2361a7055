// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SafeOutput.h"

#include "SignalCleanup.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace osmira::render
{
namespace
{
// Writes a file so that its target changes only in one final step. create() resolves symlinks,
// refuses anything but a regular file or a new name, opens a temporary file in the target's folder
// and registers it with signalCleanup; the caller writes through the descriptor, then calls
// commit(), which syncs, closes and renames. The destructor undoes whatever was not committed,
// which is also how a create() that fails halfway cleans up.
std::string folderOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    // "out.wav" gives ".", "/out.wav" gives "/" and "/a/out.wav" gives "/a".
    return slash == std::string::npos ? std::string (".") : slash == 0 ? std::string ("/") : path.substr (0, slash);
}

std::string nameOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

/** The canonical form of a path whose last part may not exist yet. */
std::string canonical (const std::string& path)
{
    char buffer[PATH_MAX];

    // Only the folder is resolved, because realpath() fails on a name that does not exist; if the
    // folder is missing too, the path is compared as given.
    if (::realpath (folderOf (path).c_str(), buffer) == nullptr)
        return path;

    return std::string (buffer) + "/" + nameOf (path);
}

mode_t modeForNewFile()
{
    // The umask can only be read by setting it, so it is put back at once. It belongs to the whole
    // process.
    const mode_t mask = ::umask (0);
    ::umask (mask);
    // With a umask of 022 this gives 0644.
    return 0666 & ~mask;
}

juce::String describe (int error)
{
    return juce::String (std::strerror (error)).toLowerCase();
}
} // namespace

std::string followLinks (const std::string& path)
{
    std::string current = path;

    // Follows one link per turn and gives up after 40, which is how a loop is recognised.
    for (int hops = 0; hops < 40; ++hops)
    {
        struct stat info {};

        // A name that lstat() cannot find ends the walk as well, so a dangling link yields the
        // missing file it points to.
        if (::lstat (current.c_str(), &info) != 0 || ! S_ISLNK (info.st_mode))
            return current;

        char link[PATH_MAX];
        // readlink() writes no terminating null, so the returned length marks the end of the text.
        const auto length = ::readlink (current.c_str(), link, sizeof (link) - 1);

        if (length < 0)
            return current;

        const std::string next (link, (size_t) length);
        // A relative link counts from the folder of the link itself: "b.wav" in /a/link means
        // /a/b.wav.
        current = next.front() == '/' ? next : folderOf (current) + "/" + next;
    }

    return {};
}

juce::String notARegularFile (const std::string& path)
{
    struct stat info {};

    // A path that cannot be examined also gives an empty reason, so callers must check for a
    // missing file themselves.
    if (::stat (path.c_str(), &info) != 0 || S_ISREG (info.st_mode))
        return {};

    if (S_ISDIR (info.st_mode))
        return "is a directory";

    if (S_ISCHR (info.st_mode) || S_ISBLK (info.st_mode))
        return "is a device";

    if (S_ISFIFO (info.st_mode))
        return "is a FIFO";

    if (S_ISSOCK (info.st_mode))
        return "is a socket";

    return "is not a regular file";
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    const auto first = followLinks (a.getFullPathName().toStdString());
    const auto second = followLinks (b.getFullPathName().toStdString());
    struct stat x {}, y {};

    // Device and inode together identify a file, so two hard links to it match although their
    // names differ.
    if (::stat (first.c_str(), &x) == 0 && ::stat (second.c_str(), &y) == 0)
        return x.st_dev == y.st_dev && x.st_ino == y.st_ino;

    // With at least one file missing there are no inodes to compare, so the resolved names decide.
    return canonical (first) == canonical (second);
}

// `output` is set only on success; on failure it keeps what it held.
juce::Result SafeOutput::create (const juce::File& requested, std::unique_ptr<SafeOutput>& output)
{
    const auto shown = requested.getFullPathName();
    const auto target = followLinks (shown.toStdString());

    if (target.empty())
        return juce::Result::fail ("cannot write " + shown + ": its symlinks go round in a loop");

    if (const auto reason = notARegularFile (target); reason.isNotEmpty())
        return juce::Result::fail ("cannot write " + shown + ": it " + reason);

    struct stat folder {};

    if (::stat (folderOf (target).c_str(), &folder) != 0 || ! S_ISDIR (folder.st_mode))
        return juce::Result::fail ("cannot write " + shown + ": no such folder");

    std::unique_ptr<SafeOutput> created (new SafeOutput());
    created->target = target;
    // The same folder keeps the rename within one file system. mkstemp() fills in the X's in
    // place, so afterwards `pattern` is the real name.
    std::string pattern = folderOf (target) + "/." + nameOf (target) + ".osmira-XXXXXX";
    created->fd = ::mkstemp (pattern.data());

    if (created->fd < 0)
        return juce::Result::fail ("cannot write " + shown + ": " + describe (errno));

    created->temporary = pattern;
    created->cleanupSlot = signalCleanup::add (pattern.c_str());

    struct stat existing {};

    // mkstemp() creates the file with mode 0600, so both branches must set the mode; 07777 drops
    // the file type bits and keeps the permissions.
    if (::stat (target.c_str(), &existing) == 0)
    {
        ::fchmod (created->fd, existing.st_mode & 07777);

        // Only root may give the file back to its owner; anyone else owns what they write.
        if (::geteuid() == 0 && ::fchown (created->fd, existing.st_uid, existing.st_gid) != 0)
            return juce::Result::fail ("cannot keep the owner of " + shown + ": " + describe (errno));
    }
    else
    {
        ::fchmod (created->fd, modeForNewFile());
    }

    output = std::move (created);
    return juce::Result::ok();
}

SafeOutput::~SafeOutput()
{
    if (fd >= 0)
        ::close (fd);

    if (! committed && ! temporary.empty())
        ::unlink (temporary.c_str());

    // Released after the unlink, so a signal arriving in between still finds the path registered.
    // A slot of -1 is ignored.
    signalCleanup::release (cleanupSlot);
}

juce::Result SafeOutput::commit()
{
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete contents.
    if (::fsync (fd) != 0 || ::close (fd) != 0)
    {
        fd = -1;
        return juce::Result::fail ("cannot write " + juce::String (target) + ": " + describe (errno));
    }

    fd = -1;

    // rename() swaps the name in one step: others see the old file or the new one, never a
    // mixture. If it fails, `committed` stays false and the destructor removes the temporary file.
    if (::rename (temporary.c_str(), target.c_str()) != 0)
        return juce::Result::fail ("cannot replace " + juce::String (target) + ": " + describe (errno));

    committed = true;
    return juce::Result::ok();
}
} // namespace osmira::render
