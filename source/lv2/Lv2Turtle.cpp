// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Lv2Turtle.h"

#include "../Parameters.h"
#include "Lv2Ports.h"

#include <sstream>

namespace osmira::lv2
{
namespace
{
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

juce::String iri (const char* uri) { return "<" + juce::String (uri) + ">"; }

/** A Turtle string literal. */
juce::String literal (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

/** A number as Turtle reads it back exactly: whole values as integers, others to float precision. */
juce::String number (float value)
{
    std::ostringstream text;
    text.imbue (std::locale::classic());
    text.precision (9);
    text << value;
    return text.str();
}

juce::String scalePoint (const juce::String& label, float value)
{
    return "lv2:scalePoint [ rdfs:label " + literal (label) + " ; rdf:value " + number (value) + " ]";
}

/** What sets one control port apart from the others. */
struct ControlPort
{
    uint32_t index;
    const char* symbol;
    juce::String name;
    float minimum, maximum, defaultValue;
    juce::StringArray properties; // lv2:portProperty values
    juce::String designation;     // lv2:designation, or empty
    juce::String unit;            // units:unit, or empty
    juce::StringArray scalePoints;
    bool isOutput = false;
};

juce::String controlPortTurtle (const ControlPort& port)
{
    juce::StringArray lines;
    lines.add (juce::String ("a lv2:") + (port.isOutput ? "OutputPort" : "InputPort") + " , lv2:ControlPort");
    lines.add ("lv2:index " + juce::String (port.index));
    lines.add ("lv2:symbol " + literal (port.symbol));
    lines.add ("lv2:name " + literal (port.name));

    if (! port.isOutput)
    {
        lines.add ("lv2:default " + number (port.defaultValue));
        lines.add ("lv2:minimum " + number (port.minimum));
        lines.add ("lv2:maximum " + number (port.maximum));
    }

    if (port.designation.isNotEmpty())
        lines.add ("lv2:designation " + port.designation);

    if (! port.properties.isEmpty())
        lines.add ("lv2:portProperty " + port.properties.joinIntoString (" , "));

    if (port.unit.isNotEmpty())
        lines.add ("units:unit " + port.unit);

    lines.addArray (port.scalePoints);
    return "[\n        " + lines.joinIntoString (" ;\n        ") + "\n    ]";
}

juce::String audioPortTurtle (uint32_t index, bool isInput, int channel)
{
    const juce::String direction = isInput ? "in" : "out";
    const juce::String side = channel == 1 ? "left" : "right";

    return "[\n        a lv2:" + juce::String (isInput ? "InputPort" : "OutputPort") + " , lv2:AudioPort ;\n"
         + "        lv2:index " + juce::String (index) + " ;\n"
         + "        lv2:symbol \"audio_" + direction + "_" + juce::String (channel) + "\" ;\n"
         + "        lv2:name \"Audio " + (isInput ? "In " : "Out ") + juce::String (channel) + "\" ;\n"
         + "        pg:group " + iri (pluginUri).replace (">", isInput ? "#input>" : "#output>") + " ;\n"
         + "        lv2:designation pg:" + side + "\n    ]";
}

std::vector<ControlPort> controlPorts()
{
    namespace table = osmira::parameterTable;
    namespace text = osmira::parameterText;

    juce::StringArray divisions;

    for (int row = 0; row <= (int) table::timeBpm.end; ++row)
        divisions.add (scalePoint (text::timeBpmToText ((float) row, 64), (float) row));

    return {
        { timeFree, parameterPorts[0], timeFreeName, table::timeFree.start, table::timeFree.end, table::timeFree.defaultValue,
          { "lv2:integer" }, {}, "units:ms", {} },
        { timeBpm, parameterPorts[1], timeBpmName, table::timeBpm.start, table::timeBpm.end, table::timeBpm.defaultValue,
          { "lv2:integer", "lv2:enumeration" }, {}, {}, divisions },
        { sync, parameterPorts[2], syncName, 0.0f, 1.0f, table::syncDefault ? 1.0f : 0.0f,
          { "lv2:integer", "lv2:toggled" }, {}, {}, {} },
        { filter, parameterPorts[3], filterName, table::filter.start, table::filter.end, table::filter.defaultValue,
          { "pprop:logarithmic" }, {}, "units:hz",
          { scalePoint (text::filterToText (table::filter.end, 64), table::filter.end) } },
        { mix, parameterPorts[4], mixName, table::mix.start, table::mix.end, table::mix.defaultValue,
          {}, {}, "units:pc", {} },
        { enabled, "enabled", "Enabled", 0.0f, 1.0f, 1.0f,
          { "lv2:integer", "lv2:toggled", "lv2:connectionOptional", "pprop:notOnGUI" }, "lv2:enabled", {}, {} },
        { freeWheeling, "freeWheeling", "Free Wheeling", 0.0f, 1.0f, 0.0f,
          { "lv2:integer", "lv2:toggled", "lv2:connectionOptional", "pprop:notOnGUI" }, "lv2:freeWheeling", {}, {} },
        { latency, "latency", "Latency", 0.0f, 0.0f, 0.0f,
          { "lv2:integer", "lv2:reportsLatency", "lv2:connectionOptional", "pprop:notOnGUI" }, "lv2:latency", "units:frame", {}, true },
    };
}
} // namespace

juce::String manifestTurtle (const BundleInfo& info)
{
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

    ports.add ("[\n        a lv2:InputPort , atom:AtomPort ;\n"
               "        lv2:index " + juce::String ((int) control) + " ;\n"
               "        lv2:symbol \"control\" ;\n"
               "        lv2:name \"Control\" ;\n"
               "        atom:bufferType atom:Sequence ;\n"
               "        atom:supports time:Position ;\n"
               "        lv2:designation lv2:control ;\n"
               "        lv2:portProperty lv2:connectionOptional\n    ]");

    const auto group = [] (const char* kind, const char* suffix, const char* name)
    {
        return iri (pluginUri).replace (">", juce::String ("#") + suffix + ">")
             + "\n    a pg:StereoGroup , pg:" + kind + " ;\n    lv2:name " + literal (name)
             + " ;\n    lv2:symbol " + literal (suffix) + " .\n\n";
    };

    return prefixes
         + group ("InputGroup", "input", "Input")
         + group ("OutputGroup", "output", "Output")
         + iri (pluginUri) + "\n"
         + "    a lv2:Plugin , doap:Project ;\n"
         + "    doap:name \"Osmira Reverse Effect\" ;\n"
         + "    rdfs:comment \"Plays the input back in reversed segments of a set length, free or at the host's tempo, "
           "with a tone filter on the reversed signal and a dry/wet mix.\" ;\n"
         + "    doap:license <https://spdx.org/licenses/AGPL-3.0-or-later> ;\n"
         + "    doap:maintainer [\n        a foaf:Organization ;\n        foaf:name \"Dalmor\" ;\n"
           "        foaf:homepage <https://dalmor.audio> ;\n        foaf:mbox <mailto:support@dalmor.audio>\n    ] ;\n"
         + "    lv2:minorVersion " + juce::String (info.minorVersion) + " ;\n"
         + "    lv2:microVersion " + juce::String (info.microVersion) + " ;\n"
         + "    lv2:requiredFeature urid:map ;\n"
         + "    lv2:optionalFeature lv2:hardRTCapable , opts:options ;\n"
         + "    opts:supportedOption bufs:nominalBlockLength , bufs:maxBlockLength ;\n"
         + "    pg:mainInput " + iri (pluginUri).replace (">", "#input>") + " ;\n"
         + "    pg:mainOutput " + iri (pluginUri).replace (">", "#output>") + " ;\n"
         + "    ui:ui " + iri (uiUri) + " ;\n"
         + "    lv2:port " + ports.joinIntoString (" , ") + " .\n";
}

juce::String uiTurtle (const BundleInfo&)
{
    juce::StringArray notifications;

    for (const auto* symbol : parameterPorts)
        notifications.add ("[ ui:plugin " + iri (pluginUri) + " ; lv2:symbol " + literal (symbol) + " ; ui:protocol ui:floatProtocol ]");

    return prefixes
         + iri (uiUri) + "\n"
         + "    lv2:requiredFeature ui:parent , ui:idleInterface , <http://lv2plug.in/ns/ext/instance-access> ;\n"
         + "    lv2:optionalFeature ui:resize , ui:touch , ui:noUserResize ;\n"
         + "    lv2:extensionData ui:idleInterface ;\n"
         + "    ui:portNotification " + notifications.joinIntoString (" , ") + " .\n";
}
} // namespace osmira::lv2
