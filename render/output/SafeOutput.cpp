// SPDX-License-Identifier: AGPL-3.0-or-later
#include "output/SafeOutput.h"

#include "output/KeptAttributes.h"
#include "output/ShownPath.h"
#include "output/SignalCleanup.h"
#include "text/SystemError.h"
#include "text/Utf8.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace osmira::render
{
namespace
{
namespace fs = std::filesystem;

std::string folderOf (const std::string& path)
{
    const auto folder = fs::path (path).parent_path();
    return folder.empty() ? std::string (".") : folder.string();
}

/** The canonical form of a path whose last part may not exist yet. */
std::string canonical (const std::string& path)
{
    std::error_code error;
    const auto resolved = fs::weakly_canonical (path, error);
    return error ? path : resolved.string();
}

/** Why the user may not replace an existing target, checked before anything is rendered; empty
    when they may. A rename over a file needs only the folder to be writable, so without this
    a user could replace a file they may not change, as long as its folder lets anyone write. */
juce::String whyNotReplaceable (const std::string& target, const struct stat& file, const struct stat& folder)
{
    if (::faccessat (AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return errno == EACCES ? juce::String ("you may not write to it") : systemReason (errno);

    // In a sticky folder (/tmp) only the file's or the folder's owner may rename over it.
    const uid_t user = ::geteuid();

    if ((folder.st_mode & S_ISVTX) != 0 && user != 0 && file.st_uid != user && folder.st_uid != user)
        return "it belongs to another user, and in this sticky folder only its owner may replace it";

    return {};
}
} // namespace

std::string temporaryNameBeside (const std::string& target)
{
    static const std::string suffix = ".osmira-XXXXXX";
    const fs::path path (target);
    const auto longest = ::pathconf (folderOf (target).c_str(), _PC_NAME_MAX);
    const auto room = (size_t) (longest > 0 ? longest : NAME_MAX) - 1 - suffix.size();
    return (path.parent_path() / ("." + utf8::shortened (path.filename().string(), room) + suffix)).string();
}

std::string followLinks (const std::string& path, juce::String& refusal)
{
    fs::path current = path;

    for (int hops = 0; hops < 40; ++hops)
    {
        struct stat link {}, folder {};

        if (::lstat (current.c_str(), &link) != 0 || ! S_ISLNK (link.st_mode))
            return current.string();

        const auto user = ::geteuid();
        const auto shared = S_ISVTX | S_IWOTH;

        if (::stat (folderOf (current).c_str(), &folder) == 0 && (folder.st_mode & shared) == shared
            && link.st_uid != user && link.st_uid != folder.st_uid)
        {
            refusal = (hops == 0 ? juce::String ("it") : shownPath (current))
                    + " is a symlink that another user made in a sticky folder anyone may write to, and is not followed";
            return {};
        }

        std::error_code error;
        const auto next = fs::read_symlink (current, error);

        if (error)
            return current.string();

        current = next.is_absolute() ? next : current.parent_path() / next;
    }

    refusal = "its symlinks go round in a loop";
    return {};
}

juce::String notARegularFile (const std::string& path)
{
    struct stat info {};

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

bool sameFile (const std::filesystem::path& a, const std::filesystem::path& b)
{
    // A dangling link names the file it will create: follow links by hand, as the output does.
    const auto followed = [] (const std::filesystem::path& file)
    {
        juce::String ignored;
        const auto& path = file.native();
        const auto target = followLinks (path, ignored);
        return target.empty() ? path : target;
    };
    const auto first = followed (a), second = followed (b);
    std::error_code error;

    // The same device and inode when either exists; names that resolve alike when neither does.
    if (const bool same = fs::equivalent (first, second, error); ! error)
        return same;

    return canonical (first) == canonical (second);
}

juce::Result SafeOutput::create (const std::filesystem::path& requested, bool breakHardLinks, std::unique_ptr<SafeOutput>& output)
{
    const auto shown = shownPath (requested);
    juce::String refusal;
    const auto target = followLinks (requested.native(), refusal);

    if (target.empty())
        return juce::Result::fail ("cannot write " + shown + ": " + refusal);

    if (const auto reason = notARegularFile (target); reason.isNotEmpty())
        return juce::Result::fail ("cannot write " + shown + ": it " + reason);

    const auto folder = folderOf (target);
    struct stat folderInfo {}, existing {};

    if (::stat (folder.c_str(), &folderInfo) != 0 || ! S_ISDIR (folderInfo.st_mode))
        return juce::Result::fail ("cannot write " + shown + ": no such folder");

    const bool replacing = ::stat (target.c_str(), &existing) == 0;

    if (replacing)
    {
        if (const auto reason = whyNotReplaceable (target, existing, folderInfo); reason.isNotEmpty())
            return juce::Result::fail ("cannot replace " + shown + ": " + reason);

        // A rename gives the name to a new file, and the other names keep the old one.
        if (const auto others = (juce::int64) existing.st_nlink - 1; others > 0 && ! breakHardLinks)
            return juce::Result::fail ("cannot replace " + shown + ": it has " + juce::String (others) + " other hard link"
                                       + (others > 1 ? "s" : "") + ", which would keep the old file: give --break-hard-links "
                                       "to replace this name alone, or write elsewhere");
    }

    std::unique_ptr<SafeOutput> created (new SafeOutput());
    created->target = target;

    // A new file is created as any program creates one, for the kernel to apply the folder's
    // default ACL or the umask; a replacement stays private until it has the old file's
    // owner, ACL and mode.
    if (auto result = created->openBeside (folder, replacing ? 0600 : 0666); result.failed())
        return juce::Result::fail ("cannot write " + shown + ": " + result.getErrorMessage());

    if (replacing)
    {
        if (auto result = keepAttributes (target, existing, created->fd); result.failed())
            return juce::Result::fail ("cannot replace " + shown + ": " + result.getErrorMessage());

        created->replaced = existing;
    }

    output = std::move (created);
    return juce::Result::ok();
}

juce::Result SafeOutput::openBeside (const std::string& folder, mode_t mode)
{
    fd = ::open (folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);

    // File systems without unnamed files say so in one of these ways; there the file gets a
    // hidden name that no other file has.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd >= 0 ? juce::Result::ok() : juce::Result::fail (systemReason (errno));

    auto name = temporaryNameBeside (target);
    fd = ::mkostemp (name.data(), O_CLOEXEC);

    if (fd < 0)
        return juce::Result::fail (systemReason (errno));

    temporary = std::move (name);
    cleanupSlot = signalCleanup::add (temporary.c_str());

    // mkostemp() makes a private file. A new output is made again under that name as any
    // program makes one, for the kernel to give it the folder's default ACL or the umask.
    if (mode != 0600)
    {
        ::close (fd);
        ::unlink (temporary.c_str());
        fd = ::open (temporary.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode);

        if (fd < 0)
        {
            const int error = errno;
            temporary.clear(); // whatever took the name meanwhile is not ours to remove
            return juce::Result::fail (systemReason (error));
        }
    }

    return juce::Result::ok();
}

SafeOutput::~SafeOutput()
{
    if (fd >= 0)
        ::close (fd);

    if (! committed && ! temporary.empty())
        ::unlink (temporary.c_str());

    signalCleanup::release (cleanupSlot);
}

juce::Result SafeOutput::flush()
{
    if (::fsync (fd) != 0)
        return juce::Result::fail ("cannot write " + shownPath (target) + ": " + systemReason (errno));

    return juce::Result::ok();
}

juce::Result SafeOutput::commit()
{
    if (replaced)
        restoreMode (*replaced, fd);

    const auto result = temporary.empty() ? linkInPlace() : renameInPlace (temporary);
    committed = result.wasOk();
    ::close (fd);
    fd = -1;
    return result;
}

juce::Result SafeOutput::linkInPlace()
{
    const auto source = "/proc/self/fd/" + std::to_string (fd);
    const auto link = [this, &source] (const std::string& name)
    {
        if (::linkat (AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;

        // Without /proc, through the descriptor itself, which only root may do.
        return errno == ENOENT && ::linkat (fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
    };

    // A new name is given to the file in one step.
    if (link (target))
        return juce::Result::ok();

    if (errno != EEXIST)
        return juce::Result::fail ("cannot write " + shownPath (target) + ": " + systemReason (errno));

    // An existing file is replaced by renaming a second name over it, which is atomic; the
    // second name is one mkostemp() finds free, then frees for the link.
    auto name = temporaryNameBeside (target);
    const int reserved = ::mkostemp (name.data(), O_CLOEXEC);

    if (reserved < 0)
        return juce::Result::fail ("cannot write " + shownPath (target) + ": " + systemReason (errno));

    ::close (reserved);
    ::unlink (name.c_str());

    // Should another file take the name meanwhile, it is left alone.
    if (! link (name))
        return juce::Result::fail ("cannot write " + shownPath (target) + ": " + systemReason (errno));

    const int slot = signalCleanup::add (name.c_str());
    const auto result = renameInPlace (name);

    if (result.failed())
        ::unlink (name.c_str());

    signalCleanup::release (slot);
    return result;
}

juce::Result SafeOutput::renameInPlace (const std::string& from)
{
    if (::rename (from.c_str(), target.c_str()) != 0)
        return juce::Result::fail ("cannot replace " + shownPath (target) + ": " + systemReason (errno));

    return juce::Result::ok();
}
} // namespace osmira::render
