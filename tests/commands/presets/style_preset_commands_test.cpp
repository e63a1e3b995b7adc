// The style.presets commands through the dispatcher: new presets from a layer, the group edits, the
// list, applying to layers (modes, targets, patterns, the Background, undo) and restoring the built-ins.
#include "commands/presets/style_preset_commands.hpp"

#include <gtest/gtest.h>

#include "doc/effect_params.hpp"
#include "presets/style_presets.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::style_preset_commands_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

// Uses the full `text()`, so the expected strings below include the command name where the error
// carries one. Errors such as "no such layer" come without a prefix.
std::string error_of(const CommandResult& r) { return r ? std::string("(ok)") : r.error().text(); }
json value_of(const CommandResult& r) { return r ? std::get<json>(*r) : json(); }

std::vector<std::string> group_names(const Engine& e) {
  std::vector<std::string> out;
  for (const presets::StyleGroup& g : e.style_groups) out.push_back(g.name);
  return out;
}

// Searches without a group restriction and gives null if the name isn't found. The pointer goes
// into `e.style_groups`, so it must not be kept across a command that adds or removes presets.
const presets::StylePreset* preset_named(const Engine& e, std::string_view name) {
  const auto at = presets::find_style_preset(e.style_groups, name, std::nullopt);
  return at ? &e.style_groups[at->first].items[at->second] : nullptr;
}

// Two layers "A" (with a stroke, Multiply, fill 0.4) and "B"; "A" is active.
Engine styled_engine() {
  Engine e = engine_with(document_with({"A", "B"}));
  DocumentSlot& slot = slot_of(e);
  // The slot's document is const, so the layer is changed in a copy that is then put in the slot.
  // `a` stays valid afterwards because the slot shares this same copy.
  auto d = std::make_shared<doc::Document>(*slot.document);
  doc::Layer* a = doc::find_layer(*d, layer_id(*d, "A"));
  a->effects.items.push_back(*doc::effect_from_params("stroke", {{"size", 7}}));
  a->blend = color::BlendMode::Multiply;
  a->fill_opacity = 0.4f;
  // Presets have no field for the layer's own opacity. The value 0.3 is there so that the apply
  // test can show that it is left alone.
  a->opacity = 0.3f;
  slot.document = d;
  slot.active_layer_id = a->id;
  return e;
}

// Blend mode and fill opacity left out mean that the preset carries none, which is different from
// carrying Normal or 1.
presets::StylePreset preset(std::string name, std::vector<doc::Effect> effects = {},
                            std::optional<color::BlendMode> blend = std::nullopt, std::optional<float> fill = std::nullopt) {
  return presets::StylePreset{std::move(name), std::move(effects), blend, fill};
}

// The reference belongs to the document the slot holds right now. Commands put a new document in
// the slot, so look the layer up again after each one. The layer must exist, since the result is
// dereferenced unchecked.
const doc::Layer& layer_of(const Engine& e, std::string_view name) {
  return *doc::find_layer(doc_of(e), layer_id(doc_of(e), std::string(name)));
}

TEST(StylePresets, ANewEngineHoldsTheBuiltInsAndListsThem) {
  Engine e = commands::new_full_engine();
  EXPECT_EQ(group_names(e), (std::vector<std::string>{"Basics", "Text Effects", "Buttons"}));
  const json listed = value_of(run(e, "style.presets.list"));
  ASSERT_EQ(listed["groups"].size(), 3u);
  // Null for blend and fill opacity is how the listing shows that a preset carries no such value.
  EXPECT_EQ(listed["groups"][0]["presets"][0],
            json::parse(R"x({"blend":null,"effects":[],"fillOpacity":null,"name":"Default Style (None)"})x"));
  // Effects are listed by their display names, while `effect_from_params` takes keys such as
  // "stroke".
  EXPECT_EQ(listed["groups"][2]["presets"][0]["effects"],
            json::parse(R"(["Gradient Overlay","Inner Glow","Bevel & Emboss","Drop Shadow"])"));
  e.style_groups.clear();
  // An emptied library stays empty; listing doesn't bring the built-ins back.
  EXPECT_EQ(value_of(run(e, "style.presets.list")), json::parse(R"({"groups":[]})"));
}

TEST(StylePresets, NewSavesTheLayersStyleUnderAUniqueName) {
  Engine e = styled_engine();
  const uint64_t libraries = e.preset_library_revision, prefs = e.prefs_revision;
  // Without parameters the active layer "A" is the source, the first group is the target, and both
  // effects and blending are taken. The one effect is the stroke.
  EXPECT_EQ(value_of(run(e, "style.presets.new")), (json{{"name", "Style"}, {"group", "Basics"}, {"effects", 1}}));
  EXPECT_EQ(e.preset_library_revision, libraries + 1);
  EXPECT_EQ(e.prefs_revision, prefs + 1);
  const presets::StylePreset* made = preset_named(e, "Style");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->effects, layer_of(e, "A").effects.items);
  EXPECT_EQ(made->blend, color::BlendMode::Multiply);
  EXPECT_EQ(made->fill_opacity, 0.4f);
  EXPECT_EQ(value_of(run(e, "style.presets.new", {{"group", "Mine"}}))["name"], "Style 2");
  EXPECT_EQ(group_names(e).back(), "Mine");
  // A name of only spaces counts as not given, so the default name is used and numbered on across
  // all groups.
  EXPECT_EQ(value_of(run(e, "style.presets.new", {{"name", "  "}}))["name"], "Style 3");  // Style 2 is in Mine

  // "B" isn't active, so this also shows that `layer` overrides the active layer.
  const doc::LayerId b = layer_id(doc_of(e), "B");
  const json only_blending = value_of(run(e, "style.presets.new", {{"name", " Flat "}, {"layer", b},
                                                                   {"includeEffects", false}, {"includeBlending", true}}));
  EXPECT_EQ(only_blending, (json{{"name", "Flat"}, {"group", "Basics"}, {"effects", 0}}));
  // "B" has the plain values, and they are stored as real values, 1 and Normal, not as absent
  // ones. Applying this preset later can therefore set them.
  EXPECT_EQ(preset_named(e, "Flat")->fill_opacity, 1.0f);
  EXPECT_EQ(preset_named(e, "Flat")->blend, color::BlendMode::Normal);
  EXPECT_FALSE(preset_named(e, "Style 3")->effects.empty());
  const json no_blending = value_of(run(e, "style.presets.new", {{"name", "Fx"}, {"includeBlending", false}}));
  EXPECT_EQ(no_blending["effects"], 1);
  EXPECT_FALSE(preset_named(e, "Fx")->blend);
  EXPECT_FALSE(preset_named(e, "Fx")->fill_opacity);

  const uint64_t before = e.preset_library_revision;
  // A preset with neither effects nor blending would hold nothing, so that combination is refused.
  const std::pair<json, const char*> refusals[] = {
      {{{"includeEffects", false}, {"includeBlending", false}},
       "invalid parameters for `style.presets.new`: include effects and/or blending options"},
      {{{"layer", 999}}, "no such layer LayerId(999)"},
  };
  for (const auto& [params, message] : refusals) EXPECT_EQ(error_of(run(e, "style.presets.new", params)), message);
  // None of the refused calls counts as a library change.
  EXPECT_EQ(e.preset_library_revision, before);
  slot_of(e).active_layer_id.reset();
  EXPECT_EQ(error_of(run(e, "style.presets.new")), "command `style.presets.new` is not available right now: no active layer");

  // A second engine is needed because the first has just lost its active layer.
  Engine empty = styled_engine();
  empty.style_groups.clear();
  EXPECT_EQ(value_of(run(empty, "style.presets.new"))["group"], "Presets");
}

TEST(StylePresets, EditActions) {
  Engine e = commands::new_full_engine();
  e.style_groups = {{"G", {preset("A"), preset("B")}}, {"H", {preset("C")}}};
  const auto edit = [&](json params) { return run(e, "style.presets.edit", std::move(params)); };
  // A preset doesn't clash with itself, so renaming it to its own name succeeds.
  EXPECT_EQ(value_of(edit({{"action", "rename"}, {"preset", "A"}, {"name", "A"}})), (json{{"name", "A"}}));
  // "C" is in group H, but the name must be free in every group. The `group` parameter only says
  // where to look for "A".
  EXPECT_EQ(error_of(edit({{"action", "rename"}, {"preset", "A"}, {"name", "C"}, {"group", "G"}})),
            "invalid parameters for `style.presets.edit`: a preset named \"C\" already exists");
  EXPECT_EQ(error_of(edit({{"action", "swap"}})), "invalid parameters for `style.presets.edit`: unknown action swap");
  EXPECT_EQ(error_of(edit({{"action", "rename"}, {"name", "x"}})), "invalid parameters for `style.presets.edit`: missing `preset`");
  // A move within the same group reorders it: A, B becomes B, A.
  EXPECT_EQ(value_of(edit({{"action", "move"}, {"preset", "B"}, {"to", "G"}, {"index", 0}})), (json{{"group", "G"}}));
  EXPECT_EQ(e.style_groups[0].items[0].name, "B");
  EXPECT_EQ(value_of(edit({{"action", "newGroup"}})), (json{{"group", "Group"}}));
  EXPECT_EQ(value_of(edit({{"action", "newGroup"}})), (json{{"group", "Group 1"}}));
  // Group names, unlike preset names, may repeat after a rename, so there are now two groups
  // called "G".
  EXPECT_EQ(value_of(edit({{"action", "renameGroup"}, {"group", "Group 1"}, {"name", "G"}})), (json{{"group", "G"}}));
  // The name reaches the first "G", the one with two presets. The empty one at the end stays, as
  // the names below show.
  EXPECT_EQ(value_of(edit({{"action", "deleteGroup"}, {"group", "G"}})), (json{{"deleted", 2}, {"group", "G"}}));
  EXPECT_EQ(group_names(e), (std::vector<std::string>{"H", "Group", "G"}));

  // A late failure of a delete keeps what went before it, and the library still counts as changed.
  e.style_groups = {{"G", {preset("A"), preset("B")}}};
  const uint64_t before = e.preset_library_revision;
  EXPECT_EQ(error_of(edit({{"action", "delete"}, {"preset", {"A", "missing", "B"}}})),
            "invalid parameters for `style.presets.edit`: no preset \"missing\"");
  // The delete stopped at the missing name: "A" had already gone, and "B" behind it was never
  // reached.
  ASSERT_EQ(e.style_groups[0].items.size(), 1u);
  EXPECT_EQ(e.style_groups[0].items[0].name, "B");
  EXPECT_EQ(e.preset_library_revision, before + 1);
  EXPECT_EQ(value_of(edit({{"action", "delete"}, {"preset", json::array()}})), (json{{"deleted", 0}}));
}

TEST(StylePresets, ResetReplacesOrAppendsUnderFreeNames) {
  Engine e = commands::new_full_engine(), fresh = commands::new_full_engine();
  // Basics and its first numbered variant are both taken, so the appended Basics has to become
  // "Basics 2". The other two built-in names are free and stay as they are.
  e.style_groups = {{"Basics", {}}, {"Basics 1", {}}, {"Mine", {}}};
  EXPECT_EQ(value_of(run(e, "style.presets.reset", {{"append", true}})), (json{{"groups", 6}}));
  EXPECT_EQ(group_names(e), (std::vector<std::string>{"Basics", "Basics 1", "Mine", "Basics 2", "Text Effects", "Buttons"}));
  // A flag that is not a boolean is refused before the library is replaced.
  EXPECT_FALSE(run(e, "style.presets.reset", {{"append", "yes"}}));
  EXPECT_EQ(e.style_groups.size(), 6u);
  // Without a flag the library is replaced: six groups become the built-in three. The listing is
  // then compared with that of an untouched engine, which covers the content as well as the names.
  EXPECT_EQ(value_of(run(e, "style.presets.reset")), (json{{"groups", 3}}));
  EXPECT_EQ(value_of(run(e, "style.presets.list")), value_of(run(fresh, "style.presets.list")));
}

TEST(StylePresets, ApplyReplacesOrAddsEffectsAndBlending) {
  Engine e = styled_engine();
  const doc::LayerId a = layer_id(doc_of(e), "A");
  // One preset has a fill opacity without a blend mode and one has both, because with "add" these
  // two cases behave differently.
  e.style_groups.push_back({"T", {presets::StylePreset{"Fill only", {}, std::nullopt, 0.25f},
                                  presets::StylePreset{"Screen", {*doc::effect_from_params("satin", {})},
                                                       color::BlendMode::Screen, 0.5f}}});
  const auto apply = [&](json params) { return run(e, "style.presets.apply", std::move(params)); };

  // Without "add" a preset without fill opacity sets 100 %; the blend mode stays when it carries none.
  EXPECT_EQ(value_of(apply({{"preset", "Drop Shadow"}})), (json{{"layers", {a}}, {"style", "Drop Shadow"}}));
  EXPECT_EQ(slot_of(e).history.current_label, "Apply Style: Drop Shadow");
  const doc::Layer* layer = &layer_of(e, "A");
  // The stroke from the fixture is gone, so without "add" the preset's effects replace the
  // layer's.
  ASSERT_EQ(layer->effects.items.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<doc::DropShadow>(layer->effects.items[0]));
  EXPECT_EQ(layer->fill_opacity, 1.0f);
  EXPECT_EQ(layer->blend, color::BlendMode::Multiply);
  EXPECT_EQ(layer->opacity, 0.3f);

  // With "add" a fill opacity without a blend mode changes nothing but the effects.
  ASSERT_TRUE(apply({{"preset", "Hollow"}, {"add", true}}));
  layer = &layer_of(e, "A");
  // The Drop Shadow from before and the one effect of Hollow. Hollow carries a fill opacity of 0,
  // which is ignored here and takes hold further down, where it is applied without "add".
  EXPECT_EQ(layer->effects.items.size(), 2u);
  EXPECT_EQ(layer->fill_opacity, 1.0f);
  ASSERT_TRUE(apply({{"preset", "Fill only"}, {"add", true}}));
  EXPECT_EQ(layer_of(e, "A").fill_opacity, 1.0f);
  // The layer is named twice and gets the style twice: two effects plus one satin per pass makes
  // four. This preset has a blend mode, so its fill opacity of 0.5 is used as well.
  ASSERT_TRUE(apply({{"preset", "Screen"}, {"add", true}, {"layers", {a, a}}}));
  layer = &layer_of(e, "A");
  EXPECT_EQ(layer->effects.items.size(), 4u);
  EXPECT_EQ(layer->blend, color::BlendMode::Screen);
  EXPECT_EQ(layer->fill_opacity, 0.5f);

  ASSERT_TRUE(apply({{"preset", "Hollow"}}));
  EXPECT_EQ(layer_of(e, "A").fill_opacity, 0.0f);
  e.style_groups.back().items.push_back(preset("Over", {}, color::BlendMode::Normal, 5.0f));
  ASSERT_TRUE(apply({{"preset", "Over"}}));
  EXPECT_EQ(layer_of(e, "A").fill_opacity, 1.0f);  // a stored fill beyond 100 % is held to it
  // Switches the layer's effects off directly in a copy of the document, so that the next apply
  // has something to switch back on.
  slot_of(e).document = std::make_shared<doc::Document>([&] {
    doc::Document d = doc_of(e);
    doc::find_layer(d, a)->effects.enabled = false;
    return d;
  }());
  ASSERT_TRUE(apply({{"preset", "Default Style (None)"}}));
  layer = &layer_of(e, "A");
  EXPECT_TRUE(layer->effects.items.empty());
  // Applying a style enables the effects again even when the preset has none.
  EXPECT_TRUE(layer->effects.enabled);
  EXPECT_EQ(layer->fill_opacity, 1.0f);
}

TEST(StylePresets, ApplyTargetsAndFailuresLeaveTheDocument) {
  Engine e = styled_engine();
  const doc::LayerId a = layer_id(doc_of(e), "A"), b = layer_id(doc_of(e), "B");
  const auto apply = [&](json params) { return run(e, "style.presets.apply", std::move(params)); };
  // Holding the pointer allows a check by identity: if the slot still has the same document object
  // afterwards, no refused call replaced it, not even with an equal copy.
  const auto before = slot_of(e).document;
  const size_t steps = slot_of(e).history.undo.size();
  // "Drop Shadow" exists, but not in Buttons, so a given group limits the search. In the entry
  // with two layers "B" is valid and 99 isn't, and "B" must not be changed either.
  const std::pair<json, std::string> refusals[] = {
      {{{"preset", "Nope"}}, "invalid parameters for `style.presets.apply`: no style \"Nope\" (see style.presets.list)"},
      {{{"preset", "Drop Shadow"}, {"group", "Buttons"}},
       "invalid parameters for `style.presets.apply`: no style \"Drop Shadow\" (see style.presets.list)"},
      {{{"preset", "Drop Shadow"}, {"layers", json::array()}}, "invalid parameters for `style.presets.apply`: no target layers"},
      {{{"preset", "Drop Shadow"}, {"layers", {b, 99}}}, "no such layer LayerId(99)"},
      {{{"preset", " "}}, "invalid parameters for `style.presets.apply`: missing `preset`"},
  };
  for (const auto& [params, message] : refusals) EXPECT_EQ(error_of(apply(params)), message) << params.dump();
  EXPECT_EQ(slot_of(e).document, before);
  EXPECT_EQ(slot_of(e).history.undo.size(), steps);

  // "layers" that is not an array falls back to "layer", then to the selected layers in tree order.
  EXPECT_EQ(value_of(apply({{"preset", "Emboss"}, {"layers", 5}, {"layer", b}}))["layers"], json({b}));
  // Selected in the order B, A, but the answer lists A, B, because the targets are gathered in
  // tree order.
  slot_of(e).selected_layers = {b, a};
  EXPECT_EQ(value_of(apply({{"preset", "Emboss"}}))["layers"], json({a, b}));

  // One step per run of commands with the same coalesce key.
  const size_t now = slot_of(e).history.undo.size();
  ASSERT_TRUE(apply({{"preset", "Gold"}, {"coalesce", "k"}}));
  ASSERT_TRUE(apply({{"preset", "Chrome"}, {"coalesce", "k"}}));
  // Gold opens the step, and Chrome with the same key joins it, so two commands add only one undo
  // step.
  EXPECT_EQ(slot_of(e).history.undo.size(), now + 1);
}

TEST(StylePresets, ApplyUnlocksTheBackgroundAndCopiesPatternsOnce) {
  doc::Document d = document_with({"Background", "Other"});
  // This layer has the name and both locks, which makes it the Background. The second layer gets
  // the same name but only the position lock.
  d.layers[0].locks.transparency = d.layers[0].locks.position = true;
  d.layers[1].name = "Background";
  d.layers[1].locks.position = true;  // no transparency lock: an ordinary layer of that name
  Engine e = engine_with(std::move(d));
  // Both layers share a name from here on, so they are addressed by id.
  const doc::LayerId bottom = doc_of(e).layers[0].id, top = doc_of(e).layers[1].id;
  ASSERT_FALSE(e.patterns.empty());
  // A reference into the engine's pattern list, still used after the apply. It would dangle if the
  // list grew in between, but the pattern is copied into the document and not into the library.
  const doc::Pattern& library = e.patterns.front();
  doc::Effect overlay = *doc::effect_from_params("patternOverlay", {{"pattern", library.name}});
  // Two overlays on two layers use the same pattern four times, yet the document may gain only one
  // copy of it.
  e.style_groups.push_back({"P", {preset("Two", {overlay, overlay})}});
  // Building an overlay with an unknown pattern succeeds; the missing pattern is only reported
  // when the style is applied.
  e.style_groups.push_back({"P", {preset("Lost", {*doc::effect_from_params("patternOverlay", {{"pattern", "Gone"}})})}});
  const size_t patterns = doc_of(e).patterns.size();

  const CommandResult r = run(e, "style.presets.apply", {{"preset", "Two"}, {"layers", {bottom, top}}});
  ASSERT_TRUE(r) << error_of(r);
  const doc::Document& now = doc_of(e);
  EXPECT_EQ(now.patterns.size(), patterns + 1);
  // Applying a style turns the Background into an ordinary layer: it gets a new name and loses
  // both locks. The layer that merely has the same name keeps its name and its lock.
  EXPECT_EQ(now.layers[0].name, "Layer 0");
  EXPECT_FALSE(now.layers[0].locks.transparency || now.layers[0].locks.position);
  EXPECT_EQ(now.layers[1].name, "Background");
  EXPECT_TRUE(now.layers[1].locks.position);
  // The second overlay on the second layer is the last of the four uses. It points to the
  // library's id, so the copy in the document keeps that id.
  const auto& applied = std::get<doc::PatternOverlay>(now.layers[1].effects.items.at(1));
  EXPECT_EQ(applied.id, library.id);
  // The error names the pattern overlay command and not `style.presets.apply`, since resolving the
  // pattern is where it fails.
  EXPECT_EQ(error_of(run(e, "style.presets.apply", {{"preset", "Lost"}})),
            "invalid parameters for `layer.layerStyle.patternOverlay`: no pattern \"Gone\" (see pattern.list)");
}

}  // namespace
}  // namespace qv::commands::style_preset_commands_test
