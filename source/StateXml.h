// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <optional>
#include <string_view>

/**
    Reads stored XML text into a tree of elements and attributes, with expat.

    The text must be a well-formed XML document in UTF-8 (whatever its declaration says), with
    no DOCTYPE, CDATA section or processing instruction and at most 64 levels of elements:
    everything a saved state holds. Blanks before the declaration are allowed, as JUCE's own
    reader allows them. Anything else gives nothing, never part of a tree, so that a damaged or
    hostile block changes nothing and JUCE's XML reader never sees host-supplied bytes.

    Each element becomes a tree of its name and each attribute a property of the same name,
    the way juce::ValueTree::fromXml converts them: an attribute named "base64:x" holding valid
    data gives the binary property "x" (the first attribute wins if two give one property).
    Character data and comments are dropped, as a ValueTree has no place for them.
*/
std::optional<juce::ValueTree> readStateXml (std::string_view text);

/**
    The parameter tree in a state block as juce::AudioProcessor::copyXmlToBinary writes it: an
    8-byte header (magic number, text length) and XML text that ends at its first NUL or at the
    declared length, whichever comes first. Gives nothing when the block is not one, when
    readStateXml refuses the text, or when the root is not rootType (in any letter case, as
    juce::XmlElement::hasTagName matches).

    The "value" of every child whose "id" names a parameter is cleaned for restoring: read with
    the bounded number reading and kept within +-1e30, or removed when it does not start with a
    number ("nan", "abc"), so that the parameter takes its default instead of a NaN that would
    pass the range limits and reach the audio path.
*/
std::optional<juce::ValueTree> readStateBlock (const void* data, int sizeInBytes, const juce::Identifier& rootType,
                                               const std::function<bool (const juce::String& id)>& isParameter);
