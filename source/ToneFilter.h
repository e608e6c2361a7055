// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

/**
    A second-order IIR filter in transposed direct form II, computing exactly what
    juce::dsp::IIR::Filter computes for a biquad, sample for sample and bit for bit.

    It exists because the reverse effect runs one filter step per sample on its audio path:
    JUCE's filter keeps its state behind a pointer and re-checks its order on every call,
    which costs about twice the whole rest of the per-sample work. Here the state is two
    plain members that the engine's loops hold in registers.
*/
template <typename SampleType>
struct ToneFilter
{
    // b0, b1, b2, a1, a2, normalised by a0. The default passes the signal through.
    std::array<SampleType, 5> coefficients { 1, 0, 0, 0, 0 };
    SampleType s1 = 0;
    SampleType s2 = 0;

    /** Takes a set in JUCE's layout (b0, b1, b2, a0, a1, a2), normalised as JUCE does. */
    void setCoefficients (const std::array<SampleType, 6>& design) noexcept
    {
        const SampleType a0 = design[3];
        const SampleType a0Inv = juce::approximatelyEqual (a0, SampleType()) ? SampleType() : SampleType (1) / a0;
        coefficients = { design[0] * a0Inv, design[1] * a0Inv, design[2] * a0Inv, design[4] * a0Inv, design[5] * a0Inv };
    }

    void reset() noexcept
    {
        s1 = 0;
        s2 = 0;
    }

    /** A state that went infinite or NaN would stay so for good, whatever came in after;
        the engine asks at the end of each stretch it runs, never per sample. */
    void resetIfNotFinite() noexcept
    {
        if (! (std::isfinite (s1) && std::isfinite (s2)))
            reset();
    }

    SampleType processSample (SampleType x) noexcept
    {
        const auto& [b0, b1, b2, a1, a2] = coefficients;
        const SampleType y = (b0 * x) + s1;
        s1 = (b1 * x) - (a1 * y) + s2;
        s2 = (b2 * x) - (a2 * y);
        return y;
    }
};
