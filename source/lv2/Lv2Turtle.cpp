// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Lv2Turtle.h"

#include "../ParameterTable.h"
#include "Lv2Ports.h"

#include <sstream>

namespace osmira::lv2
{
namespace
{
// Builds the three Turtle documents of the LV2 bundle as strings, without touching the file
// system. Control ports are first gathered as ControlPort values, from the parameter table plus
// three fixed host ports, then rendered to text and joined into the plug-in's lv2:port list. Each
// document starts with the same prefixes, so any snippet may use the short names bound here.
// Numbers and quoted texts go through shared helpers that keep them readable by a Turtle parser.
// No state is kept between calls, so the document functions can run in any order.
const juce::String prefixes = R"(@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .
@prefix doap:  <http://usefulinc.com/ns/doap#> .
@prefix foaf:  <http://xmlns.com/foaf/0.1/> .
@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .
@prefix opts:  <http://lv2plug.in/ns/ext/options#> .
@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .
@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .
@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .
@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .
@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .
@prefix time:  <http://lv2plug.in/ns/ext/time#> .
@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .
@prefix units: <http://lv2plug.in/ns/extensions/units#> .
@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .

)";

// Callers that need a fragment replace the closing ">" of this result, turning "<u>" into
// "<u#input>", so the URI itself must hold no ">".
juce::String iri (const char* uri) { return "<" + juce::String (uri) + ">"; }

/** A Turtle string literal. */
juce::String literal (const juce::String& text)
{
    // Backslashes go first: in the other order, the backslash just put before a quote would itself
    // be doubled, and the quote would end the literal early. Line breaks pass through as they are,
    // which this short form of string may not hold, so texts have to be one line.
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

// One kind per port, so that its default, its range and its scale points are all written as the
// same type of number.
enum class Kind
{
    integer, // lv2:integer (toggles included): values written as xsd:integer
    real     // values written as xsd:decimal (or xsd:double), as hosts and linters expect of a float port
};

/** A number as Turtle reads it back exactly, to float precision, typed as the port's kind says. */
juce::String number (float value, Kind kind)
{
    std::ostringstream text;
    // Keeps the decimal point a "." and leaves out digit grouping, whatever global locale is set.
    text.imbue (std::locale::classic());
    // Nine significant digits bring any float back unchanged: 0.1f is written as 0.100000001.
    text.precision (9);
    text << value;
    auto written = text.str();

    // "20" would be an xsd:integer; "1e+30" is already an xsd:double.
    if (kind == Kind::real && written.find_first_of (".e") == std::string::npos)
        written += ".0";

    // An integer port needs whole values that print without an exponent, which at this precision
    // starts at 1e+09. A fraction in an integer row is caught here in a debug build.
    jassert (kind == Kind::real || written.find_first_of (".e") == std::string::npos);
    return written;
}

// The result is a whole predicate with its object, so it can stand as a line of its own in a
// port's list; Turtle lets the predicate repeat for several points.
juce::String scalePoint (const juce::String& label, float value, Kind kind)
{
    return "lv2:scalePoint [ rdfs:label " + literal (label) + " ; rdf:value " + number (value, kind) + " ]";
}

/** What sets one control port apart from the others. */
struct ControlPort
{
    // The UI writes to the same number, so a parameter's index has to come from portOf in both
    // places.
    uint32_t index;
    // Not owned: it points at a literal or at the row's id. The UI's port notifications name
    // parameters by the same id, so the two documents must agree on it.
    const char* symbol;
    juce::String name;
    juce::String comment; // rdfs:comment: one line, what a host shows as the control's tooltip
    // Written for inputs only, but an output has to fill them in too, as the ports are initialised
    // by position.
    float minimum, maximum, defaultValue;
    juce::StringArray properties; // lv2:portProperty values
    juce::String designation;     // lv2:designation, or empty
    juce::String unit;            // units:unit, or empty
    juce::StringArray scalePoints;
    bool isOutput = false;

    // Worked out from the properties at each call, so the answer changes once "lv2:integer" is
    // added.
    Kind kind() const { return properties.contains ("lv2:integer") ? Kind::integer : Kind::real; }
};

// Each entry of lines is one predicate with its objects, and joining them with ";" makes a single
// blank node. Gathering them first means that an optional entry left out leaves no stray separator
// behind.
juce::String controlPortTurtle (const ControlPort& port)
{
    juce::StringArray lines;
    lines.add (juce::String ("a lv2:") + (port.isOutput ? "OutputPort" : "InputPort") + " , lv2:ControlPort");
    lines.add ("lv2:index " + juce::String (port.index));
    lines.add ("lv2:symbol " + literal (port.symbol));
    lines.add ("lv2:name " + literal (port.name));
    lines.add ("rdfs:comment " + literal (port.comment));

    // The host reads an output and does not set it, so no default or range is written.
    if (! port.isOutput)
    {
        lines.add ("lv2:default " + number (port.defaultValue, port.kind()));
        lines.add ("lv2:minimum " + number (port.minimum, port.kind()));
        lines.add ("lv2:maximum " + number (port.maximum, port.kind()));
    }

    // The optional entries are skipped when empty, because a predicate without an object would
    // make the whole document unreadable.
    if (port.designation.isNotEmpty())
        lines.add ("lv2:designation " + port.designation);

    if (! port.properties.isEmpty())
        lines.add ("lv2:portProperty " + port.properties.joinIntoString (" , "));

    if (port.unit.isNotEmpty())
        lines.add ("units:unit " + port.unit);

    lines.addArray (port.scalePoints);
    return "[\n        " + lines.joinIntoString (" ;\n        ") + "\n    ]";
}

// Channels count from 1: input channel 1 gets the symbol audio_in_1, the designation pg:left and
// the group "#input". That fragment must be the one pluginTurtle declares its group under.
juce::String audioPortTurtle (uint32_t index, bool isInput, int channel)
{
    const juce::String direction = isInput ? "in" : "out";
    const juce::String side = channel == 1 ? "left" : "right";
    const juce::String comment = isInput ? "The " + side + " channel of the input."
                                         : "The " + side + " channel of the output: the input's, mixed with its reversed segments.";

    return "[\n        a lv2:" + juce::String (isInput ? "InputPort" : "OutputPort") + " , lv2:AudioPort ;\n"
         + "        lv2:index " + juce::String (index) + " ;\n"
         + "        lv2:symbol \"audio_" + direction + "_" + juce::String (channel) + "\" ;\n"
         + "        lv2:name \"Audio " + (isInput ? "In " : "Out ") + juce::String (channel) + "\" ;\n"
         + "        rdfs:comment " + literal (comment) + " ;\n"
         + "        pg:group " + iri (pluginUri).replace (">", isInput ? "#input>" : "#output>") + " ;\n"
         + "        lv2:designation pg:" + side + "\n    ]";
}

/** The LV2 unit of a parameter's values, or nothing. */
juce::String unitOf (parameters::Unit unit)
{
    // For none the result is empty, and controlPortTurtle then writes no units:unit line. With no
    // default label, a compiler can warn about a unit that is not handled here.
    switch (unit)
    {
        case parameters::Unit::milliseconds: return "units:ms";
        case parameters::Unit::hertz: return "units:hz";
        case parameters::Unit::percent: return "units:pc";
        case parameters::Unit::none: break;
    }

    return {};
}

/** A parameter's control port, as its row in the parameter table describes it. */
ControlPort parameterPort (parameters::Index index)
{
    const auto& row = parameters::table[index];
    // Filled by position, in the order ControlPort declares its members: the first two {} are the
    // properties and the designation, the last one the scale points, and isOutput keeps its false.
    // A member added in the middle of the struct would shift these values.
    ControlPort port { portOf (index), row.id, row.name, row.description, row.start, row.end, row.defaultValue, {}, {}, unitOf (row.unit), {} };

    // Toggles and enumerations are whole numbers by kind; a continuous row is one only when it
    // steps by exactly 1. With a step of 0.1 the port stays real, and a maximum of 20 is written
    // as 20.0.
    if (row.kind != parameters::Kind::continuous || juce::exactlyEqual (row.interval, 1.0f))
        port.properties.add ("lv2:integer");

    if (row.kind == parameters::Kind::toggle)
        port.properties.add ("lv2:toggled");

    if (row.kind == parameters::Kind::enumeration)
    {
        port.properties.add ("lv2:enumeration");

        // Both ends are included: a row from 0 to 2 gives three scale points, for 0, 1 and 2.
        for (int value = (int) row.start; value <= (int) row.end; ++value)
            port.scalePoints.add (scalePoint (row.toText ((float) value, 64), (float) value, Kind::integer));
    }

    // A skew of 1 spreads the values evenly over the control's travel; any other skew is passed on
    // as a hint for a logarithmic control.
    if (! juce::exactlyEqual (row.skew, 1.0f))
        port.properties.add ("pprop:logarithmic");

    // A change restarts the segments: hosts may warn before automating it.
    if (row.restartsSegments)
        port.properties.add ("pprop:causesArtifacts");

    // Has to follow the lv2:integer step above, since port.kind() reads the properties to choose
    // between 500 and 500.0.
    if (row.namesItsMaximum)
        port.scalePoints.add (scalePoint (row.toText (row.end, 64), row.end, port.kind()));

    return port;
}

// The order of this list does not number the ports: each entry carries its own index, and hosts go
// by that.
std::vector<ControlPort> controlPorts()
{
    std::vector<ControlPort> ports;

    for (std::size_t i = 0; i < parameters::count; ++i)
        ports.push_back (parameterPort ((parameters::Index) i));

    // The lv2:enabled designation lets a host drive this port from its bypass switch, with the
    // sense turned round: 1 processes, so the default starts the plug-in active.
    ports.push_back ({ enabled, "enabled", "Enabled", "Off passes the input through unprocessed (the host's bypass).", 0.0f, 1.0f, 1.0f,
                       { "lv2:integer", "lv2:toggled", "lv2:connectionOptional", "pprop:notOnGUI" }, "lv2:enabled", {}, {} });
    ports.push_back ({ freeWheeling, "freeWheeling", "Free Wheeling", "Set by the host while it renders faster than real time.", 0.0f, 1.0f, 0.0f,
                       { "lv2:integer", "lv2:toggled", "lv2:connectionOptional", "pprop:notOnGUI" }, "lv2:freeWheeling", {}, {} });
    // The closing true makes this an output, so its three zeros never reach the document.
    ports.push_back ({ latency, "latency", "Latency", "The delay the plug-in adds, in samples (always 0).", 0.0f, 0.0f, 0.0f,
                       { "lv2:integer", "lv2:connectionOptional", "pprop:notOnGUI" }, "lv2:latency", "units:frame", {}, true });
    return ports;
}
} // namespace

// Holds just enough for a host to find the plug-in and its UI; rdfs:seeAlso leads to the details,
// so the file names here must be the ones the writer uses. One module serves both, hence the same
// binary twice.
juce::String manifestTurtle (const BundleInfo& info)
{
    // The file name becomes a relative IRI, in which a space is not allowed: "My Plugin.so" turns
    // into My%20Plugin.so.
    const auto binary = "<" + juce::URL::addEscapeChars (info.binaryFileName, false) + ">";

    return prefixes
         + iri (pluginUri) + "\n    a lv2:Plugin ;\n    lv2:binary " + binary + " ;\n    rdfs:seeAlso <plugin.ttl> .\n\n"
         + iri (uiUri) + "\n    a ui:X11UI ;\n    lv2:binary " + binary + " ;\n    rdfs:seeAlso <ui.ttl> .\n";
}

juce::String pluginTurtle (const BundleInfo& info)
{
    juce::StringArray ports;
    ports.add (audioPortTurtle (audioIn1, true, 1));
    ports.add (audioPortTurtle (audioIn2, true, 2));
    ports.add (audioPortTurtle (audioOut1, false, 1));
    ports.add (audioPortTurtle (audioOut2, false, 2));

    for (const auto& port : controlPorts())
        ports.add (controlPortTurtle (port));

    // This port takes event sequences rather than one float, so it is written out here instead of
    // going through ControlPort. The lv2:control designation marks it as the one for the host's
    // transport events.
    ports.add ("[\n        a lv2:InputPort , atom:AtomPort ;\n"
               "        lv2:index " + juce::String ((int) control) + " ;\n"
               "        lv2:symbol \"control\" ;\n"
               "        lv2:name \"Control\" ;\n"
               "        rdfs:comment \"The host's transport: its tempo, whether it rolls, and where.\" ;\n"
               "        atom:bufferType atom:Sequence ;\n"
               "        atom:supports time:Position ;\n"
               "        lv2:designation lv2:control ;\n"
               "        lv2:portProperty lv2:connectionOptional\n    ]");

    // The suffix serves both as the IRI's fragment and as the group's symbol. The audio ports,
    // pg:mainInput and pg:mainOutput refer to the groups by these fragments, so a change here has
    // to be made there too.
    const auto group = [] (const char* kind, const char* suffix, const char* name)
    {
        return iri (pluginUri).replace (">", juce::String ("#") + suffix + ">")
             + "\n    a pg:StereoGroup , pg:" + kind + " ;\n    lv2:name " + literal (name)
             + " ;\n    lv2:symbol " + literal (suffix) + " .\n\n";
    };

    const auto project = iri (pluginUri).replace (">", "#project>");

    return prefixes
         + group ("InputGroup", "input", "Input")
         + group ("OutputGroup", "output", "Output")
         // The maintainer belongs to the project (doap's domain for it), where hosts look for it too.
         + project + "\n    a doap:Project ;\n    doap:name \"Osmira Reverse Effect\" ;\n"
         + "    doap:maintainer [\n        a foaf:Organization ;\n        foaf:name \"Dalmor\" ;\n"
           "        foaf:homepage <https://dalmor.audio> ;\n        foaf:mbox <mailto:support@dalmor.audio>\n    ] .\n\n"
         + iri (pluginUri) + "\n"
         + "    a lv2:Plugin , lv2:DelayPlugin ;\n"
         + "    lv2:project " + project + " ;\n"
         + "    doap:name \"Osmira Reverse Effect\" ;\n"
         + "    doap:shortdesc \"Plays the input back in reversed segments.\" ;\n"
         + "    rdfs:comment \"Plays the input back in reversed segments of a set length, free or at the host's tempo, "
           "with a tone filter on the reversed signal and a dry/wet mix.\" ;\n"
         + "    doap:license <http://spdx.org/licenses/AGPL-3.0-or-later> ;\n"
         + "    lv2:minorVersion " + juce::String (info.minorVersion) + " ;\n"
         + "    lv2:microVersion " + juce::String (info.microVersion) + " ;\n"
         + "    lv2:optionalFeature lv2:hardRTCapable , opts:options , urid:map ;\n"
         + "    opts:supportedOption bufs:nominalBlockLength , bufs:maxBlockLength ;\n"
         + "    pg:mainInput " + iri (pluginUri).replace (">", "#input>") + " ;\n"
         + "    pg:mainOutput " + iri (pluginUri).replace (">", "#output>") + " ;\n"
         + "    ui:ui " + iri (uiUri) + " ;\n"
         + "    lv2:port " + ports.joinIntoString (" , ") + " .\n";
}

// Needs nothing from the bundle's info, as the manifest already names the UI's binary.
juce::String uiTurtle (const BundleInfo&)
{
    juce::StringArray notifications;

    // Asks the host to report each parameter as a plain float, which arrives in Lv2Ui::portEvent
    // as format 0. The enabled, free-wheeling and latency ports are not rows of the table, so no
    // notification is requested for them.
    for (const auto& row : parameters::table)
        notifications.add ("[ ui:plugin " + iri (pluginUri) + " ; lv2:symbol " + literal (row.id) + " ; ui:protocol ui:floatProtocol ]");

    // The two required features are those without which the UI's instantiate function returns
    // null.
    return prefixes
         + iri (uiUri) + "\n"
         + "    lv2:requiredFeature ui:parent , ui:idleInterface ;\n"
         + "    lv2:optionalFeature ui:resize , ui:touch , ui:noUserResize , urid:map , opts:options ;\n"
         + "    opts:supportedOption ui:scaleFactor ;\n"
         // Hosts read what is declared without checking it: the window offers both.
         + "    lv2:extensionData ui:idleInterface , opts:interface ;\n"
         + "    ui:portNotification " + notifications.joinIntoString (" , ") + " .\n";
}
} // namespace osmira::lv2
