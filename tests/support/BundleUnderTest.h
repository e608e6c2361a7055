// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstdlib>
#include <string>

namespace osmira::test
{
/** The plug-in formats this project builds, each as its own bundle. */
enum class BundleFormat
{
    vst3,
    lv2
};

/** The LV2's URI, which every saved session names it by: never change it. */
inline constexpr char lv2PluginUri[] = "https://dalmor.audio/plugins/osmira-reverse-effect";

inline const char* nameOf (BundleFormat format)
{
    return format == BundleFormat::vst3 ? "VST3" : "LV2";
}

/** The bundle the host-level tests load: the one built here, or another copy of it named by
    OSMIRA_BUNDLE_UNDER_TEST or OSMIRA_LV2_BUNDLE_UNDER_TEST (the package checks point them at
    the bundles a package installs). */
inline std::string bundleUnderTest (BundleFormat format = BundleFormat::vst3)
{
    const bool lv2 = format == BundleFormat::lv2;
    const char* const named = std::getenv (lv2 ? "OSMIRA_LV2_BUNDLE_UNDER_TEST" : "OSMIRA_BUNDLE_UNDER_TEST");

    if (named != nullptr && *named != '\0')
        return named;

    return lv2 ? OSMIRA_LV2_BUNDLE : OSMIRA_VST3_BUNDLE;
}
} // namespace osmira::test
