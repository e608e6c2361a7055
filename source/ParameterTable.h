// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

/** The float parameters' ranges, steps, skews and defaults in their own units: the one place
    the plug-in's parameter layout, its engine's starting values and the renderer's texts take
    them from. */
namespace osmira::parameterTable
{
struct FloatParameter
{
    float start, end, interval, skew, defaultValue;
};

inline constexpr FloatParameter timeFree { 20.0f, 2000.0f, 1.0f, 1.0f, 200.0f };
inline constexpr FloatParameter timeBpm { 0.0f, 19.0f, 1.0f, 1.0f, 13.0f }; // a row of timing::divisions
inline constexpr FloatParameter filter { 20.0f, 20000.0f, 0.01f, 0.3f, 20000.0f };
inline constexpr FloatParameter mix { 0.0f, 100.0f, 0.01f, 1.0f, 100.0f };
inline constexpr bool syncDefault = true;
} // namespace osmira::parameterTable
