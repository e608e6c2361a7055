// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Parameters.h"

#include "NumberText.h"
#include "SegmentTiming.h"

#include <cmath>

namespace
{
namespace rows = osmira::parameters;

const char* idOf (rows::Index index) { return rows::table[index].id; }
const char* nameOf (rows::Index index) { return rows::table[index].name; }
} // namespace

// These strings are built at run-time start-up from the constexpr table, which is ready by then.
// Static objects in other source files must not read them while they are being initialised, since
// the order between files is not defined.
const juce::String timeFreeID { idOf (rows::timeFree) };
const juce::String timeBpmID { idOf (rows::timeBpm) };
const juce::String syncID { idOf (rows::sync) };
const juce::String filterID { idOf (rows::filter) };
const juce::String mixID { idOf (rows::mix) };

const juce::String timeFreeName { nameOf (rows::timeFree) };
const juce::String timeBpmName { nameOf (rows::timeBpm) };
const juce::String syncName { nameOf (rows::sync) };
const juce::String filterName { nameOf (rows::filter) };
const juce::String mixName { nameOf (rows::mix) };

juce::NormalisableRange<float> osmira::parameters::rangeOf (const Parameter& p)
{
    // The skew shapes the knob's travel: Filter's 0.3 puts the halfway point at about 2000 Hz
    // instead of 10010 Hz.
    return { p.start, p.end, p.interval, p.skew };
}

namespace osmira::parameterText
{
namespace
{
juce::String twoDecimals (float value)
{
    return juce::String (value, 2);
}

/** A text's leading number as a parameter value; 0 when the text does not start with one. */
float leadingNumber (const juce::String& text)
{
    const double value = readLeadingNumber (text).value_or (0.0);
    // Limited while still a double, because a number beyond float's range has no defined
    // conversion to float.
    return static_cast<float> (juce::jlimit (-1.0e30, 1.0e30, value));
}
} // namespace

juce::String timeFreeToText (float milliseconds, int)
{
    return twoDecimals (milliseconds);
}

float timeFreeFromText (const juce::String& text)
{
    return leadingNumber (text);
}

juce::String timeBpmToText (float row, int)
{
    return timing::divisions[(size_t) timing::divisionIndex (row)].label;
}

float timeBpmFromText (const juce::String& text)
{
    // The whole text must equal a label, and no row number is parsed; a text without a match
    // selects row 0.
    for (size_t i = 0; i < timing::divisions.size(); ++i)
        if (text == timing::divisions[i].label)
            return (float) i;

    return 0.0f;
}

juce::String filterToText (float hertz, int)
{
    // Filter moves in steps of 0.01, so only the top step, 20000, passes this test.
    if (hertz > 19999.99f)
        return "OFF";

    if (hertz >= 1000.0f)
        return twoDecimals (hertz / 1000.0f) + " kHz";

    return twoDecimals (hertz) + " Hz";
}

float filterFromText (const juce::String& text)
{
    // "OFF" has no leading number and would otherwise read as 0, the opposite end of the range
    // once clamped.
    if (text == "OFF")
        return 20000.0f;

    // The unit decides the scale: "1.50 kHz" gives 1500, while "1.50 Hz" and a bare "1.50" both
    // give 1.5.
    if (text.contains ("kHz"))
        return leadingNumber (text) * 1000.0f;

    return leadingNumber (text);
}

juce::String mixToText (float percent, int)
{
    // Below a hundredth the value shows as a plain 0, never as "-0.00".
    if (std::abs (percent * 100.0f) < 1.0f)
        return "0";

    return twoDecimals (percent);
}

float mixFromText (const juce::String& text)
{
    if (text == "0")
        return 0.0f;

    return leadingNumber (text);
}
} // namespace osmira::parameterText
