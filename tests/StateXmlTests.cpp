// SPDX-License-Identifier: AGPL-3.0-or-later
#include "StateXml.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The trailing blank means a root element appended to this is parted from the declaration by
// whitespace, which XML allows there.
const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

// Builds one chain of elements, each the only child of the one before: nested (2) gives
// "<a><a></a></a>". The root counts as a level, and zero levels give an empty string.
std::string nested (int levels)
{
    std::string text;

    for (int i = 0; i < levels; ++i)
        text += "<a>";

    for (int i = 0; i < levels; ++i)
        text += "</a>";

    return text;
}
} // namespace

TEST (StateXmlTest, ASavedStateBecomesItsTree)
{
    const auto tree = readStateXml (declaration + "<PARAMETERS><PARAM id=\"mix\" value=\"100.0\"/>"
                                                  "<PARAM id=\"filter\" value=\"20000.0\"/></PARAMETERS>");
    ASSERT_TRUE (tree.has_value());
    EXPECT_EQ (tree->getType().toString(), "PARAMETERS");
    // The version and encoding in the declaration must not turn up as properties of the root.
    EXPECT_EQ (tree->getNumProperties(), 0);
    // Stops the test on a wrong count, since the lines below index both children.
    ASSERT_EQ (tree->getNumChildren(), 2);
    EXPECT_EQ (tree->getChild (0).getType().toString(), "PARAM");
    EXPECT_EQ (tree->getChild (0).getProperty ("id").toString(), "mix");
    // Compared as text, so the written form "100.0" has to survive the reading.
    EXPECT_EQ (tree->getChild (0).getProperty ("value").toString(), "100.0");
    EXPECT_EQ (tree->getChild (1).getProperty ("id").toString(), "filter");
    EXPECT_EQ (tree->getChild (1).getProperty ("value").toString(), "20000.0");
}

TEST (StateXmlTest, ReferencesCommentsTextAndNestingReadAsJuceReadsThem)
{
    // JUCE's own encoding puts the byte count and a dot before the data, unlike standard Base64,
    // so the text is made with JUCE rather than written by hand.
    const auto blob = juce::MemoryBlock ("abc", 3).toBase64Encoding().toStdString();

    // Text is UTF-8 whatever the declaration names, as JUCE's reader takes it.
    const auto tree = readStateXml ("\r\n  <?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                                    "<!-- saved --><P a='1 &amp; 2' b=\"&#233;&quot;&lt;\" c=\"\xC3\xA9\">text<Q><R x=\"y\"/></Q>"
                                    "<S base64:blob=\"" + blob + "\" base64:bad=\"!\"/></P>");
    ASSERT_TRUE (tree.has_value());
    EXPECT_EQ (tree->getProperty ("a").toString(), "1 & 2");
    // &#233; is U+00E9, which UTF-8 stores as the two bytes C3 A9; the quote and less-than follow
    // from their named references.
    EXPECT_EQ (tree->getProperty ("b").toString(), juce::String::fromUTF8 ("\xC3\xA9\"<"));
    EXPECT_EQ (tree->getProperty ("c").toString(), juce::String::fromUTF8 ("\xC3\xA9"));
    // Only Q and S count: the loose "text" between the tags adds no child.
    ASSERT_EQ (tree->getNumChildren(), 2);
    EXPECT_EQ (tree->getChild (0).getChild (0).getProperty ("x").toString(), "y");

    // A "base64:" attribute with valid data becomes binary data, as juce::ValueTree::fromXml
    // makes it; without valid data it stays text under its own name.
    const auto s = tree->getChild (1);
    // getBinaryData gives null for a value that is not binary, so this must hold before the next
    // line dereferences it.
    ASSERT_NE (s.getProperty ("blob").getBinaryData(), nullptr);
    EXPECT_EQ (*s.getProperty ("blob").getBinaryData(), juce::MemoryBlock ("abc", 3));
    EXPECT_EQ (s.getProperty ("base64:bad").toString(), "!");
    // Writing the tree out again puts the "base64:" prefix back on the binary property and leaves
    // the undecoded one as it was, so both attributes return in their original form.
    EXPECT_EQ (s.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               juce::String ("<S base64:blob=\"" + blob + "\" base64:bad=\"!\"/>"));
}

TEST (StateXmlTest, NestingIsLimitedTo64Levels)
{
    // The limit is inclusive: the 64th level is accepted and the 65th refused.
    EXPECT_TRUE (readStateXml (nested (64)).has_value());
    EXPECT_FALSE (readStateXml (nested (65)).has_value());
    // The outer element pushes the 64 nested ones down to level 65. The shallow sibling after
    // them, at level 2, must not make up for that.
    EXPECT_FALSE (readStateXml ("<a>" + nested (64) + "<b/></a>").has_value());
}

TEST (StateXmlTest, AnythingButAPlainWellFormedDocumentGivesNothing)
{
    struct Case
    {
        const char* name;
        std::string text;
    };

    // Valid as it stands, so a case built from it fails only through what is added or cut. Its
    // first 40 characters end just after 100.0, before the closing quote, which leaves the "cut
    // short" case inside an attribute value.
    const std::string state = "<PARAMETERS><PARAM id=\"mix\" value=\"100.0\"/></PARAMETERS>";

    // The byte cases sit at the edges of UTF-8: ED A0 80 would decode to U+D800, and F4 90 80 80
    // to U+110000, one past the last code point. A hex escape in a literal runs on through every
    // hex digit after it, so the character following one here must not be such a digit; the z
    // after \x80 ends it. In the entity case x is 16 characters, y is 8 of those (128), z is 8 of
    // those (1024), and the attribute would grow to 4096.
    const Case cases[] = {
        // Bytes that are not UTF-8.
        { "stray continuation", "<a b=\"a\x80z\"/>" },
        { "cut short at the end", "<a b=\"x\"/>\xE2\x82" },
        { "lead bytes in a row", "<a b=\"\xF1\xF1\xF1\xF1\"/>" },
        { "overlong slash", "<a b=\"\xC0\xAF\"/>" },
        { "surrogate", "<a b=\"\xED\xA0\x80\"/>" },
        { "beyond U+10FFFF", "<a b=\"\xF4\x90\x80\x80\"/>" },
        { "invalid lead", "<a>\xFF</a>" },
        { "Latin-1 under a Latin-1 declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a b=\"\xE9\"/>" },
        { "control character", "<a b=\"\x01\"/>" },

        // Not a document.
        { "empty", "" },
        { "blanks", " \n\t " },
        { "prose", "this is not a document" },
        { "cut short", declaration + state.substr (0, 40) },
        { "left open", declaration + "<PARAMETERS><PARAM id=\"mix\"/>" },
        { "two roots", "<a/><b/>" },
        { "text after the root", "<a/>junk" },
        { "mismatched close", "<a><b></a></b>" },
        { "unquoted attribute", "<a b=1/>" },
        { "attribute without a blank", "<a b=\"1\"c=\"2\"/>" },
        { "repeated attribute", "<PARAMETERS><PARAM id=\"mix\" value=\"10\" value=\"nan\"/></PARAMETERS>" },
        { "raw ampersand", "<a b=\"x & y\"/>" },
        { "raw less-than", "<a b=\"x < y\"/>" },
        { "undefined entity", "<a b=\"&nbsp;\"/>" },
        { "reference to a character XML forbids", "<a b=\"&#0;\"/>" },
        { "malformed declaration", "<?xml??8\"?> " + state },
        { "declaration after blanks and a comment", "<!-- x --><?xml version=\"1.0\"?>" + state },

        // Plain XML, but nothing a saved state holds.
        { "CDATA", "<a><![CDATA[x]]></a>" },
        { "processing instruction before the root", "<?php echo 1; ?>" + state },
        { "processing instruction inside", "<a><?php ?></a>" },
        { "DOCTYPE", "<!DOCTYPE a><a/>" },
        { "entity expansion",
          "<!DOCTYPE a [<!ENTITY x \"xxxxxxxxxxxxxxxx\"><!ENTITY y \"&x;&x;&x;&x;&x;&x;&x;&x;\">"
          "<!ENTITY z \"&y;&y;&y;&y;&y;&y;&y;&y;\">]><a b=\"&z;&z;&z;&z;\"/>" },
        { "external entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>" },
        { "external DTD", "<!DOCTYPE a SYSTEM \"http://localhost/a.dtd\"><a/>" },
    };

    // EXPECT rather than ASSERT lets the loop go on after a failure, so one run names every case
    // that was wrongly accepted.
    for (const auto& c : cases)
        EXPECT_FALSE (readStateXml (c.text).has_value()) << c.name;

    EXPECT_TRUE (readStateXml (declaration + state).has_value()); // the cases above fail for their fault alone
}
