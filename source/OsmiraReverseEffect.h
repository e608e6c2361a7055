// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "ParameterTable.h"
#include "SegmentTiming.h"
#include "ToneFilter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

/**
    The reverse effect's DSP state and audio path.

    The input is cut into segments of one length. While one segment records into
    recordBuffer, the previous one plays backwards out of playbackBuffer with a linear
    fade at both edges, through a low-pass filter per channel parity. The processor owns
    one engine and writes its parameter fields directly; everything here runs on the
    audio thread once the engine has been prepared. How long the segments are and how
    they fade is osmira::timing's; this class holds the kernel and the storage.
*/
template <typename SampleType>
class OsmiraReverseEffect
{
public:
    static constexpr int numDivisions = osmira::timing::numDivisions;

    /** Most channels the engine processes; a host's further channels pass through. A buffer
        keeps the list of up to 31 channels inside itself, so pointing a segment buffer at a
        new length never allocates. */
    static constexpr int maxChannels = 31;

    /** Q of the wet path's low-pass: a slight resonance at the corner frequency. */
    static constexpr float filterQ = 1.2f;

    static constexpr float defaultOf (osmira::parameters::Index index) noexcept { return osmira::parameters::table[index].defaultValue; }

    //==============================================================================
    // The host's format, the parameters' plain values and the tempo, as the processor
    // writes them; then the segments and the filters.
    float sampleRate = 44100.0f;
    int samplesPerBlock = 0;
    int numChannels = 0;
    float bpm = 81.0f;
    float timeFree = defaultOf (osmira::parameters::timeFree);
    float timeBpm = defaultOf (osmira::parameters::timeBpm);
    float sync = defaultOf (osmira::parameters::sync);
    float filter = defaultOf (osmira::parameters::filter);
    float mix = defaultOf (osmira::parameters::mix);
    static constexpr float fadeTime = osmira::timing::fadeMilliseconds;

    /** The division table's value texts and lengths in beats, row by row. */
    static inline const std::array<juce::String, numDivisions> divisionLabels = []
    {
        std::array<juce::String, numDivisions> labels;
        for (size_t i = 0; i < labels.size(); ++i)
            labels[i] = osmira::timing::divisions[i].label;
        return labels;
    }();

    static constexpr std::array<float, numDivisions> divisionBeats = []
    {
        std::array<float, numDivisions> beats {};
        for (size_t i = 0; i < beats.size(); ++i)
            beats[i] = osmira::timing::divisions[i].beats;
        return beats;
    }();

    juce::AudioBuffer<SampleType> recordBuffer;
    juce::AudioBuffer<SampleType> playbackBuffer;
    int writePosition = 0;
    int fadeSamples = 0;

    /** True from a restart until the first segment recorded after it is complete: whatever
        playbackBuffer holds then is left over from before and plays as silence. Restarts
        set this instead of clearing the buffers, so they cost the same for any length. */
    bool playbackSilent = true;

    /** Set when a parameter that shapes the segments has changed: the segments restart at the
        start of the next block processed, with the tempo of that block. */
    bool restartPending = false;

    /** Samples still to play of the segment that was playing when the segments last restarted
        in a block, fading out (see processSegments); 0 once it has faded. */
    int fadingOutSamples = 0;

    ToneFilter<SampleType> leftFilter;
    ToneFilter<SampleType> rightFilter;

    //==============================================================================
    OsmiraReverseEffect() = default;

    // The segment buffers point into this engine's own storage: a copy would share it.
    OsmiraReverseEffect (const OsmiraReverseEffect&) = delete;
    OsmiraReverseEffect (OsmiraReverseEffect&&) noexcept = default;

    /** Takes the host's format and empties everything; the caller then copies the
        parameter values in, which sizes the segment buffers.

        Both buffers get the storage of the longest segment possible at this rate, and every
        page of it is written here: the audio thread then never allocates, and never is the
        first to touch fresh memory, whatever lengths the parameters and tempo ask for. */
    void prepare (double newSampleRate, int newSamplesPerBlock, int newNumChannels)
    {
        sampleRate = static_cast<float> (newSampleRate);
        samplesPerBlock = juce::jmax (0, newSamplesPerBlock);
        numChannels = juce::jlimit (0, maxChannels, newNumChannels);
        reserveStorage (juce::jmax (samplesPerBlock, osmira::timing::maxSegmentLength (sampleRate)));
        makeFadeTables();

        setLength (recordBuffer, storage[0], samplesPerBlock);
        setLength (playbackBuffer, storage[1], samplesPerBlock);

        writePosition = 0;
        playbackSilent = true;
        restartPending = false;
        fadingOut = {};
        fadingOutSamples = 0;
        resetFilters();
        designedFilterFrequency = -1.0f;
        updateEQCurves();
    }

    /** Restarts the segments at the current segment length, now: recording starts again at
        the beginning and the playback segment plays as silence until the first new segment is
        complete, with nothing of the segment that was playing left to fade out (as at a
        transport start). Takes the same time for any length: nothing is allocated or cleared,
        since every sample of a record buffer is written before it is ever played. */
    void _resetAllBuffers() noexcept
    {
        restartSegments (true);
        fadingOutSamples = 0;
    }

    /** Clears both filters' state, so nothing of what played before reaches the next start. */
    void resetFilters() noexcept
    {
        leftFilter.reset();
        rightFilter.reset();
    }

    /** Segment length for the current parameters and tempo, truncated toward zero.
        Limited to the longest segment held; 0 or less means "keep the current length". */
    int segmentLengthInSamples() const noexcept
    {
        return osmira::timing::segmentLength (sampleRate, bpm, timeFree, timeBpm, sync);
    }

    /** Gives both filters the low-pass for the current frequency and sample rate, in place,
        without touching their state. Does nothing when neither has changed. */
    void updateEQCurves() noexcept
    {
        // The design is only valid below half the sample rate.
        const float frequency = juce::jlimit (1.0f, 0.499f * sampleRate, filter);

        if (juce::exactlyEqual (frequency, designedFilterFrequency) && juce::exactlyEqual (sampleRate, designedSampleRate))
            return;

        if (! (sampleRate > 0.0f) || ! std::isfinite (frequency))
            return;

        const auto lowPass = juce::dsp::IIR::ArrayCoefficients<SampleType>::makeLowPass (
            (double) sampleRate, (SampleType) frequency, (SampleType) filterQ);

        leftFilter.setCoefficients (lowPass);
        rightFilter.setCoefficients (lowPass);
        designedFilterFrequency = frequency;
        designedSampleRate = sampleRate;
    }

    //==============================================================================
    /** Records the block and replaces it with the reversed previous segment, faded at the
        segment edges and low-pass filtered. Channels beyond the prepared ones are left as
        they are. hostBpm must be finite (the processor substitutes missing tempi). A restart
        that is pending, or that a new tempo brings with sync on, happens before the first
        sample: the new segment records from there, and the reversed segment that was playing
        goes on for restartFadeMilliseconds, fading linearly to silence instead of stopping
        dead. An infinite or NaN input sample is recorded as 0, and a filter that huge finite
        input drives to infinity is cleared at the end of the run (segment or block) in which
        that happened, so no bad sample outlasts the segment that plays it back. */
    void processSegments (juce::AudioBuffer<SampleType>& wetBuffer, float hostBpm) noexcept
    {
        const int numSamples = wetBuffer.getNumSamples();
        const int channels = juce::jmin (wetBuffer.getNumChannels(), recordBuffer.getNumChannels());

        if (numSamples <= 0 || channels <= 0 || recordBuffer.getNumSamples() <= 0)
            return;

        auto* const* wet = wetBuffer.getArrayOfWritePointers();

        // Far into a long segment the start of the record buffer, where any restart records
        // its first block, has long left the cache; asking for it in every block costs a few
        // instructions and keeps the block in which a change lands from waiting for memory.
        if (writePosition > 4 * samplesPerBlock)
            prefetchRecordStart();

        // The tempo is only taken here, at the start of a block. Free time does not depend on
        // it: there a change is only noted, for when sync is switched on.
        const bool tempoMoved = osmira::timing::tempoDiffers (bpm, hostBpm);
        bpm = tempoMoved ? hostBpm : bpm;
        restartSegments (restartPending || (tempoMoved && sync > 0.5f));

        for (int s = 0; s < numSamples;)
        {
            if (writePosition >= recordBuffer.getNumSamples())
                _beginNextSegment();

            const int length = playbackBuffer.getNumSamples();
            const int segmentEnd = s + juce::jmin (numSamples - s, recordBuffer.getNumSamples() - writePosition);
            const int runEnd = fadingOutSamples > 0 ? juce::jmin (segmentEnd, s + fadingOutSamples) : segmentEnd;
            auto* const* record = recordBuffer.getArrayOfWritePointers();
            const auto* const* playback = playbackBuffer.getArrayOfReadPointers();

            // Within a run no segment boundary or reset can happen, and a fade-out neither
            // starts nor ends.
            if (fadingOutSamples > 0)
            {
                // The segment that was playing is still in playbackBuffer's storage (the new
                // segment records into the other block), at its own length and position.
                const Run run { wet, record, playback, s, runEnd - s, writePosition, fadingOut.position,
                                fadingOut.length, fadingOut.fade, false, fadingOut.gain };
                processAnyRun<true> (run, channels);
                fadingOut.position += run.numSamples;
                fadingOut.gain.done += run.numSamples;
                fadingOutSamples -= run.numSamples;
            }
            else
            {
                const Run run { wet, record, playback, s, runEnd - s, writePosition, writePosition,
                                length, fadeSamples, playbackSilent, {} };
                processAnyRun<false> (run, channels);
            }

            writePosition += runEnd - s;
            s = runEnd;
        }
    }

    /** The record buffer becomes the segment to play back; recording starts again.
        Both buffers always have the same shape, so swapping them gives an exact copy
        without copying a sample; the new record buffer needs no clearing, since every
        sample of it is written before it plays. */
    void _beginNextSegment() noexcept
    {
        // A fade-out never outlasts the first segment after its restart, whose end makes its
        // storage the record buffer.
        jassert (fadingOutSamples == 0);
        fadingOutSamples = 0;
        std::swap (recordBuffer, playbackBuffer);
        playbackSilent = false;
        writePosition = 0;
    }

private:
    /** A linear fade to silence over its span: the gain at step k (from 0) is
        scale * (span - k) * (1 / span). A second restart in a fade that would outlast the new
        segment makes it steeper from where it stands (the gain it has reached becomes the
        scale). */
    struct FadeOut
    {
        SampleType scale = 1;
        int span = 0;
        int done = 0;

        static FadeOut over (SampleType scale, int span) noexcept
        {
            return { scale, span, 0, span > 0 ? (SampleType) 1 / (SampleType) span : (SampleType) 0 };
        }

        /** The gain of the i-th sample from here. */
        SampleType gainAt (int i) const noexcept
        {
            return scale * ((SampleType) (span - (done + i)) * inverseSpan);
        }

        SampleType inverseSpan = 0;
    };

    /** One stretch of samples: recorded from firstPosition on, while the reversed segment
        plays from the mirror of readPosition in a segment of the given length and fade. Both
        positions are the same but while a restarted segment's predecessor fades out. */
    struct Run
    {
        SampleType* const* wet;
        SampleType* const* record;
        const SampleType* const* playback;
        int firstSample, numSamples, firstPosition, readPosition, length, fade;
        bool silent;
        FadeOut fadeOut;
    };

    /** The segment fading out after a restart: where it stands, how long it was, its fade at
        the segment edges, and the restart's own fade. */
    struct FadingSegment
    {
        int position = 0, length = 0, fade = 0;
        FadeOut gain;
    };

    FadingSegment fadingOut;

    static constexpr int cacheLineSamples = 64 / (int) sizeof (SampleType);

    /** Where a silent playback segment is read from: one zero, read again at every step.
        Silent and sounding segments run the same code, so a restart finds it in cache. */
    static constexpr SampleType silence[1] {};

    //==============================================================================
    juce::AudioBuffer<SampleType> storage[2]; // the memory behind the two segment buffers
    int capacity = 0;                         // samples per channel reserved in each buffer

    int nominalFade = osmira::timing::nominalFadeLength (sampleRate); // fade of a long segment
    int restartFade = osmira::timing::samplesFor (osmira::timing::restartFadeMilliseconds, sampleRate);
    std::vector<SampleType> fadeInGains, fadeOutGains;

    float designedFilterFrequency = -1.0f;
    float designedSampleRate = -1.0f;

    //==============================================================================
    /** Gives both storage blocks room for the given length in every channel and writes every
        sample of it, so that its pages are resident before the audio thread uses them. */
    void reserveStorage (int newCapacity)
    {
        for (auto& block : storage)
        {
            // Storage kept from another rate or layout would either be too small or hold on
            // to memory this one never uses, so it is only reused for the same format.
            if (newCapacity != capacity || numChannels != block.getNumChannels())
            {
                block.setSize (0, 0);
                block.setSize (numChannels, newCapacity);
            }

            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::clear (block.getWritePointer (c), newCapacity);
        }

        capacity = newCapacity;
    }

    /** The gains of the full fade, as fadeGain() gives them in a segment of two fades: the
        rise over positions 0 to F, and the fall over the F positions after the middle. */
    void makeFadeTables()
    {
        nominalFade = osmira::timing::nominalFadeLength (sampleRate);
        restartFade = osmira::timing::samplesFor (osmira::timing::restartFadeMilliseconds, sampleRate);
        fadeInGains.resize ((size_t) nominalFade + 1);
        fadeOutGains.resize ((size_t) nominalFade + 1);

        for (int p = 0; p <= nominalFade; ++p)
        {
            fadeInGains[(size_t) p] = osmira::timing::fadeGain<SampleType> (p, 2 * nominalFade, nominalFade);
            fadeOutGains[(size_t) p] = osmira::timing::fadeGain<SampleType> (nominalFade + p, 2 * nominalFade, nominalFade);
        }
    }

    /** One stretch of samples within a segment, with the channel count fixed at compile
        time so that both channels' filter states stay in registers and their steps overlap.
        Channel 0 uses leftFilter, channel 1 rightFilter. A silent playback segment feeds
        zeros to the filters, exactly as an all-zero buffer would. */
    template <bool FadingOut>
    void processAnyRun (const Run& run, int channels) noexcept
    {
        if (channels == 1)
            processRun<1, FadingOut> (run);
        else if (channels == 2)
            processRun<2, FadingOut> (run);
        else
            processRunAnyChannels<FadingOut> (run, channels);
    }

    template <size_t NumChannels, bool FadingOut>
    void processRun (const Run& run) noexcept
    {
        ToneFilter<SampleType>* filters[2] = { &leftFilter, &rightFilter };
        SampleType* io[NumChannels];
        SampleType* rec[NumChannels];
        const SampleType* reversed[NumChannels];
        SampleType s1[NumChannels], s2[NumChannels];
        const int step = run.silent ? 0 : 1;

        for (size_t c = 0; c < NumChannels; ++c)
        {
            io[c] = run.wet[c] + run.firstSample;
            rec[c] = run.record[c] + run.firstPosition;
            reversed[c] = run.silent ? silence : run.playback[c] + (run.length - 1 - run.readPosition);
            s1[c] = filters[c]->s1;
            s2[c] = filters[c]->s2;
        }

        const auto& [b0, b1, b2, a1, a2] = leftFilter.coefficients;
        jassert (NumChannels == 1 || leftFilter.coefficients == rightFilter.coefficients);

        for (int i = 0; i < run.numSamples; ++i)
        {
            const SampleType gain = gainAt<FadingOut> (i, run);

            const int back = i * step;

            // Recorded here rather than in a pass of its own: the mask fills slots the
            // filter's dependency chain leaves idle, and the stores to a segment's cold start
            // overlap that chain instead of stalling a tight loop.
            for (size_t c = 0; c < NumChannels; ++c)
            {
                rec[c][i] = finiteOrZero (io[c][i]);
                const SampleType y = reversed[c][-back] * gain;
                const SampleType out = (b0 * y) + s1[c];
                s1[c] = (b1 * y) - (a1 * out) + s2[c];
                s2[c] = (b2 * y) - (a2 * out);
                io[c][i] = out;
            }
        }

        for (size_t c = 0; c < NumChannels; ++c)
        {
            filters[c]->s1 = s1[c];
            filters[c]->s2 = s2[c];
            filters[c]->resetIfNotFinite();
        }
    }

    /** More than two channels (never with the plug-in's layouts): channels of the same
        parity share a filter, so they are stepped sample by sample in channel order. */
    template <bool FadingOut>
    void processRunAnyChannels (const Run& run, int channels) noexcept
    {
        for (int i = 0; i < run.numSamples; ++i)
        {
            const int p = run.firstPosition + i;
            const int s = run.firstSample + i;
            const SampleType gain = gainAt<FadingOut> (i, run);

            for (int c = 0; c < channels; ++c)
            {
                run.record[c][p] = finiteOrZero (run.wet[c][s]);
                const SampleType y = (run.silent ? silence[0] : run.playback[c][run.length - 1 - (run.readPosition + i)]) * gain;
                run.wet[c][s] = (c % 2 == 0 ? leftFilter : rightFilter).processSample (y);
            }
        }

        leftFilter.resetIfNotFinite();
        rightFilter.resetIfNotFinite();
    }

    /** What the record buffer keeps of an input sample: the sample itself, bit for bit, or 0
        for an infinity or a NaN (all exponent bits set), which would otherwise play back and
        then stay in the filter. A mask on the bits: compilers turn a comparison of the value
        into a branch in every sample. */
    static SampleType finiteOrZero (SampleType x) noexcept
    {
        using Bits = std::conditional_t<sizeof (SampleType) == 4, std::uint32_t, std::uint64_t>;
        static_assert (sizeof (Bits) == sizeof (SampleType));
        const auto bitsOf = [] (SampleType value) { Bits b; std::memcpy (&b, &value, sizeof b); return b; };

        const Bits exponent = bitsOf (std::numeric_limits<SampleType>::infinity());
        const Bits bits = bitsOf (x);
        const Bits kept = bits & (Bits() - (Bits) ((bits & exponent) != exponent));
        SampleType result;
        std::memcpy (&result, &kept, sizeof result);
        return result;
    }

    /** Runs at the start of every block, with or without a restart, and computes the same
        either way: only what it keeps differs. After a long stretch of steady playback the code
        and data of a path that runs only on a change have left every cache, and fetching them
        would make the block in which a change lands several times slower than the others.
        Kept out of line so that every caller runs this one copy. */
    [[gnu::noinline]] void restartSegments (bool restart) noexcept
    {
        const int current = recordBuffer.getNumSamples();
        const int wanted = juce::jmin (segmentLengthInSamples(), capacity);

        // Without a usable length, or without channels to hold one, the length stays.
        const int length = restart && wanted > 0 && numChannels > 0 ? wanted : current;

        if (restart)
            fadeOutPlayingSegment (length);

        resize (recordBuffer, length);
        resize (playbackBuffer, length);

        const int fade = osmira::timing::fadeLengthFor (length, nominalFade);
        fadeSamples = restart ? fade : fadeSamples;
        writePosition = restart ? 0 : writePosition;
        playbackSilent = playbackSilent || restart;
        restartPending = false;
    }

    /** At a restart to segments of newLength: the reversed segment that was playing goes on
        from where it stands, fading out over restartFade samples, or fewer where it ends sooner
        (it is faded at its own edge there) or where the new segment ends sooner (which would
        record over it). A fade already under way goes on, steeper if the new segment is shorter
        than what is left of it. Runs before the restart moves writePosition. */
    void fadeOutPlayingSegment (int newLength) noexcept
    {
        if (fadingOutSamples > 0)
        {
            if (fadingOutSamples > newLength)
            {
                fadingOut.gain = FadeOut::over (fadingOut.gain.gainAt (0), newLength);
                fadingOutSamples = newLength;
            }

            return;
        }

        const int playingLeft = playbackSilent ? 0 : playbackBuffer.getNumSamples() - writePosition;
        fadingOutSamples = juce::jmax (0, juce::jmin (restartFade, playingLeft, newLength));
        fadingOut = { writePosition, playbackBuffer.getNumSamples(), fadeSamples, FadeOut::over ((SampleType) 1, fadingOutSamples) };
    }

    /** Points a segment buffer at the first samples of one of the two storage blocks that
        prepare() reserved: no allocation, no clearing, and each channel stays where it is
        whatever the length, so a new length finds the memory the old one left in cache. */
    void setLength (juce::AudioBuffer<SampleType>& buffer, juce::AudioBuffer<SampleType>& block, int length) noexcept
    {
        jassert (length <= capacity);
        buffer.setDataToReferTo (block.getArrayOfWritePointers(), numChannels, length);
    }

    /** Gives a segment buffer a new length on the storage it already shows. Only the view
        changes: a restart reads nothing but the buffer itself, which every block touches. */
    void resize (juce::AudioBuffer<SampleType>& buffer, int length) noexcept
    {
        jassert (length <= capacity);
        SampleType* channels[maxChannels];
        std::copy_n (buffer.getArrayOfWritePointers(), numChannels, channels);
        buffer.setDataToReferTo (channels, numChannels, length);
    }

    /** The gain of the run's i-th sample: its segment's edge fade and, while a restarted
        segment's predecessor fades out, that fade too. */
    template <bool FadingOut>
    SampleType gainAt (int i, const Run& run) const noexcept
    {
        const SampleType edge = edgeGainAt (run.readPosition + i, run);

        if constexpr (FadingOut)
            return edge * run.fadeOut.gainAt (i);
        else
            return edge;
    }

    /** The fade gain for a position of the run's segment, from the tables when the run uses
        the full fade: a division per sample would make every fading block cost more than the
        blocks between the fades. */
    SampleType edgeGainAt (int p, const Run& run) const noexcept
    {
        if (run.fade != nominalFade)
            return osmira::timing::fadeGain<SampleType> (p, run.length, run.fade);

        if (p < run.fade)
            return fadeInGains[(size_t) p];

        if (const int intoFadeOut = p - (run.length - run.fade); intoFadeOut > 0)
            return fadeOutGains[(size_t) intoFadeOut];

        return (SampleType) 1;
    }

    /** Asks for the cache lines that the first block after a restart records into, and the
        fade-in gains it reads, all at once, instead of the block waiting for them one by one. */
    void prefetchRecordStart() const noexcept
    {
        const int firstSamples = juce::jmin (recordBuffer.getNumSamples(), samplesPerBlock, 1024);

        for (int c = 0; c < recordBuffer.getNumChannels(); ++c)
            for (int i = 0; i < firstSamples; i += cacheLineSamples)
                __builtin_prefetch (recordBuffer.getReadPointer (c) + i, 1);

        for (int i = 0; i < juce::jmin (firstSamples, (int) fadeInGains.size()); i += cacheLineSamples)
            __builtin_prefetch (fadeInGains.data() + i, 0);
    }
};
