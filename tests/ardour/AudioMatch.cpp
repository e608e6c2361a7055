// SPDX-License-Identifier: AGPL-3.0-or-later
// Audio files for tests/ardour/ardour-session.sh, to the bit: Ardour keeps a region as one
// mono file per channel, which this joins into the stereo file osmira-render reads and writes,
// and it compares what Ardour rendered with what osmira-render gives.
//
// usage: osmira_audio_match join OUTPUT MONO_1 MONO_2 ...
//            writes the mono files as the channels of one 32-bit float WAV
//        osmira_audio_match same EXPECTED ACTUAL
//            every sample of ACTUAL is EXPECTED's, in as many channels and frames
//        osmira_audio_match switch BEFORE AFTER ACTUAL FRAME RAMP
//            ACTUAL is BEFORE up to FRAME and AFTER from FRAME + RAMP on, where BEFORE and
//            AFTER differ on both sides of FRAME (so the switch shows in the audio); in the RAMP
//            frames between, each sample lies between BEFORE's and AFTER's, and the first is
//            not yet AFTER's (a ramp, not a step)
// Exits 0 when the files match, 1 (saying where they part) when not, 2 on a usage error.
#include <sndfile.hh>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace
{
struct Audio
{
    std::string path;
    int channels = 0;
    sf_count_t frames = 0;
    std::vector<float> samples; // interleaved

    float at (sf_count_t frame, int channel) const { return samples[(size_t) (frame * channels + channel)]; }
};

std::optional<Audio> read (const std::string& path)
{
    SndfileHandle file (path);
    if (file.error() != SF_ERR_NO_ERROR)
    {
        std::fprintf (stderr, "%s: %s\n", path.c_str(), file.strError());
        return std::nullopt;
    }

    Audio audio { path, file.channels(), file.frames(), {} };
    audio.samples.resize ((size_t) (audio.frames * audio.channels));
    if (file.readf (audio.samples.data(), audio.frames) != audio.frames)
    {
        std::fprintf (stderr, "%s: holds fewer frames than its header says\n", path.c_str());
        return std::nullopt;
    }
    return audio;
}

/** Equal to the bit: a float comparison would take -0 for +0 and never match a NaN. */
bool sameBits (float a, float b)
{
    std::uint32_t x = 0, y = 0;
    std::memcpy (&x, &a, sizeof x);
    std::memcpy (&y, &b, sizeof y);
    return x == y;
}

bool sameShape (const Audio& a, const Audio& b)
{
    if (a.channels == b.channels && a.frames == b.frames)
        return true;
    std::fprintf (stderr, "%s has %d channels and %lld frames, %s has %d and %lld\n", a.path.c_str(), a.channels,
                  (long long) a.frames, b.path.c_str(), b.channels, (long long) b.frames);
    return false;
}

/** The first frame in [begin, end) where `actual` channel c is not `expected` channel e. */
std::optional<sf_count_t> firstDifference (const Audio& expected, int e, const Audio& actual, int c, sf_count_t begin,
                                           sf_count_t end)
{
    for (sf_count_t f = begin; f < end; ++f)
        if (! sameBits (expected.at (f, e), actual.at (f, c)))
            return f;
    return std::nullopt;
}

/** Checks [begin, end) of every channel; says where the first difference lies. */
bool matches (const Audio& expected, const Audio& actual, sf_count_t begin, sf_count_t end)
{
    bool same = true;
    for (int c = 0; c < actual.channels; ++c)
    {
        if (const auto f = firstDifference (expected, c, actual, c, begin, end))
        {
            std::fprintf (stderr, "%s channel %d frame %lld is %.9g, %s has %.9g\n", actual.path.c_str(), c + 1,
                          (long long) *f, (double) actual.at (*f, c), expected.path.c_str(), (double) expected.at (*f, c));
            same = false;
        }
    }
    return same;
}

bool differsIn (const Audio& a, const Audio& b, sf_count_t begin, sf_count_t end)
{
    for (int c = 0; c < a.channels; ++c)
        if (firstDifference (a, c, b, c, begin, end))
            return true;
    return false;
}

int same (const std::string& expectedPath, const std::string& actualPath)
{
    const auto expected = read (expectedPath);
    const auto actual = read (actualPath);
    if (! expected || ! actual || ! sameShape (*expected, *actual))
        return 1;
    if (! matches (*expected, *actual, 0, actual->frames))
        return 1;
    std::printf ("%s: all %lld frames of %d channels are those of %s\n", actualPath.c_str(), (long long) actual->frames,
                 actual->channels, expectedPath.c_str());
    return 0;
}

int join (const std::string& outputPath, const std::vector<std::string>& monoPaths)
{
    std::vector<Audio> monos;
    int sampleRate = 0;
    for (const auto& path : monoPaths)
    {
        auto mono = read (path);
        if (! mono)
            return 1;
        if (mono->channels != 1 || (! monos.empty() && mono->frames != monos.front().frames))
        {
            std::fprintf (stderr, "%s is not a mono file as long as %s\n", path.c_str(), monoPaths.front().c_str());
            return 1;
        }
        sampleRate = SndfileHandle (path).samplerate();
        monos.push_back (std::move (*mono));
    }

    const auto channels = (int) monos.size();
    const auto frames = monos.front().frames;
    std::vector<float> interleaved ((size_t) (frames * channels));
    for (sf_count_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            interleaved[(size_t) (f * channels + c)] = monos[(size_t) c].at (f, 0);

    SndfileHandle output (outputPath, SFM_WRITE, SF_FORMAT_WAV | SF_FORMAT_FLOAT, channels, sampleRate);
    if (output.error() != SF_ERR_NO_ERROR || output.writef (interleaved.data(), frames) != frames)
    {
        std::fprintf (stderr, "%s: %s\n", outputPath.c_str(), output.strError());
        return 1;
    }
    return 0;
}

/** Whether every sample of `actual` in [begin, end) lies between `a`'s and `b`'s, as a mix of
    the two does (allowing for its rounding), and the first one is not yet `b`'s. */
bool movesBetween (const Audio& a, const Audio& b, const Audio& actual, sf_count_t begin, sf_count_t end)
{
    for (int c = 0; c < actual.channels; ++c)
    {
        for (sf_count_t f = begin; f < end; ++f)
        {
            const float x = a.at (f, c), y = b.at (f, c), v = actual.at (f, c);
            const float slack = 4.0e-7f * std::max (std::abs (x), std::abs (y));
            if (! (v >= std::min (x, y) - slack && v <= std::max (x, y) + slack))
            {
                std::fprintf (stderr, "%s channel %d frame %lld is %.9g, outside %.9g (%s) and %.9g (%s)\n",
                              actual.path.c_str(), c + 1, (long long) f, (double) v, (double) x, a.path.c_str(), (double) y,
                              b.path.c_str());
                return false;
            }
        }
    }

    if (begin < end && ! differsIn (b, actual, begin, begin + 1))
    {
        std::fprintf (stderr, "%s is already %s at frame %lld: a step, not a ramp\n", actual.path.c_str(), b.path.c_str(),
                      (long long) begin);
        return false;
    }
    return true;
}

int switchesAt (const std::string& beforePath, const std::string& afterPath, const std::string& actualPath,
                sf_count_t frame, sf_count_t ramp)
{
    const auto before = read (beforePath);
    const auto after = read (afterPath);
    const auto actual = read (actualPath);
    if (! before || ! after || ! actual || ! sameShape (*before, *actual) || ! sameShape (*after, *actual))
        return 1;
    if (frame <= 0 || ramp < 0 || frame + ramp >= actual->frames)
    {
        std::fprintf (stderr, "frame %lld is not inside the %lld frames\n", (long long) frame, (long long) actual->frames);
        return 2;
    }

    // Where the two signals agree, the switch could not be seen there.
    if (! differsIn (*before, *after, 0, frame) || ! differsIn (*before, *after, frame, actual->frames))
    {
        std::fprintf (stderr, "%s and %s do not differ on both sides of frame %lld\n", beforePath.c_str(),
                      afterPath.c_str(), (long long) frame);
        return 1;
    }

    const bool beforeMatches = matches (*before, *actual, 0, frame);
    const bool rampMoves = movesBetween (*before, *after, *actual, frame, frame + ramp);
    const bool afterMatches = matches (*after, *actual, frame + ramp, actual->frames);
    if (! beforeMatches || ! rampMoves || ! afterMatches)
        return 1;
    std::printf ("%s: %s up to frame %lld, moving to %s over %lld frames, then %s to frame %lld\n", actualPath.c_str(),
                 beforePath.c_str(), (long long) frame, afterPath.c_str(), (long long) ramp, afterPath.c_str(),
                 (long long) actual->frames);
    return 0;
}

int usage()
{
    std::fprintf (stderr, "usage: osmira_audio_match same EXPECTED ACTUAL\n"
                          "       osmira_audio_match join OUTPUT MONO...\n"
                          "       osmira_audio_match switch BEFORE AFTER ACTUAL FRAME RAMP\n");
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    const std::vector<std::string> args (argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "same")
        return same (args[1], args[2]);
    if (args.size() >= 3 && args[0] == "join")
        return join (args[1], { args.begin() + 2, args.end() });
    if (args.size() == 6 && args[0] == "switch")
        return switchesAt (args[1], args[2], args[3], std::strtoll (args[4].c_str(), nullptr, 10),
                           std::strtoll (args[5].c_str(), nullptr, 10));
    return usage();
}
