// SPDX-License-Identifier: AGPL-3.0-or-later
#include "audiofile/OutputFormat.h"

#include "audiofile/AudioFileReader.h"
#include "audiofile/MemoryFile.h"
#include "output/ShownPath.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>
#include <vector>

namespace osmira::render
{
namespace
{
// Turns an output name, the input's properties and the user's flags into the format to write, or
// into a refusal that says why. chooseOutputFormat runs first: it finds the container by
// extension, picks an encoding, asks libsndfile whether the two go together and then writes a
// trial frame in memory. fitRenderLength runs once the length is known and may still change the
// container in the same OutputFormat. A format number carries container, encoding and byte order
// together, so the functions mask out the part they need.
struct Container
{
    const char* extension;
    int format;
    const char* name;
    bool aifc = false; // AIFC's header for every encoding (AIFF writes integers in plain AIFF)
};

// The array's size must match its entries: a larger one would leave an entry with a null extension
// for the lookup to compare. Extensions are lower case without the dot, as chooseOutputFormat
// prepares them.
constexpr std::array<Container, 10> containers { {
    { "wav", SF_FORMAT_WAV, "WAV" },     { "wave", SF_FORMAT_WAV, "WAV" },   { "w64", SF_FORMAT_W64, "W64" },
    { "rf64", SF_FORMAT_RF64, "RF64" },  { "aif", SF_FORMAT_AIFF, "AIFF" },  { "aiff", SF_FORMAT_AIFF, "AIFF" },
    { "aifc", SF_FORMAT_AIFF, "AIFC", true },  { "flac", SF_FORMAT_FLAC, "FLAC" }, { "caf", SF_FORMAT_CAF, "CAF" },
    { "ogg", SF_FORMAT_OGG, "Ogg Vorbis" },
} };

/** The encodings a user can ask for, with the flag that asks. */
constexpr std::array<std::pair<int, const char*>, 4> flagged { {
    { SF_FORMAT_PCM_24, "--bits 24" }, { SF_FORMAT_PCM_16, "--bits 16" },
    { SF_FORMAT_FLOAT, "--float" },    { SF_FORMAT_PCM_32, "--bits 32" },
} };

// Expects the encoding alone, without container bits. Float would also fall to the default of 16,
// so describeEncoding names it before coming here and chooseOutputFormat asks isIntegerEncoding
// first.
int integerBits (int encoding)
{
    switch (encoding)
    {
        case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_DPCM_8: return 8;
        case SF_FORMAT_PCM_24: case SF_FORMAT_ALAC_24: return 24;
        case SF_FORMAT_ALAC_20: return 20;
        case SF_FORMAT_PCM_32: case SF_FORMAT_ALAC_32: return 32;
        default: return 16; // 16-bit PCM, and what A-law, µ-law and ADPCM decode to
    }
}

bool isMpeg (int encoding)
{
    return encoding == SF_FORMAT_MPEG_LAYER_I || encoding == SF_FORMAT_MPEG_LAYER_II || encoding == SF_FORMAT_MPEG_LAYER_III;
}

// A quick test of the combination at the input's channels and rate, with nothing opened. It can
// pass what an encoder later refuses, which is why opens() follows it.
bool holds (int format, const SF_INFO& input)
{
    // libsndfile's check passes MPEG in WAV, which it then cannot write.
    if (isMpeg (format & SF_FORMAT_SUBMASK))
        return false;

    SF_INFO info {};
    info.format = format;
    info.channels = input.channels;
    info.samplerate = input.samplerate;
    return sf_format_check (&info) != 0;
}

/** Whether libsndfile writes `format` at the input's rate and channels: some encoders refuse
    what sf_format_check lets through (Vorbis above its highest sample rate), and FLAC's and
    Vorbis's are set up only with the first frame, so one is written. */
bool opens (int format, int channels, int sampleRate)
{
    // Declared before the handle is opened and alive past sf_close, which may still write through
    // it.
    MemoryFile memory;
    SF_INFO info {};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    auto* file = memory.open (SFM_WRITE, info);

    if (file == nullptr)
        return false;

    // One frame is one sample for each channel, here all zeros. An encoder that fails on its first
    // frame shows up as a count other than 1.
    const std::vector<float> silence ((size_t) channels);
    const bool written = sf_writef_float (file, silence.data(), 1) == 1;
    sf_close (file);
    return written;
}

juce::Result opensForWriting (const juce::String& output, const Container& container, int format, const SF_INFO& input)
{
    if (opens (format, input.channels, input.samplerate))
        return juce::Result::ok();

    const juce::String reason (sf_strerror (nullptr));
    const auto what = "cannot write " + describeEncoding (format) + " samples, " + juce::String (input.channels)
                    + " channels at " + juce::String (input.samplerate) + " Hz into " + output
                    + " (" + container.name + ")";

    // Said plainly when the rate alone is the trouble.
    if (input.samplerate != 48000 && opens (format, input.channels, 48000))
        return juce::Result::fail (what + ": " + container.name + " does not take a sample rate of "
                                   + juce::String (input.samplerate) + " Hz; name a .flac, .wav or .caf");

    return juce::Result::fail (what + ": " + juce::String (sf_strerror (nullptr)));
}

/** `fromInput`: the encoding is the input's, kept because no flag chose another. */
juce::Result cannotHold (const juce::String& output, const Container& container, int encoding, bool fromInput,
                         const SF_INFO& input)
{
    juce::StringArray working;

    // The order of the flagged table is the order of the advice: for FLAC, which takes no float or
    // 32-bit samples here, the user reads "--bits 24 or --bits 16".
    for (const auto& [candidate, flag] : flagged)
        if (holds (container.format | candidate, input))
            working.add (flag);

    const juce::String name (container.name);

    // A flag can help here because the user chose none; the second message is for an encoding that
    // was asked for or that no flag would mend.
    if (fromInput && ! working.isEmpty())
        return juce::Result::fail ("cannot keep the input's " + describeEncoding (encoding) + " in " + name + ": use "
                                   + working.joinIntoString (" or ") + " to write " + output);

    const auto what = "cannot write " + describeEncoding (encoding) + " samples, " + juce::String (input.channels)
                    + " channels at " + juce::String (input.samplerate) + " Hz into " + output
                    + " (" + name + ")";

    // No encoding on offer fits either, so the cause lies elsewhere, such as in the channel count,
    // and no flag is suggested.
    if (working.isEmpty())
        return juce::Result::fail (what);

    return juce::Result::fail (what + ": use " + working.joinIntoString (" or "));
}

/** What libsndfile writes before and around the audio of a WAV or AIFF (a few dozen bytes,
    more with a fact or FVER chunk), with room to spare. */
constexpr juce::int64 headerBytes = 4096;
// The largest size a 32-bit field can state; being 64 bits wide itself, it keeps the arithmetic in
// mostFramesHeld from overflowing.
constexpr juce::int64 thirtyTwoBitSizes = 0xffffffffLL;

/** Bytes a sample takes at most: exactly for PCM and float; the compressed encodings (ADPCM,
    GSM and the like) pack one into less than a byte, block headers included. */
juce::int64 bytesPerSample (int encoding)
{
    // The default of 1 also covers 8-bit PCM, A-law and µ-law exactly. For packed encodings it is
    // too high, so the frame limit made from it comes out too low rather than too high.
    switch (encoding)
    {
        case SF_FORMAT_PCM_16: return 2;
        case SF_FORMAT_PCM_24: return 3;
        case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: return 4;
        case SF_FORMAT_DOUBLE: return 8;
        default: return 1;
    }
}
} // namespace

bool isLossy (int format)
{
    // Encodings not listed count as lossless, so a new lossy one must be added here.
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_IMA_ADPCM: case SF_FORMAT_MS_ADPCM: case SF_FORMAT_VOX_ADPCM:
        case SF_FORMAT_NMS_ADPCM_16: case SF_FORMAT_NMS_ADPCM_24: case SF_FORMAT_NMS_ADPCM_32:
        case SF_FORMAT_G721_32: case SF_FORMAT_G723_24: case SF_FORMAT_G723_40: case SF_FORMAT_GSM610:
        case SF_FORMAT_VORBIS: case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I: case SF_FORMAT_MPEG_LAYER_II: case SF_FORMAT_MPEG_LAYER_III:
            return true;
        default:
            return false;
    }
}

juce::String describeEncoding (int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_FLOAT: return "32-bit float";
        case SF_FORMAT_DOUBLE: return "64-bit float";
        case SF_FORMAT_ULAW: return juce::String (juce::CharPointer_UTF8 ("\xc2\xb5-law"));
        case SF_FORMAT_ALAW: return "A-law";
        case SF_FORMAT_VORBIS: return "Vorbis";
        case SF_FORMAT_OPUS: return "Opus";
        case SF_FORMAT_IMA_ADPCM: return "IMA ADPCM";
        case SF_FORMAT_MS_ADPCM: return "MS ADPCM";
        case SF_FORMAT_VOX_ADPCM: return "OKI ADPCM";
        case SF_FORMAT_NMS_ADPCM_16: case SF_FORMAT_NMS_ADPCM_24: case SF_FORMAT_NMS_ADPCM_32: return "NMS ADPCM";
        case SF_FORMAT_G721_32: return "G.721 ADPCM";
        case SF_FORMAT_G723_24: case SF_FORMAT_G723_40: return "G.723 ADPCM";
        case SF_FORMAT_GSM610: return "GSM 6.10";
        case SF_FORMAT_MPEG_LAYER_I: return "MPEG Layer I";
        case SF_FORMAT_MPEG_LAYER_II: return "MPEG Layer II";
        case SF_FORMAT_MPEG_LAYER_III: return "MPEG Layer III";
        case SF_FORMAT_ALAC_16: case SF_FORMAT_ALAC_20: case SF_FORMAT_ALAC_24: case SF_FORMAT_ALAC_32:
            // The depth comes from integerBits, where 16-bit ALAC is covered by the default.
            return juce::String (integerBits (format & SF_FORMAT_SUBMASK)) + "-bit ALAC";
        default: return juce::String (integerBits (format & SF_FORMAT_SUBMASK)) + "-bit integer";
    }
}

juce::Result chooseOutputFormat (const std::filesystem::path& path, const SF_INFO& input, std::optional<int> bits,
                                 bool floatSamples, OutputFormat& chosen)
{
    const auto output = shownPath (path);
    // Only the last extension counts and case does not: "take.1.WAV" gives "wav". A name without
    // an extension gives an empty string, which matches no entry and is refused below.
    const auto extension = juce::String (path.extension().string()).trimCharactersAtStart (".").toLowerCase();
    const Container* container = nullptr;

    for (const auto& c : containers)
        if (extension == c.extension)
            container = &c;

    if (container == nullptr)
        return juce::Result::fail ("cannot write " + output + ": name it .wav, .w64, .rf64, "
                                   ".aif, .aiff, .aifc, .flac, .caf or .ogg to choose the format");

    // Vorbis has no sample format to choose.
    if (container->format == SF_FORMAT_OGG && (bits || floatSamples))
        return juce::Result::fail ("cannot write " + output + ": Ogg Vorbis takes neither --bits nor --float");

    // The input's encoding is the starting point and stays unless a branch below replaces it. Ogg
    // comes first because it has a single encoding here; --float wins over --bits if both are set,
    // and a bit count other than 16 or 24 means 32.
    int encoding = input.format & SF_FORMAT_SUBMASK;

    if (container->format == SF_FORMAT_OGG)
        encoding = SF_FORMAT_VORBIS;
    else if (floatSamples)
        encoding = SF_FORMAT_FLOAT;
    else if (bits)
        encoding = *bits == 16 ? SF_FORMAT_PCM_16 : *bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_32;
    else if (container->format != SF_FORMAT_WAV && encoding == SF_FORMAT_PCM_U8)
        encoding = SF_FORMAT_PCM_S8; // 8 bits are unsigned in WAV alone
    else if (container->format == SF_FORMAT_WAV && encoding == SF_FORMAT_PCM_S8)
        encoding = SF_FORMAT_PCM_U8;

    // Asked before the trial write because a refusal here can name the flags that would work. The
    // fourth argument is true only when no flag chose the encoding.
    if (! holds (container->format | encoding, input))
        return cannotHold (output, *container, encoding, ! bits && ! floatSamples, input);

    // Set before the trial write below, so after a failure `chosen` may hold a format that cannot
    // be used; callers must go by the result.
    chosen.format = container->format | encoding;

    // libsndfile writes integers as AIFC (with the big-endian 'twos', 'in24', 'in32' types)
    // when the byte order is named; every other encoding is AIFC already.
    if (container->aifc && (encoding == SF_FORMAT_PCM_S8 || encoding == SF_FORMAT_PCM_16 || encoding == SF_FORMAT_PCM_24
                            || encoding == SF_FORMAT_PCM_32))
        chosen.format |= SF_ENDIAN_BIG;

    // Tried with the final format, byte order included, so that what is tested is what will be
    // written.
    if (auto result = opensForWriting (output, *container, chosen.format, input); result.failed())
        return result;

    // For example, 24-bit PCM gives 24 and 32-bit float gives 0, which means no rounding.
    chosen.quantiseBits = isIntegerEncoding (encoding) ? integerBits (encoding) : 0;
    return juce::Result::ok();
}

juce::String tooLongFor (const juce::String& output, const OutputFormat& format, int channels, int sampleRate,
                         juce::int64 frames)
{
    // Two names are enough, as only WAV and AIFF have a limit in mostFramesHeld.
    const auto container = (format.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF ? "AIFF" : "WAV";
    // The division is done in double, so part hours survive: 172800000 frames at 48000 Hz are
    // shown as 1.00 hours.
    return "cannot write " + output + ": " + juce::String (frames) + " frames ("
         + juce::String ((double) frames / sampleRate / 3600.0, 2) + " hours) of " + describeEncoding (format.format)
         + " samples in " + juce::String (channels) + " channels pass the 4 GiB that " + container
         + " holds: name it " + roomierContainers (format.format, channels, sampleRate);
}

juce::Result fitRenderLength (const juce::String& output, int channels, int sampleRate, juce::int64 expectedFrames,
                              juce::int64 longestFrames, OutputFormat& format)
{
    const auto most = mostFramesHeld (format.format, channels);
    // Kept even when the render is expected to fit, so that the writer knows where it must stop.
    format.mostFrames = most;

    // Even the longest possible tail fits, or the container has no limit, so the format stays as
    // chosen.
    if (! most || longestFrames <= *most)
        return juce::Result::ok();

    // RF64 is tested with the same encoding, as the samples must not change just because the
    // container does.
    SF_INFO info {};
    info.format = SF_FORMAT_RF64 | (format.format & SF_FORMAT_SUBMASK);
    info.channels = channels;
    info.samplerate = sampleRate;

    if ((format.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV && sf_format_check (&info) != 0)
    {
        // The three fields change together: wavWhenSmall lets checkWrittenOutput accept a WAV
        // where the format says RF64, and the WAV's frame limit must go, or the writer would stop
        // at an end RF64 does not have.
        format.format = info.format;
        format.wavWhenSmall = true;
        format.mostFrames.reset();
        return juce::Result::ok();
    }

    // Only a tail longer than the plug-in said could pass the end; the writer stops there.
    if (expectedFrames <= *most)
        return juce::Result::ok();

    // Reached only when the expected length itself is too long, so the message gives that count
    // and not the longest one.
    return juce::Result::fail (tooLongFor (output, format, channels, sampleRate, expectedFrames));
}

std::optional<juce::int64> mostFramesHeld (int format, int channels)
{
    const int container = format & SF_FORMAT_TYPEMASK;

    if (container != SF_FORMAT_WAV && container != SF_FORMAT_AIFF)
        return std::nullopt;

    // Rounds down to whole frames. For 16-bit stereo this is (4294967295 - 4096) / (2 * 2) =
    // 1073740799 frames, about 6.2 hours at 48000 Hz. The channel count must not be 0.
    return (thirtyTwoBitSizes - headerBytes) / (bytesPerSample (format & SF_FORMAT_SUBMASK) * channels);
}

juce::String roomierContainers (int format, int channels, int sampleRate)
{
    juce::StringArray names;

    // The order here is the order in the message. Each container is tested with the encoding,
    // channels and rate at hand, so the user is not sent to one that would refuse them.
    for (const auto& [container, extension] : { std::pair (SF_FORMAT_W64, ".w64"), std::pair (SF_FORMAT_RF64, ".rf64"),
                                                std::pair (SF_FORMAT_CAF, ".caf") })
    {
        SF_INFO info {};
        info.format = container | (format & SF_FORMAT_SUBMASK);
        info.channels = channels;
        info.samplerate = sampleRate;

        if (sf_format_check (&info) != 0)
            names.add (extension);
    }

    // No name gives an empty string and one name stands alone; the line below needs a last name to
    // put after "or".
    if (names.size() < 2)
        return names.joinIntoString ("");

    // Joins all but the last with commas, so three names read ".w64, .rf64 or .caf" and two read
    // ".w64 or .caf".
    return names.joinIntoString (", ", 0, names.size() - 1) + " or " + names[names.size() - 1];
}
} // namespace osmira::render
