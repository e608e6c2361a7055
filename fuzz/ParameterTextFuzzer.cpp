// SPDX-License-Identifier: AGPL-3.0-or-later
// Every parameter's text-to-value rule with arbitrary text: never a crash or hang, always a
// normalised value inside 0..1 that shows as a text again. Texts reach the plug-in as valid
// Unicode (VST3 hosts pass UTF-16, the editor its own strings), so the bytes are read as UTF-8
// when they are valid UTF-8, and otherwise as one character per byte.
#include "FuzzSupport.h"

#include <cmath>
#include <cstring>

namespace
{
/** Whether the bytes are well-formed UTF-8. JUCE's check bounds every sequence (so that reading
    them cannot overrun) and rules out overlong forms, surrogates and values beyond U+10FFFF, but
    not continuation bytes of the wrong form: those do not read back as the same bytes. */
bool isWellFormedUtf8 (const char* chars, size_t size)
{
    if (! juce::CharPointer_UTF8::isValidString (chars, (int) size))
        return false;

    const auto text = juce::String::fromUTF8 (chars, (int) size);
    return text.getNumBytesAsUTF8() == size && std::memcmp (text.toRawUTF8(), chars, size) == 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static DMOsmiraReverseEffectAudioProcessor processor;

    if (size > 4096)
        return 0;

    const auto* chars = reinterpret_cast<const char*> (data);
    juce::String text;

    if (isWellFormedUtf8 (chars, size))
    {
        text = juce::String::fromUTF8 (chars, (int) size);
    }
    else
    {
        for (size_t i = 0; i < size; ++i)
            if (data[i] != 0)
                text += juce::String::charToString ((juce::juce_wchar) data[i]);
    }

    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const float normalised = ranged->getValueForText (text);

        if (! std::isfinite (normalised) || normalised < 0.0f || normalised > 1.0f)
            osmira::fuzz::fail ("a text gave a value outside 0..1");

        if (ranged->getText (normalised, 1024).isEmpty())
            osmira::fuzz::fail ("a value read from a text shows as no text");
    }

    return 0;
}
