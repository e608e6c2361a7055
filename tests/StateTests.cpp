// SPDX-License-Identifier: AGPL-3.0-or-later
#include "support/StateFixtures.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using namespace osmira::test;

namespace
{
/** A state block as the processor writes it: magic, text length, XML text, terminator. */
juce::MemoryBlock blockWithText (const juce::String& xmlText, int lengthField)
{
    // The length field is a separate argument, so tests can build blocks whose field disagrees
    // with the text.
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    // writeInt() stores the low byte first, so the block starts with the characters \"VC2!\", the
    // same ones the random blocks further down are given.
    out.writeInt (0x21324356);
    out.writeInt (lengthField);
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte (0);
    // The stream reserves more memory than it has written; flushing trims the block to its exact
    // size. Tests that cut bytes off the end depend on that.
    out.flush();
    return block;
}

juce::MemoryBlock blockWithText (const juce::String& xmlText)
{
    // The count includes the terminating zero, so a text of 3 bytes gives a field of 4. It is in
    // bytes of UTF-8, not in characters.
    return blockWithText (xmlText, (int) xmlText.getNumBytesAsUTF8() + 1);
}

// Skips the 8 header bytes and leaves out the terminator, so a block of 100 bytes gives 91 bytes
// of text. The block must have at least 9 bytes.
juce::String xmlTextOf (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

// The space at the end belongs to the text the processor saves, and the comparison with a fresh
// instance's state is exact, so it must stay.
const juce::String header { "<?xml version=\"1.0\" encoding=\"UTF-8\"?> " };

// GoogleTest builds a new fixture for each test, so the processor starts at its default values
// every time.
class StateTest : public ::testing::Test
{
protected:
    DMOsmiraReverseEffectAudioProcessor processor;

    void restore (const juce::MemoryBlock& block)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }
};
} // namespace

TEST_F (StateTest, FreshInstanceWritesItsParameterTreeBehindTheHeader)
{
    const auto block = stateOf (processor);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    // Stops the test before the header and the last byte are read from a block that is too short
    // to have them.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (bytes[0], 'V');
    // 8 header bytes and one terminator make 9, so the saved field must give the length of the
    // text alone.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    // Pins the exact text, including the order of the parameters by ID and the way numbers are
    // written. A changed default value fails here as well.
    EXPECT_EQ (xmlTextOf (block),
               header + "<PARAMETERS>"
                        "<PARAM id=\"filter\" value=\"20000.0\"/>"
                        "<PARAM id=\"mix\" value=\"100.0\"/>"
                        "<PARAM id=\"sync\" value=\"1.0\"/>"
                        "<PARAM id=\"timeBpm\" value=\"13.0\"/>"
                        "<PARAM id=\"timeFree\" value=\"200.0\"/>"
                        "</PARAMETERS>");
}

// All five values are moved off their defaults, so one that is not restored shows up as a
// difference in the second instance.
TEST_F (StateTest, StateRoundTripsBetweenInstancesAndSavesTheSameBytesAgain)
{
    setPlain (processor, timeFreeID, 437.0f);
    setPlain (processor, timeBpmID, 2.0f);
    setPlain (processor, syncID, 0.0f);
    setPlain (processor, filterID, 1234.56f);
    setPlain (processor, mixID, 33.33f);
    const auto saved = stateOf (processor);

    DMOsmiraReverseEffectAudioProcessor other;
    other.setStateInformation (saved.getData(), (int) saved.getSize());

    for (const auto* id : { &timeFreeID, &timeBpmID, &syncID, &filterID, &mixID })
        EXPECT_EQ (plain (other, *id), plain (processor, *id)) << *id;

    // Equal bytes show that nothing was lost or reordered in the text. The second restore below
    // then goes into an instance that already holds these values, and must change nothing either.
    EXPECT_EQ (stateOf (other), saved);

    other.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (stateOf (other), saved);
}

TEST_F (StateTest, InvalidBlocksChangeNothing)
{
    setPlain (processor, mixID, 25.0f);
    setPlain (processor, timeFreeID, 999.0f);
    // The reference for every block below. Mix is at 25 and the usable documents ask for 75 or
    // leave values out, which would reset them to defaults, so a block accepted by mistake changes
    // the saved state.
    const auto before = stateOf (processor);

    const auto valid = blockWithText (header + "<PARAMETERS><PARAM id=\"mix\" value=\"75.0\"/></PARAMETERS>");

    std::vector<std::pair<std::string, juce::MemoryBlock>> blocks;
    blocks.emplace_back ("empty", juce::MemoryBlock());
    blocks.emplace_back ("eight bytes", juce::MemoryBlock (valid.getData(), 8));
    // Eight bytes are the header alone, with no text behind it; the next block adds only the
    // terminator.
    blocks.emplace_back ("nine bytes, empty text", blockWithText ("", 1));

    auto wrongMagic = valid;
    static_cast<char*> (wrongMagic.getData())[0] = 'W';
    blocks.emplace_back ("wrong magic", wrongMagic);

    blocks.emplace_back ("length field 0", blockWithText (header + "<PARAMETERS/>", 0));
    blocks.emplace_back ("negative length field", blockWithText (header + "<PARAMETERS/>", -5));
    blocks.emplace_back ("not XML", blockWithText ("this is not a document"));
    blocks.emplace_back ("another plug-in's root", blockWithText (header + "<Preset><PARAM id=\"mix\" value=\"75.0\"/></Preset>"));
    // Takes off the terminator and 19 characters, so the text ends inside the attribute, at
    // value=\"7. The length field still gives the full length.
    blocks.emplace_back ("truncated document", juce::MemoryBlock (valid.getData(), valid.getSize() - 20));

    // XML allows an attribute once per element: a document that repeats one is malformed.
    blocks.emplace_back ("repeated value attribute",
                         blockWithText (header + "<PARAMETERS><PARAM id=\"mix\" value=\"75\" value=\"nan\"/>"
                                                 "<PARAM id=\"timeFree\" value=\"300\" value=\"nan\"/></PARAMETERS>"));
    blocks.emplace_back ("a DOCTYPE declaring entities",
                         blockWithText (header + "<!DOCTYPE PARAMETERS [<!ENTITY v \"75.0\">]>"
                                                 "<PARAMETERS><PARAM id=\"mix\" value=\"&v;\"/></PARAMETERS>"));

    // Offset 60 is offset 52 of the text, the P of the PARAM tag; the byte after it is the A. The
    // length of the header text decides this, so changing it moves the damage elsewhere.
    auto malformedText = valid;
    static_cast<char*> (malformedText.getData())[60] = (char) 0xC3; // starts a two-byte character...
    static_cast<char*> (malformedText.getData())[61] = '<';          // ...that never ends
    blocks.emplace_back ("text that is not UTF-8", malformedText);

    auto strayLeadBytes = valid;
    // Overwrites six bytes, the tag name PARAM and the space after it. Each of them announces
    // three more bytes that do not follow.
    std::memset (static_cast<char*> (strayLeadBytes.getData()) + 60, 0xF1, 6); // four-byte leads, no continuation
    blocks.emplace_back ("four-byte lead bytes without continuation", strayLeadBytes);

    // The fixed seed gives the same 50 blocks on each run, so a failure can be repeated from the
    // number in its name.
    juce::Random random (7);

    for (int i = 0; i < 50; ++i)
    {
        // The upper end of the range is excluded, so sizes run from 1 to 399 bytes.
        juce::MemoryBlock noise ((size_t) random.nextInt ({ 1, 400 }));
        random.fillBitsRandomly (noise.getData(), noise.getSize());

        // Every second block gets a valid start if it is long enough for a header. Without that,
        // nearly all of them would be turned away at the first four bytes and the code behind that
        // check would hardly run.
        if (i % 2 == 0 && noise.getSize() >= 8)
            std::memcpy (noise.getData(), "VC2!", 4);

        blocks.emplace_back ("random block " + std::to_string (i), noise);
    }

    // All blocks go into the same processor, so once one of them changes the state the later ones
    // can fail too. The first name reported is the one to look at.
    for (const auto& [name, block] : blocks)
    {
        restore (block);
        EXPECT_EQ (stateOf (processor), before) << name;
    }

    // A null pointer with a size above zero must be refused before any byte is read.
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (stateOf (processor), before);
    EXPECT_EQ (plain (processor, mixID), 25.0f);
}

// Each document goes into a new processor, and both the resulting values and part of the text
// saved afterwards are checked. The saved part shows whether the root name, unknown children and
// corrected values are carried over.
TEST_F (StateTest, RestoreFollowsTheDocument)
{
    struct Case
    {
        const char* name;
        juce::String document;
        float mix, filter, timeFree;
        const char* savedFragment;
    };

    // Unreadable and out-of-range values take different paths: \"abc\" gives the default of 200
    // for timeFree, while -4 is limited to the lowest value, 20. For mix the default and the upper
    // limit are both 100, so mix alone cannot tell the two apart.
    const Case cases[] = {
        { "lower-case root is taken over", "<parameters><PARAM id=\"mix\" value=\"10.0\"/></parameters>",
          10.0f, 20000.0f, 200.0f, "<parameters>" },
        { "missing children go to their defaults, appended in ID order",
          "<PARAMETERS><PARAM id=\"timeFree\" value=\"300.0\"/></PARAMETERS>", 100.0f, 20000.0f, 300.0f,
          "<PARAM id=\"timeFree\" value=\"300.0\"/><PARAM id=\"filter\" value=\"20000.0\"/><PARAM id=\"mix\" value=\"100.0\"/>" },
        { "a child without a value takes the default",
          "<PARAMETERS><PARAM id=\"filter\"/><PARAM id=\"mix\" value=\"40.0\"/></PARAMETERS>", 40.0f, 20000.0f, 200.0f,
          "<PARAM id=\"filter\" value=\"20000.0\"/>" },
        { "unknown children are kept",
          "<PARAMETERS><PARAM id=\"gain\" value=\"3.0\"/><PARAM id=\"mix\" value=\"60.0\"/></PARAMETERS>", 60.0f,
          20000.0f, 200.0f, "<PARAM id=\"gain\" value=\"3.0\"/>" },
        { "a value that is not a number takes the default",
          "<PARAMETERS><PARAM id=\"mix\" value=\"nan\"/><PARAM id=\"timeFree\" value=\"-nan\"/></PARAMETERS>", 100.0f,
          20000.0f, 200.0f, "<PARAM id=\"mix\" value=\"100.0\"/>" },
        { "values with absurd exponents are limited to the range",
          "<PARAMETERS><PARAM id=\"mix\" value=\"1e99999999999\"/><PARAM id=\"timeFree\" value=\"abc\"/></PARAMETERS>",
          100.0f, 20000.0f, 200.0f, "<PARAM id=\"timeFree\" value=\"200.0\"/>" },
        { "values beyond the range are limited to it",
          "<PARAMETERS><PARAM id=\"mix\" value=\"250.0\"/><PARAM id=\"timeFree\" value=\"-4.0\"/></PARAMETERS>", 100.0f,
          20000.0f, 20.0f, "<PARAM id=\"timeFree\" value=\"20.0\"/>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DMOsmiraReverseEffectAudioProcessor fresh;
        setPlain (fresh, filterID, 500.0f); // so that a restored default really changes it
        const auto block = blockWithText (header + c.document);
        fresh.setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_FLOAT_EQ (plain (fresh, mixID), c.mix);
        // No document here supplies a usable filter value, so the 500 set beforehand has to give
        // way to the default of 20000 in each case.
        EXPECT_FLOAT_EQ (plain (fresh, filterID), c.filter);
        EXPECT_FLOAT_EQ (plain (fresh, timeFreeID), c.timeFree);
        EXPECT_TRUE (xmlTextOf (stateOf (fresh)).contains (c.savedFragment)) << xmlTextOf (stateOf (fresh));
    }
}

TEST_F (StateTest, SavingAfterARestoreWritesEveryCurrentValue)
{
    // Values out of range restore clamped; saving then must write the clamped values, also
    // where clamping leaves a parameter at the value it already had (mix back at 100).
    struct Case
    {
        const char* name;
        // Brings the processor into its starting state before the restore. In all three cases mix
        // stands at 100 by then, but it got there in different ways.
        std::function<void (DMOsmiraReverseEffectAudioProcessor&)> before;
    };

    const Case cases[] = {
        { "fresh instance", [] (auto&) {} },
        { "mix moved and back, state saved before", [] (auto& p) { setPlain (p, mixID, 50.0f); setPlain (p, mixID, 100.0f); stateOf (p); } },
        { "mix moved and back", [] (auto& p) { setPlain (p, mixID, 50.0f); setPlain (p, mixID, 100.0f); } },
    };

    for (const auto& c : cases)
    {
        DMOsmiraReverseEffectAudioProcessor p;
        c.before (p);
        // Mix 250 is limited to 100, which it already has, so the restore changes no value there;
        // filter 1.0e9 is limited to 20000.
        const auto block = blockWithText (header + "<PARAMETERS><PARAM id=\"mix\" value=\"250.0\"/>"
                                                   "<PARAM id=\"timeFree\" value=\"200.0\"/>"
                                                   "<PARAM id=\"filter\" value=\"1.0e9\"/></PARAMETERS>");
        p.setStateInformation (block.getData(), (int) block.getSize());

        const auto saved = xmlTextOf (stateOf (p));
        EXPECT_TRUE (saved.contains ("<PARAM id=\"mix\" value=\"100.0\"/>")) << c.name << ": " << saved;
        EXPECT_TRUE (saved.contains ("<PARAM id=\"filter\" value=\"20000.0\"/>")) << c.name << ": " << saved;
        // None of the values expected in the saved text contains the digits 250, so finding them
        // means that the number from the document was written back.
        EXPECT_FALSE (saved.contains ("250")) << c.name << ": " << saved;
    }
}

// The field claims 100000 bytes, far more than the block holds. Reading must stop at the end of
// the data and still find the complete document there, so mix becomes 12.5.
TEST_F (StateTest, LengthFieldBeyondTheDataReadsWhatIsPresent)
{
    const auto block = blockWithText (header + "<PARAMETERS><PARAM id=\"mix\" value=\"12.5\"/></PARAMETERS>", 100000);
    restore (block);
    EXPECT_FLOAT_EQ (plain (processor, mixID), 12.5f);
}

// Before prepareToPlay() the sample rate is not known, so restored values have to wait for it. At
// 44100 Hz, 20 ms make 882 samples, which the record buffer must then hold.
TEST_F (StateTest, RestoreBeforePreparingReachesTheEngineAtPrepare)
{
    const auto block = blockWithText (header + "<PARAMETERS><PARAM id=\"sync\" value=\"0.0\"/>"
                                               "<PARAM id=\"timeFree\" value=\"20.0\"/></PARAMETERS>");
    restore (block);
    processor.prepareToPlay (44100.0, 512);

    EXPECT_EQ (processor.reverseEffect.sync, 0.0f);
    EXPECT_EQ (processor.reverseEffect.timeFree, 20.0f);
    EXPECT_EQ (processor.reverseEffect.recordBuffer.getNumSamples(), 882);
}

TEST_F (StateTest, EveryStoredFuzzSeedRestoresSafely)
{
    // The seeds include every input the fuzzer has found a fault with.
    const auto seeds = juce::File (OSMIRA_FUZZ_SEEDS).findChildFiles (juce::File::findFiles, false, "*.bin");
    // Without this check a wrong or empty seed folder would let the test pass with no seed tried.
    ASSERT_GE (seeds.size(), 8);

    for (const auto& seed : seeds)
    {
        SCOPED_TRACE (seed.getFileName());
        juce::MemoryBlock block;
        ASSERT_TRUE (seed.loadFileAsData (block));

        DMOsmiraReverseEffectAudioProcessor fresh;
        fresh.setStateInformation (block.getData(), (int) block.getSize());

        for (auto* p : fresh.getParameters())
        {
            const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            // getValue() lies between 0 and 1; converting it to the parameter's own unit allows
            // the comparison with the start and end of its range.
            const float value = ranged->convertFrom0to1 (ranged->getValue());
            EXPECT_TRUE (std::isfinite (value));
            EXPECT_GE (value, ranged->getNormalisableRange().start);
            EXPECT_LE (value, ranged->getNormalisableRange().end);
        }
    }
}

TEST_F (StateTest, StatesSavedByAnEarlierReleaseLoadToTheirValuesAndSaveTheSameBytes)
{
    for (const auto& fixture : stateFixtures)
    {
        SCOPED_TRACE (fixture.file);
        const auto saved = stateFixtureBytes (fixture);
        ASSERT_GT (saved.getSize(), 9u);

        // Every value moved off the fixture's first, so that each one has to come from the block.
        DMOsmiraReverseEffectAudioProcessor fresh;
        setPlain (fresh, timeFreeID, 999.0f);
        setPlain (fresh, timeBpmID, 5.0f);
        // Sync is 0 or 1, so subtracting it from 1 always picks the other setting.
        setPlain (fresh, syncID, 1.0f - fixture.sync);
        setPlain (fresh, filterID, 3333.0f);
        setPlain (fresh, mixID, 77.0f);
        fresh.setStateInformation (saved.getData(), (int) saved.getSize());

        // Compared exactly, not within a tolerance: the value read from the text has to be the
        // very float the fixture lists.
        EXPECT_EQ (plain (fresh, timeFreeID), fixture.timeFree);
        EXPECT_EQ (plain (fresh, timeBpmID), fixture.timeBpm);
        EXPECT_EQ (plain (fresh, syncID), fixture.sync);
        EXPECT_EQ (plain (fresh, filterID), fixture.filter);
        EXPECT_EQ (plain (fresh, mixID), fixture.mix);
        // Saving again must give the same bytes as the stored block, so a change in number format,
        // parameter order or header fails here even if all five values load correctly.
        const auto again = stateOf (fresh);
        EXPECT_TRUE (again == saved) << "saved again as " << stateText (again);
    }
}
