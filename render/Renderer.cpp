// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Renderer.h"

#include "BlockRunner.h"

namespace osmira::render
{
// Runs a finished plan through one BlockRunner and records the lengths and the time taken, which
// are set only when the run succeeds.
juce::Result render (RenderPlan& plan, Rendered& rendered)
{
    if (plan.plot != nullptr)
    {
        // Peaks are kept per channel of the file, even where a mono file runs through the plug-in
        // as stereo.
        rendered.inputPeaks.emplace (plan.reader->numChannels());
        rendered.outputPeaks.emplace (plan.reader->numChannels());
    }

    // The runner gets pointers into `rendered`, so the envelopes must be emplaced before it is
    // made.
    BlockRunner runner (plan, rendered.inputPeaks ? &*rendered.inputPeaks : nullptr,
                        rendered.outputPeaks ? &*rendered.outputPeaks : nullptr);
    const auto started = juce::Time::getMillisecondCounterHiRes();

    if (auto result = runner.run(); result.failed())
        return result;

    rendered.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    rendered.inputFrames = runner.inputLength();
    rendered.outputFrames = runner.outputLength();
    return juce::Result::ok();
}
} // namespace osmira::render
