// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plot/WaveformPlot.h"

namespace osmira::render
{
namespace
{
// Draws the input's and the output's peaks as stacked lanes on an image of fixed width, whose
// height grows with the channel count, and picks the encoder for a plot's file name. Both
// waveforms and the time axis are scaled to the output's length, so one x is the same moment in
// all of them. The layout runs downwards through y: drawLanes returns the height it used, and the
// next part starts there.
const juce::Colour background { 0xff11151b };
const juce::Colour panel { 0xff181d25 };
const juce::Colour grid { 0xff2a313b };
const juce::Colour text { 0xffc8cdd4 };
const juce::Colour inputColour { 0xff8c96a3 };
const juce::Colour outputColour { 0xff13b3ae };
const juce::Colour boundaryColour { 0xffe0a040 };

constexpr int width = 1600;
constexpr int margin = 56;
constexpr int laneHeight = 120;

/** One channel as a min/max envelope per pixel column. */
void drawChannel (juce::Graphics& g, const PeakEnvelope& peaks, int channel, juce::int64 numSamples,
                  juce::Rectangle<float> area, juce::Colour colour)
{
    const int columns = (int) area.getWidth();
    // Two pixels are kept free at top and bottom, so full scale in a 120 pixel lane reaches 58
    // pixels from the centre.
    const float centre = area.getCentreY(), halfHeight = area.getHeight() * 0.5f - 2.0f;
    juce::Path envelope;

    for (int x = 0; x < columns; ++x)
    {
        // Multiplying before dividing makes each column start where the last one ended, without
        // gaps. With fewer samples than columns, start and end can be equal, and range still reads
        // the bin at start.
        const auto range = peaks.range (channel, numSamples * x / columns, numSamples * (x + 1) / columns);
        // Image y grows downwards, so the highest sample gives the top edge. Float samples beyond
        // full scale are clamped to stay in the lane.
        const float top = centre - juce::jlimit (-1.0f, 1.0f, range.getEnd()) * halfHeight;
        const float bottom = centre - juce::jlimit (-1.0f, 1.0f, range.getStart()) * halfHeight;
        // At least one pixel high, so silence, or the stretch after the input has ended, still
        // shows as a line.
        envelope.addRectangle (area.getX() + (float) x, top, 1.0f, juce::jmax (1.0f, bottom - top));
    }

    g.setColour (colour);
    g.fillPath (envelope);
}
void drawHeader (juce::Graphics& g, const juce::String& title, int segmentLength, double sampleRate)
{
    g.setColour (text);
    g.setFont (juce::FontOptions (20.0f, juce::Font::bold));
    g.drawText (title, margin, 16, width - 2 * margin, 28, juce::Justification::centredLeft);

    if (segmentLength > 0)
    {
        g.setFont (juce::FontOptions (15.0f));
        g.setColour (boundaryColour);
        // For example, 2048 samples at 44100 Hz read as 46.4 ms.
        g.drawText ("segment boundaries every " + juce::String (segmentLength) + " samples ("
                        + juce::String (1000.0 * segmentLength / sampleRate, 1) + " ms)",
                    margin, 16, width - 2 * margin, 28, juce::Justification::centredRight);
    }
}

/** One waveform's lanes, a channel each, under its name; returns the height used. */
int drawLanes (juce::Graphics& g, const char* name, const PeakEnvelope& peaks, juce::Colour colour, int y,
               juce::int64 numSamples, int segmentLength)
{
    const int channels = peaks.numChannels();
    g.setColour (text);
    g.setFont (juce::FontOptions (16.0f, juce::Font::bold));
    g.drawText (name, margin, y, 200, 24, juce::Justification::centredLeft);

    const juce::Rectangle<float> area ((float) margin, (float) y + 28.0f, (float) (width - 2 * margin), (float) (channels * laneHeight));
    g.setColour (panel);
    g.fillRect (area);

    for (int c = 0; c < channels; ++c)
    {
        const auto lane = area.withHeight ((float) laneHeight).translated (0.0f, (float) (c * laneHeight));
        g.setColour (grid);
        g.drawHorizontalLine ((int) lane.getCentreY(), lane.getX(), lane.getRight());
        drawChannel (g, peaks, c, numSamples, lane, colour);
    }

    // Boundaries closer than a few pixels would only fill the lanes.
    const bool markBoundaries = segmentLength > 0 && numSamples / segmentLength < (juce::int64) area.getWidth() / 4;
    g.setColour (boundaryColour.withAlpha (0.7f));

    // The lanes are 1488 pixels wide, so boundaries are marked while fewer than 372 whole segments
    // fit. Testing markBoundaries in the condition also keeps a segment length of 0 from looping
    // without advancing.
    for (juce::int64 s = segmentLength; markBoundaries && s < numSamples; s += segmentLength)
    {
        const float x = area.getX() + area.getWidth() * (float) s / (float) numSamples;
        const float dashes[] = { 4.0f, 4.0f };
        g.drawDashedLine ({ x, area.getY(), x, area.getBottom() }, dashes, 2, 1.0f);
    }

    // Name row, lanes and gap: 280 pixels for stereo. The 28 and 12 make up the 40 that
    // drawWaveformPlot adds per waveform to the image height, so they change together.
    return 28 + channels * laneHeight + 12;
}

/** Seconds along the bottom, at most about twenty labels whatever the length. */
void drawTimeAxis (juce::Graphics& g, double seconds, int y)
{
    g.setColour (text);
    g.setFont (juce::FontOptions (13.0f));
    const float plotWidth = (float) (width - 2 * margin);
    double step = 0.1;

    // Moves to the next step only while the current one gives more than 20 intervals. For 90
    // seconds, 0.1, 0.5 and 1 give 900, 180 and 90, so the step becomes 5, with 18 intervals.
    for (const double candidate : { 0.5, 1.0, 5.0, 10.0, 30.0, 60.0, 300.0, 600.0 })
        if (seconds / step > 20.0)
            step = candidate;

    // The small allowance keeps the last label when repeated adding leaves t a hair above the end.
    for (double t = 0.0; t <= seconds + 1.0e-9; t += step)
    {
        // The lower bound avoids dividing by zero for an empty render, which gets the single label
        // at 0.
        const int x = margin + (int) (plotWidth * t / juce::jmax (seconds, 1.0e-9));
        g.drawText (juce::String (t, step < 1.0 ? 1 : 0) + " s", x - 30, y, 60, 18, juce::Justification::centred);
    }
}
} // namespace

juce::Image drawWaveformPlot (const PeakEnvelope& input, const PeakEnvelope& output,
                              double sampleRate, int segmentLength, const juce::String& title)
{
    const int channels = output.numChannels();
    // Stereo gives 70 + 2 * 280 + 40 = 670 pixels; the axis labels then start at y = 620 and fit
    // below the lanes.
    const int height = 70 + 2 * (channels * laneHeight + 40) + 40;
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);

    const auto numSamples = output.length();
    drawHeader (g, title, segmentLength, sampleRate);
    int y = 60;
    y += drawLanes (g, "Input", input, inputColour, y, numSamples, segmentLength);
    y += drawLanes (g, "Output", output, outputColour, y, numSamples, segmentLength);
    drawTimeAxis (g, (double) numSamples / sampleRate, y);
    return image;
}

std::unique_ptr<juce::ImageFileFormat> plotFormatFor (const std::filesystem::path& plot)
{
    // Lower-cased first, so .PNG and .png choose the same encoder.
    const auto extension = juce::String (plot.extension().string()).toLowerCase();

    // GIF, the other format JUCE knows by name, it reads but cannot write.
    if (extension == ".png")
        return std::make_unique<juce::PNGImageFormat>();

    if (extension == ".jpg" || extension == ".jpeg")
        return std::make_unique<juce::JPEGImageFormat>();

    // checkPlotPath turns this null into a refusal while the plan is made.
    return nullptr;
}
} // namespace osmira::render
