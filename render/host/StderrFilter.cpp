// SPDX-License-Identifier: AGPL-3.0-or-later
#include "host/StderrFilter.h"

#include <algorithm>
#include <unistd.h>

namespace osmira::render
{
StderrFilter::StderrFilter (juce::StringArray noiseIn) : noise (std::move (noiseIn))
{
    // Text still buffered from before the filter must reach the real stderr, not the held file.
    std::fflush (stderr);
    held = std::tmpfile();
    savedStderr = held != nullptr ? ::dup (STDERR_FILENO) : -1;

    // Without a place to hold it, everything goes straight through.
    if (savedStderr < 0 || ::dup2 (fileno (held), STDERR_FILENO) < 0)
    {
        if (savedStderr >= 0)
            ::close (savedStderr);

        // -1 marks that nothing was redirected, so the destructor skips the restoring and
        // replaying.
        savedStderr = -1;
    }
}

StderrFilter::~StderrFilter()
{
    if (savedStderr >= 0)
    {
        // Flushed while the descriptor still points at the held file; later, this text would
        // bypass the filter.
        std::fflush (stderr);
        ::dup2 (savedStderr, STDERR_FILENO);
        ::close (savedStderr);
        // The writes left the shared file position at the end.
        std::rewind (held);

        for (char line[4096]; std::fgets (line, sizeof (line), held) != nullptr;)
        {
            const auto text = juce::String::fromUTF8 (line);

            if (std::none_of (noise.begin(), noise.end(), [&] (const auto& n) { return text.contains (n); }))
                std::fputs (line, stderr);
        }
    }

    // Stands apart from the block above because the file may be open even though redirecting
    // failed.
    if (held != nullptr)
        std::fclose (held);
}
} // namespace osmira::render
