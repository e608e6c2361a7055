// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstdlib>
#include <string>

namespace osmira::test
{
/** The bundle the host-level tests load: the one built here, or another copy of it named by
    OSMIRA_BUNDLE_UNDER_TEST (the package checks point it at the bundle a package installs). */
inline std::string bundleUnderTest()
{
    const char* const named = std::getenv ("OSMIRA_BUNDLE_UNDER_TEST");
    return named != nullptr && *named != '\0' ? std::string (named) : std::string (OSMIRA_VST3_BUNDLE);
}
} // namespace osmira::test
