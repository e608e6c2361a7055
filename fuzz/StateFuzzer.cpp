// SPDX-License-Identifier: AGPL-3.0-or-later
// setStateInformation with arbitrary bytes: never a crash or hang; a block that is not a
// state of this plug-in changes nothing; a state that is one leaves every parameter inside
// its range.
#include "FuzzSupport.h"
#include "Parameters.h"
#include "StateXml.h"

#include <cmath>

namespace
{
/** Whether the bytes are a state block of this plug-in, by the same reading that restores it. */
bool isOwnState (DMOsmiraReverseEffectAudioProcessor& processor, const uint8_t* data, size_t size)
{
    const auto isParameter = [&processor] (const juce::String& id) { return processor.parameters.getParameter (id) != nullptr; };
    return readStateBlock (data, (int) size, processor.parameters.state.getType(), isParameter).has_value();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static DMOsmiraReverseEffectAudioProcessor processor;
    static int runs = 0;

    if (size > 1 << 20)
        return 0;

    juce::MemoryBlock before;
    processor.getStateInformation (before);

    processor.setStateInformation (data, (int) size);

    if (! isOwnState (processor, data, size))
    {
        juce::MemoryBlock after;
        processor.getStateInformation (after);

        if (after != before)
            osmira::fuzz::fail ("an invalid state block changed the parameters");
    }

    for (auto* p : processor.getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const float value = ranged->convertFrom0to1 (ranged->getValue());
        const auto& range = ranged->getNormalisableRange();

        if (! std::isfinite (value) || value < range.start || value > range.end)
            osmira::fuzz::fail ("a restored parameter left its range");
    }

    if (++runs % 64 == 0)
        osmira::fuzz::drainMessages();

    return 0;
}
