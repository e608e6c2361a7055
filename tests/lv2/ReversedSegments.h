// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cmath>
#include <string>
#include <vector>

namespace osmira::test
{
/** One channel of a session recorded sample by sample: what the plug-in got, what it gave
    back, and whether the transport rolled as the host reported it. */
struct Recording
{
    std::vector<float> output, input;
    std::vector<char> rolling;
};

/** The problems found in a recording of the effect at its defaults (synced, all wet) fed a
    ramp: dry while stopped, then from the start one silent segment, then each segment the
    previous one's input backwards, with its fades, then from the stop dry again. The start
    and the stop are where the recording says the transport changed, wherever the host put
    them. Empty when all is well. */
inline std::vector<std::string> checkReversedSegments (const Recording& r, long length, long fade)
{
    std::vector<std::string> problems;
    const auto fail = [&problems] (std::string text) { problems.push_back (std::move (text)); };
    const long size = (long) r.output.size();

    long start = 0;
    while (start < size && r.rolling[(size_t) start] == 0)
        ++start;

    long stop = start;
    while (stop < size && r.rolling[(size_t) stop] != 0)
        ++stop;

    if (start < length / 2 || stop - start < 3 * length + fade || size - stop < length / 2)
    {
        fail ("the transport did not stand still for half a segment, roll for three, then stand still for half a "
              "segment again ("
              + std::to_string (start) + " samples stopped, " + std::to_string (stop - start) + " rolling, "
              + std::to_string (size - stop) + " stopped)");
        return problems;
    }

    const auto countWet = [&r] (long from, long to)
    {
        long wet = 0;
        for (long n = from; n < to; ++n)
            wet += r.output[(size_t) n] != r.input[(size_t) n] ? 1 : 0;
        return wet;
    };

    if (const long wet = countWet (0, start); wet > 0)
        fail (std::to_string (wet) + " of " + std::to_string (start) + " samples not dry before the start");

    long firstSound = start;
    while (firstSound < stop && std::abs (r.output[(size_t) firstSound]) < 1.0e-6f)
        ++firstSound;

    if (std::abs (firstSound - (start + length)) > 2)
        fail ("the first segment after the start lasted " + std::to_string (firstSound - start) + " samples, not "
              + std::to_string (length));

    // Each later segment plays the previous one's ramp backwards, away from the fades (the
    // filter at its top frequency moves a ramp by a few steps at most).
    const float step = std::abs (r.input[(size_t) start + 1] - r.input[(size_t) start]);
    long wrong = 0, checked = 0;

    for (long segment = start + length; segment + length <= stop; segment += length)
    {
        for (long p = fade + 200; p < length - fade - 200; ++p)
        {
            const float expected = r.input[(size_t) (segment - 1 - p)];
            wrong += std::abs (r.output[(size_t) (segment + p)] - expected) > 20.0f * step ? 1 : 0;
            ++checked;
        }
    }

    if (checked == 0 || wrong > 0)
        fail (std::to_string (wrong) + " of " + std::to_string (checked) + " samples are not the previous segment reversed");

    // A stop in the middle of a segment hands the input back at once: nothing of that
    // segment, nor of the one it recorded, may play on.
    if (const long wet = countWet (stop, size); wet > 0)
        fail (std::to_string (wet) + " of " + std::to_string (size - stop) + " samples not dry after the stop");

    return problems;
}
} // namespace osmira::test
