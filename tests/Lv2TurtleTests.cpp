// SPDX-License-Identifier: AGPL-3.0-or-later
// What a host that shows no window of the plug-in's own (a terminal host, generic controls, a
// headless pedal box) reads from the built LV2 bundle through lilv: each control's name, unit,
// kind and named values.
#include "SegmentTiming.h"
#include "support/BundleUnderTest.h"

#include <juce_core/juce_core.h>

// The lilv that JUCE's LV2 hosting compiles into osmira_juce, with the configuration it used.
#include <juce_lv2_config.h>
#include <lilv/lilv/lilv.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace
{
const std::string lv2 = "http://lv2plug.in/ns/lv2core#";
const std::string units = "http://lv2plug.in/ns/extensions/units#";

struct WorldFree
{
    void operator() (LilvWorld* world) const noexcept { lilv_world_free (world); }
};

struct NodeFree
{
    void operator() (LilvNode* node) const noexcept { lilv_node_free (node); }
};

using Node = std::unique_ptr<LilvNode, NodeFree>;

class Lv2TurtleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The bundle under test and the units vocabulary, where a unit's symbol is defined.
        for (const auto& folder : { juce::File (OSMIRA_LV2_BUNDLE), juce::File ("/usr/lib/lv2/units.lv2") })
        {
            ASSERT_TRUE (folder.isDirectory()) << folder.getFullPathName();
            const Node bundle { lilv_new_file_uri (world.get(), nullptr, (folder.getFullPathName() + "/").toRawUTF8()) };
            lilv_world_load_bundle (world.get(), bundle.get());
        }

        // A bundle's manifest is read at once, the files it points to when asked for.
        const Node vocabulary { lilv_new_uri (world.get(), "http://lv2plug.in/ns/extensions/units") };
        ASSERT_GT (lilv_world_load_resource (world.get(), vocabulary.get()), 0);

        const Node uri { lilv_new_uri (world.get(), osmira::test::lv2PluginUri) };
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), uri.get());
        ASSERT_NE (plugin, nullptr);
    }

    Node uri (const std::string& text) const { return Node { lilv_new_uri (world.get(), text.c_str()) }; }

    const LilvPort* port (const std::string& symbol) const
    {
        const Node node { lilv_new_string (world.get(), symbol.c_str()) };
        return lilv_plugin_get_port_by_symbol (plugin, node.get());
    }

    /** The unit's symbol as a host prints it beside the value ("ms"), or "" without a unit. */
    std::string unitSymbol (const LilvPort* p) const
    {
        const Node unit { lilv_port_get (plugin, p, uri (units + "unit").get()) };

        if (unit == nullptr)
            return {};

        const Node symbol { lilv_world_get (world.get(), unit.get(), uri (units + "symbol").get(), nullptr) };
        return symbol != nullptr ? lilv_node_as_string (symbol.get()) : "(no symbol for " + std::string (lilv_node_as_uri (unit.get())) + ")";
    }

    std::map<float, std::string> scalePoints (const LilvPort* p) const
    {
        std::map<float, std::string> points;
        auto* list = lilv_port_get_scale_points (plugin, p);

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

    std::unique_ptr<LilvWorld, WorldFree> world { lilv_world_new() };
    const LilvPlugin* plugin = nullptr;
};
} // namespace

TEST_F (Lv2TurtleTest, EachParameterIsAControlWithItsNameUnitKindAndNamedValues)
{
    std::map<float, std::string> divisions;

    for (size_t row = 0; row < osmira::timing::divisions.size(); ++row)
        divisions[(float) row] = osmira::timing::divisions[row].label;

    const struct
    {
        const char* symbol;
        const char* name;
        const char* unit;
        float minimum, maximum, defaultValue;
        std::vector<std::string> properties;
        std::map<float, std::string> points;
    } expected[] = {
        { "timeFree", "Time Free", "ms", 20.0f, 2000.0f, 200.0f, { lv2 + "integer" }, {} },
        { "timeBpm", "Time BPM", "", 0.0f, 19.0f, 13.0f, { lv2 + "integer", lv2 + "enumeration" }, divisions },
        { "sync", "Sync", "", 0.0f, 1.0f, 1.0f, { lv2 + "integer", lv2 + "toggled" }, {} },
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

        LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range (plugin, p, &defaultValue, &minimum, &maximum);
        const Node d { defaultValue }, lo { minimum }, hi { maximum };
        ASSERT_TRUE (d != nullptr && lo != nullptr && hi != nullptr);
        EXPECT_EQ (lilv_node_as_float (d.get()), e.defaultValue);
        EXPECT_EQ (lilv_node_as_float (lo.get()), e.minimum);
        EXPECT_EQ (lilv_node_as_float (hi.get()), e.maximum);

        for (const auto* property : { "integer", "enumeration", "toggled" })
        {
            const auto full = lv2 + property;
            const bool wanted = std::find (e.properties.begin(), e.properties.end(), full) != e.properties.end();
            EXPECT_EQ (hasProperty (p, full), wanted) << property;
        }

        for (const auto& property : e.properties)
            EXPECT_TRUE (hasProperty (p, property)) << property;

        EXPECT_EQ (scalePoints (p), e.points);
    }

    EXPECT_EQ (scalePoints (port ("timeBpm")).at (11.0f), "1/8 D");
}

TEST_F (Lv2TurtleTest, TheHostFindsItsBypassLatencyAndTransportPorts)
{
    const auto designated = [this] (const std::string& kind, const std::string& designation) {
        return lilv_plugin_get_port_by_designation (plugin, uri (lv2 + kind).get(), uri (designation).get());
    };

    const auto* enabled = designated ("InputPort", lv2 + "enabled");
    ASSERT_NE (enabled, nullptr);
    EXPECT_TRUE (hasProperty (enabled, lv2 + "toggled"));

    EXPECT_NE (designated ("InputPort", lv2 + "freeWheeling"), nullptr);

    const auto* latency = designated ("OutputPort", lv2 + "latency");
    ASSERT_NE (latency, nullptr);
    EXPECT_TRUE (lilv_plugin_has_latency (plugin));
    EXPECT_EQ (lilv_plugin_get_latency_port_index (plugin), lilv_port_get_index (plugin, latency));

    const auto* control = designated ("InputPort", lv2 + "control");
    ASSERT_NE (control, nullptr);
    EXPECT_TRUE (lilv_port_supports_event (plugin, control, uri ("http://lv2plug.in/ns/ext/time#Position").get()));

    // Stereo in and out, nothing else a host must connect.
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, uri (lv2 + "AudioPort").get(), uri (lv2 + "InputPort").get(), nullptr), 2u);
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, uri (lv2 + "AudioPort").get(), uri (lv2 + "OutputPort").get(), nullptr), 2u);
}

TEST_F (Lv2TurtleTest, BundleNamesItsLicenceMakerAndTheWindow)
{
    auto* licences = lilv_plugin_get_value (plugin, uri ("http://usefulinc.com/ns/doap#license").get());
    ASSERT_EQ (lilv_nodes_size (licences), 1u);
    EXPECT_STREQ (lilv_node_as_uri (lilv_nodes_get_first (licences)), "https://spdx.org/licenses/AGPL-3.0-or-later");
    lilv_nodes_free (licences);

    const Node author { lilv_plugin_get_author_name (plugin) };
    const Node email { lilv_plugin_get_author_email (plugin) };
    ASSERT_TRUE (author != nullptr && email != nullptr);
    EXPECT_STREQ (lilv_node_as_string (author.get()), "Dalmor");
    EXPECT_STREQ (lilv_node_as_uri (email.get()), "mailto:support@dalmor.audio");

    auto* uis = lilv_plugin_get_uis (plugin);
    ASSERT_EQ (lilv_uis_size (uis), 1u);
    const auto* ui = lilv_uis_get (uis, lilv_uis_begin (uis));
    EXPECT_TRUE (lilv_ui_is_a (ui, uri ("http://lv2plug.in/ns/extensions/ui#X11UI").get()));
    lilv_uis_free (uis);
}
