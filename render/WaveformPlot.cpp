// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WaveformPlot.h"

namespace osmira::render
{
namespace
{
// Draws two stacked panels, input above output, into one image of fixed width whose height grows
// with the output's channels. drawWaveformPlot() moves a running y down the page through title,
// panels and time axis, and calls drawChannel() for each lane. Both panels share one sample count
// and so one time scale, which lets the segment marks and the axis apply to both.
const juce::Colour background { 0xff11151b };
const juce::Colour panel { 0xff181d25 };
const juce::Colour grid { 0xff2a313b };
const juce::Colour text { 0xffc8cdd4 };
const juce::Colour inputColour { 0xff8c96a3 };
const juce::Colour outputColour { 0xff13b3ae };
const juce::Colour boundaryColour { 0xffe0a040 };

constexpr int width = 1600;
constexpr int margin = 56;

/** One channel as a min/max envelope per pixel column. */
void drawChannel (juce::Graphics& g, const float* samples, int numSamples, juce::Rectangle<float> area, juce::Colour colour)
{
    const int columns = (int) area.getWidth();
    // The 2 pixels keep full-scale peaks off the lane's edge: a lane 120 high leaves 58 each way.
    const float centre = area.getCentreY(), halfHeight = area.getHeight() * 0.5f - 2.0f;
    juce::Path envelope;

    for (int x = 0; x < columns; ++x)
    {
        // Widened to 64 bits because samples times columns can exceed an int.
        const int start = (int) ((juce::int64) numSamples * x / columns);
        // At least one sample per column, even when there are fewer samples than pixels: with 100
        // samples over 1488 columns, the first 15 columns all show sample 0.
        const int end = juce::jmax (start + 1, (int) ((juce::int64) numSamples * (x + 1) / columns));
        const auto range = juce::FloatVectorOperations::findMinAndMax (samples + start, juce::jmin (end, numSamples) - start);
        // y grows downwards, so the maximum gives the top edge. Samples beyond full scale are
        // clamped to stay inside the lane.
        const float top = centre - juce::jlimit (-1.0f, 1.0f, range.getEnd()) * halfHeight;
        const float bottom = centre - juce::jlimit (-1.0f, 1.0f, range.getStart()) * halfHeight;
        // At least one pixel high, so that silence still shows as a line.
        envelope.addRectangle (area.getX() + (float) x, top, 1.0f, juce::jmax (1.0f, bottom - top));
    }

    g.setColour (colour);
    g.fillPath (envelope);
}
} // namespace

juce::Image drawWaveformPlot (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                              double sampleRate, int segmentLength, const juce::String& title)
{
    const int channels = juce::jmax (1, output.getNumChannels());
    const int laneHeight = 120;
    // Must agree with the steps of y below: each panel takes 28 for its name, its lanes, and 12
    // after them, which is the 40 here. Stereo gives 70 + 2 * 280 + 40 = 670.
    const int height = 70 + 2 * (channels * laneHeight + 40) + 40;
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);

    // The shorter buffer sets the length, so a column means the same time in both panels and
    // neither is read past its end.
    const int numSamples = juce::jmin (input.getNumSamples(), output.getNumSamples());
    const float plotWidth = (float) (width - 2 * margin);
    const double seconds = numSamples / sampleRate;

    g.setColour (text);
    g.setFont (juce::FontOptions (20.0f, juce::Font::bold));
    g.drawText (title, margin, 16, width - 2 * margin, 28, juce::Justification::centredLeft);

    if (segmentLength > 0)
    {
        g.setFont (juce::FontOptions (15.0f));
        g.setColour (boundaryColour);
        g.drawText ("segment boundaries every " + juce::String (segmentLength) + " samples ("
                        + juce::String (1000.0 * segmentLength / sampleRate, 1) + " ms)",
                    margin, 16, width - 2 * margin, 28, juce::Justification::centredRight);
    }

    int y = 60;

    for (const auto& [name, buffer, colour] : { std::make_tuple ("Input", &input, inputColour),
                                                std::make_tuple ("Output", &output, outputColour) })
    {
        g.setColour (text);
        g.setFont (juce::FontOptions (16.0f, juce::Font::bold));
        g.drawText (name, margin, y, 200, 24, juce::Justification::centredLeft);
        y += 28;

        const juce::Rectangle<float> area ((float) margin, (float) y, plotWidth, (float) (channels * laneHeight));
        g.setColour (panel);
        g.fillRect (area);

        // The output sets the number of lanes; a mono input beside a stereo output leaves its
        // second lane empty.
        for (int c = 0; c < channels && c < buffer->getNumChannels(); ++c)
        {
            const auto lane = area.withHeight ((float) laneHeight).translated (0.0f, (float) (c * laneHeight));
            g.setColour (grid);
            g.drawHorizontalLine ((int) lane.getCentreY(), lane.getX(), lane.getRight());
            drawChannel (g, buffer->getReadPointer (c), numSamples, lane, colour);
        }

        if (segmentLength > 0 && numSamples > 0)
        {
            g.setColour (boundaryColour.withAlpha (0.7f));

            // Starts at the first boundary after 0, as the panel's edge already marks the start.
            // The 64-bit counter cannot overflow on the last addition.
            for (juce::int64 s = segmentLength; s < numSamples; s += segmentLength)
            {
                const float x = area.getX() + plotWidth * (float) s / (float) numSamples;
                const float dashes[] = { 4.0f, 4.0f };
                g.drawDashedLine ({ x, area.getY(), x, area.getBottom() }, dashes, 2, 1.0f);
            }
        }

        y += channels * laneHeight + 12;
    }

    // Time axis, in seconds.
    g.setColour (text);
    g.setFont (juce::FontOptions (13.0f));
    // Chosen so that labels 60 pixels wide do not touch: 2 s in steps of 0.1 and 20 s in steps of
    // 1 both put ticks about 74 pixels apart.
    const double step = seconds > 20.0 ? 5.0 : seconds > 8.0 ? 1.0 : seconds > 2.0 ? 0.5 : 0.1;

    // The tolerance keeps the last tick when repeated adding of 0.1 lands slightly above the end.
    for (double t = 0.0; t <= seconds + 1.0e-9; t += step)
    {
        // The lower bound avoids dividing by zero for an empty render, which gets the single label
        // at 0.
        const int x = margin + (int) (plotWidth * t / juce::jmax (seconds, 1.0e-9));
        g.drawText (juce::String (t, step < 1.0 ? 1 : 0) + " s", x - 30, y, 60, 18, juce::Justification::centred);
    }

    return image;
}
} // namespace osmira::render
