// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "../ParameterTable.h"

#include <cstdint>

/**
    The LV2's ports, in the order of their indices: what the plug-in, its window and the
    Turtle writer agree on. Between the audio ports and the host's own ports come the
    parameters, one input control each, in the parameter table's order, each with its
    parameter's ID as symbol. Hosts store control values by symbol: a symbol, once published,
    keeps its meaning.
*/
namespace osmira::lv2
{
// The URI is set once, in cmake/Lv2.cmake, where the bundle's tests read it too.
inline constexpr const char* pluginUri = OSMIRA_LV2_URI;
inline constexpr const char* uiUri = OSMIRA_LV2_URI "#ui";

inline constexpr uint32_t numParameterPorts = (uint32_t) parameters::count;

enum Port : uint32_t
{
    audioIn1,
    audioIn2,
    audioOut1,
    audioOut2,

    firstParameterPort,

    enabled = firstParameterPort + numParameterPorts, // the host's bypass, lv2:enabled
    freeWheeling,  // lv2:freeWheeling: the host renders faster than real time
    latency,       // output, always 0
    control,       // atom sequence in: time:Position

    numPorts
};

inline constexpr uint32_t numAudioChannels = 2;

/** The control port of a parameter (by its row in the parameter table). */
constexpr uint32_t portOf (parameters::Index parameter) noexcept
{
    return firstParameterPort + (uint32_t) parameter;
}

constexpr bool isParameterPort (uint32_t port) noexcept
{
    return port >= firstParameterPort && port < firstParameterPort + numParameterPorts;
}

/** The symbol of a parameter port: its parameter's ID. */
constexpr const char* symbolOf (uint32_t parameterPort) noexcept
{
    return parameters::table[parameterPort - firstParameterPort].id;
}
} // namespace osmira::lv2
