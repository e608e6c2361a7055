// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

/** Times the block in which each kind of change lands (a longer free time, a longer
    division, a tempo drop, a shorter division after long playback, the transport stopping and
    starting) against the median steady block of the same run, and steady blocks with the
    longest segments against shorter ones, each change landed `repetitions` times. Prints one
    table; returns false when a figure misses its target. */
bool printWorstBlockTable (int repetitions);
