// SPDX-License-Identifier: AGPL-3.0-or-later
// What a host that shows no window of the plug-in's own (a terminal host, generic controls, a
// headless pedal box) reads from the built LV2 bundle through lilv: each control's name, unit,
// kind, named values and tooltip, the plug-in's class, and what plug-in and window need of the
// host. And the Turtle writer, run on a bundle of the test's own.
#include "PluginProcessor.h"
#include "SegmentTiming.h"
#include "support/BundleUnderTest.h"
#include "support/ChildRun.h"

#include <juce_core/juce_core.h>

// The lilv that JUCE's LV2 hosting compiles into osmira_juce, with the configuration it used.
#include <juce_lv2_config.h>
#include <lilv/lilv/lilv.h>

#include <lv2/ui/ui.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
// Each of these ends in # and is joined with a local name to give a full URI, as in lv2 +
// "symbol". `instanceAccess` has no # because it is used whole, as a feature's URI.
const std::string lv2 = "http://lv2plug.in/ns/lv2core#";
const std::string units = "http://lv2plug.in/ns/extensions/units#";
const std::string ui = "http://lv2plug.in/ns/extensions/ui#";
const std::string opts = "http://lv2plug.in/ns/ext/options#";
const std::string urid = "http://lv2plug.in/ns/ext/urid#";
const std::string instanceAccess = "http://lv2plug.in/ns/ext/instance-access";
const std::string rdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const std::string rdfs = "http://www.w3.org/2000/01/rdf-schema#";
const std::string doap = "http://usefulinc.com/ns/doap#";

// These deleters let `unique_ptr` own what lilv hands to its caller. A `unique_ptr` skips its
// deleter on null, so an absent value needs no special case.
struct WorldFree
{
    void operator() (LilvWorld* world) const noexcept { lilv_world_free (world); }
};

struct NodeFree
{
    void operator() (LilvNode* node) const noexcept { lilv_node_free (node); }
};

struct NodesFree
{
    void operator() (LilvNodes* nodes) const noexcept { lilv_nodes_free (nodes); }
};

using Node = std::unique_ptr<LilvNode, NodeFree>;
using Nodes = std::unique_ptr<LilvNodes, NodesFree>;

/** The nodes' URIs or texts, for comparing as a set. */
std::set<std::string> textsOf (const LilvNodes* nodes)
{
    // The texts are copied, because lilv's strings belong to their nodes and go with them. Order
    // and duplicates are lost, so a test that cares about the count asks for `lilv_nodes_size` as
    // well.
    std::set<std::string> texts;

    LILV_FOREACH (nodes, i, nodes)
        texts.insert (lilv_node_as_string (lilv_nodes_get (nodes, i)));

    return texts;
}

bool contains (const std::set<std::string>& set, const std::string& item) { return set.count (item) != 0; }

class Lv2TurtleTest : public ::testing::Test
{
protected:
    // Runs before each test on a world of that test's own. The order matters: specifications and
    // plug-in classes are read from bundles that are already loaded. A failed ASSERT here keeps
    // the test body from running, so the tests can use `plugin` without checking it.
    void SetUp() override
    {
        // The bundle under test, the units vocabulary, where a unit's symbol is defined, and
        // LV2's core, whose plug-in classes hosts sort plug-ins by.
        for (const auto& folder : { juce::File (OSMIRA_LV2_BUNDLE), juce::File ("/usr/lib/lv2/units.lv2"), juce::File ("/usr/lib/lv2/core.lv2") })
        {
            ASSERT_TRUE (folder.isDirectory()) << folder.getFullPathName();
            // The slash at the end is required: lilv takes a bundle's URI as a folder and resolves
            // manifest.ttl against it.
            const Node bundle { lilv_new_file_uri (world.get(), nullptr, (folder.getFullPathName() + "/").toRawUTF8()) };
            lilv_world_load_bundle (world.get(), bundle.get());
        }

        lilv_world_load_specifications (world.get());
        lilv_world_load_plugin_classes (world.get());

        // A bundle's manifest is read at once, the files it points to when asked for.
        const Node vocabulary { lilv_new_uri (world.get(), "http://lv2plug.in/ns/extensions/units") };
        // The call returns the number of files it read, or a negative number on an error. Zero
        // would leave the units without symbols, and `unitSymbol` would then fail far from the
        // cause.
        ASSERT_GT (lilv_world_load_resource (world.get(), vocabulary.get()), 0);

        const Node uri { lilv_new_uri (world.get(), osmira::test::lv2PluginUri) };
        // The list and the plug-in belong to the world, so neither is freed here. The pointer is
        // valid as long as `world` lives.
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), uri.get());
        ASSERT_NE (plugin, nullptr);
    }

    // The caller owns the node. Most calls pass `uri (...).get()` straight to lilv: the temporary
    // lives until the end of the full expression, so that is sound only where lilv does not keep
    // the pointer.
    Node uri (const std::string& text) const { return Node { lilv_new_uri (world.get(), text.c_str()) }; }

    // Null when no port has this symbol. The port belongs to the plug-in and must not be freed.
    const LilvPort* port (const std::string& symbol) const
    {
        const Node node { lilv_new_string (world.get(), symbol.c_str()) };
        return lilv_plugin_get_port_by_symbol (plugin, node.get());
    }

    /** The unit's symbol as a host prints it beside the value ("ms"), or "" without a unit. */
    std::string unitSymbol (const LilvPort* p) const
    {
        // Two steps: the port names its unit by URI, then the world is asked for that unit's
        // symbol, which comes from the vocabulary loaded in `SetUp`. For a port in milliseconds
        // the result is "ms".
        const Node unit { lilv_port_get (plugin, p, uri (units + "unit").get()) };

        if (unit == nullptr)
            return {};

        const Node symbol { lilv_world_get (world.get(), unit.get(), uri (units + "symbol").get(), nullptr) };
        // A unit without a symbol gives a text with its URI, so a comparison fails with the
        // culprit in the message and is not mistaken for a port without a unit.
        return symbol != nullptr ? lilv_node_as_string (symbol.get()) : "(no symbol for " + std::string (lilv_node_as_uri (unit.get())) + ")";
    }

    // Maps each named value to its label. Of two points with the same value the later one read
    // wins, so a duplicate does not show in the size of the map.
    std::map<float, std::string> scalePoints (const LilvPort* p) const
    {
        std::map<float, std::string> points;
        auto* list = lilv_port_get_scale_points (plugin, p);

        // lilv represents an empty collection as null and accepts it here and when freeing, so a
        // port without scale points gives an empty map.
        LILV_FOREACH (scale_points, i, list)
        {
            const auto* point = lilv_scale_points_get (list, i);
            points[lilv_node_as_float (lilv_scale_point_get_value (point))] = lilv_node_as_string (lilv_scale_point_get_label (point));
        }

        lilv_scale_points_free (list);
        return points;
    }

    bool hasProperty (const LilvPort* p, const std::string& property) const
    {
        return lilv_port_has_property (plugin, p, uri (property).get());
    }

    // Holds inputs and outputs alike, in ascending index order, since the ports are walked by
    // index.
    std::vector<const LilvPort*> controlPorts() const
    {
        std::vector<const LilvPort*> ports;

        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
            if (const auto* p = lilv_plugin_get_port_by_index (plugin, i); lilv_port_is_a (plugin, p, uri (lv2 + "ControlPort").get()))
                ports.push_back (p);

        return ports;
    }

    /** The controls that stand for parameters: every control input the host does not drive
        itself (bypass, free-wheeling), in index order. */
    std::vector<const LilvPort*> parameterPorts() const
    {
        auto ports = controlPorts();
        // `remove_if` keeps the order of what stays, which the comparison with the processor's
        // parameter order relies on. A port falls out if it has a designation of any kind or is
        // not an input, so the latency output goes on both counts.
        ports.erase (std::remove_if (ports.begin(), ports.end(), [this] (const LilvPort* p) {
                         const Node designation { lilv_port_get (plugin, p, uri (lv2 + "designation").get()) };
                         return designation != nullptr || ! lilv_port_is_a (plugin, p, uri (lv2 + "InputPort").get());
                     }),
                     ports.end());
        return ports;
    }

    std::string symbolOf (const LilvPort* p) const { return lilv_node_as_string (lilv_port_get_symbol (plugin, p)); }

    /** All values of a property of the window, as written in ui.ttl. */
    std::set<std::string> windowValues (const std::string& property) const
    {
        // The window is a subject of its own in the Turtle, named by the plug-in's URI with #ui
        // added.
        const auto window = uri (osmira::test::lv2PluginUri + std::string ("#ui"));
        // The window's details lie in a file the manifest only points to. Without this call the
        // query below would find just what the manifest itself says.
        lilv_world_load_resource (world.get(), window.get());
        // Null leaves the object open, so the query returns the values found for this subject and
        // property. The result belongs to the caller.
        const Nodes values { lilv_world_find_nodes (world.get(), window.get(), uri (property).get(), nullptr) };
        return textsOf (values.get());
    }

    // googletest makes a new fixture for each test, so resources loaded into the world by one test
    // are not seen by another.
    std::unique_ptr<LilvWorld, WorldFree> world { lilv_world_new() };
    const LilvPlugin* plugin = nullptr;
};
} // namespace

TEST_F (Lv2TurtleTest, EachParameterIsAControlWithItsNameUnitKindAndNamedValues)
{
    const std::string causesArtifacts = "http://lv2plug.in/ns/ext/port-props#causesArtifacts";
    // The key is the row in the timing table, which is also the value the port carries. The labels
    // come from the plug-in's own table, so a division renamed there must appear in the built
    // Turtle too.
    std::map<float, std::string> divisions;

    for (size_t row = 0; row < osmira::timing::divisions.size(); ++row)
        divisions[(float) row] = osmira::timing::divisions[row].label;

    // `properties` lists what a port must have. Of the four checked in the inner loop, those not
    // listed must be absent. An empty `unit` means that the port names no unit, and empty `points`
    // that it has no named values.
    const struct
    {
        const char* symbol;
        const char* name;
        const char* unit;
        float minimum, maximum, defaultValue;
        std::vector<std::string> properties;
        std::map<float, std::string> points;
    } expected[] = {
        { "timeFree", "Time Free", "ms", 20.0f, 2000.0f, 200.0f, { lv2 + "integer", causesArtifacts }, {} },
        { "timeBpm", "Time BPM", "", 0.0f, 19.0f, 13.0f, { lv2 + "integer", lv2 + "enumeration", causesArtifacts }, divisions },
        { "sync", "Sync", "", 0.0f, 1.0f, 1.0f, { lv2 + "integer", lv2 + "toggled", causesArtifacts }, {} },
        { "filter", "Filter", "Hz", 20.0f, 20000.0f, 20000.0f, { "http://lv2plug.in/ns/ext/port-props#logarithmic" }, { { 20000.0f, "OFF" } } },
        { "mix", "Mix", "%", 0.0f, 100.0f, 100.0f, {}, {} },
    };

    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.symbol);
        const auto* p = port (e.symbol);
        ASSERT_NE (p, nullptr);
        EXPECT_TRUE (lilv_port_is_a (plugin, p, uri (lv2 + "InputPort").get()));
        EXPECT_TRUE (lilv_port_is_a (plugin, p, uri (lv2 + "ControlPort").get()));

        const Node name { lilv_port_get_name (plugin, p) };
        EXPECT_STREQ (lilv_node_as_string (name.get()), e.name);
        EXPECT_EQ (unitSymbol (p), e.unit);

        // lilv hands over up to three nodes that the caller must free, and leaves null where the
        // Turtle gives no value. They are wrapped before the ASSERT, so they are released even if
        // it ends the test early.
        LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range (plugin, p, &defaultValue, &minimum, &maximum);
        const Node d { defaultValue }, lo { minimum }, hi { maximum };
        ASSERT_TRUE (d != nullptr && lo != nullptr && hi != nullptr);
        EXPECT_EQ (lilv_node_as_float (d.get()), e.defaultValue);
        EXPECT_EQ (lilv_node_as_float (lo.get()), e.minimum);
        EXPECT_EQ (lilv_node_as_float (hi.get()), e.maximum);

        // A change of the segments' timing restarts them (hosts may warn before automating it).
        for (const auto& full : { lv2 + "integer", lv2 + "enumeration", lv2 + "toggled", causesArtifacts })
        {
            const auto* property = full.c_str();
            // Checked in both directions: "toggled" on `mix` fails just as its absence on `sync`
            // does.
            const bool wanted = std::find (e.properties.begin(), e.properties.end(), full) != e.properties.end();
            EXPECT_EQ (hasProperty (p, full), wanted) << property;
        }

        // This also reaches properties outside the four above, such as the logarithmic one of
        // `filter`.
        for (const auto& property : e.properties)
            EXPECT_TRUE (hasProperty (p, property)) << property;

        // The whole map is compared, so an extra or missing point fails too. `filter` must have
        // exactly one, at 20000.
        EXPECT_EQ (scalePoints (p), e.points);
    }

    // The table above is built from the same source as the labels, so it would follow a reordering
    // of the rows. This fixed pair would not: value 11 must stay "1/8 D", or saved values would
    // change their meaning.
    EXPECT_EQ (scalePoints (port ("timeBpm")).at (11.0f), "1/8 D");
}

TEST_F (Lv2TurtleTest, TheHostFindsItsBypassLatencyAndTransportPorts)
{
    // Finds a port by its role, whatever its symbol or index, and returns null when no port of
    // that kind has the designation.
    const auto designated = [this] (const std::string& kind, const std::string& designation) {
        return lilv_plugin_get_port_by_designation (plugin, uri (lv2 + kind).get(), uri (designation).get());
    };

    const auto* enabled = designated ("InputPort", lv2 + "enabled");
    ASSERT_NE (enabled, nullptr);
    // A toggled port is one a host can show as an on/off switch, which a bypass needs.
    EXPECT_TRUE (hasProperty (enabled, lv2 + "toggled"));

    EXPECT_NE (designated ("InputPort", lv2 + "freeWheeling"), nullptr);

    // The designation alone makes the latency port (lv2:reportsLatency is deprecated).
    const auto* latency = designated ("OutputPort", lv2 + "latency");
    ASSERT_NE (latency, nullptr);
    EXPECT_FALSE (hasProperty (latency, lv2 + "reportsLatency"));
    EXPECT_TRUE (lilv_plugin_has_latency (plugin));
    // lilv's own search must end at the same port as the search by designation, since a host may
    // use either to read the latency.
    EXPECT_EQ (lilv_plugin_get_latency_port_index (plugin), lilv_port_get_index (plugin, latency));

    const auto* control = designated ("InputPort", lv2 + "control");
    ASSERT_NE (control, nullptr);
    // The port must declare time positions among the events it takes, because that declaration is
    // what tells a host to send its transport there.
    EXPECT_TRUE (lilv_port_supports_event (plugin, control, uri ("http://lv2plug.in/ns/ext/time#Position").get()));

    // Stereo in and out, nothing else a host must connect.
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, uri (lv2 + "AudioPort").get(), uri (lv2 + "InputPort").get(), nullptr), 2u);
    // The trailing null ends the variable list of classes. A port is counted if it belongs to each
    // class listed, here audio and output.
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, uri (lv2 + "AudioPort").get(), uri (lv2 + "OutputPort").get(), nullptr), 2u);
}

TEST_F (Lv2TurtleTest, BundleNamesItsLicenceMakerAndTheWindow)
{
    auto* licences = lilv_plugin_get_value (plugin, uri ("http://usefulinc.com/ns/doap#license").get());
    ASSERT_EQ (lilv_nodes_size (licences), 1u);
    // The licence is a URI node, not a text, so a literal with the same characters would not do.
    EXPECT_STREQ (lilv_node_as_uri (lilv_nodes_get_first (licences)), "http://spdx.org/licenses/AGPL-3.0-or-later");
    lilv_nodes_free (licences);

    const Node author { lilv_plugin_get_author_name (plugin) };
    const Node email { lilv_plugin_get_author_email (plugin) };
    ASSERT_TRUE (author != nullptr && email != nullptr);
    EXPECT_STREQ (lilv_node_as_string (author.get()), "Dalmor");
    // The address is a URI as well, which is why it carries the mailto scheme.
    EXPECT_STREQ (lilv_node_as_uri (email.get()), "mailto:support@dalmor.audio");

    auto* uis = lilv_plugin_get_uis (plugin);
    ASSERT_EQ (lilv_uis_size (uis), 1u);
    // This local name hides the `ui` namespace string, so the class below is written out in full.
    // The entry belongs to `uis`, so the list is freed only after its last use.
    const auto* ui = lilv_uis_get (uis, lilv_uis_begin (uis));
    EXPECT_TRUE (lilv_ui_is_a (ui, uri ("http://lv2plug.in/ns/extensions/ui#X11UI").get()));
    lilv_uis_free (uis);
}

TEST_F (Lv2TurtleTest, HostsListItAsADelayWithAShortDescription)
{
    const auto* pluginClass = lilv_plugin_get_class (plugin);
    // lilv finds the class by matching the plug-in's types with the classes it knows. That is why
    // `SetUp` loads LV2's core bundle: without it the delay class would be unknown.
    EXPECT_STREQ (lilv_node_as_uri (lilv_plugin_class_get_uri (pluginClass)), (lv2 + "DelayPlugin").c_str());

    // A project is a node of its own (lv2:project), never a type of the plug-in.
    const Nodes types { lilv_plugin_get_value (plugin, uri (rdf + "type").get()) };
    // The whole set is compared, so an additional type fails, not just a missing one.
    EXPECT_EQ (textsOf (types.get()), (std::set<std::string> { lv2 + "Plugin", lv2 + "DelayPlugin" }));

    const Node project { lilv_plugin_get_project (plugin) };
    ASSERT_NE (project, nullptr);
    // Asks whether this one statement exists, so the project node may have other types beside it.
    EXPECT_TRUE (lilv_world_ask (world.get(), project.get(), uri (rdf + "type").get(), uri (doap + "Project").get()));

    const Nodes descriptions { lilv_plugin_get_value (plugin, uri (doap + "shortdesc").get()) };
    ASSERT_EQ (lilv_nodes_size (descriptions.get()), 1u);
    // Trimmed first, so a description made of blanks counts as empty.
    EXPECT_FALSE (juce::String (lilv_node_as_string (lilv_nodes_get_first (descriptions.get()))).trim().isEmpty());
}

TEST_F (Lv2TurtleTest, EveryPortHasAOneLineTooltip)
{
    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    // Makes sure that the loop also covers ports that are no controls, such as the audio ports.
    // The comparison is strict because those must exist.
    ASSERT_GT (numPorts, controlPorts().size());

    for (uint32_t index = 0; index < numPorts; ++index)
    {
        const auto* p = lilv_plugin_get_port_by_index (plugin, index);
        SCOPED_TRACE (symbolOf (p));
        const Nodes comments { lilv_port_get_value (plugin, p, uri (rdfs + "comment").get()) };
        // Exactly one comment per port: none would leave a host without a tooltip, and with
        // several it would be open which one is shown.
        ASSERT_EQ (lilv_nodes_size (comments.get()), 1u);

        const juce::String comment (lilv_node_as_string (lilv_nodes_get_first (comments.get())));
        // Twenty characters is a lower bound that a bare name such as "Mix" does not reach.
        EXPECT_GE (comment.length(), 20) << comment;
        EXPECT_FALSE (comment.containsAnyOf ("\r\n")) << comment;
    }
}

TEST_F (Lv2TurtleTest, FloatControlsAreWrittenAsDecimalsIntegerControlsAsIntegers)
{
    // Outputs are skipped, so the check concerns just the values a host may set.
    for (const auto* p : controlPorts())
    {
        if (lilv_port_is_a (plugin, p, uri (lv2 + "OutputPort").get()))
            continue;

        SCOPED_TRACE (symbolOf (p));
        // The property decides which form each number must have: 200 for an integer port, 20000.0
        // for another. A mismatch such as an integer port with the default 200.0 is what the loop
        // below finds.
        const bool integer = hasProperty (p, lv2 + "integer");

        LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range (plugin, p, &defaultValue, &minimum, &maximum);
        // Takes ownership of the range's nodes at once. A part the Turtle leaves out becomes a
        // null entry, which the check in the loop below reports.
        std::vector<Node> values;
        values.emplace_back (defaultValue);
        values.emplace_back (minimum);
        values.emplace_back (maximum);

        auto* points = lilv_port_get_scale_points (plugin, p);

        // The values are duplicated because the originals belong to the list, which is freed
        // before the check runs.
        LILV_FOREACH (scale_points, i, points)
            values.emplace_back (lilv_node_duplicate (lilv_scale_point_get_value (lilv_scale_points_get (points, i))));

        lilv_scale_points_free (points);

        for (const auto& value : values)
        {
            ASSERT_NE (value, nullptr);
            // The two checks together also refuse a value that is no number, such as a quoted
            // text: on a port that is not integer it passes the first and fails the second.
            EXPECT_EQ (lilv_node_is_int (value.get()), integer) << lilv_node_as_string (value.get());
            EXPECT_EQ (lilv_node_is_float (value.get()), ! integer) << lilv_node_as_string (value.get());
        }
    }
}

TEST_F (Lv2TurtleTest, ParameterPortsAreTheProcessorsParametersInItsOrder)
{
    // The wrapper gives parameter port i (after the first) to the processor's parameter i.
    DMOsmiraReverseEffectAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    const auto ports = parameterPorts();
    // Must come before the loop, which indexes both lists with the same `i`.
    ASSERT_EQ (ports.size(), (size_t) parameters.size());

    for (size_t i = 0; i < ports.size(); ++i)
    {
        // The cast to a reference throws if a parameter has no range, so the test fails there and
        // does not go on with a null pointer.
        const auto& parameter = dynamic_cast<const juce::RangedAudioParameter&> (*parameters[(int) i]);
        SCOPED_TRACE (parameter.getParameterID());
        // The ports must follow one another without a gap: if the first parameter port has index
        // n, parameter 3 is at n + 3. A port put between them would shift the ones after it to the
        // wrong parameter.
        EXPECT_EQ (lilv_port_get_index (plugin, ports[i]), lilv_port_get_index (plugin, ports.front()) + i);
        EXPECT_EQ (symbolOf (ports[i]), parameter.getParameterID().toStdString());

        const Node name { lilv_port_get_name (plugin, ports[i]) };
        // 64 is the longest name asked for; a longer one could be cut and would then differ from
        // the port's.
        EXPECT_EQ (juce::String (lilv_node_as_string (name.get())), parameter.getName (64));

        LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range (plugin, ports[i], &defaultValue, &minimum, &maximum);
        const Node d { defaultValue }, lo { minimum }, hi { maximum };
        ASSERT_TRUE (d != nullptr && lo != nullptr && hi != nullptr);
        EXPECT_EQ (lilv_node_as_float (lo.get()), parameter.getNormalisableRange().start);
        EXPECT_EQ (lilv_node_as_float (hi.get()), parameter.getNormalisableRange().end);
        // JUCE keeps the default normalised from 0 to 1, while the port holds it in plain units,
        // so it is converted through the parameter's own range before the comparison.
        EXPECT_EQ (lilv_node_as_float (d.get()), parameter.convertFrom0to1 (parameter.getDefaultValue()));
    }
}

TEST_F (Lv2TurtleTest, PluginAndWindowNeedOnlyWhatEveryHostGives)
{
    // Without urid:map the plug-in runs without the host's transport; instance access,
    // which many hosts (and every host that runs the plug-in in another process) lack, is
    // not used at all.
    const Nodes pluginRequires { lilv_plugin_get_required_features (plugin) };
    // Compared with the empty set, so a single required feature fails the test: a host that lacks
    // it would refuse to load the plug-in.
    EXPECT_EQ (textsOf (pluginRequires.get()), std::set<std::string> {});

    const Nodes pluginOptional { lilv_plugin_get_optional_features (plugin) };
    for (const auto& feature : { urid + "map", opts + "options", lv2 + "hardRTCapable" })
        EXPECT_TRUE (contains (textsOf (pluginOptional.get()), feature)) << feature;

    // Required features are compared as a whole set, since an addition shuts out hosts. The
    // optional ones below are just looked up, so more of them may be added freely.
    EXPECT_EQ (windowValues (lv2 + "requiredFeature"), (std::set<std::string> { ui + "parent", ui + "idleInterface" }));

    const auto windowOptional = windowValues (lv2 + "optionalFeature");
    for (const auto& feature : { ui + "resize", ui + "touch", urid + "map", opts + "options" })
        EXPECT_TRUE (contains (windowOptional, feature)) << feature;
    EXPECT_FALSE (contains (windowOptional, instanceAccess));

    EXPECT_TRUE (contains (windowValues (opts + "supportedOption"), ui + "scaleFactor"));
    EXPECT_TRUE (contains (windowValues (lv2 + "extensionData"), ui + "idleInterface"));
}

TEST_F (Lv2TurtleTest, TheWindowOffersEveryExtensionItsTurtleDeclares)
{
    // Hosts take a declared extension as given (JUCE's reads the interface behind the pointer
    // unchecked): the Turtle may declare only what the module's window hands out.
    struct FreeUis { void operator() (LilvUIs* list) const noexcept { lilv_uis_free (list); } };
    // The guards here are destroyed in reverse order: the module is closed first, then the path
    // and the list are freed. `window` points into this list.
    const std::unique_ptr<LilvUIs, FreeUis> uis { lilv_plugin_get_uis (plugin) };
    ASSERT_EQ (lilv_uis_size (uis.get()), 1u);
    const auto* window = lilv_uis_get (uis.get(), lilv_uis_begin (uis.get()));

    struct FreeText { void operator() (char* text) const noexcept { lilv_free (text); } };
    // The Turtle gives the binary as a file URI, while `dlopen` needs a plain path. lilv allocates
    // that path and it must go back through `lilv_free`. Null means that the URI could not be
    // turned into one.
    const std::unique_ptr<char, FreeText> path { lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (window)), nullptr) };
    ASSERT_NE (path, nullptr);

    struct Close { void operator() (void* module) const noexcept { dlclose (module); } };
    // RTLD_NOW resolves the module's functions at once, so a missing symbol fails here with its
    // name in `dlerror` and not at a later call. RTLD_LOCAL keeps its symbols apart from those of
    // the test program, which holds plug-in code of its own.
    const std::unique_ptr<void, Close> module { dlopen (path.get(), RTLD_NOW | RTLD_LOCAL) };
    ASSERT_NE (module, nullptr) << dlerror();

    const auto getDescriptor = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (module.get(), "lv2ui_descriptor"));
    ASSERT_NE (getDescriptor, nullptr);

    // The descriptor lies in the module's memory, so it may be used only while `module` is open.
    const LV2UI_Descriptor* descriptor = nullptr;

    // An LV2 module lists its windows by index and ends the list with null. The search stops at
    // the first whose URI is the one in the Turtle, or leaves the pointer null when none matches.
    for (uint32_t i = 0; descriptor == nullptr && getDescriptor (i) != nullptr; ++i)
        if (std::string (getDescriptor (i)->URI) == lilv_node_as_uri (lilv_ui_get_uri (window)))
            descriptor = getDescriptor (i);

    ASSERT_NE (descriptor, nullptr);
    // LV2 lets a window without extensions leave this function null. This one declares extensions,
    // so it must be there before it is called below.
    ASSERT_NE (descriptor->extension_data, nullptr);

    const auto declared = windowValues (lv2 + "extensionData");

    // Each declared URI is put to the module as a host would do it. The reverse is not checked:
    // the module may answer to an extension that the Turtle does not name.
    for (const auto& extension : declared)
        EXPECT_NE (descriptor->extension_data (extension.c_str()), nullptr) << extension;

    // The options interface lets a host change the scale factor of an open window.
    EXPECT_EQ (declared.count ("http://lv2plug.in/ns/ext/options#interface"), 1u);
}

TEST_F (Lv2TurtleTest, TheWindowHearsOfEveryParameterPort)
{
    const auto window = uri (osmira::test::lv2PluginUri + std::string ("#ui"));
    lilv_world_load_resource (world.get(), window.get());
    // Each notification is a node of its own with a port's symbol and a protocol, not a plain
    // text. So the loop looks up both on the node, and `windowValues` would not help.
    const Nodes notifications { lilv_world_find_nodes (world.get(), window.get(), uri (ui + "portNotification").get(), nullptr) };

    std::set<std::string> notified;

    LILV_FOREACH (nodes, i, notifications.get())
    {
        const auto* notification = lilv_nodes_get (notifications.get(), i);
        const Node symbol { lilv_world_get (world.get(), notification, uri (lv2 + "symbol").get(), nullptr) };
        const Node protocol { lilv_world_get (world.get(), notification, uri (ui + "protocol").get(), nullptr) };
        ASSERT_TRUE (symbol != nullptr && protocol != nullptr);
        // With the float protocol the host passes the window a port's value as a single float,
        // which suits control ports.
        EXPECT_STREQ (lilv_node_as_uri (protocol.get()), (ui + "floatProtocol").c_str());
        notified.insert (lilv_node_as_string (symbol.get()));
    }

    std::set<std::string> parameters;

    for (const auto* p : parameterPorts())
        parameters.insert (symbolOf (p));

    // Equal sets, so both a parameter the window would miss and a notification for a port that is
    // no parameter, such as the bypass, fail.
    EXPECT_EQ (notified, parameters);
}

namespace
{
/** A folder that is gone, with all it holds, when the test ends. */
struct ScopedFolder
{
    // EXPECT is used because googletest's fatal checks cannot be used in a constructor.
    // `createTempFile` only picks an unused name, so the folder still has to be made here.
    ScopedFolder() { EXPECT_TRUE (folder.createDirectory().wasOk()); }
    ~ScopedFolder() { folder.deleteRecursively(); }

    // Initialised before the constructor's body runs, so the body can already create it.
    const juce::File folder = juce::File::createTempFile ("lv2");
};

// Runs the writer as a separate process on the given bundle. The words of the emulator setting
// come first, because a writer built for another machine must be started through it; without any
// words the command begins with the writer itself.
osmira::test::ChildRun runWriter (const juce::File& bundle)
{
    std::vector<std::string> command;

    for (const auto& word : juce::StringArray::fromTokens (OSMIRA_CROSSCOMPILING_EMULATOR, " ", ""))
        command.push_back (word.toStdString());

    // The arguments are positional, so their order matters. The test finds two of them again in
    // the files: the library's name in the manifest and the 2 as the minor version in plugin.ttl.
    command.insert (command.end(), { OSMIRA_LV2_TURTLE_WRITER, bundle.getFullPathName().toStdString(), "libtest.so", "2", "6" });

    return osmira::test::runChild (command);
}
} // namespace

TEST (Lv2TurtleWriter, RewritesItsOwnFilesAndLeavesEveryOtherFileInTheBundle)
{
    const ScopedFolder scoped;
    const auto bundle = scoped.folder.getChildFile ("Test.lv2");
    ASSERT_TRUE (bundle.createDirectory().wasOk());

    // A preset, and a manifest from an older build that the writer replaces.
    const juce::String preset = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n<urn:osmira:preset> a lv2:Preset .\n";
    // The line ending is given because JUCE would otherwise write its default, a carriage return
    // and a line feed, and the text read back later would not equal `preset`.
    ASSERT_TRUE (bundle.getChildFile ("preset.ttl").replaceWithText (preset, false, false, "\n"));
    // This text lacks both the plug-in's URI and the library's name, so the checks below fail if
    // the writer leaves the old manifest in place.
    ASSERT_TRUE (bundle.getChildFile ("manifest.ttl").replaceWithText ("stale"));

    // The first run starts with a foreign manifest and no plugin.ttl or ui.ttl; the second finds
    // the writer's own three files, as a rebuild does. Both must end the same, with the preset
    // untouched.
    for (int run = 1; run <= 2; ++run)
    {
        SCOPED_TRACE (run);
        const auto written = runWriter (bundle);
        // Checked before the files, since after a failed run their contents say little. The
        // message adds how the process ended and what it printed.
        ASSERT_EQ (written.exitCode, 0) << describeEnd (written) << "\n" << written.output;

        EXPECT_EQ (bundle.getChildFile ("preset.ttl").loadFileAsString(), preset);

        for (const auto* name : { "manifest.ttl", "plugin.ttl", "ui.ttl" })
            EXPECT_TRUE (bundle.getChildFile (name).loadFileAsString().contains (osmira::test::lv2PluginUri)) << name;

        EXPECT_TRUE (bundle.getChildFile ("manifest.ttl").loadFileAsString().contains ("<libtest.so>"));
        EXPECT_TRUE (bundle.getChildFile ("plugin.ttl").loadFileAsString().contains ("lv2:minorVersion 2 ;"));
    }
}
