// The gradient.presets commands through the dispatcher and the built-in gradient library: listing forms,
// select (recolouring a Gradient Fill layer, and waiting for a document's job), apply's settings, new
// preset names and groups, the edits' counters, and reset with append.
#include "commands/presets/gradient_preset_commands.hpp"

#include <gtest/gtest.h>

#include "engine/history.hpp"
#include "presets/gradient_presets.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::gradient_preset_commands_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

// Success gives "(ok)", so comparing a call that wrongly succeeded with an expected message fails
// with readable text instead of reading an error that is not there.
std::string error_of(const CommandResult& r) { return r ? std::string("(ok)") : r.error().message; }
// A failed call gives null json, so the comparison after it fails. A successful result must hold
// the json alternative, or std::get throws.
json value_of(const CommandResult& r) { return r ? std::get<json>(*r) : json(); }

TEST(GradientPresets, TheBuiltInLibraryAndItsListingForm) {
  const std::vector<doc::GradientPresetGroup> groups = presets::builtin_gradient_groups();
  ASSERT_EQ(groups.size(), 9u);
  size_t count = 0;
  // Three presets in the first group and six in each of the other eight: 3 + 8 * 6 = 51.
  for (size_t i = 0; i < groups.size(); ++i) {
    EXPECT_EQ(groups[i].presets.size(), i == 0 ? 3u : 6u);
    count += groups[i].presets.size();
  }
  EXPECT_EQ(count, 51u);
  EXPECT_EQ(groups[2].name, "Purples");
  EXPECT_EQ(groups[2].presets[2].name, "Purple 03");
  // The dump has its keys in alphabetical order, and a preset without opacity stops still writes
  // an empty "transparency" list.
  EXPECT_EQ(presets::gradient_preset_to_json(groups[2].presets[2]).dump(),
            R"({"name":"Purple 03","stops":[[0.0,"#240046"],[0.5,"#7b2cbf"],[1.0,"#f3d9ff"]],"transparency":[]})");
  // A stop that refers to the foreground colour is written as that word, not as a hex value, and
  // opacity is written in percent.
  EXPECT_EQ(presets::gradient_preset_to_json(groups[0].presets[1]).dump(),
            R"({"name":"Foreground to Transparent","stops":[[0.0,"foreground"],[1.0,"foreground"]],)"
            R"("transparency":[[0.0,100.0],[1.0,0.0]]})");
  // The position is a float widened to double, hence the long decimal for 0.3. Channels are scaled
  // by 255 and rounded: 0.2 gives 51 (33), 0.5 gives 127.5, rounded up to 128 (80), and 1.0 gives
  // 255 (ff).
  doc::GradientPreset odd{"Odd", {{0.3f, doc::PresetStop::Ref::Rgb, {0.2f, 0.5f, 1.0f}}}, {}};
  EXPECT_EQ(presets::gradient_preset_to_json(odd)["stops"].dump(), R"([[0.30000001192092896,"#3380ff"]])");
  // Leading hash signs are skipped however many there are, here two, and the digits may be in
  // either case.
  EXPECT_EQ(presets::hex_to_rgb("##ff8000"), (std::array<float, 3>{1.0f, 128 / 255.0f, 0.0f}));
  EXPECT_EQ(presets::hex_to_rgb("FF8000"), presets::hex_to_rgb("#ff8000"));
  EXPECT_EQ(presets::builtin_gradient_groups(), groups);

  Engine e = commands::new_full_engine();
  const json listed = value_of(run(e, "gradient.presets.list"));
  EXPECT_EQ(listed["groups"].size(), 9u);
  EXPECT_EQ(listed["current"]["name"], "Foreground to Background");
}

TEST(GradientPresets, NewNamesAndGroups) {
  Engine e = commands::new_full_engine();
  // The name is trimmed before it is checked, so each round asks for "Sunset" again and gets the
  // next free number, starting at 2.
  for (const char* expected : {"Sunset", "Sunset 2", "Sunset 3"})
    EXPECT_EQ(value_of(run(e, "gradient.presets.new", {{"name", " Sunset "}}))["name"], expected);
  // A blank name counts as none and becomes "Custom"; without a group the preset goes into
  // "Basics", the library's first group.
  EXPECT_EQ(value_of(run(e, "gradient.presets.new", {{"name", "  "}})), (json{{"name", "Custom"}, {"group", "Basics"}}));
  // An unknown group is created at the end of the library. The number 2 shows that names are
  // unique across all groups: "Mine" is new, but "Custom" is taken in "Basics".
  EXPECT_EQ(value_of(run(e, "gradient.presets.new", {{"group", "Mine"}}))["name"], "Custom 2");
  EXPECT_EQ(e.gradient_library.back().name, "Mine");
  // Transparency alone leaves the current gradient as it is.
  run(e, "gradient.presets.new", {{"name", "T"}, {"transparency", {{0, 50}}}});
  EXPECT_TRUE(e.gradient_library[0].presets.back().opacity_stops.empty());
  run(e, "gradient.presets.new", {{"name", "S"}, {"stops", {"#000000", "#ffffff"}}, {"transparency", {{0, 50}}}});
  // With colour stops given, the transparency is used too, and a single opacity stop is enough,
  // unlike colour stops, which need two.
  EXPECT_EQ(e.gradient_library[0].presets.back().opacity_stops.size(), 1u);
  EXPECT_EQ(error_of(run(e, "gradient.presets.new", {{"stops", {"#000000"}}})),
            "a gradient needs at least 2 colour stops");
  // With no group left to fall back on, a new one named "Presets" is made.
  e.gradient_library.clear();
  EXPECT_EQ(value_of(run(e, "gradient.presets.new", json::object()))["group"], "Presets");
}

TEST(GradientPresets, EditsAndReset) {
  Engine e = commands::new_full_engine();
  // The counter is compared with this starting value. Refused edits leave it alone, so after the
  // next five calls it has moved by one, for the rename of a preset to its own name.
  const uint64_t libraries = e.preset_library_revision;
  EXPECT_EQ(error_of(run(e, "gradient.presets.edit", {{"action", "rename"}, {"preset", "Blue 01"}, {"name", "Gray 02"}})),
            "a preset named \"Gray 02\" already exists");
  EXPECT_EQ(value_of(run(e, "gradient.presets.edit", {{"action", "rename"}, {"preset", "Blue 01"}, {"name", "Blue 01"}})),
            (json{{"name", "Blue 01"}}));
  // Rename takes one name as a string; a list is treated as a missing preset.
  EXPECT_EQ(error_of(run(e, "gradient.presets.edit", {{"action", "rename"}, {"preset", {"Blue 01"}}, {"name", "x"}})),
            "missing `preset`");
  // The target is checked before the preset is looked up: "Nope" does not exist either, yet the
  // message is about `to`.
  EXPECT_EQ(error_of(run(e, "gradient.presets.edit", {{"action", "move"}, {"preset", "Nope"}})), "missing `to`");
  // Names inside a list are matched exactly, so the trailing space makes this one unknown. The
  // same text given as a plain string further down is trimmed and found.
  EXPECT_EQ(error_of(run(e, "gradient.presets.edit", {{"action", "delete"}, {"preset", {"Blue 01 "}}})),
            "no preset \"Blue 01 \"");
  EXPECT_EQ(e.preset_library_revision, libraries + 1);
  EXPECT_TRUE(run(e, "gradient.presets.edit", {{"action", "delete"}, {"preset", "Blue 01 "}}));
  // A list is worked through in order and stops at the first unknown name: "Blue 02" is already
  // gone, "Blue 03" is never reached. With "Blue 01" deleted before, "Blue 03" is now first in its
  // group.
  const CommandResult late =
      run(e, "gradient.presets.edit", {{"action", "delete"}, {"preset", {"Blue 02", "none", "Blue 03"}}});
  EXPECT_EQ(error_of(late), "no preset \"none\"");
  EXPECT_EQ(e.gradient_library[1].presets[0].name, "Blue 03");
  EXPECT_EQ(e.preset_library_revision, libraries + 3);  // Blue 02 went: the change is saved
  EXPECT_EQ(value_of(run(e, "gradient.presets.edit", {{"action", "delete"}, {"preset", json::array()}})),
            (json{{"deleted", 0}}));
  // Deleting an empty list succeeds and still moves the counter.
  EXPECT_EQ(e.preset_library_revision, libraries + 4);

  e = commands::new_full_engine();
  // Append puts the nine built-in groups after the nine present, at indexes 9 to 17, and numbers
  // their names because the plain ones are taken.
  EXPECT_EQ(value_of(run(e, "gradient.presets.reset", {{"append", true}})), (json{{"groups", 18}}));
  EXPECT_EQ(e.gradient_library[9].name, "Basics 1");
  EXPECT_EQ(e.gradient_library[17].name, "Grays 1");
  // A flag that is not a boolean is refused before the library is replaced.
  EXPECT_FALSE(run(e, "gradient.presets.reset", {{"append", "yes"}}));
  EXPECT_EQ(e.gradient_library.size(), 18u);
  EXPECT_EQ(value_of(run(e, "gradient.presets.reset")), (json{{"groups", 9}}));
}

TEST(GradientPresets, SelectAndApplyEditTheDocument) {
  Engine e = engine_with(doc::new_document("G", 40, 30, raster::ColorMode::Rgb, raster::SampleType::U8));
  // Only the preset and the style take effect as given: 5 percent is raised to the minimum of 0.1,
  // and an angle that is not a number becomes 90.
  CommandResult made = run(e, "gradient.presets.apply", {{"preset", "Blue 02"}, {"scale", 5}, {"style", "Radial"},
                                                         {"angle", "x"}, {"transparency", {{0, 0}}}});
  ASSERT_TRUE(made) << error_of(made);
  EXPECT_EQ(result_json(made)["preset"], "Blue 02");
  const doc::LayerId layer = result_json(made)["layer"];
  // Looks the layer up in the current document and returns a copy, so it has to be called again
  // after an edit. The id must belong to a gradient fill layer.
  const auto gradient_of = [&](doc::LayerId id) {
    return std::get<vector::Fill::Gradient>(std::get<vector::Fill>(doc::find_layer(doc_of(e), id)->content).value);
  };
  vector::Fill::Gradient g = gradient_of(layer);
  EXPECT_EQ(g.scale, 0.1f);
  EXPECT_EQ(g.angle, 90.0f);
  EXPECT_EQ(g.style, vector::GradientStyle::Radial);
  EXPECT_EQ(g.stops.size(), 3u);
  EXPECT_EQ(g.stops[0].color.alpha, 1.0f);  // the preset, not the ignored transparency
  EXPECT_EQ(*slot_of(e).active_layer_id, layer);
  EXPECT_EQ(slot_of(e).history.current_label, "New Gradient Fill Layer");
  // The leading space makes the style unknown, which gives Linear rather than an error.
  EXPECT_EQ(gradient_of(value_of(run(e, "gradient.presets.apply", {{"scale", 400}, {"style", " radial"}}))["layer"])
                .style,
            vector::GradientStyle::Linear);
  // Apply makes its new layer the active one, so the first layer is made active again for select
  // to recolour.
  slot_of(e).active_layer_id = layer;

  const CommandResult selected = run(e, "gradient.presets.select", {{"preset", "Black, White"}});
  ASSERT_TRUE(selected) << error_of(selected);
  EXPECT_EQ(result_json(selected)["layer"], layer);
  EXPECT_EQ(e.current_gradient.name, "Black, White");
  g = gradient_of(layer);
  ASSERT_EQ(g.stops.size(), 2u);
  EXPECT_EQ(g.style, vector::GradientStyle::Radial);  // only the stops change
  EXPECT_EQ(slot_of(e).history.current_label, "Change Gradient Fill");
  // With applyToLayer off only the current gradient changes, so the result names no layer. Bare
  // stops have no preset name and become "Custom".
  EXPECT_FALSE(result_json(run(e, "gradient.presets.select", {{"stops", {"#ff0000", "#00ff00"}}, {"applyToLayer", false}}))
                   .contains("layer"));
  EXPECT_EQ(e.current_gradient.name, "Custom");
  EXPECT_EQ(error_of(run(e, "gradient.presets.select", {{"preset", "Nope"}})),
            "no gradient preset \"Nope\" (see gradient.presets.list)");

  // While a job runs on the document, the library may change but the document may not.
  const CommandSpec job_spec{"edit.contentAwareFill", "Test", {}, "{}", always_available, start_waiting_job,
                             std::nullopt, true};
  ASSERT_TRUE(started_job(execute_spec(e, job_spec, json::object(), true)));
  // Kept to show at the end that the slot still holds the very same document.
  const DocumentPtr before = slot_of(e).document;
  EXPECT_FALSE(run(e, "gradient.presets.apply", json::object()));
  // The active layer is a gradient fill, so this select would edit the document. It is refused as
  // a whole: the current gradient stays "Custom" as well.
  const CommandResult busy = run(e, "gradient.presets.select", {{"preset", "Blue 01"}});
  EXPECT_FALSE(busy);
  EXPECT_EQ(e.current_gradient.name, "Custom");
  EXPECT_TRUE(run(e, "gradient.presets.select", {{"preset", "Blue 01"}, {"applyToLayer", false}}));
  EXPECT_TRUE(run(e, "gradient.presets.new", {{"name", "During"}}));
  EXPECT_EQ(slot_of(e).document, before);
  cancel_all_jobs(e);
}

}  // namespace
}  // namespace qv::commands::gradient_preset_commands_test
