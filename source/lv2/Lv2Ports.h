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
inline constexpr const char* pluginUri = "https://dalmor.audio/plugins/osmira-reverse-effect";
inline constexpr const char* uiUri = "https://dalmor.audio/plugins/osmira-reverse-effect#ui";

enum Port : uint32_t
{
    audioIn1,
    audioIn2,
    audioOut1,
    audioOut2,

    // One input control per parameter, in the order of parameterPorts.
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
inline constexpr uint32_t numParameterPorts = 5;

/** The parameter behind each parameter port: its symbol is the parameter's ID. */
inline constexpr std::array<const char*, numParameterPorts> parameterPorts { "timeFree", "timeBpm", "sync", "filter", "mix" };

constexpr bool isParameterPort (uint32_t port) noexcept
{
    return port >= firstParameterPort && port < firstParameterPort + numParameterPorts;
}
} // namespace osmira::lv2
