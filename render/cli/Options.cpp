// SPDX-License-Identifier: AGPL-3.0-or-later
#include "cli/Options.h"

#include "output/ShownPath.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdlib>

namespace osmira::render
{
namespace
{
/** CLI11's check, worded as a user reads it: what the option expects and the text it got.
    NaN passes CLI::Range, being neither below nor above it, so it is refused here. */
CLI::Validator expecting (const CLI::Validator& check, const std::string& expects)
{
    // CLI11 reads an empty result as accepted and anything else as the error text. The lambda
    // keeps its own copies of the check and the wording, because the option runs it long after
    // this function has returned.
    return CLI::Validator ([check, expects] (std::string& text)
                           {
                               // strtod gives 0 for text that holds no number, so "abc" gets past
                               // the NaN test and is left to the check to refuse; only a text read
                               // as NaN, such as "nan", stops at the first half.
                               const bool valid = ! std::isnan (std::strtod (text.c_str(), nullptr)) && check (text).empty();
                               return valid ? std::string() : "expects " + expects + ", got \"" + text + "\"";
                           },
                           "");
}

// Checks the form of a --set argument only, not whether the plug-in has such a parameter: "mix=50"
// passes, and so does "mix=" with its empty text, while "mix" and " =50" are refused.
// readCommandLine splits the settings later and relies on the "=" being there.
const CLI::Validator idAndText ([] (std::string& text)
                                {
                                    const auto equals = text.find ('=');
                                    const bool named = equals != std::string::npos
                                                    && juce::String (text.substr (0, equals)).trim().isNotEmpty();
                                    return named ? std::string() : "expects ID=TEXT, got \"" + text + "\"";
                                },
                                "");

constexpr auto description = "Puts INPUT through a VST3 or LV2 effect, hosted as a DAW hosts it, into OUTPUT.";

constexpr auto footer =
    "Reads what libsndfile reads: WAV (also A-law, u-law, ADPCM, 64-bit float), W64, RF64,\n"
    "AIFF/AIFC, FLAC, Ogg Vorbis, CAF. OUTPUT's extension chooses its container: .wav, .w64,\n"
    "  .rf64, .aif, .aiff, .aifc, .flac, .caf or .ogg; its sample format is the input's.\n"
    "A .wav that could pass 4 GiB is written as RF64; an AIFF that would is refused.\n"
    "Integer samples pass through unchanged where the plug-in leaves them so; clipped ones are\n"
    "counted, and a lossy encoding (ADPCM, GSM, Vorbis) is named as such.\n"
    "INPUT and OUTPUT are regular files (not \"-\", not a FIFO).\n"
    "OUTPUT and the plot replace their files only once the whole render has succeeded and the\n"
    "output reads back as written, and only files you may write to. Signals ignored at the\n"
    "start (nohup) stay ignored.\n"
    "\n"
    "Examples:\n"
    "  osmira-render --set timeBpm=\"1/8 D\" --set filter=\"2.5 kHz\" --set mix=50 --plot out.png in.flac out.flac\n"
    "  osmira-render --set sync=Off --set timeFree=350 --bits 24 in.wav out.aiff\n"
    "  osmira-render --plugin https://dalmor.audio/plugins/osmira-reverse-effect --bpm 90 in.wav out.wav\n"
    "  osmira-render --tail 0 -- -in.wav out.wav\n"
    "\n"
    "Exit status: 0 done, 1 failed (nothing replaced, unless the message says the plot alone\n"
    "was not), 2 wrong command line,\n"
    "128+N ended by signal N before the outputs went into place (nothing left behind).";

/** The command line's options bound to where they go; the plug-in and the plot as typed. */
struct Parser
{
    // The options registered on app hold references to the strings below and to the caller's
    // Options, so a Parser has to stay where it was built, and that Options has to outlive the
    // parse.
    CLI::App app { description, "osmira-render" };
    // Kept as plain strings because they need more than CLI11's conversion: readCommandLine turns
    // them into a plug-in reference and paths once the parse has succeeded.
    std::string plugin, plot, input, output;
    std::vector<std::string> settings;

    // Binds each option to its place. An option that is not given leaves its target alone, so the
    // initial values in Options and Transport are the defaults.
    explicit Parser (Options& options)
    {
        app.set_help_flag ("-h,--help", "prints this");
        app.set_version_flag ("--version", std::string ("osmira-render ") + OSMIRA_VERSION, "prints the version");
        app.footer (footer);
        app.get_formatter()->column_width (24);

        app.add_option ("--plugin", plugin,
                        "a VST3 or LV2 bundle, or an LV2 plug-in's URI (looked up in LV2_PATH,\n"
                        "else in ~/.lv2, /usr/lib/lv2, /usr/local/lib/lv2); default: the VST3\n"
                        "built here, else in ~/.vst3, else in /usr/lib/vst3")
            ->type_name ("PATH|URI");
        // An option bound to a vector would by itself go on taking arguments, and "--set mix=50
        // in.wav out.wav" would swallow both file names. One value per --set prevents that, and
        // TakeAll keeps the values of every repetition.
        app.add_option ("--set", settings,
                        "a parameter by ID or name, in one of its own texts or a number with a\n"
                        "unit it shows (\"2.5 kHz\"); a value out of range is refused. Repeatable")
            ->type_name ("ID=TEXT")
            ->expected (1)
            ->allow_extra_args (false)
            ->multi_option_policy (CLI::MultiOptionPolicy::TakeAll)
            ->check (idAndText);
        // The 120 in the help is typed by hand and has to agree with Transport's initial value;
        // the bounds likewise stand in the help, the check and the message.
        app.add_option ("--bpm", options.transport.bpm, "the transport's tempo, 1 to 999 (default 120)")
            ->type_name ("N")
            ->check (expecting (CLI::Range (1.0, 999.0), "a tempo from 1 to 999"));
        app.add_option ("--block", options.blockSize, "the block size, 1 to 65536 (default 512)")
            ->type_name ("N")
            ->check (expecting (CLI::Range (1, 65536), "a size from 1 to 65536"));
        app.add_flag ("--stopped", options.transport.stopped, "renders with the transport stopped");
        // The target is an optional, so "--tail 0" (a tail of no length) stays distinct from no
        // --tail at all, which leaves the plug-in's own. The 600 in both texts is maxTailSeconds
        // written out, so a change there has to be repeated here.
        app.add_option ("--tail", options.tailSeconds, "this tail instead of the plug-in's, 0 to 600")
            ->type_name ("SECONDS")
            ->check (expecting (CLI::Range (0.0, maxTailSeconds), "seconds from 0 to 600"));
        // The pointer is kept so that --bits can exclude this flag; giving both then ends in the
        // ExcludesError that messageFor words.
        auto* floatFlag = app.add_flag ("--float", options.floatOutput, "writes 32-bit float samples");
        app.add_option ("--bits", options.bits, "writes integer samples of that depth")
            ->type_name ("16|24|32")
            ->check (expecting (CLI::IsMember ({ 16, 24, 32 }), "16, 24 or 32"))
            ->excludes (floatFlag);
        app.add_option ("--plot", plot,
                        "also draws both waveforms into a PNG, or a JPEG if named .jpg or .jpeg\n"
                        "(not the input or the output)")
            ->type_name ("OUT.png");
        app.add_flag ("--break-hard-links", options.breakHardLinks,
                      "replaces an OUTPUT or plot that has other hard links, which keep the\n"
                      "old file (refused without this)");
        // Positional arguments are handed out in the order they are registered, so INPUT has to
        // come before OUTPUT.
        app.add_option ("INPUT", input, "the audio file to render")->type_name ("FILE")->required();
        app.add_option ("OUTPUT", output, "the file to write")->type_name ("FILE")->required();
    }
};

/** CLI11's message, or ours where a user needs different words. */
std::string messageFor (const CLI::ParseError& error, const CLI::App& app)
{
    if (dynamic_cast<const CLI::ExtrasError*> (&error) != nullptr)
    {
        // An unknown option is named ahead of any surplus file: with both "--foo" and a third file
        // left over, the message is about "--foo". A lone "-" is one character long and counts as
        // a file name here.
        for (const auto& argument : app.remaining())
            if (argument.size() > 1 && argument.front() == '-')
                return "unknown option " + argument;

        return "expects an INPUT and an OUTPUT file, got also \"" + app.remaining().front() + "\"";
    }

    if (dynamic_cast<const CLI::ExcludesError*> (&error) != nullptr)
        return "--bits and --float each choose the sample format: give one of them";

    const std::string what = error.what();

    // CLI11 starts this message with the option's name and a colon, so the cut leaves "--bpm needs
    // a value". Without a colon, find gives npos and the whole message is kept.
    if (dynamic_cast<const CLI::ArgumentMismatch*> (&error) != nullptr)
        return what.substr (0, what.find (':')) + " needs a value";

    // Refusals from expecting and idAndText arrive here with the option's name already put in
    // front by CLI11, which is why their own wording leaves it out.
    return what;
}

CommandLine failure (std::string message)
{
    // A new CommandLine already has Action::error, so the text is all there is to fill in.
    CommandLine line;
    line.text = std::move (message);
    return line;
}
} // namespace

// Runs in three stages: CLI11 parses into raw strings and line.options, then names that cannot be
// files are refused, then the raw strings become references and paths. The action turns to render
// only at the very end, so no earlier return can be taken for a render.
CommandLine readCommandLine (const std::vector<std::string>& arguments, const juce::File& defaultPlugin)
{
    CommandLine line;
    // The parser writes straight into line.options, so line has to be declared first and stay in
    // place while parsing.
    Parser parser (line.options);

    try
    {
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed (arguments.rbegin(), arguments.rend());
        parser.app.parse (reversed);
    }
    catch (const CLI::CallForHelp&)
    {
        // The help and version exceptions derive from CLI::ParseError, so their handlers have to
        // stand before the general one, or --help would be reported as a wrong command line.
        line.action = CommandLine::Action::help;
        line.text = parser.app.help();
        return line;
    }
    catch (const CLI::CallForVersion& version)
    {
        // The version shares the help action, since for both the caller has a text to print and
        // nothing to render.
        line.action = CommandLine::Action::help;
        line.text = version.what() + std::string ("\n");
        return line;
    }
    catch (const CLI::ParseError& e)
    {
        return failure (messageFor (e, parser.app));
    }

    // Both are regular files: the input's declared length is checked against what the file
    // holds before anything is rendered, and the output replaces its target only once complete;
    // a pipe allows neither. "-" is refused rather than taken for a file of that name.
    if (parser.input == "-")
        return failure ("INPUT must be a regular file: \"-\" (standard input) is not read; name ./- for a file called -");

    if (parser.output == "-")
        return failure ("OUTPUT must be a regular file: \"-\" (standard output) is not written; name ./- for a file called -");

    // A name that ends in a slash names a folder, whatever the folder holds.
    for (const auto& [role, path] : { std::pair { "INPUT", &parser.input }, std::pair { "OUTPUT", &parser.output },
                                      std::pair { "--plot", &parser.plot } })
        if (! path->empty() && path->back() == '/')
            return failure (std::string (role) + " \"" + shownPath (*path).toStdString() + "\" ends in a slash, which names a folder: name a file");

    auto& options = line.options;
    // An empty --plugin counts as none given and falls back to the default bundle.
    options.plugin = parser.plugin.empty() ? PluginReference::forBundle (defaultPlugin)
                                           : PluginReference::fromText (juce::String::fromUTF8 (parser.plugin.c_str()),
                                                                        juce::File::getCurrentWorkingDirectory());

    if (! parser.plot.empty())
        options.plot = pathArgument (parser.plot);

    for (const auto& setting : parser.settings)
    {
        const auto value = juce::String::fromUTF8 (setting.c_str());
        // Splits at the first "=", so the text may itself contain one: "a=b=c" gives "a" and
        // "b=c". Only the ID is trimmed; "mix = 50" gives "mix" and " 50", because the text is
        // matched against the parameter's own texts as typed. Order and repeated IDs are kept.
        options.settings.emplace_back (value.upToFirstOccurrenceOf ("=", false, false).trim(),
                                       value.fromFirstOccurrenceOf ("=", false, false));
    }

    options.input = pathArgument (parser.input);
    options.output = pathArgument (parser.output);
    line.action = CommandLine::Action::render;
    return line;
}
} // namespace osmira::render
