// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "SegmentTiming.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

/**
    The value texts of the parameters, as hosts and the window show them, and the rules that
    read typed texts back. The readers are lenient, as a value box should be: a text is read up
    to the first character that does not fit, and a text without a leading number reads as 0,
    which the parameter's range then clamps.
*/
namespace osmira::parameterText
{
juce::String timeFreeToText (float milliseconds, int maximumLength);
float timeFreeFromText (const juce::String& text);

juce::String timeBpmToText (float row, int maximumLength);
float timeBpmFromText (const juce::String& text);

juce::String filterToText (float hertz, int maximumLength);
float filterFromText (const juce::String& text);

juce::String mixToText (float percent, int maximumLength);
float mixFromText (const juce::String& text);
} // namespace osmira::parameterText

/**
    Every fact of the plug-in's parameters, one row each. A row's place is the parameter's
    index in every format: the processor's parameter list, the LV2's control ports and the
    renderer's texts are all made from this table.
*/
namespace osmira::parameters
{
enum class Kind
{
    continuous,
    toggle,      // 0 or 1: the format's own on and off texts
    enumeration  // whole numbers from start to end, each shown by its text
};

enum class Unit
{
    none,
    milliseconds,
    hertz,
    percent
};

using ToText = juce::String (*) (float plainValue, int maximumLength);
using FromText = float (*) (const juce::String& text);

struct Parameter
{
    const char* id;    // as hosts store it in automation and projects: never change it
    const char* name;
    Unit unit;
    Kind kind;
    float start, end, interval, skew, defaultValue; // in the parameter's own (plain) units
    ToText toText;     // none for a toggle
    FromText fromText;
    bool restartsSegments;  // a change starts the segments again
    bool namesItsMaximum;   // the top of the range has a text of its own (Filter's "OFF")
    const char* description; // one line: what a host shows as the control's tooltip
};

/** The rows, by name. */
enum Index : std::size_t
{
    timeFree,
    timeBpm,
    sync,
    filter,
    mix,
    count
};

namespace text = osmira::parameterText;

inline constexpr std::array<Parameter, count> table { {
    { "timeFree", "Time Free", Unit::milliseconds, Kind::continuous, 20.0f, 2000.0f, 1.0f, 1.0f, 200.0f,
      text::timeFreeToText, text::timeFreeFromText, true, false,
      "Length of each reversed segment in milliseconds, while Sync is off." },
    { "timeBpm", "Time BPM", Unit::none, Kind::enumeration, 0.0f, (float) (timing::numDivisions - 1), 1.0f, 1.0f, 13.0f,
      text::timeBpmToText, text::timeBpmFromText, true, false,
      "Length of each reversed segment as a note value at the host's tempo, while Sync is on." },
    { "sync", "Sync", Unit::none, Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f,
      nullptr, nullptr, true, false,
      "On: segments follow the host's tempo (Time BPM); off: they last Time Free." },
    { "filter", "Filter", Unit::hertz, Kind::continuous, 20.0f, 20000.0f, 0.01f, 0.3f, 20000.0f,
      text::filterToText, text::filterFromText, false, true,
      "Cutoff of the low-pass filter on the reversed signal; at the top (OFF) it stays open." },
    { "mix", "Mix", Unit::percent, Kind::continuous, 0.0f, 100.0f, 0.01f, 1.0f, 100.0f,
      text::mixToText, text::mixFromText, false, false,
      "Share of the reversed signal in the output: 0 % is the input alone, 100 % the reversed signal alone." },
} };

/** The number a format that names parameters by number gives each (the VST3's, as JUCE derives
    it from the ID): stable as long as the ID is. */
constexpr std::uint32_t numericIdOf (const char* id) noexcept
{
    std::uint32_t hash = 0;

    for (const char* c = id; *c != '\0'; ++c)
        hash = hash * 31u + (std::uint32_t) *c;

    return hash & 0x7fffffffu;
}

constexpr std::uint32_t numericIdOf (const Parameter& parameter) noexcept
{
    return numericIdOf (parameter.id);
}

/** The row of a parameter ID, or count when no row has it. */
constexpr std::size_t indexOf (std::string_view id) noexcept
{
    for (std::size_t i = 0; i < table.size(); ++i)
        if (id == table[i].id)
            return i;

    return count;
}

namespace detail
{
constexpr bool idsAndNumbersAreUnique() noexcept
{
    for (std::size_t i = 0; i < table.size(); ++i)
        for (std::size_t j = i + 1; j < table.size(); ++j)
            if (std::string_view (table[i].id) == table[j].id || numericIdOf (table[i]) == numericIdOf (table[j]))
                return false;

    return true;
}

constexpr bool rowsAreWellFormed() noexcept
{
    for (const auto& p : table)
    {
        const bool whole = p.kind != Kind::continuous;

        if (! (p.start < p.end && p.defaultValue >= p.start && p.defaultValue <= p.end && p.interval > 0.0f && p.skew > 0.0f)
            || (whole && ! (juce::exactlyEqual (p.interval, 1.0f) && juce::exactlyEqual (p.skew, 1.0f)))
            || ((p.toText == nullptr) != (p.kind == Kind::toggle)) || ((p.fromText == nullptr) != (p.kind == Kind::toggle))
            || (p.kind == Kind::toggle && ! (juce::exactlyEqual (p.start, 0.0f) && juce::exactlyEqual (p.end, 1.0f))))
            return false;
    }

    return true;
}
} // namespace detail

static_assert (detail::idsAndNumbersAreUnique(), "two parameters share an ID or a number");
static_assert (detail::rowsAreWellFormed(), "a parameter's range, default, steps or texts do not fit its kind");
static_assert (indexOf ("timeFree") == timeFree && indexOf ("timeBpm") == timeBpm && indexOf ("sync") == sync
                   && indexOf ("filter") == filter && indexOf ("mix") == mix,
               "the rows' names and their IDs must be listed in the same order");
static_assert (numericIdOf (table[mix]) == 108124u, "hosts know Mix by this number");
} // namespace osmira::parameters
