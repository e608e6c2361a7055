// SPDX-License-Identifier: AGPL-3.0-or-later
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace osmira::test;

namespace
{
// What a host must see of one parameter. The position of a row in its table is also the index of
// the parameter in the processor's list.
struct ParameterRow
{
    const char* id;
    const char* name;
    // All in plain units, the default too, though JUCE hands defaults out normalised to 0..1.
    float start, end, interval, skew, defaultValue;
};

// One direction of the text conversion: a plain value and the text shown for it.
struct TextCase
{
    const char* id;
    float plainValue;
    const char* text;
};

// The other direction: a typed text and the plain value the parameter holds afterwards, limits and
// steps applied.
struct ParseCase
{
    const char* id;
    const char* text;
    float plainValue;
};

// GoogleTest builds a new fixture for each test, so every test starts from a processor at its
// defaults and may change values freely.
class ParameterTest : public ::testing::Test
{
protected:
    DMOsmiraReverseEffectAudioProcessor processor;

    juce::String textFor (const juce::String& id, float plainValue)
    {
        auto& p = parameter (processor, id);
        // getText expects a normalised value, hence the conversion. The parameter itself is not
        // changed.
        return p.getText (p.convertTo0to1 (plainValue), 1024);
    }

    /** The plain value a host ends up with after the user typed a text. */
    float valueTyped (const juce::String& id, const juce::String& text)
    {
        auto& p = parameter (processor, id);
        // The text becomes a normalised value first and is read back in plain units, so the result
        // shows limits and steps as well: for timeFree "5" comes back as 20 and "123.6" as 124.
        p.setValueNotifyingHost (p.getValueForText (text));
        return plain (processor, id);
    }
};
} // namespace

TEST_F (ParameterTest, FloatParametersHaveTheirRangesDefaultsAndOrder)
{
    const ParameterRow rows[] = {
        { "timeFree", "Time Free", 20.0f, 2000.0f, 1.0f, 1.0f, 200.0f },
        { "timeBpm", "Time BPM", 0.0f, 19.0f, 1.0f, 1.0f, 13.0f },
        { "sync", "Sync", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f },
        { "filter", "Filter", 20.0f, 20000.0f, 0.01f, 0.3f, 20000.0f },
        { "mix", "Mix", 0.0f, 100.0f, 0.01f, 1.0f, 100.0f },
    };

    const auto& list = processor.getParameters();
    // Must stop the test on a mismatch, because the loop below indexes the list with fixed
    // numbers.
    ASSERT_EQ (list.size(), 5);

    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (rows[i].id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (list[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), rows[i].id);
        EXPECT_EQ (p->getName (100), rows[i].name);
        // The label stays empty; where a unit is shown, as in "2.50 kHz", it is part of the
        // value's text.
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);

        const auto& range = p->getNormalisableRange();
        EXPECT_EQ (range.start, rows[i].start);
        EXPECT_EQ (range.end, rows[i].end);
        EXPECT_EQ (range.interval, rows[i].interval);
        EXPECT_EQ (range.skew, rows[i].skew);
        EXPECT_EQ (p->convertFrom0to1 (p->getDefaultValue()), rows[i].defaultValue);
        // The current value of a new processor must match too, not just the default that is
        // declared.
        EXPECT_EQ (plain (processor, rows[i].id), rows[i].defaultValue);
    }

    // The indices follow the rows above: 2 is sync, a real switch, and 1 is timeBpm, a float
    // parameter although it moves in whole steps.
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (list[2]), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (list[1]), nullptr);
}

TEST_F (ParameterTest, FilterIsSkewedTowardsLowFrequencies)
{
    auto& filter = parameter (processor, filterID);
    // With skew 0.3 the middle is 20 + 19980 * 0.5^(1/0.3) = 20 + 19980 * 0.09921, about 2002.27
    // Hz. Without skew it would be 10010 Hz; mix has skew 1 and so gives plain 50.
    EXPECT_NEAR (filter.convertFrom0to1 (0.5f), 2002.27f, 0.01f);
    EXPECT_FLOAT_EQ (parameter (processor, mixID).convertFrom0to1 (0.5f), 50.0f);
}

TEST_F (ParameterTest, ValuesAreShownInTheirOwnTexts)
{
    // The rows sit on both sides of each switch in format: only the top filter value reads "OFF",
    // kHz starts at exactly 1000, and mix shows a bare "0" but two decimals from 0.01 on.
    const TextCase cases[] = {
        { "timeFree", 200.0f, "200.00" },   { "timeFree", 1234.0f, "1234.00" },
        { "timeBpm", 13.0f, "1/4" },        { "timeBpm", 0.0f, "1/64 T" },
        { "timeBpm", 11.0f, "1/8 D" },      { "timeBpm", 19.0f, "2 BARS" },
        { "filter", 20000.0f, "OFF" },      { "filter", 19999.99f, "20.00 kHz" },
        { "filter", 2500.0f, "2.50 kHz" },  { "filter", 1000.0f, "1.00 kHz" },
        { "filter", 999.99f, "999.99 Hz" }, { "filter", 20.0f, "20.00 Hz" },
        { "filter", 1234.56f, "1.23 kHz" }, { "mix", 100.0f, "100.00" },
        { "mix", 0.01f, "0.01" },           { "mix", 0.0f, "0" },
        { "mix", 50.0f, "50.00" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (textFor (c.id, c.plainValue), c.text) << c.id << " at " << c.plainValue;
}

TEST_F (ParameterTest, AllDivisionLabelsAreTheTimeBpmTexts)
{
    // The index of a label is the plain value of timeBpm, so the order matters: "1/4" at 13 is the
    // default.
    const char* labels[] = { "1/64 T", "1/64", "1/64 D", "1/32 T", "1/32", "1/32 D", "1/16 T",
                             "1/16",   "1/16 D", "1/8 T", "1/8",    "1/8 D", "1/4 T",  "1/4",
                             "1/4 D",  "1/2 T", "1/2",   "1/2 D",  "1 BAR", "2 BARS" };

    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ (textFor (timeBpmID, (float) i), labels[i]);
        // An unknown text also reads as 0, so it is the labels after the first that prove the
        // match.
        EXPECT_EQ (valueTyped (timeBpmID, labels[i]), (float) i) << labels[i];
    }
}

TEST_F (ParameterTest, TypedTextsAreReadByEachParametersRule)
{
    // timeBpm takes only its exact labels, so "2 bars" and "13" give 0, and "off" in lower case is
    // no number and gives the filter's minimum. Numbers outside a range end at its nearer limit,
    // as "99 kHz" does at 20000.
    const ParseCase cases[] = {
        { "timeFree", "5", 20.0f },          { "timeFree", "123.6", 124.0f },
        { "timeFree", "2500", 2000.0f },     { "timeFree", "abc", 20.0f },
        { "timeFree", "350 ms", 350.0f },    { "timeFree", "  -7e2", 20.0f },
        { "timeBpm", "1/8 D", 11.0f },       { "timeBpm", "2 bars", 0.0f },
        { "timeBpm", "", 0.0f },             { "timeBpm", "13", 0.0f },
        { "filter", "OFF", 20000.0f },       { "filter", "off", 20.0f },
        { "filter", "2.50 kHz", 2500.0f },   { "filter", "2.5 kHz", 2500.0f },
        { "filter", "2.5kHz", 2500.0f },     { "filter", "440.00 Hz", 440.0f },
        { "filter", "440Hz", 440.0f },       { "filter", "440", 440.0f },
        { "filter", "1.23 kHz", 1230.0f },   { "filter", "99 kHz", 20000.0f },
        { "filter", "", 20.0f },             { "mix", "0", 0.0f },
        { "mix", "0.00", 0.0f },             { "mix", "50 %", 50.0f },
        { "mix", "abc", 0.0f },              { "mix", "1e30", 100.0f },
        { "timeFree", "1e99999999999", 2000.0f }, { "mix", "-1e99999999999", 0.0f },
        { "filter", "99999999999999999999999999 Hz", 20000.0f }, { "timeFree", "nan", 20.0f },
    };

    for (const auto& c : cases)
    {
        // Start away from the expected value so that each case really sets something.
        setPlain (processor, c.id, c.plainValue > 500.0f ? 100.0f : 1000.0f);
        // The tolerance is half of the 0.01 step of filter and mix, so a neighbouring step fails.
        EXPECT_NEAR (valueTyped (c.id, c.text), c.plainValue, 0.005f) << c.id << " \"" << c.text << "\"";
    }
}

TEST_F (ParameterTest, ArbitraryTextsNeverLeaveTheRange)
{
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    juce::Random random (42);

    for (const auto* id : { &timeFreeID, &timeBpmID, &filterID, &mixID })
    {
        auto& p = parameter (processor, *id);

        for (int i = 0; i < 500; ++i)
        {
            juce::String text;

            // Draws 0 to 11 characters, so empty texts occur as well. The codes start at 1, which
            // keeps a terminating zero out of the text.
            for (int n = random.nextInt (12); --n >= 0;)
                text << juce::String::charToString ((juce::juce_wchar) random.nextInt ({ 1, 0x3000 }));

            // Random characters rarely begin with a number, so every third text gets one between
            // -5e11 and 5e11, mostly far outside the ranges.
            if (i % 3 == 0)
                text = juce::String (random.nextDouble() * 1.0e12 - 5.0e11) + text;

            const float normalised = p.getValueForText (text);
            // NaN would fail both comparisons, so these bounds also prove that the result is a
            // number.
            EXPECT_GE (normalised, 0.0f);
            EXPECT_LE (normalised, 1.0f);
            EXPECT_FALSE (p.getText (normalised, 64).isEmpty());
        }
    }
}

TEST_F (ParameterTest, SyncShowsTheDefaultSwitchTexts)
{
    auto& sync = parameter (processor, syncID);
    EXPECT_EQ (sync.getText (1.0f, 64), "On");
    EXPECT_EQ (sync.getText (0.0f, 64), "Off");
}
