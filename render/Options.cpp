// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Options.h"

#include <CLI/CLI.hpp>

#include <set>

namespace osmira::render
{
namespace
{
// Turns the argument list into a CommandLine that carries either an action with its Options or an
// error message. CLI11 splits the arguments first, putting flags straight into the Options and the
// other values into Texts as raw text. The readers then check and convert those texts, each
// returning a message on failure and nullopt on success. A request for help is answered between
// the two stages, so it needs neither files nor valid values.
juce::File fileArgument (const std::string& path)
{
    // getChildFile resolves a relative path such as ../in.wav against the working directory and
    // returns an absolute path as it stands.
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
}

/** The raw texts of the options that take a value; they are checked after parsing so that
    each error names the option and the text it got. */
struct Texts
{
    std::string plugin, bpm, block, tail, plot, bits;
    std::vector<std::string> settings;
    std::set<std::string> given; // also those given an empty text, which is checked like any other
};

// Splits each setting at its first "=", so "mix = a=b" gives the ID "mix" and the text " a=b".
// Only the ID is trimmed; the text keeps its spaces. Whether the ID exists is not known until a
// plug-in is loaded.
std::optional<std::string> readSettings (const std::vector<std::string>& settings, Options& options)
{
    for (const auto& setting : settings)
    {
        const auto value = juce::String::fromUTF8 (setting.c_str());
        const auto id = value.upToFirstOccurrenceOf ("=", false, false).trim();

        // Without an "=" the ID would be the whole text, so an empty ID alone does not reveal the
        // mistake. "mix=" passes, with an empty text.
        if (! value.contains ("=") || id.isEmpty())
            return "--set expects ID=TEXT, got \"" + setting + "\"";

        options.settings.emplace_back (id, value.fromFirstOccurrenceOf ("=", false, false));
    }

    return std::nullopt;
}

// JUCE's number readers stop at the first character that does not fit and give 0 when there is no
// number: "120x" reads as 120. Each value is therefore tested both for its range and for the
// characters it is written in.
std::optional<std::string> readNumbers (const Texts& texts, Options& options)
{
    if (texts.given.count ("--bpm") != 0)
    {
        const juce::String value (texts.bpm);
        options.bpm = value.getDoubleValue();

        // The range test is negated as a whole so that NaN, for which each comparison is false, is
        // refused too. An empty text reads as 0 and fails here as well.
        if (! (options.bpm >= 1.0 && options.bpm <= 999.0) || ! value.trim().containsOnly ("0123456789."))
            return "--bpm expects a tempo from 1 to 999, got \"" + texts.bpm + "\"";
    }

    if (texts.given.count ("--block") != 0)
    {
        const juce::String value (texts.block);
        options.blockSize = value.getIntValue();

        if (options.blockSize < 1 || options.blockSize > 65536 || ! value.trim().containsOnly ("0123456789"))
            return "--block expects a size from 1 to 65536, got \"" + texts.block + "\"";
    }

    if (texts.given.count ("--tail") != 0)
    {
        const juce::String value (texts.tail);
        const double seconds = value.getDoubleValue();

        // An empty text needs its own test: it reads as 0, which is a valid tail, and containsOnly
        // accepts it. There is no lower bound to test because a minus sign is not among the
        // allowed characters.
        if (! value.trim().containsOnly ("0123456789.") || value.trim().isEmpty() || ! (seconds <= maxTailSeconds))
            return "--tail expects seconds from 0 to " + std::to_string ((int) maxTailSeconds) + ", got \"" + texts.tail + "\"";

        options.tailSeconds = seconds;
    }

    if (texts.given.count ("--bits") != 0)
    {
        // Compared as text, so "024" is refused, and std::stoi below cannot throw.
        if (texts.bits != "16" && texts.bits != "24" && texts.bits != "32")
            return "--bits expects 16, 24 or 32, got \"" + texts.bits + "\"";

        // The --float flag was stored during parsing, so the clash is found whichever of the two
        // options came first.
        if (options.floatOutput)
            return std::string ("--bits and --float each choose the sample format: give one of them");

        options.bits = std::stoi (texts.bits);
    }

    return std::nullopt;
}

/** Arguments no option took: unknown options, else the INPUT and the OUTPUT. */
std::optional<std::string> readFiles (const std::vector<std::string>& rest, Options& options)
{
    // Runs before the count so that "--blok 64 in.wav out.wav" is reported as an unknown option,
    // not as four files.
    for (const auto& argument : rest)
        if (argument.rfind ("--", 0) == 0)
            return "unknown option " + argument;

    if (rest.size() != 2)
        return std::string ("expects an INPUT and an OUTPUT file");

    options.input = fileArgument (rest[0]);
    options.output = fileArgument (rest[1]);
    return std::nullopt;
}

// Starts from a fresh CommandLine, so options read before the failure do not travel with the
// message.
CommandLine failure (std::string message)
{
    CommandLine line;
    line.error = std::move (message);
    return line;
}
} // namespace

const char* usage()
{
    return "usage: osmira-render [--plugin PATH|URI] [--set ID=TEXT ...] [--bpm N] [--block N] [--stopped]\n"
           "                     [--tail SECONDS] [--float | --bits 16|24|32] [--plot OUT.png] INPUT OUTPUT\n";
}

const char* help()
{
    // Static, because the returned pointer must outlive the call; the text is put together once,
    // on the first call.
    static const std::string text = std::string (usage()) +
        "\n"
        "Puts INPUT through a VST3 or LV2 effect, hosted as a DAW hosts it, into OUTPUT.\n"
        "Reads what libsndfile reads: WAV (also A-law, u-law, ADPCM, 64-bit float), W64, RF64,\n"
        "AIFF/AIFC, FLAC, Ogg Vorbis, CAF. OUTPUT's extension chooses its container: .wav, .w64,\n"
        "  .rf64, .aif, .aiff, .aifc, .flac, .caf or .ogg; its sample format is the input's.\n"
        "A .wav that could pass 4 GiB is written as RF64; an AIFF that would is refused.\n"
        "Integer samples pass through unchanged where the plug-in leaves them so.\n"
        "\n"
        "  --plugin PATH|URI  a VST3 or LV2 bundle, or an LV2 plug-in's URI (looked up in ~/.lv2,\n"
        "                     /usr/lib/lv2, /usr/local/lib/lv2); default: the VST3 built here,\n"
        "                     else in ~/.vst3, else in /usr/lib/vst3\n"
        "  --set ID=TEXT      a parameter by ID or name, in one of its own texts or a number with a\n"
        "                     unit it shows (\"2.5 kHz\"); a value out of range is refused. Repeatable\n"
        "  --bpm N            the transport's tempo, 1 to 999 (default 120)\n"
        "  --block N          the block size, 1 to 65536 (default 512)\n"
        "  --stopped          renders with the transport stopped\n"
        "  --tail SECONDS     this tail instead of the plug-in's, 0 to 600\n"
        "  --float            writes 32-bit float samples\n"
        "  --bits 16|24|32    writes integer samples of that depth\n"
        "  --plot OUT.png     also draws both waveforms into a PNG, or a JPEG if named .jpg or .jpeg\n"
        "                     (not the input or the output)\n"
        "  -h, --help         prints this\n"
        "\n"
        "OUTPUT and the plot replace their files only once the whole render has succeeded, and\n"
        "only files you may write to. Signals ignored at the start (nohup) stay ignored.\n"
        "Exit status: 0 done, 1 failed (nothing replaced), 2 wrong command line,\n"
        "128+N ended by signal N before the outputs went into place (nothing left behind).\n";
    return text.c_str();
}

CommandLine readCommandLine (const std::vector<std::string>& arguments, const juce::File& defaultPlugin)
{
    CLI::App app ("osmira-render");
    // Called without a name, this removes CLI11's built-in help option, so that -h and --help can
    // be an ordinary flag below.
    app.set_help_flag();
    app.allow_extras(); // the files, and unknown options named in our own words
    Texts texts;
    bool help = false;
    CommandLine line;
    line.action = CommandLine::Action::render;

    app.add_flag ("-h,--help", help);
    app.add_option ("--plugin", texts.plugin);
    // One text per --set, and TakeAll keeps them all when it is repeated. Without the limit,
    // "--set mix=50 in.wav out.wav" could take the file names as further settings.
    app.add_option ("--set", texts.settings)->expected (1)->allow_extra_args (false)->multi_option_policy (CLI::MultiOptionPolicy::TakeAll);
    app.add_option ("--bpm", texts.bpm);
    app.add_option ("--block", texts.block);
    app.add_option ("--tail", texts.tail);
    app.add_option ("--plot", texts.plot);
    app.add_option ("--bits", texts.bits);
    app.add_flag ("--stopped", line.options.stopped);
    app.add_flag ("--float", line.options.floatOutput);

    try
    {
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed (arguments.rbegin(), arguments.rend());
        app.parse (reversed);
    }
    catch (const CLI::ArgumentMismatch& e)
    {
        // The message starts with the option's name and a colon, so the part before the colon
        // names it: "--bpm needs a value". This handler must stay ahead of the ParseError one, its
        // base class, which would otherwise catch the exception.
        const std::string what = e.what();
        return failure (what.substr (0, what.find (':')) + " needs a value");
    }
    catch (const CLI::ParseError& e)
    {
        return failure (e.what());
    }

    if (help)
    {
        line.action = CommandLine::Action::help;
        return line;
    }

    // An option given as "" leaves the same empty string as one not given; only the count tells
    // them apart. --plugin and --plot are not listed, so an empty text there means the default
    // plug-in or no plot.
    for (const auto* name : { "--bpm", "--block", "--tail", "--bits" })
        if (app.count (name) != 0)
            texts.given.insert (name);

    auto& options = line.options;
    options.plugin = texts.plugin.empty() ? PluginReference::forBundle (defaultPlugin)
                                          : PluginReference::fromText (juce::String::fromUTF8 (texts.plugin.c_str()),
                                                                       juce::File::getCurrentWorkingDirectory());

    if (! texts.plot.empty())
        options.plot = fileArgument (texts.plot);

    // The braces run all three readers, left to right, before the loop looks at any result. The
    // first error in that order is reported: "--bpm 0" without files complains about the tempo.
    for (const auto& error : { readSettings (texts.settings, options), readNumbers (texts, options),
                               readFiles (app.remaining(), options) })
        if (error)
            return failure (*error);

    return line;
}
} // namespace osmira::render
