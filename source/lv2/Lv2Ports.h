// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

/**
    The LV2's ports, in the order of their indices: what the plug-in, its window and the
    Turtle writer agree on. Hosts store control values by symbol: a symbol, once published,
    keeps its meaning.
*/
namespace osmira::lv2
{
// The URI is set once, in cmake/Lv2.cmake, where the bundle's tests read it too.
inline constexpr const char* pluginUri = OSMIRA_LV2_URI;
inline constexpr const char* uiUri = OSMIRA_LV2_URI "#ui";

enum Port : uint32_t
{
    audioIn1,
    audioIn2,
    audioOut1,
    audioOut2,

    // One input control per parameter, in the order of the processor's parameters, each
    // named in parameterPorts.
    timeFree,
    timeBpm,
    sync,
    filter,
    mix,

    enabled,       // the host's bypass, lv2:enabled
    freeWheeling,  // lv2:freeWheeling: the host renders faster than real time
    latency,       // output, always 0
    control,       // atom sequence in: time:Position

    numPorts
};

inline constexpr uint32_t numAudioChannels = 2;
inline constexpr uint32_t firstParameterPort = timeFree;
inline constexpr uint32_t numParameterPorts = enabled - firstParameterPort;

/** The parameter behind each parameter port: its symbol is the parameter's ID. Port
    firstParameterPort + i is the processor's parameter i. */
inline constexpr std::array<const char*, numParameterPorts> parameterPorts { "timeFree", "timeBpm", "sync", "filter", "mix" };

constexpr bool isParameterPort (uint32_t port) noexcept
{
    return port >= firstParameterPort && port < firstParameterPort + numParameterPorts;
}

namespace detail
{
constexpr bool sameText (const char* a, const char* b) noexcept
{
    for (; *a != '\0' && *a == *b; ++a, ++b) {}
    return *a == *b;
}

/** Whether the parameter port's enumerator and its symbol are listed at the same place. */
constexpr bool symbolAt (Port port, const char* symbol) noexcept
{
    return isParameterPort (port) && parameterPorts[port - firstParameterPort] != nullptr
        && sameText (parameterPorts[port - firstParameterPort], symbol);
}

constexpr bool everyParameterPortNamed() noexcept
{
    for (const auto* symbol : parameterPorts)
        if (symbol == nullptr || *symbol == '\0')
            return false;

    return true;
}
} // namespace detail

// A parameter port added to the enum without its symbol (or the other way round) would shift
// every later port's meaning in saved sessions.
static_assert (detail::everyParameterPortNamed(), "each parameter port needs its symbol in parameterPorts");
static_assert (detail::symbolAt (timeFree, "timeFree") && detail::symbolAt (timeBpm, "timeBpm")
                   && detail::symbolAt (sync, "sync") && detail::symbolAt (filter, "filter")
                   && detail::symbolAt (mix, "mix"),
               "the parameter ports' enumerators and symbols must be listed in the same order");
} // namespace osmira::lv2
