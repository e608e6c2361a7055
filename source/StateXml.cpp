// SPDX-License-Identifier: AGPL-3.0-or-later
#include "StateXml.h"

#include "NumberText.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

namespace
{
constexpr std::size_t deepestNesting = 64;

/** An attribute as a property, converted the way juce::ValueTree::fromXml converts it. */
void addProperty (juce::ValueTree& element, const juce::String& name, const juce::String& value)
{
    static const juce::String binaryPrefix { "base64:" };

    if (name.startsWith (binaryPrefix) && name.length() > binaryPrefix.length())
    {
        juce::MemoryBlock data;

        if (data.fromBase64Encoding (value))
        {
            const juce::Identifier property { name.substring (binaryPrefix.length()) };

            if (! element.hasProperty (property))
                element.setProperty (property, std::move (data), nullptr);

            return;
        }
    }

    const juce::Identifier property { name };

    if (! element.hasProperty (property))
        element.setProperty (property, value, nullptr);
}

/** The tree under construction, fed by expat's callbacks. */
class TreeBuilder
{
public:
    explicit TreeBuilder (XML_Parser p) : parser (p) {}

    /** Ends the parse as a failure; the handlers do nothing more. */
    void reject() noexcept
    {
        rejected = true;
        XML_StopParser (parser, XML_FALSE);
    }

    void startElement (const XML_Char* name, const XML_Char** attributes)
    {
        if (open.size() == deepestNesting)
        {
            reject();
            return;
        }

        juce::ValueTree element { juce::Identifier (juce::String::fromUTF8 (name)) };

        for (auto** attribute = attributes; *attribute != nullptr; attribute += 2)
            addProperty (element, juce::String::fromUTF8 (attribute[0]), juce::String::fromUTF8 (attribute[1]));

        if (open.empty())
            root = element;
        else
            open.back().appendChild (element, nullptr);

        open.push_back (std::move (element));
    }

    void endElement() noexcept { open.pop_back(); }

    /** The tree, when the whole document was read and accepted. */
    std::optional<juce::ValueTree> result (bool parsed) const
    {
        if (! parsed || rejected || ! root.isValid())
            return std::nullopt;

        return root;
    }

    /** Runs a handler's step unless the parse has already failed; an exception (from an
        allocation) fails the parse instead of unwinding through expat's C frames. */
    template <typename Step>
    static void handle (void* userData, Step&& step) noexcept
    {
        auto& builder = *static_cast<TreeBuilder*> (userData);

        if (builder.rejected)
            return;

        try
        {
            step (builder);
        }
        catch (...)
        {
            builder.reject();
        }
    }

private:
    XML_Parser parser;
    std::vector<juce::ValueTree> open;
    juce::ValueTree root;
    bool rejected = false;
};
} // namespace

std::optional<juce::ValueTree> readStateXml (std::string_view text)
{
    const auto start = text.find_first_not_of (" \t\r\n");

    if (start == std::string_view::npos || text.size() - start > (std::size_t) INT_MAX)
        return std::nullopt;

    text.remove_prefix (start);

    // The encoding given here overrides the one the declaration names.
    const std::unique_ptr<XML_ParserStruct, decltype (&XML_ParserFree)> parser { XML_ParserCreate ("UTF-8"), &XML_ParserFree };

    if (parser == nullptr)
        return std::nullopt;

    TreeBuilder builder { parser.get() };
    XML_SetUserData (parser.get(), &builder);
    XML_SetParamEntityParsing (parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    XML_SetElementHandler (
        parser.get(),
        [] (void* b, const XML_Char* name, const XML_Char** attributes)
        { TreeBuilder::handle (b, [&] (TreeBuilder& self) { self.startElement (name, attributes); }); },
        [] (void* b, const XML_Char*) { TreeBuilder::handle (b, [] (TreeBuilder& self) { self.endElement(); }); });

    // Without a DOCTYPE no entity can be declared, so none can expand or point outside the
    // document: only the five predefined ones and character references remain. CDATA and
    // processing instructions have no place in a saved state either.
    XML_SetStartDoctypeDeclHandler (parser.get(), [] (void* b, const XML_Char*, const XML_Char*, const XML_Char*, int)
                                    { static_cast<TreeBuilder*> (b)->reject(); });
    XML_SetStartCdataSectionHandler (parser.get(), [] (void* b) { static_cast<TreeBuilder*> (b)->reject(); });
    XML_SetProcessingInstructionHandler (parser.get(), [] (void* b, const XML_Char*, const XML_Char*)
                                         { static_cast<TreeBuilder*> (b)->reject(); });

    const bool parsed = XML_Parse (parser.get(), text.data(), (int) text.size(), XML_TRUE) == XML_STATUS_OK;
    return builder.result (parsed);
}

std::optional<juce::ValueTree> readStateBlock (const void* data, int sizeInBytes, const juce::Identifier& rootType,
                                               const std::function<bool (const juce::String& id)>& isParameter)
{
    constexpr juce::uint32 magic = 0x21324356;

    if (data == nullptr || sizeInBytes < 9 || juce::ByteOrder::littleEndianInt (data) != magic)
        return std::nullopt;

    const auto* bytes = static_cast<const char*> (data);
    const int declaredLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (declaredLength <= 0)
        return std::nullopt;

    const int available = juce::jmin (declaredLength, sizeInBytes - 8);
    const auto* text = bytes + 8;
    const auto textLength = (std::size_t) (std::find (text, text + available, '\0') - text);

    auto state = readStateXml ({ text, textLength });

    if (! state.has_value() || ! state->getType().toString().equalsIgnoreCase (rootType.toString()))
        return std::nullopt;

    for (auto child : *state)
    {
        if (! child.hasProperty ("value") || ! isParameter (child.getProperty ("id").toString()))
            continue;

        if (const auto value = readLeadingNumber (child.getProperty ("value").toString()))
            child.setProperty ("value", juce::jlimit (-1.0e30, 1.0e30, *value), nullptr);
        else
            child.removeProperty ("value", nullptr);
    }

    return state;
}
