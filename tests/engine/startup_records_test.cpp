// Start-up records and the presets member of the preferences file.
#include "engine/startup_records.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/engine.hpp"

namespace qv::engine::startup_records_test {
namespace {

using nlohmann::json;

TEST(StartupRecords, CloneSourcesOverlayAndDataPoints) {
  const EnginePresets p = default_engine_presets();
  EXPECT_EQ(p.active_clone_source, 0u);
  // The index in the output comes from the second argument, not from the source. Keys appear in
  // alphabetical order because nlohmann::json sorts them, so the expected text must be sorted too.
  for (size_t i = 0; i < p.clone_sources.size(); ++i)
    EXPECT_EQ(clone_source_to_json(p.clone_sources[i], i).dump(),
              R"({"anchor":null,"flipH":false,"flipV":false,"height":100.0,"index":)" + std::to_string(i) +
                  R"(,"layer":null,"offset":null,"rotation":0.0,"source":null,"width":100.0})");
  EXPECT_EQ(
      clone_overlay_to_value(p.overlay),
      json::parse(R"({"blend": "normal", "opacity": 100.0, "show": true, "clipped": true, "auto_hide": true,
                            "invert": false})"));
  // Opacity is a float that is widened to double on writing. 0.1f has no exact binary form, so the
  // text shows 0.10000000149011612, not 0.1.
  CloneOverlay odd = p.overlay;
  odd.opacity = 0.1f;
  odd.auto_hide = false;
  EXPECT_EQ(clone_overlay_to_value(odd).dump(),
            R"({"auto_hide":false,"blend":"normal","clipped":true,"invert":false,"opacity":0.10000000149011612,)"
            R"("show":true})");
  // The offset is derived on writing as source minus anchor: 120 - 20 = 100 and 80 - 30 = 50.
  CloneSource set;
  set.source = ClonePoint{120, 80};
  set.anchor = ClonePoint{20, 30};
  set.layer = 7;
  // JSON has no form for infinity. The value itself must already be null, since the check below
  // looks at the member and not at dumped text.
  set.rotation = std::numeric_limits<double>::infinity();
  const json both = clone_source_to_json(set, 3);
  EXPECT_EQ(both["offset"].dump(), "[100.0,50.0]");
  EXPECT_EQ(both["layer"], 7);
  EXPECT_TRUE(both["rotation"].is_null());
  // Without an anchor there is nothing to subtract, so the offset becomes null while the source is
  // still written.
  set.anchor.reset();
  const json alone = clone_source_to_json(set, 3);
  EXPECT_TRUE(alone["offset"].is_null());
  EXPECT_EQ(alone["source"].dump(), "[120.0,80.0]");
  EXPECT_FALSE(p.libraries.gradient);

  MeasurementDataPoints d = default_measurement_data_points();
  ASSERT_EQ(d.selection.size(), 19u);
  EXPECT_EQ(d.selection[7], "count");
  EXPECT_EQ(d.selection.back(), "histogram");
  EXPECT_EQ(d.ruler, (std::vector<std::string>{"label", "dateTime", "document", "source", "scale",
                                               "scaleUnits", "scaleFactor", "length", "angle"}));
  EXPECT_EQ(d.count.size(), 8u);
  EXPECT_EQ(d.count.back(), "count");
  d.ruler.clear();
  EXPECT_EQ(default_measurement_data_points().ruler.size(), 9u);  // a reset builds the lists again
}

TEST(StartupRecords, PresetsMemberHasItsSevenKeysAndSurvivesBadText) {
  // The second argument is the member as the file last held it; nullptr means there is none.
  // Libraries that are not set still get their key, with null as the value.
  const json empty = presets_section_to_json({}, nullptr);
  EXPECT_EQ(empty, json::parse(R"({"gradients": null, "gradient": null, "styles": null, "shapes": null,
                                   "pattern_groups": null, "tool_presets": null, "custom_shapes": null})"));
  PresetLibraries libs;
  libs.tool_presets = std::vector<presets::ToolPreset>{{"Soft", "brush", json(nullptr)}};
  // Sets an empty list, which is not the same as an unset one. The push_back through libs.shapes
  // further down needs the optional to hold a value.
  libs.shapes.emplace();
  libs.gradient = doc::default_gradient_preset();
  const json written = presets_section_to_json(libs, nullptr);
  EXPECT_EQ(written.size(), 7u);
  EXPECT_EQ(written["tool_presets"][0]["name"], "Soft");
  EXPECT_EQ(written["gradient"]["name"], "Foreground to Background");

  // A number that is not finite would not read back: the file keeps what it had. Bytes that are not
  // UTF-8 are written as U+FFFD, which reads back.
  libs.gradient->stops[0].location = std::numeric_limits<float>::quiet_NaN();
  // One bad number decides for the whole member: the earlier value comes back in full, not just
  // its gradient.
  EXPECT_EQ(presets_section_to_json(libs, &written), written);
  // With no earlier value to fall back on, the result is a plain null and not an object with seven
  // keys.
  EXPECT_TRUE(presets_section_to_json(libs, nullptr).is_null());
  // The finite gradient has to be back first, or the NaN would turn the next result into null
  // before the text could be checked.
  libs.gradient = doc::default_gradient_preset();
  // The byte 0xFF cannot occur in UTF-8. It is replaced by one U+FFFD, the three bytes EF BF BD,
  // and the text around it stays.
  libs.shapes->push_back({std::string("bad \xff text"), {}});
  EXPECT_EQ(presets_section_to_json(libs, nullptr)["shapes"][0]["name"], "bad \xef\xbf\xbd text");
}

TEST(StartupRecords, PresetsMemberInstallsWhatReadsOrNothing) {
  const Engine fresh = new_engine();
  const json group = json::parse(R"([{"name": "G", "items": [{"name": "A", "stops": [[0, "foreground"]]}]}])");
  // Two flags are needed because reading and installing differ: an empty object reads well and
  // moves the revision on, yet brings no group. Null and 5 are passed over without an error and
  // without a new revision. A wrong "gradient" also holds back the valid "gradients" beside it,
  // and an array of eight fails because the member has seven fields.
  const struct {
    json value;
    bool installs;    // the group arrives
    bool read;        // the revision moves on
    std::string error;
  } cases[] = {
      {json{{"gradients", group}}, true, true, ""},
      {json::array({group}), true, true, ""},  // by position
      {json::object(), false, true, ""},
      {json{{"gradients", nullptr}, {"styles", json::array()}}, false, true, ""},
      {json{{"Gradients", group}}, false, true, ""},  // keys are case-sensitive
      {nullptr, false, false, ""},
      {5, false, false, ""},
      {json{{"gradients", group}, {"gradient", 5}}, false, false,
       "presets: invalid type: integer `5`, expected struct GradientPreset"},
      {json::array({group, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}), false, false,
       "presets: invalid length 8, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    // Each case gets its own engine, so the revision it reaches can be compared with that of a
    // fresh one.
    Engine e = new_engine();
    auto done = apply_persisted_presets(e, c.value);
    EXPECT_EQ(done ? std::string() : done.error(), c.error) << c.value.dump();
    // After an install the size is exactly 1, not one more than a new engine has.
    EXPECT_EQ(e.gradient_library.size(), c.installs ? 1u : fresh.gradient_library.size()) << c.value.dump();
    EXPECT_EQ(e.preset_library_revision, fresh.preset_library_revision + (c.read ? 1 : 0)) << c.value.dump();
    EXPECT_EQ(e.current_gradient, fresh.current_gradient);
  }
  // What the engine keeps goes out and comes back.
  Engine e = new_engine();
  ASSERT_TRUE(apply_persisted_presets(e, json{{"gradients", group}}));
  Engine again = new_engine();
  // Success alone proves little here, because a null value also returns without an error. The
  // comparison of the libraries below shows that the groups really came back.
  ASSERT_TRUE(apply_persisted_presets(again, presets_section_to_json(persisted_presets(e), nullptr)));
  EXPECT_EQ(again.gradient_library, e.gradient_library);
}

// A parsed value keeps only a repeated key's last value, so the repeats are read from the file's text.
TEST(StartupRecords, PresetsObjectNamingAFieldTwiceInstallsNothing) {
  const Engine fresh = new_engine();
  const std::string group = R"([{"name": "S", "items": []}])";
  // A field counts as named even when its value is null or an empty list, so the first two texts
  // fail. The repeated "x" is listed among the keys but is no field of the presets, so it does no
  // harm.
  const struct {
    std::string text;
    std::vector<std::string> keys;
    bool read;
  } cases[] = {
      {R"({"presets": {"styles": [], "styles": )" + group + "}}", {"styles", "styles"}, false},
      {R"({"presets": {"styles": null, "styles": )" + group + "}}", {"styles", "styles"}, false},
      // Other members are skipped, repeated or not; only the last "presets" counts, as in the value.
      {R"({"presets": {"x": 1, "x": 2, "styles": )" + group + "}}", {"x", "x", "styles"}, true},
      {R"({"presets": {"gradients": []}, "presets": {"styles": )" + group + "}}", {"styles"}, true},
      {R"({"presets": [[], null], "other": {"styles": 1, "styles": 2}})", {}, true},
  };
  for (const auto& c : cases) {
    // Keys come in text order with repeats kept. A "presets" that is an array names none, and
    // repeats inside "other" are not picked up.
    EXPECT_EQ(presets_section_keys(c.text), c.keys) << c.text;
    Engine e = new_engine();
    // Every text must have a "presets" member: root is const, and operator[] on a const json may
    // not be used with an absent key.
    const json root = json::parse(c.text);
    auto done = apply_persisted_presets(e, root["presets"], presets_section_keys(c.text));
    EXPECT_EQ(bool(done), c.read) << c.text;
    if (!done) {
      EXPECT_EQ(done.error(), "presets: duplicate field `styles`");
    }
    // The array form in the last case gives no styles, and contains() is false for an array, so
    // the style groups stay as in a new engine although the revision moves on.
    EXPECT_EQ(e.style_groups.size(), c.read && root["presets"].contains("styles") ? 1u : fresh.style_groups.size())
        << c.text;
    EXPECT_EQ(e.preset_library_revision, fresh.preset_library_revision + (c.read ? 1 : 0)) << c.text;
  }
  EXPECT_TRUE(presets_section_keys("{\"presets\": {").empty()) << "text that does not parse names nothing";
}

}  // namespace
}  // namespace qv::engine::startup_records_test
