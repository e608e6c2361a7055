// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_data_structures/juce_data_structures.h>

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
