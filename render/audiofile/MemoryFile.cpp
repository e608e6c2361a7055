// SPDX-License-Identifier: AGPL-3.0-or-later
#include "audiofile/MemoryFile.h"

#include <algorithm>
#include <cstdio>

namespace osmira::render
{
// Lets libsndfile work on a byte string through five callbacks, which reach this object by the
// user pointer given last. The object must therefore stay alive and in place until the caller has
// closed the handle with sf_close.
SNDFILE* MemoryFile::open (int mode, SF_INFO& info)
{
    io.get_filelen = [] (void* file) { return (sf_count_t) static_cast<MemoryFile*> (file)->bytes.size(); };
    io.tell = [] (void* file) { return static_cast<MemoryFile*> (file)->position; };
    io.seek = [] (sf_count_t offset, int whence, void* file)
    {
        auto& memory = *static_cast<MemoryFile*> (file);
        const auto from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? memory.position : (sf_count_t) memory.bytes.size();
        memory.position = std::max<sf_count_t> (0, from + offset);
        return memory.position;
    };
    io.read = [] (void* destination, sf_count_t count, void* file)
    {
        auto& memory = *static_cast<MemoryFile*> (file);
        // A seek may leave the position past the end, which makes the remainder negative; the
        // clamp turns that into a read of 0 bytes. With 10 bytes, position 8 and count 4, n is 2.
        const auto n = std::clamp<sf_count_t> ((sf_count_t) memory.bytes.size() - memory.position, 0, count);
        std::copy_n (memory.bytes.data() + memory.position, n, static_cast<char*> (destination));
        memory.position += n;
        return n;
    };
    io.write = [] (const void* source, sf_count_t count, void* file)
    {
        auto& memory = *static_cast<MemoryFile*> (file);

        // Grows only when the write passes the end, so going back to complete a header keeps the
        // audio after it.
        if (memory.bytes.size() < (size_t) (memory.position + count))
            memory.bytes.resize ((size_t) (memory.position + count), '\0');

        std::copy_n (static_cast<const char*> (source), count, memory.bytes.data() + memory.position);
        memory.position += count;
        return count;
    };

    if (mode == SFM_WRITE)
        bytes.clear();

    position = 0;
    return sf_open_virtual (&io, mode, &info, this);
}
} // namespace osmira::render
