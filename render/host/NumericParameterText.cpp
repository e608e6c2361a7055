// SPDX-License-Identifier: AGPL-3.0-or-later
#include "host/NumericParameterText.h"

#include "NumberText.h"

#include <cmath>
#include <regex>

namespace osmira::render
{
namespace
{
// Reads a typed text strictly as a number with an optional unit, and holds it against what a
// parameter itself displays. readNumericText asks the parameter for its value first, accepts at
// once a text the parameter shows back unchanged, and otherwise checks the unit and then the
// range. What a parameter allows is learnt purely by probing getText, with the same parser applied
// to the shown texts as to the typed one, so both are compared in unprefixed units.
double prefixScale (const juce::String& unit)
{
    // A single character is the unit itself and not a prefix, so "m" or "s" leaves the number
    // unscaled.
    if (unit.length() < 2)
        return 1.0;

    // Case matters: "ms" scales by 0.001 and "MHz" by a million, while "Hz" falls through to 1.
    switch (unit[0])
    {
        case 'k': return 1.0e3;
        case 'M': return 1.0e6;
        case 'm': return 1.0e-3;
        default: return 1.0;
    }
}

} // namespace

std::optional<ShownNumber> readShownNumber (const juce::String& text)
{
    static const std::regex pattern (R"(^\s*([+-]?(\d+)?(\.(\d*))?([eE][+-]?\d+)?)\s*([A-Za-z%]*)\s*$)");
    const auto utf8 = text.toStdString();
    std::smatch match;

    // Every part of the number is optional in the pattern, so "OFF" matches as a bare unit; a
    // digit before or after the point is therefore required. ".5" and "5." pass.
    if (! std::regex_match (utf8, match, pattern) || (! match[2].matched && match[4].length() == 0))
        return std::nullopt;

    // The digits are converted as the plug-in converts them, beyond double's range too.
    const auto value = readLeadingNumber (juce::String (match[1].str()));

    if (! value)
        return std::nullopt;

    ShownNumber number;
    number.unit = juce::String (match[6].str());
    const double scale = prefixScale (number.unit);
    number.value = *value * scale;
    // "2.50 kHz" has two decimals, so its last digit weighs 0.01 * 1000 = 10.
    number.lastDigit = std::pow (10.0, -(double) match[4].length()) * scale;
    return number;
}

std::optional<double> readPlainNumber (const juce::String& text)
{
    if (const auto number = readShownNumber (text); number && number->unit.isEmpty())
        return number->value;

    return std::nullopt;
}

namespace
{
/** The units the parameter's own texts show ("Hz", "kHz"; "" for bare numbers). */
juce::StringArray shownUnits (juce::AudioProcessorParameter& parameter)
{
    juce::StringArray units;

    // Probes the whole range because the unit may change along it, as from Hz to kHz; words are
    // skipped.
    for (int i = 0; i <= 256; ++i)
        if (const auto shown = readShownNumber (parameter.getText ((float) i / 256.0f, 256)))
            units.addIfNotAlreadyThere (shown->unit);

    return units;
}

/** The number shown at one end of the range, or just inside it when the end shows a word ("OFF"). */
std::optional<ShownNumber> numberAtEnd (juce::AudioProcessorParameter& parameter, float end)
{
    if (auto shown = readShownNumber (parameter.getText (end, 256)))
        return shown;

    return readShownNumber (parameter.getText (end > 0.5f ? end - 1.0e-6f : end + 1.0e-6f, 256));
}

juce::String rangeOf (juce::AudioProcessorParameter& parameter)
{
    const auto low = parameter.getText (0.0f, 256), high = parameter.getText (1.0f, 256);
    const auto innerHigh = parameter.getText (1.0f - 1.0e-6f, 256);
    return "from " + low + " to " + (readShownNumber (high) ? high : innerHigh + " (" + high + ")");
}

/** Whether the parameter's rule put the value at an end of its range only because it lies beyond it. */
bool beyondRange (juce::AudioProcessorParameter& parameter, const ShownNumber& typed, float normalised)
{
    if (normalised > 0.0f && normalised < 1.0f)
        return false;

    const auto end = numberAtEnd (parameter, normalised <= 0.0f ? 0.0f : 1.0f);

    if (! end)
        return false;

    // Allows for the rounding of the shown end: "20.00 kHz" gives 0.5 * 10 + 0.02 = 5.02, so
    // 20.005 kHz is taken and 20.01 kHz refused.
    const double tolerance = 0.5 * end->lastDigit + 1.0e-6 * std::abs (end->value);
    return normalised <= 0.0f ? typed.value < end->value - tolerance : typed.value > end->value + tolerance;
}
} // namespace

juce::Result readNumericText (juce::AudioProcessorParameter& parameter, const juce::String& text, float& normalised)
{
    const auto value = parameter.getValueForText (text);

    if (parameter.getText (value, 256) == text)
    {
        normalised = value;
        return juce::Result::ok();
    }

    const auto typed = readShownNumber (text);
    auto units = shownUnits (parameter);

    if (! typed || ! (typed->unit.isEmpty() || units.contains (typed->unit)))
    {
        // The empty entry stands for bare numbers and would leave a gap in the list of units.
        units.removeString ({});
        const auto allowed = units.isEmpty() ? juce::String ("a plain number") : "a number, alone or with " + units.joinIntoString (" or ");
        return juce::Result::fail ("cannot read \"" + text + "\": write " + allowed + " (it shows values such as \""
                                   + parameter.getCurrentValueAsText() + "\")");
    }

    if (beyondRange (parameter, *typed, value))
        return juce::Result::fail ("cannot take \"" + text + "\": it is outside the range, " + rangeOf (parameter));

    // Written only on success; a failure leaves the caller's value untouched.
    normalised = value;
    return juce::Result::ok();
}
} // namespace osmira::render
