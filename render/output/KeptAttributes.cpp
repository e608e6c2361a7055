// SPDX-License-Identifier: AGPL-3.0-or-later
#include "output/KeptAttributes.h"

#include "text/SystemError.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace osmira::render
{
namespace
{
// The ACL as the kernel stores it, copied whole: it names users and groups by number, as the
// file system does, and sets the mode's group bits to its mask.
constexpr auto accessAcl = "system.posix_acl_access";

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

bool absent (int error)
{
    return error == ENODATA || error == EOPNOTSUPP;
}

/** An extended attribute's value, or nothing with errno telling why. */
std::optional<std::vector<char>> attribute (const std::string& path, const char* name)
{
    // The value may grow between asking its size and reading it.
    for (;;)
    {
        const auto size = ::getxattr (path.c_str(), name, nullptr, 0);

        if (size < 0)
            return std::nullopt;

        std::vector<char> value ((size_t) size);
        const auto read = ::getxattr (path.c_str(), name, value.data(), value.size());

        if (read >= 0)
        {
            value.resize ((size_t) read);
            return value;
        }

        if (errno != ERANGE)
            return std::nullopt;
    }
}

/** The names of a file's extended attributes, or nothing with errno telling why. */
std::optional<std::vector<std::string>> attributeNames (const std::string& path)
{
    for (;;)
    {
        const auto size = ::listxattr (path.c_str(), nullptr, 0);

        if (size < 0)
            return absent (errno) ? std::make_optional (std::vector<std::string>()) : std::nullopt;

        std::vector<char> list ((size_t) size);
        const auto read = ::listxattr (path.c_str(), list.data(), list.size());

        if (read < 0 && errno == ERANGE)
            continue;

        if (read < 0)
            return std::nullopt;

        std::vector<std::string> names;

        for (const char* name = list.data(); name < list.data() + read; name += std::strlen (name) + 1)
            names.emplace_back (name);

        return names;
    }
}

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

juce::Result keepAcl (const std::string& replaced, int newFile)
{
    // The folder's default ACL may have given the new file one of its own: it takes the old
    // file's, or none when the old file had none.
    if (const auto acl = attribute (replaced, accessAcl))
    {
        if (::fsetxattr (newFile, accessAcl, acl->data(), acl->size(), 0) != 0)
            return juce::Result::fail ("cannot keep its access control list: " + systemReason (errno));

        return juce::Result::ok();
    }

    if (! absent (errno))
        return juce::Result::fail ("cannot read its access control list: " + systemReason (errno));

    if (::fremovexattr (newFile, accessAcl) != 0 && ! absent (errno))
        return juce::Result::fail ("cannot keep its access control list: " + systemReason (errno));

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
juce::Result keepUserAttributes (const std::string& replaced, int newFile)
{
    const auto names = attributeNames (replaced);

    if (! names)
        return juce::Result::fail ("cannot read its extended attributes: " + systemReason (errno));

    for (const auto& name : *names)
    {
        if (name.rfind ("user.", 0) != 0)
            continue;

        const auto value = attribute (replaced, name.c_str());

        if (! value && errno == ENODATA)
            continue; // removed meanwhile

        if (! value || ::fsetxattr (newFile, name.c_str(), value->data(), value->size(), 0) != 0)
            return juce::Result::fail ("cannot keep its extended attribute " + juce::String (name) + ": " + systemReason (errno));
    }

    return juce::Result::ok();
}
} // namespace

juce::Result keepAttributes (const std::string& replaced, const struct stat& info, int newFile)
{
    if (auto result = keepOwner (info, newFile); result.failed())
        return result;

    if (auto result = keepAcl (replaced, newFile); result.failed())
        return result;

    if (auto result = keepMode (info, newFile); result.failed())
        return result;

    return keepUserAttributes (replaced, newFile);
}

void restoreMode (const struct stat& info, int newFile)
{
    ::fchmod (newFile, info.st_mode & 07777);
}
} // namespace osmira::render
