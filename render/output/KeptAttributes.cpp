// SPDX-License-Identifier: AGPL-3.0-or-later
#include "output/KeptAttributes.h"

#include "text/SystemError.h"

#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace osmira::render
{
namespace
{
juce::String userName (uid_t id)
{
    const auto* entry = ::getpwuid (id);
    return entry != nullptr ? juce::String (entry->pw_name) : "user " + juce::String ((juce::int64) id);
}

juce::String groupName (gid_t id)
{
    const auto* entry = ::getgrgid (id);
    return entry != nullptr ? juce::String (entry->gr_name) : "group " + juce::String ((juce::int64) id);
}

/** Where libacl and libattr report each failure, with errno telling why: the first one is
    kept for the message. An attribute that is gone by the time it is read (removed meanwhile)
    is no failure. */
struct Failures
{
    error_context context { &Failures::note, nullptr, nullptr };
    int first = 0;

    static void note (error_context* context, const char*, ...)
    {
        auto& failures = *reinterpret_cast<Failures*> (context);

        if (failures.first == 0 && errno != ENODATA)
            failures.first = errno;
    }
};

/** The replaced file, open for the libraries to read its ACL and attributes from. Reading them
    needs no permission to read the file, opening it does: a file of one's own that one may only
    write is opened for writing, which changes nothing in it. */
class OpenFile
{
public:
    explicit OpenFile (const std::string& path) : fd (openForReadingOrWriting (path)) {}

    ~OpenFile()
    {
        if (fd >= 0)
            ::close (fd);
    }

    OpenFile (const OpenFile&) = delete;
    OpenFile& operator= (const OpenFile&) = delete;

    const int fd;

private:
    static int openForReadingOrWriting (const std::string& path)
    {
        constexpr int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
        const int fd = ::open (path.c_str(), O_RDONLY | flags);
        return fd < 0 && errno == EACCES ? ::open (path.c_str(), O_WRONLY | flags) : fd;
    }
};

juce::Result keepOwner (const struct stat& info, int newFile)
{
    const auto user = ::geteuid();

    if (user != 0 && info.st_uid != user)
        return juce::Result::fail ("it belongs to " + userName (info.st_uid)
                                   + ", and only root may give the replacement back to them: write elsewhere");

    if (::fchown (newFile, user == 0 ? info.st_uid : (uid_t) -1, info.st_gid) == 0)
        return juce::Result::ok();

    if (errno == EPERM && user != 0)
        return juce::Result::fail ("its group " + groupName (info.st_gid)
                                   + " is not one of yours, and only root may give the replacement to it: write elsewhere");

    return juce::Result::fail ("cannot keep its owner: " + systemReason (errno));
}

/** The old file's ACL, or none when it had none: the folder's default ACL may have given the new
    file one of its own. libacl sets the mode's permission bits with it, or alone where the file
    system has no ACLs. */
juce::Result keepAcl (const std::string& replaced, int oldFile, int newFile)
{
    Failures failures;

    if (::perm_copy_fd (replaced.c_str(), oldFile, "the replacement", newFile, &failures.context) != 0)
        return juce::Result::fail ("cannot keep its access control list: " + systemReason (failures.first != 0 ? failures.first : errno));

    return juce::Result::ok();
}

juce::Result keepMode (const struct stat& info, int newFile)
{
    // After the owner, whose change clears the set-ID bits, and after the ACL, which sets the
    // group bits from its mask (the same bits, in a file whose ACL and mode agree).
    struct stat now {};

    if (::fchmod (newFile, info.st_mode & 07777) != 0 || ::fstat (newFile, &now) != 0)
        return juce::Result::fail ("cannot keep its mode: " + systemReason (errno));

    // The kernel drops the set-group-ID bit without a word for a group that is not the user's.
    if ((now.st_mode & 07777) != (info.st_mode & 07777))
        return juce::Result::fail (juce::String::formatted ("cannot keep its mode %04o", (unsigned) (info.st_mode & 07777)));

    return juce::Result::ok();
}

/** The user's own attributes; the system's (capabilities, security labels) are the system's
    to give, and trusted.* only root's to read. */
juce::Result keepUserAttributes (const std::string& replaced, int oldFile, int newFile)
{
    const auto usersOwn = [] (const char* name, error_context*) { return std::strncmp (name, "user.", 5) == 0 ? 1 : 0; };
    Failures failures;

    if (::attr_copy_fd (replaced.c_str(), oldFile, "the replacement", newFile, usersOwn, &failures.context) == 0
        || failures.first == 0)
        return juce::Result::ok();

    return juce::Result::fail ("cannot keep its extended attributes: " + systemReason (failures.first));
}
} // namespace

juce::Result keepAttributes (const std::string& replaced, const struct stat& info, int newFile)
{
    if (auto result = keepOwner (info, newFile); result.failed())
        return result;

    const OpenFile old (replaced);

    if (old.fd < 0)
        return juce::Result::fail ("cannot read its access control list: " + systemReason (errno));

    if (auto result = keepAcl (replaced, old.fd, newFile); result.failed())
        return result;

    if (auto result = keepMode (info, newFile); result.failed())
        return result;

    return keepUserAttributes (replaced, old.fd, newFile);
}

void restoreMode (const struct stat& info, int newFile)
{
    ::fchmod (newFile, info.st_mode & 07777);
}
} // namespace osmira::render
