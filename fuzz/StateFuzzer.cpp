// SPDX-License-Identifier: AGPL-3.0-or-later
// setStateInformation with arbitrary bytes: never a crash or hang; a block that is not a
// state of this plug-in changes nothing; a state that is one leaves every parameter inside
// its range.
#include "FuzzSupport.h"
#include "Parameters.h"
#include "StateXml.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Whether the bytes are a state block of this plug-in: the header, then a document that
    expat reads (well-formed UTF-8 XML without DTD) whose root is PARAMETERS in any letter case. */
bool isOwnState (const uint8_t* data, size_t size)
{
    if (size < 9 || juce::ByteOrder::littleEndianInt (data) != 0x21324356)
        return false;

    const int length = (int) juce::ByteOrder::littleEndianInt (data + 4);

    if (length <= 0)
        return false;

    const auto* text = reinterpret_cast<const char*> (data + 8);
    const int available = (int) juce::jmin ((size_t) length, size - 8);
    const int textLength = (int) (std::find (text, text + available, '\0') - text);

    const auto tree = readStateXml ({ text, (size_t) textLength });
    return tree.has_value() && tree->getType().toString().equalsIgnoreCase ("PARAMETERS");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    osmira::fuzz::initialiseJuce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static DMOsmiraReverseEffectAudioProcessor processor;
    static int runs = 0;

    if (size > 1 << 20)
        return 0;

    juce::MemoryBlock before;
    processor.getStateInformation (before);

    processor.setStateInformation (data, (int) size);

    if (! isOwnState (data, size))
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
