// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Lv2PlayHead.h"

#include <lv2/atom/util.h>
#include <lv2/time/time.h>

#include <cmath>

namespace osmira::lv2
{
namespace
{
/** A count from a finite double, kept to what an int64_t holds. */
int64_t toCount (double value) noexcept
{
    // Both limits lie just inside int64_t's range of about ±9.22e18, so the cast is always
    // defined: 1e300 becomes 9.0e18. The headroom also leaves room for the subtraction in
    // readPosition().
    return (int64_t) juce::jlimit (-9.0e18, 9.0e18, value);
}
} // namespace

// The URIs are mapped once, at construction, so reading events on the audio thread compares
// integers and never calls the host's map.
Lv2PlayHead::Uris::Uris (const LV2_URID_Map& map)
    : atomBlank (map.map (map.handle, LV2_ATOM__Blank)),
      atomObject (map.map (map.handle, LV2_ATOM__Object)),
      atomFloat (map.map (map.handle, LV2_ATOM__Float)),
      atomDouble (map.map (map.handle, LV2_ATOM__Double)),
      atomInt (map.map (map.handle, LV2_ATOM__Int)),
      atomLong (map.map (map.handle, LV2_ATOM__Long)),
      position (map.map (map.handle, LV2_TIME__Position)),
      frame (map.map (map.handle, LV2_TIME__frame)),
      speed (map.map (map.handle, LV2_TIME__speed)),
      bar (map.map (map.handle, LV2_TIME__bar)),
      beat (map.map (map.handle, LV2_TIME__beat)),
      beatUnit (map.map (map.handle, LV2_TIME__beatUnit)),
      beatsPerBar (map.map (map.handle, LV2_TIME__beatsPerBar)),
      beatsPerMinute (map.map (map.handle, LV2_TIME__beatsPerMinute))
{
}

Lv2PlayHead::Lv2PlayHead (const LV2_URID_Map& map, double rate)
    : uris (map), sampleRate (rate)
{
}

void Lv2PlayHead::read (const LV2_Atom_Sequence& events) noexcept
{
    // Each position builds on the one before it, so when two in a block carry the same key, the
    // later one wins.
    LV2_ATOM_SEQUENCE_FOREACH (&events, event)
    {
        // atom:Blank is the deprecated type of an object with the same layout, so both are read.
        if (event->body.type != uris.atomObject && event->body.type != uris.atomBlank)
            continue;

        const auto& object = *reinterpret_cast<const LV2_Atom_Object*> (&event->body);

        if (object.body.otype == uris.position)
            readPosition (object, event->time.frames);
    }
}

void Lv2PlayHead::advance (uint32_t numFrames) noexcept
{
    // Before the first position, or while the transport stands still, the block starts where the
    // last one did.
    if (! info.hasValue() || ! info->getIsPlaying())
        return;

    if (const auto samples = info->getTimeInSamples())
    {
        // Seconds are worked out from the new sample count rather than added up, so the two agree
        // and rounding errors don't build up.
        const auto next = *samples + (int64_t) numFrames;
        info->setTimeInSamples (next);
        info->setTimeInSeconds ((double) next / sampleRate);
    }

    // Beats move only when a tempo is known: 24000 frames at 48000 Hz are 0.5 s, which at 120 bpm
    // is 1 beat.
    if (const auto beats = info->getPpqPosition(); beats.hasValue() && info->getBpm().hasValue())
        info->setPpqPosition (*beats + (double) numFrames / sampleRate * *info->getBpm() / 60.0);
}

void Lv2PlayHead::forget() noexcept
{
    info = juce::nullopt;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> Lv2PlayHead::getPosition() const
{
    return info;
}

juce::Optional<double> Lv2PlayHead::number (const LV2_Atom* atom) const noexcept
{
    // A key the position leaves out arrives here as null.
    if (atom == nullptr)
        return {};

    double value = 0.0;

    // The size is checked before the body is read, so an atom too short for its type counts as no
    // number.
    if (atom->type == uris.atomFloat && atom->size >= sizeof (float))
        value = reinterpret_cast<const LV2_Atom_Float*> (atom)->body;
    else if (atom->type == uris.atomDouble && atom->size >= sizeof (double))
        value = reinterpret_cast<const LV2_Atom_Double*> (atom)->body;
    else if (atom->type == uris.atomInt && atom->size >= sizeof (int32_t))
        value = reinterpret_cast<const LV2_Atom_Int*> (atom)->body;
    else if (atom->type == uris.atomLong && atom->size >= sizeof (int64_t))
        value = (double) reinterpret_cast<const LV2_Atom_Long*> (atom)->body;
    else
        return {};

    // Infinity and NaN are treated like a missing key: the earlier value holds, and toCount() gets
    // finite values only.
    if (! std::isfinite (value))
        return {};

    return value;
}

void Lv2PlayHead::readPosition (const LV2_Atom_Object& position, int64_t eventFrame) noexcept
{
    const LV2_Atom* frame = nullptr;
    const LV2_Atom* speed = nullptr;
    const LV2_Atom* bar = nullptr;
    const LV2_Atom* beat = nullptr;
    const LV2_Atom* beatUnit = nullptr;
    const LV2_Atom* beatsPerBar = nullptr;
    const LV2_Atom* beatsPerMinute = nullptr;

    // Only the pointers of keys found in the object are set, and they point into the host's event
    // buffer. The list of pairs must end with 0.
    lv2_atom_object_get (&position,
                         uris.frame, &frame,
                         uris.speed, &speed,
                         uris.bar, &bar,
                         uris.beat, &beat,
                         uris.beatUnit, &beatUnit,
                         uris.beatsPerBar, &beatsPerBar,
                         uris.beatsPerMinute, &beatsPerMinute,
                         0);

    // Starting from the last known state is what keeps the values of absent keys. With nothing
    // known yet, a default PositionInfo is filled in, which isn't playing until a speed says so.
    auto next = info.orFallback (PositionInfo {});

    if (const auto tempo = number (beatsPerMinute))
        next.setBpm (*tempo);

    // Any speed other than zero counts as playing, a negative one included.
    if (const auto rate = number (speed))
        next.setIsPlaying (! juce::exactlyEqual (*rate, 0.0));

    // A position stamped later in the block was where the block started, that many frames
    // earlier: the block is processed as one, from its first frame.
    if (const auto samples = number (frame))
    {
        // Frame 10000 stamped at 256 means the block started at 9744. A negative stamp counts as
        // 0, and the cap of 2^32 keeps the subtraction from overflowing.
        const auto startOfBlock = toCount (*samples) - juce::jlimit ((int64_t) 0, (int64_t) 1 << 32, eventFrame);
        next.setTimeInSamples (startOfBlock);
        next.setTimeInSeconds ((double) startOfBlock / sampleRate);
    }

    if (const auto beats = number (beat))
        next.setPpqPosition (*beats);

    if (const auto bars = number (bar))
        next.setBarCount (toCount (*bars));

    // The signature changes only when both halves are present and in range, so a half-sent one
    // never mixes with the old. The range also makes the casts to int safe.
    const auto numerator = number (beatsPerBar);
    const auto denominator = number (beatUnit);

    if (numerator.hasValue() && denominator.hasValue() && *numerator >= 1.0 && *numerator <= 1024.0
        && *denominator >= 1.0 && *denominator <= 1024.0)
        next.setTimeSignature (TimeSignature { (int) *numerator, (int) *denominator });

    info = next;
}
} // namespace osmira::lv2
