// SPDX-License-Identifier: AGPL-3.0-or-later
// Put before libsndfile with LD_PRELOAD, stands for a libsndfile that reads back less of a
// bext chunk than it writes: the coding history SFC_GET_BROADCAST_INFO gives loses its last
// OSMIRA_TEST_HISTORY_BYTES_LOST bytes.
#include <sndfile.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

extern "C" int sf_command (SNDFILE* file, int command, void* data, int datasize)
{
    static const auto next = reinterpret_cast<int (*) (SNDFILE*, int, void*, int)> (::dlsym (RTLD_NEXT, "sf_command"));
    const int result = next (file, command, data, datasize);
    const char* const lostText = std::getenv ("OSMIRA_TEST_HISTORY_BYTES_LOST");

    if (command != SFC_GET_BROADCAST_INFO || result != SF_TRUE || lostText == nullptr)
        return result;

    // Every SF_BROADCAST_INFO_VAR is laid out as SF_BROADCAST_INFO up to its coding history.
    auto* info = static_cast<SF_BROADCAST_INFO*> (data);
    auto* const history = static_cast<char*> (data) + offsetof (SF_BROADCAST_INFO, coding_history);
    const auto room = (std::size_t) datasize - offsetof (SF_BROADCAST_INFO, coding_history);
    const auto size = ::strnlen (history, room);
    const auto kept = size - std::min (size, (std::size_t) std::strtoul (lostText, nullptr, 10));
    std::memset (history + kept, 0, room - kept);
    info->coding_history_size = (uint32_t) kept;
    return result;
}
