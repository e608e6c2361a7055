// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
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

/** The problems found in a run of segments from `from` to `to` of a recording of the effect
    at its defaults (synced, all wet) fed a ramp: one silent segment, then each segment the
    previous one's input backwards, with its fades. */
inline void checkSegmentRun (const Recording& r, long from, long to, long length, long fade, std::vector<std::string>& problems)
{
    long firstSound = from;

    while (firstSound < to && std::abs (r.output[(size_t) firstSound]) < 1.0e-6f)
        ++firstSound;

    if (std::abs (firstSound - (from + length)) > 2)
        problems.push_back ("the first segment from sample " + std::to_string (from) + " lasted " + std::to_string (firstSound - from)
                            + " samples, not " + std::to_string (length));

    // Each later segment plays the previous one's ramp backwards, away from the fades (the
    // filter at its top frequency moves a ramp by a few steps at most).
    const float step = std::abs (r.input[(size_t) from + 1] - r.input[(size_t) from]);
    long wrong = 0, checked = 0;

    for (long segment = from + length; segment + length <= to; segment += length)
    {
        for (long p = fade + 200; p < length - fade - 200; ++p)
        {
            const float expected = r.input[(size_t) (segment - 1 - p)];
            wrong += std::abs (r.output[(size_t) (segment + p)] - expected) > 20.0f * step ? 1 : 0;
            ++checked;
        }
    }

    if (checked == 0 || wrong > 0)
        problems.push_back (std::to_string (wrong) + " of " + std::to_string (checked) + " samples from sample " + std::to_string (from)
                            + " are not the previous segment reversed");
}

/** The problems found in a recording of the effect at its defaults (synced, all wet) fed a
    ramp: dry while stopped, and from each start one silent segment, then each segment the
    previous one's input backwards, with its fades, until the next stop. The starts and stops
    are where the recording says the transport changed, wherever the host put them: a
    relocation that the host makes as a short stop and a start from elsewhere (JACK's) starts
    the segments afresh there too. The rolls must last three segments in all, each at least
    two. Empty when all is well. */
inline std::vector<std::string> checkReversedSegments (const Recording& r, long length, long fade)
{
    std::vector<std::string> problems;
    const auto fail = [&problems] (std::string text) { problems.push_back (std::move (text)); };
    const long size = (long) r.output.size();

    // The rolls, as [start, stop) pairs.
    std::vector<std::pair<long, long>> rolls;

    for (long n = 0; n < size;)
    {
        while (n < size && r.rolling[(size_t) n] == 0)
            ++n;

        const long start = n;

        while (n < size && r.rolling[(size_t) n] != 0)
            ++n;

        if (start < size)
            rolls.emplace_back (start, n);
    }

    long rolled = 0;
    bool shortRoll = false;

    for (const auto& [start, stop] : rolls)
    {
        rolled += stop - start;
        shortRoll = shortRoll || stop - start < 2 * length;
    }

    if (rolls.empty() || rolls.front().first < length / 2 || rolled < 3 * length + fade || size - rolls.back().second < length / 2
        || shortRoll)
    {
        fail ("the transport did not stand still for half a segment, roll for three (two at least in each roll), then "
              "stand still for half a segment again ("
              + std::to_string (rolls.size()) + " rolls, " + std::to_string (rolls.empty() ? 0 : rolls.front().first)
              + " samples stopped before the first, " + std::to_string (rolls.empty() ? 0 : size - rolls.back().second)
              + " after the last)");
        return problems;
    }

    const auto countWet = [&r] (long from, long to)
    {
        long wet = 0;

        for (long n = from; n < to; ++n)
            wet += r.output[(size_t) n] != r.input[(size_t) n] ? 1 : 0;

        return wet;
    };

    // A stop in the middle of a segment hands the input back at once: nothing of that
    // segment, nor of the one it recorded, may play on.
    long stoppedFrom = 0;

    for (const auto& [start, stop] : rolls)
    {
        if (const long wet = countWet (stoppedFrom, start); wet > 0)
            fail (std::to_string (wet) + " of " + std::to_string (start - stoppedFrom) + " samples not dry while stopped before sample "
                  + std::to_string (start));

        checkSegmentRun (r, start, stop, length, fade, problems);
        stoppedFrom = stop;
    }

    if (const long wet = countWet (stoppedFrom, size); wet > 0)
        fail (std::to_string (wet) + " of " + std::to_string (size - stoppedFrom) + " samples not dry after the stop");

    return problems;
}
} // namespace osmira::test
