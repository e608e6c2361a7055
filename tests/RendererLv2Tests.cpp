// SPDX-License-Identifier: AGPL-3.0-or-later
// osmira-render through the LV2: the same file as through the VST3, whether the LV2 is named
// by its bundle or by its URI, the same texts read and refused, and a refusal that names the
// reason where LV2 hosting would load something other than what was named.
#include "support/BundleUnderTest.h"
#include "support/RendererFiles.h"

#include "SegmentTiming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using osmira::test::BundleFormat;
using osmira::test::bundleUnderTest;
using osmira::test::readSamples;
using osmira::test::runRenderer;
using osmira::test::writeSamples;

namespace
{
// The tests pass this as the `--plugin` argument and also expect it word for word in the
// renderer's messages. With "-2" appended it stands for a plug-in that is not installed.
const std::string pluginUri = "https://dalmor.audio/plugins/osmira-reverse-effect";

std::vector<int> lv2RenderNoise (size_t count)
{
    return osmira::test::noiseSamples (count, 11, 0xffffff00u, 2);
}

/** The summary line without the time it took: "rendered N frames (S s, of which T frames of tail)". */
std::string renderedFrames (const std::string& output)
{
    // Output without a summary comes back whole, so a failed comparison shows what was printed
    // instead. Should the closing bracket be missing, `find` gives npos, the length wraps round
    // and `substr` stops at the end of the text.
    const auto start = output.find ("rendered ");
    return start == std::string::npos ? output : output.substr (start, output.find (')', start) + 1 - start);
}

// Trailing newlines are skipped first: in "a\nbc\n", `end` is 3 and the newline before it is at 1,
// so two characters from 2 give "bc". With a single line `rfind` gives npos, whose wrap-round
// makes the start 0 and the length `end` + 1. Empty output gives an empty string.
std::string lastLine (const std::string& output)
{
    const auto end = output.find_last_not_of ('\n');
    return output.substr (output.rfind ('\n', end) + 1, end - output.rfind ('\n', end));
}

class RendererLv2 : public ::testing::Test
{
protected:
    osmira::test::TemporaryFolder folder;

    /** A home with no LV2 plug-ins installed. */
    std::string emptyHome() const
    {
        fs::create_directories (folder.path() / "empty-home");
        return folder ("empty-home");
    }

    /** A home with a copy of the LV2 bundle installed in ~/.lv2, as tools/install.sh leaves it. */
    std::string homeWithTheLv2() const
    {
        // The copy keeps the bundle's own folder name, from which the refusal test builds the path
        // it expects in the message.
        const fs::path bundle (bundleUnderTest (BundleFormat::lv2));
        const auto installed = folder.path() / "home" / ".lv2" / bundle.filename();

        // Tests call this several times with one folder. A second `fs::copy` onto files already
        // there would throw, as no overwrite option is given.
        if (! fs::exists (installed))
        {
            // `fs::copy` does not create missing parent folders. As the target exists by then, the
            // bundle's contents go straight into it.
            fs::create_directories (installed);
            fs::copy (bundle, installed, fs::copy_options::recursive);
        }

        return folder ("home");
    }

    std::vector<std::string> arguments (const std::string& plugin, const std::vector<std::string>& options,
                                        const std::string& output) const
    {
        std::vector<std::string> all { "--plugin", plugin };
        all.insert (all.end(), options.begin(), options.end());
        // The input has no extension because the tests write WAV and FLAC under this one name. The
        // output comes last.
        all.insert (all.end(), { folder ("in"), folder (output) });
        return all;
    }
};

struct Render
{
    const char* name;
    int channels, sampleRate, format;
    std::vector<std::string> options;
    long tailFrames; // two segments at the render's tempo, as the plug-in reports through its VST3
};
} // namespace

TEST_F (RendererLv2, RendersTheSameFileAsTheVst3ByBundleOrByUri)
{
    // The tails can be worked out by hand. At 90 BPM a dotted eighth is 0.5 s, 22050 frames at
    // 44.1 kHz. 5904 frames at 48 kHz are 123 ms, so the .4 of the text does not count. At 137.5
    // BPM a sixteenth triplet is 3207.27 frames, cut to 3207. The last entry sets no division and
    // gets a quarter note, 20945.45 frames cut to 20945.
    const Render renders[] = {
        { "synced at 90 BPM, set through texts", 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
          { "--bpm", "90", "--set", "timeBpm=1/8 D", "--set", "filter=2.5 kHz", "--set", "mix=50" }, 2 * 22050 },
        { "free time from a mono file", 1, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_24,
          { "--set", "sync=Off", "--set", "timeFree=123.4" }, 2 * 5904 },
        { "long blocks at 137.5 BPM", 2, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
          { "--bpm", "137.5", "--block", "4096", "--set", "timeBpm=1/16 T", "--set", "filter=350" }, 2 * 3207 },
        { "transport stopped", 2, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, { "--stopped", "--bpm", "137.5" }, 2 * 20945 },
    };

    for (const auto& r : renders)
    {
        SCOPED_TRACE (r.name);
        fs::remove (folder ("in"));
        // The count is of samples, not frames: times the channels, it gives every render 30000
        // frames, the figure the summary check below builds on.
        ASSERT_TRUE (writeSamples (folder ("in"), r.format, r.channels, r.sampleRate, lv2RenderNoise ((size_t) r.channels * 30000), {}));

        // The VST3 and the bundle run with an empty home, since a copy installed there would be
        // loaded in place of the named bundle. The URI needs the opposite: it is found only
        // through an installed copy.
        const auto vst3 = runRenderer (arguments (bundleUnderTest (BundleFormat::vst3), r.options, "vst3.wav"), {}, emptyHome());
        const auto bundle = runRenderer (arguments (bundleUnderTest (BundleFormat::lv2), r.options, "lv2.wav"), {}, emptyHome());
        const auto uri = runRenderer (arguments (pluginUri, r.options, "uri.wav"), {}, homeWithTheLv2());

        ASSERT_EQ (vst3.exitCode, 0) << vst3.output;
        ASSERT_EQ (bundle.exitCode, 0) << bundle.output;
        ASSERT_EQ (uri.exitCode, 0) << uri.output;
        // For the first render this is 30000 + 44100 = 74100 frames, and 74100 / 44100 gives
        // "rendered 74100 frames (1.68 s, of which 44100 frames of tail)".
        EXPECT_EQ (renderedFrames (vst3.output),
                   "rendered " + std::to_string (30000 + r.tailFrames) + " frames ("
                       + juce::String ((double) (30000 + r.tailFrames) / r.sampleRate, 2).toStdString() + " s, of which "
                       + std::to_string (r.tailFrames) + " frames of tail)");
        EXPECT_EQ (renderedFrames (bundle.output), renderedFrames (vst3.output));
        EXPECT_EQ (renderedFrames (uri.output), renderedFrames (vst3.output));
        // The newline in the pattern makes the name end its line, so the plug-in must be reported
        // exactly as it was given, by path here and by URI below.
        EXPECT_NE (bundle.output.find (" through the LV2 " + bundleUnderTest (BundleFormat::lv2) + "\n"), std::string::npos)
            << bundle.output;
        EXPECT_NE (uri.output.find (" through the LV2 " + pluginUri + "\n"), std::string::npos) << uri.output;

        // The mask drops the container bits, leaving the sample encoding. Only the float render is
        // compared as floating-point samples.
        const bool integers = (r.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT;
        const auto expected = readSamples (folder ("vst3.wav"), integers);
        // Two empty optionals compare equal, so without this check three unreadable outputs would
        // pass as identical.
        ASSERT_TRUE (expected.has_value());
        EXPECT_EQ (expected->info.channels, r.channels);
        EXPECT_TRUE (readSamples (folder ("lv2.wav"), integers) == expected) << "named by its bundle";
        EXPECT_TRUE (readSamples (folder ("uri.wav"), integers) == expected) << "named by its URI";
    }
}

TEST_F (RendererLv2, ReadsAndRefusesTextsAsTheVst3Does)
{
    ASSERT_TRUE (writeSamples (folder ("in"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, lv2RenderNoise (2 * 2000), {}));

    // Every division by its label (the tail, two segments, shows which one the plug-in took),
    // a few by position, numbers with units, and texts each format must refuse alike.
    std::vector<std::string> settings { "timeBpm=0", "timeBpm=7", "timeBpm=19", "timeFree=123.4", "filter=2.5 kHz",
                                        "Filter=OFF", "mix=5e1", "mix=250", "timeFree=5", "filter=25 kHz", "filter=2.5k",
                                        "timeBpm=1/7", "timeBpm=20", "mix=0x10", "timeFree=0.1 s" };

    for (const auto& division : osmira::timing::divisions)
        settings.push_back (std::string ("timeBpm=") + division.label);

    for (const auto& setting : settings)
    {
        SCOPED_TRACE (setting);
        // `rfind` from position 0 tests for a prefix. Sync goes off for the free time and on for
        // everything else, so that the time being set is the one that decides the tail.
        const std::vector<std::string> options { "--set", setting, "--set", setting.rfind ("timeFree", 0) == 0 ? "sync=Off" : "sync=On" };
        const auto vst3 = runRenderer (arguments (bundleUnderTest (BundleFormat::vst3), options, "vst3.wav"), {}, emptyHome());
        const auto lv2 = runRenderer (arguments (bundleUnderTest (BundleFormat::lv2), options, "lv2.wav"), {}, emptyHome());

        // The VST3 is the reference: the list does not say which texts are valid, only that both
        // formats must agree on each.
        EXPECT_EQ (lv2.exitCode, vst3.exitCode) << lv2.output;

        if (vst3.exitCode == 0)
        {
            EXPECT_EQ (renderedFrames (lv2.output), renderedFrames (vst3.output));
            EXPECT_TRUE (readSamples (folder ("lv2.wav"), true) == readSamples (folder ("vst3.wav"), true));
        }
        else
        {
            // A refusal must read the same in both formats, so this line cannot name the format or
            // the plug-in's path.
            EXPECT_EQ (lastLine (lv2.output), lastLine (vst3.output));
        }
    }
}

TEST_F (RendererLv2, RefusesWhatLv2HostingWouldNotLoadAsNamed)
{
    ASSERT_TRUE (writeSamples (folder ("in"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, lv2RenderNoise (2 * 2000), {}));
    ASSERT_TRUE (writeSamples (folder ("three"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, 44100, lv2RenderNoise (3 * 2000), {}));
    fs::create_directories (folder.path() / "nothing.lv2");
    // The manifest is valid Turtle but only declares a prefix, so the bundle describes no plug-in.
    std::ofstream (folder.path() / "nothing.lv2" / "manifest.ttl") << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n";
    const auto lv2 = bundleUnderTest (BundleFormat::lv2);
    const auto installedCopy = homeWithTheLv2() + "/.lv2/" + fs::path (lv2).filename().string();

    struct Refusal
    {
        const char* name;
        // Spelt out in full rather than built by the fixture's helper, which always takes "in" as
        // the input, while one case needs the three-channel file.
        std::vector<std::string> arguments;
        std::string home, message;
    };

    // Each message is a part of the last line, not the whole of it. The first case names the
    // bundle by its path while the home holds a copy with the same URI; the others, except the
    // last, name something that gives no plug-in at all.
    const Refusal refusals[] = {
        { "a copy installed in ~/.lv2 stands in for the bundle", { "--plugin", lv2, folder ("in"), folder ("out.wav") },
          homeWithTheLv2(), "holds the LV2 plug-in " + pluginUri + ", which LV2 hosting loads from the copy installed in " + installedCopy },
        { "a URI that nothing installed has", { "--plugin", pluginUri + "-2", folder ("in"), folder ("out.wav") }, emptyHome(),
          "no LV2 plug-in with the URI " + pluginUri + "-2 is installed in " + emptyHome() + "/.lv2, " },
        { "a bundle without a plug-in", { "--plugin", folder ("nothing.lv2"), folder ("in"), folder ("out.wav") }, emptyHome(),
          "not an LV2 plug-in that loads: " + folder ("nothing.lv2") },
        { "more channels than its stereo ports", { "--plugin", lv2, folder ("three"), folder ("out.wav") }, emptyHome(),
          "does not accept 3-channel audio" },
    };

    for (const auto& r : refusals)
    {
        SCOPED_TRACE (r.name);
        const auto run = runRenderer (r.arguments, {}, r.home);
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_EQ (lastLine (run.output).rfind ("osmira-render: ", 0), 0u) << run.output;
        EXPECT_NE (lastLine (run.output).find (r.message), std::string::npos) << run.output;
        // One newline in all means the refusal is the only line printed.
        EXPECT_EQ (std::count (run.output.begin(), run.output.end(), '\n'), 1) << "lilv's noise reached the user";
        EXPECT_FALSE (fs::exists (folder ("out.wav")));
    }
}

TEST_F (RendererLv2, TwoInstalledCopiesLeaveLilvsWarningsOutOfItsOutput)
{
    // Two copies of one plug-in installed make lilv warn of a duplicate as LV2 hosting starts
    // and again as the renderer looks up which copy it keeps.
    ASSERT_TRUE (writeSamples (folder ("in"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, lv2RenderNoise (2 * 2000), {}));
    const auto lv2 = bundleUnderTest (BundleFormat::lv2);
    const auto home = homeWithTheLv2();
    const auto copies = folder.path() / "home" / ".lv2";
    // The second folder has another name but the same contents, and so the same plug-in URI.
    fs::copy (copies / fs::path (lv2).filename(), copies / "second.lv2", fs::copy_options::recursive);

    const auto byUri = runRenderer (arguments (pluginUri, {}, "uri.wav"), {}, home);
    EXPECT_EQ (byUri.exitCode, 0) << byUri.output;
    // The render succeeds, and its single line must be the summary, which leaves no room for a
    // warning.
    EXPECT_EQ (std::count (byUri.output.begin(), byUri.output.end(), '\n'), 1) << byUri.output;
    EXPECT_EQ (lastLine (byUri.output).rfind ("rendered ", 0), 0u) << byUri.output;

    const auto byBundle = runRenderer (arguments (lv2, {}, "bundle.wav"), {}, home);
    EXPECT_EQ (byBundle.exitCode, 1) << byBundle.output;
    EXPECT_EQ (std::count (byBundle.output.begin(), byBundle.output.end(), '\n'), 1) << byBundle.output;
    // The expected path stops at the `.lv2` folder, as either of the two copies may be the one
    // that is kept.
    EXPECT_NE (byBundle.output.find ("which LV2 hosting loads from the copy installed in " + copies.string() + "/"), std::string::npos)
        << byBundle.output;
}
