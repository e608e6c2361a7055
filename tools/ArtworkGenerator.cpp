// SPDX-License-Identifier: AGPL-3.0-or-later
// Draws the three pictures of the plug-in's window with JUCE's own graphics, so that they can
// be reviewed and regenerated:
//
//   osmira_make_artwork OUTPUT_FOLDER
//
// writes background.png (1600 x 800, opaque), sync_off.png and sync_on.png (1080 x 512,
// transparent outside the pill). The background is drawn at twice the window's size: every
// position below is given in window pixels and scaled by 2.
#include <juce_graphics/juce_graphics.h>
#include <juce_events/juce_events.h>

#include <cmath>

namespace
{
constexpr float scale = 2.0f;

const juce::Colour teal { 0xff13b3ae };
const juce::Colour white { 0xffffffff };

juce::Rectangle<float> windowBox (float x1, float y1, float x2, float y2)
{
    return juce::Rectangle<float>::leftTopRightBottom (x1, y1, x2, y2) * scale;
}

/** A line of text as an outline at 100 px, with extra letter spacing (a share of the height). */
juce::Path textOutline (const juce::String& text, float boldness, float tracking)
{
    const juce::Font font (juce::FontOptions ("DejaVu Sans", 100.0f, boldness > 0.5f ? juce::Font::bold : juce::Font::plain)
                               .withKerningFactor (tracking));
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);
    return path;
}

/** Text as an outline, scaled to fit the box (proportions kept, centred). */
void drawFittedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, float boldness,
                     float tracking = 0.0f)
{
    auto path = textOutline (text, boldness, tracking);
    path.applyTransform (path.getTransformToScaleToFit (box, true, juce::Justification::centred));
    g.fillPath (path);
}

/** Text letter-spaced so that its outline fills the whole box, edge to edge in both directions.
    The spacing widens the line in proportion, so two trial widths give the one that fits. */
void drawSpacedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, float boldness)
{
    const auto unspaced = textOutline (text, boldness, 0.0f).getBounds();
    const auto spaced = textOutline (text, boldness, 1.0f).getBounds();
    const float wantedWidth = unspaced.getHeight() * box.getWidth() / box.getHeight();
    drawFittedText (g, text, box, boldness, (wantedWidth - unspaced.getWidth()) / (spaced.getWidth() - unspaced.getWidth()));
}

void drawDisc (juce::Graphics& g, float centreX, float centreY, float diameter)
{
    const auto disc = juce::Rectangle<float> (diameter, diameter).withCentre ({ centreX, centreY }) * scale;

    // A soft shadow around the disc gives it some depth; the disc itself is flat.
    for (int i = 6; i >= 1; --i)
    {
        g.setColour (juce::Colours::black.withAlpha (0.05f));
        g.fillEllipse (disc.expanded ((float) i * 2.0f).translated (0.0f, 3.0f));
    }

    g.setColour (teal);
    g.fillEllipse (disc);
}

/** A calm picture of the effect on the left: one waveform and, mirrored after it, the same
    waveform played backwards, as vertical bars fading towards the edges. */
void drawMirroredWaveform (juce::Graphics& g)
{
    const float left = 28.0f, right = 332.0f, centreY = 215.0f, mirrorX = (left + right) / 2.0f;
    const int barsPerSide = 38;
    const float barStep = (mirrorX - left) / (float) barsPerSide;

    // Thin guides: the time axis and the mirror line.
    g.setColour (juce::Colour (0xff2a313b));
    g.fillRect (juce::Rectangle<float> (left, centreY - 0.5f, right - left, 1.0f) * scale);
    g.setColour (teal.withAlpha (0.35f));
    g.fillRect (juce::Rectangle<float> (mirrorX - 0.5f, centreY - 118.0f, 1.0f, 236.0f) * scale);

    for (int i = 0; i < barsPerSide; ++i)
    {
        // A struck sound: fast attack, slow decay, with some texture.
        const float t = (float) i / (float) (barsPerSide - 1);
        const float envelope = std::min (1.0f, t * 9.0f) * std::exp (-3.2f * t);
        const float texture = 0.62f + 0.38f * std::abs (std::sin (t * 23.0f) * std::cos (t * 7.0f + 0.6f));
        const float height = 8.0f + 200.0f * envelope * texture;

        for (const bool reversed : { false, true })
        {
            const float x = reversed ? mirrorX + barStep * ((float) (barsPerSide - 1 - i) + 0.5f)
                                     : left + barStep * ((float) i + 0.5f);
            const float distance = std::abs (x - mirrorX) / (mirrorX - left);
            const auto colour = reversed ? teal.interpolatedWith (juce::Colour (0xff5fd6d0), 0.3f)
                                         : juce::Colour (0xff7d8794);
            g.setColour (colour.withAlpha (0.25f + 0.6f * (1.0f - distance)));
            const auto bar = juce::Rectangle<float> (barStep * 0.46f, height).withCentre ({ x, centreY });
            g.fillRoundedRectangle (bar * scale, barStep * 0.23f * scale);
        }
    }
}

juce::Image drawBackground()
{
    juce::Image image (juce::Image::ARGB, 1600, 800, true);
    juce::Graphics g (image);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff161a21), 0.0f, 0.0f, juce::Colour (0xff0a0c10), 0.0f, 800.0f, false));
    g.fillAll();

    // The control panel on the right.
    const auto panel = windowBox (360.0f, 12.0f, 730.0f, 388.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1d232c), panel.getX(), panel.getY(),
                                             juce::Colour (0xff141920), panel.getX(), panel.getBottom(), false));
    g.fillRoundedRectangle (panel, 14.0f * scale);
    g.setColour (juce::Colour (0xff2b333e));
    g.drawRoundedRectangle (panel.reduced (1.0f), 14.0f * scale, 2.0f);

    drawMirroredWaveform (g);

    g.setColour (juce::Colour (0xffaab2bd));
    drawSpacedText (g, "DALMOR", windowBox (16.0f, 18.0f, 160.0f, 32.0f), 1.0f);

    g.setColour (white);
    drawFittedText (g, "OSMIRA", windowBox (387.0f, 29.0f, 707.0f, 76.0f), 1.0f, 0.18f);
    g.setColour (teal.brighter (0.25f));
    drawFittedText (g, "REVERSE EFFECT", windowBox (387.0f, 84.0f, 707.0f, 104.0f), 0.0f, 0.35f);

    drawDisc (g, 413.0f, 271.0f, 58.0f);
    drawDisc (g, 545.0f, 222.0f, 152.0f);
    drawDisc (g, 677.0f, 271.0f, 58.0f);

    g.setColour (white);
    drawFittedText (g, "FILTER", windowBox (386.0f, 307.0f, 440.0f, 320.0f), 1.0f);
    drawFittedText (g, "TIME", windowBox (525.0f, 307.0f, 564.0f, 320.0f), 1.0f);
    drawFittedText (g, "MIX", windowBox (663.0f, 307.0f, 691.0f, 320.0f), 1.0f);
    drawFittedText (g, "SYNC", windowBox (536.0f, 351.0f, 577.0f, 364.0f), 1.0f);

    return image;
}

juce::Image drawSwitch (bool on)
{
    juce::Image image (juce::Image::ARGB, 1080, 512, true);
    juce::Graphics g (image);
    g.setColour (on ? juce::Colour (0xff00d54f) : juce::Colour (0xff808080));
    g.fillRoundedRectangle (7.0f, 0.0f, 1066.0f, 512.0f, 256.0f);
    g.setColour (white);
    g.fillEllipse (on ? 597.0f : 51.0f, 40.0f, 432.0f, 432.0f);
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    if (argc != 2)
    {
        std::fprintf (stderr, "usage: osmira_make_artwork OUTPUT_FOLDER\n");
        return 2;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "error: cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    const std::pair<const char*, juce::Image> pictures[] = {
        { "background.png", drawBackground() },
        { "sync_off.png", drawSwitch (false) },
        { "sync_on.png", drawSwitch (true) },
    };

    for (const auto& [name, image] : pictures)
    {
        if (! writePng (image, folder.getChildFile (name)))
        {
            std::fprintf (stderr, "error: cannot write %s\n", folder.getChildFile (name).getFullPathName().toRawUTF8());
            return 1;
        }

        std::printf ("%s\n", folder.getChildFile (name).getFullPathName().toRawUTF8());
    }

    return 0;
}
