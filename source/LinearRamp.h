// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

/**
    A value that moves in a straight line to each new target over a fixed number of samples,
    from wherever it stands when the target changes, and holds the target exactly once there.

    Each step is computed from its index rather than by adding a step to the last value (as
    juce::SmoothedValue does): the steps of a block are independent of each other, so filling
    them vectorises, and a ramp gives the same values however the blocks cut it.
*/
class LinearRamp
{
public:
    /** How many samples a move takes; a value that was moving holds its target at once. */
    void setLength (int numSamples) noexcept
    {
        length = juce::jmax (0, numSamples);
        inverseLength = length > 0 ? 1.0f / (float) length : 0.0f;
        jumpTo (to);
    }

    /** Holds the value at once, without a move. */
    void jumpTo (float value) noexcept
    {
        from = to = value;
        done = length;
    }

    /** Moves from where the value stands to a new target; the same target changes nothing. */
    void moveTo (float value) noexcept
    {
        if (juce::exactlyEqual (value, to))
            return;

        from = length > 0 ? current() : value;
        to = value;
        done = 0;
    }

    bool isMoving() const noexcept { return done < length; }

    float target() const noexcept { return to; }

    /** The value of the last step taken. */
    float current() const noexcept
    {
        return done == 0 ? from : done >= length ? to : valueAt (done - 1);
    }

    /** Takes up to maxSteps steps of the move under way into values; returns how many. */
    int fill (float* values, int maxSteps) noexcept
    {
        const int count = juce::jlimit (0, length - done, maxSteps);

        for (int i = 0; i < count; ++i)
            values[i] = valueAt (done + i);

        done += count;

        if (count > 0 && done == length)
            values[count - 1] = to;

        return count;
    }

private:
    float valueAt (int step) const noexcept
    {
        return from + (to - from) * ((float) (step + 1) * inverseLength);
    }

    float from = 0.0f, to = 0.0f, inverseLength = 0.0f;
    int length = 0, done = 0;
};
