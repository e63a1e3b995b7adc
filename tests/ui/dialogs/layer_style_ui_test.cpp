// The Layer Style dialog without a display: the field map of a layer, the plan of commands, OK as one
// undo step, the rollback of a failing OK, and the canvas preview.
#include <gtest/gtest.h>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/dialogs/layer_style/effect_list.hpp"
#include "ui/dialogs/layer_style/layer_style.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/shell/control_methods.hpp"
#include "ui/shell/router.hpp"

namespace qv::ui::layer_style_ui_test {
namespace {

using nlohmann::json;

doc::DropShadow shadow(float opacity, bool enabled = true) {
  doc::DropShadow d;
  d.common.enabled = enabled;
  d.common.blend = color::BlendMode::Multiply;
  d.common.opacity = opacity;
  d.angle = 90;
  d.distance = 4;
  d.size = 2;
  d.knocks_out = false;
  return d;
}

doc::StrokeFx stroke() {
  doc::StrokeFx s;
  s.size = 2;
  s.position = doc::StrokePosition::Inside;
  s.paint = vector::FxPaint(vector::FxPaint::Color{color::Color{color::ColorMode::Rgb, {1, 0, 0, 0}, 1}});
  return s;
}

struct Editor {
  std::unique_ptr<AppState> s;
  doc::LayerId layer = 0;
};

Editor editor(std::vector<doc::Effect> effects = {}, raster::ColorMode mode = raster::ColorMode::Rgb, float opacity = 1) {
  Editor e;
  e.s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  e.s->background_jobs = false;
  doc::Document d = doc::new_document("styled", 32, 32, mode, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({mode, raster::SampleType::U8, true});
  const std::array<float, 4> white{1, 1, 1, 1};
  for (int32_t y = 8; y < 24; ++y)
    for (int32_t x = 8; x < 24; ++x) raster::write_pixel(px, x, y, white);
  doc::Layer l = doc::new_layer("shape", std::move(px));
  l.effects.items = std::move(effects);
  l.opacity = opacity;
  d.layers.push_back(std::move(l));
  e.layer = d.layers.back().id;
  const size_t i = engine::add_document(e.s->engine, std::move(d));
  e.s->engine.slots[i].active_layer_id = e.layer;
  sync_document_views(*e.s);
  return e;
}

const doc::Layer& layer_of(const Editor& e) { return *doc::find_layer(*engine::active_slot(e.s->engine)->document, e.layer); }

TEST(LayerStyleFields, OfALayerWithoutEffects) {
  const Editor e = editor({}, raster::ColorMode::Rgb, 0.125f);
  const json f = layer_style_fields(layer_of(e), std::nullopt);
  for (const EffectKindRow& k : layer_style_effect_kinds()) {
    const std::string key(k.key);
    EXPECT_EQ(f["n:" + key], 1u) << key;
    EXPECT_EQ(f["on:" + key], false) << key;
    EXPECT_EQ(f["p:" + key], default_effect_fields(k.key)) << key;
  }
  EXPECT_EQ(f["selected"], "dropShadow");
  EXPECT_EQ(f["p:blendingOptions"]["opacity"], 13.0);  // 12.5 rounds away from zero
  EXPECT_EQ(f["p:blendingOptions"]["blend"], "Normal");
  EXPECT_EQ(default_effect_fields("nothing"), json::object());
}

TEST(LayerStyleFields, InstancesSelectionAndBlendIfChannels) {
  Editor e = editor({shadow(0.5f), stroke(), shadow(0.25f, false)});
  const json f = layer_style_fields(layer_of(e), std::nullopt);
  EXPECT_EQ(f["n:dropShadow"], 2u);
  EXPECT_EQ(f["on:dropShadow"], true);
  EXPECT_EQ(f["on:dropShadow#2"], false);
  EXPECT_EQ(f["p:dropShadow#2"]["opacity"], 25.0);
  EXPECT_EQ(f["p:dropShadow"]["knocksOut"], true);  // not read from the effect
  EXPECT_EQ(f["p:stroke"]["position"], "inside");
  EXPECT_EQ(f["p:stroke"]["color"], "#ff0000");
  EXPECT_EQ(f["selected"], "stroke");  // the first kind in list order that the layer has

  const json satin = layer_style_fields(layer_of(e), std::string("satin"));
  EXPECT_EQ(satin["on:satin"], true);
  EXPECT_EQ(satin["p:satin"], default_effect_fields("satin"));
  EXPECT_EQ(satin["selected"], "satin");

  const auto [opened, id] = open_layer_style_dialog(*e.s, std::nullopt);
  ASSERT_TRUE(opened);
  const json& d = e.s->dialogs.back().fields;
  EXPECT_EQ(e.s->dialogs.back().id, id);
  EXPECT_EQ(d["blendIfChannels"], (json{{0, "Gray"}, {1, "Red"}, {2, "Green"}, {3, "Blue"}}));
  EXPECT_EQ(d["p:blendingOptions"]["blendIf"][0]["thisLayer"], (json{0, 0, 255, 255}));
  EXPECT_TRUE(d["patternList"].is_array());
  EXPECT_EQ(blend_if_channels(raster::ColorMode::Grayscale), (std::vector<std::pair<uint64_t, std::string>>{{1, "Gray"}}));
  EXPECT_EQ(blend_if_channels(raster::ColorMode::Cmyk).size(), 5u);
}

TEST(LayerStyleFields, CountsAndInstanceNames) {
  EXPECT_EQ(split_effect_instance("dropShadow#3"), (std::pair<std::string, uint64_t>{"dropShadow", 3}));
  EXPECT_EQ(split_effect_instance("satin"), (std::pair<std::string, uint64_t>{"satin", 1}));
  EXPECT_EQ(split_effect_instance("satin#x"), (std::pair<std::string, uint64_t>{"satin", 1}));
  EXPECT_EQ(split_effect_instance("dropShadow#0"), (std::pair<std::string, uint64_t>{"dropShadow", 1}));
  EXPECT_EQ(split_effect_instance("stroke#+2"), (std::pair<std::string, uint64_t>{"stroke", 2}));
  EXPECT_EQ(split_effect_instance("stroke#99999999999999999999"), (std::pair<std::string, uint64_t>{"stroke", 1}));
  EXPECT_EQ(effect_instance_count({{"n:dropShadow", 0u}}, "dropShadow"), 1u);
  EXPECT_EQ(effect_instance_count({{"n:dropShadow", 2.0}}, "dropShadow"), 1u);
  EXPECT_EQ(effect_instance_count({{"n:dropShadow", 3u}}, "dropShadow"), 3u);
}

TEST(LayerStylePlan, SwitchedOnInstancesInKindOrder) {
  const json f = {{"n:dropShadow", 4u},
                  {"on:dropShadow", true},
                  {"p:dropShadow", {{"size", 3}, {"add", false}}},
                  {"on:dropShadow#2", true},
                  {"p:dropShadow#2", {{"add", false}, {"instance", 1}}},
                  {"on:dropShadow#3", 1},
                  {"on:stroke", "true"},
                  {"on:colorOverlay", true},
                  {"p:colorOverlay", 7}};
  const LayerStylePlan plan = layer_style_plan(f);
  EXPECT_FALSE(plan.blending);
  // A map that does not tell what the layer had is applied whole.
  EXPECT_EQ(plan.clear, (json{{"layer", nullptr}}));
  ASSERT_EQ(plan.effects.size(), 3u);
  EXPECT_EQ(plan.effects[0], (std::pair<std::string, json>{"layer.layerStyle.colorOverlay", {{"layer", nullptr}}}));
  EXPECT_EQ(plan.effects[1].first, "layer.layerStyle.dropShadow");
  // The instance's own "add" is dropped: where it goes is the plan's to say.
  EXPECT_EQ(plan.effects[1].second, (json{{"size", 3}, {"layer", nullptr}}));
  EXPECT_EQ(plan.effects[2].second, (json{{"add", true}, {"layer", nullptr}}));
  // A script's huge count walks a bounded number of names.
  EXPECT_TRUE(layer_style_plan({{"n:satin", uint64_t{1} << 62}}).effects.empty());
}

TEST(LayerStyleSubmit, OkIsOneUndoStepAndRebuildsTheEffects) {
  Editor e = editor({shadow(0.5f), stroke()});
  auto r = run_menu_command(*e.s, "layer.layerStyle.blendingOptions", json::object());
  ASSERT_TRUE(r) << r.error();
  OpenDialog& d = e.s->dialogs.back();
  ASSERT_EQ(d.kind, DialogKind::LayerStyle);
  d.fields["on:dropShadow"] = false;  // switched off: kept on the layer, switched off
  d.fields["p:blendingOptions"]["opacity"] = 50;
  const engine::DocumentSlot& slot = *engine::active_slot(e.s->engine);
  const size_t steps = slot.history.undo.size();
  const engine::DocumentPtr before = slot.document;
  auto done = submit_dialog(*e.s, d.id);
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(e.s->dialogs.empty());
  const doc::Layer& l = layer_of(e);
  ASSERT_EQ(l.effects.items.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<doc::DropShadow>(l.effects.items[0]));
  EXPECT_FALSE(doc::effect_enabled(l.effects.items[0]));
  EXPECT_TRUE(std::holds_alternative<doc::StrokeFx>(l.effects.items[1]));
  EXPECT_TRUE(doc::effect_enabled(l.effects.items[1]));
  EXPECT_FLOAT_EQ(l.opacity, 0.5f);
  EXPECT_EQ(engine::active_slot(e.s->engine)->history.undo.size(), steps + 1);
  EXPECT_EQ(engine::active_slot(e.s->engine)->history.current_label, "Layer Style");
  // One undo takes the whole dialog back; the next command is a step of its own.
  ASSERT_TRUE(run_ui_command(*e.s, "edit.undo", json::object()));
  EXPECT_EQ(engine::active_slot(e.s->engine)->document, before);
  EXPECT_EQ(layer_of(e).effects.items.size(), 2u);
}

// Effects the dialog cannot show in full: a three-stop radial gradient at 30°, a shadow of a colour
// and opacity between the dialog's steps that does not knock out.
doc::GradientOverlay custom_gradient() {
  doc::GradientOverlay g;
  g.common.opacity = 0.437f;
  const auto stop = [](float at, float r, float gr, float b) {
    return vector::ColorStop{at, color::Color{color::ColorMode::Rgb, {r, gr, b, 0}, 1}};
  };
  g.gradient.stops = {stop(0, 0.1f, 0.2f, 0.3f), stop(0.4f, 0.9f, 0.5f, 0.1f), stop(1, 0.2f, 0.8f, 0.6f)};
  g.gradient.style = vector::GradientStyle::Radial;
  g.gradient.angle = 30;
  g.gradient.scale = 0.7f;
  return g;
}

// OK on a dialog the user did not touch changes nothing, and one edit resends only its own instance:
// every other effect keeps what the dialog never showed.
TEST(LayerStyleSubmit, AnUntouchedOkKeepsEveryEffectAndAnEditOnlyItsOwn) {
  doc::DropShadow odd = shadow(0.123f);
  odd.color = color::Color{color::ColorMode::Rgb, {0.3333f, 0.1f, 0.7071f, 0}, 1};
  Editor e = editor({custom_gradient(), odd, shadow(0.5f)});
  const std::vector<doc::Effect> original = layer_of(e).effects.items;
  const engine::DocumentSlot& slot = *engine::active_slot(e.s->engine);
  const engine::DocumentPtr before = slot.document;
  const size_t steps = slot.history.undo.size();
  ASSERT_TRUE(open_layer_style_dialog(*e.s, std::nullopt).first);
  ASSERT_TRUE(submit_dialog(*e.s, e.s->dialogs.back().id));
  EXPECT_EQ(slot.document, before);
  EXPECT_EQ(slot.history.undo.size(), steps);
  EXPECT_FALSE(slot.modified());

  // Only the second drop shadow's size changes; the gradient and the first shadow stay as they were.
  ASSERT_TRUE(open_layer_style_dialog(*e.s, std::nullopt).first);
  OpenDialog& d = e.s->dialogs.back();
  d.fields["p:dropShadow#2"]["size"] = 9;
  ASSERT_TRUE(submit_dialog(*e.s, d.id));
  const std::vector<doc::Effect>& after = layer_of(e).effects.items;
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], original[0]);
  EXPECT_EQ(after[1], original[1]);
  ASSERT_TRUE(std::holds_alternative<doc::DropShadow>(after[2]));
  EXPECT_FLOAT_EQ(std::get<doc::DropShadow>(after[2]).size, 9);
  EXPECT_EQ(slot.history.undo.size(), steps + 1);

  // Opened on a section, OK leaves the other effects as they were: the switched-off shadow stays off.
  Editor off = editor({shadow(0.25f, false), custom_gradient()});
  ASSERT_TRUE(open_layer_style_dialog(*off.s, std::string("gradientOverlay")).first);
  ASSERT_TRUE(submit_dialog(*off.s, off.s->dialogs.back().id));
  EXPECT_EQ(layer_of(off).effects.items[0], doc::Effect(shadow(0.25f, false)));
  EXPECT_TRUE(doc::effect_enabled(layer_of(off).effects.items[1]));
}

// An edited instance keeps what its page cannot show: the gradient's stops, style, angle and scale
// when only its opacity moves, the exact shadow opacity when only its colour moves, and every value
// when it is only switched off. The blending options send only the value that moved.
TEST(LayerStyleSubmit, AnEditedInstanceKeepsWhatItsPageDoesNotShow) {
  doc::DropShadow odd = shadow(0.123f);
  odd.noise = 0.3f;
  Editor e = editor({custom_gradient(), odd});
  doc::Layer& stored = const_cast<doc::Layer&>(layer_of(e));
  stored.fill_opacity = 0.125f;
  const std::vector<doc::Effect> original = layer_of(e).effects.items;
  ASSERT_TRUE(open_layer_style_dialog(*e.s, std::nullopt).first);
  OpenDialog& d = e.s->dialogs.back();
  d.fields["p:gradientOverlay"]["opacity"] = 80;
  d.fields["p:dropShadow"]["color"] = "#ff0000";
  // Where an instance goes is the plan's to say: keys a script put in its object do not move it.
  d.fields["p:dropShadow"]["add"] = true;
  d.fields["p:dropShadow"]["instance"] = 5;
  d.fields["p:blendingOptions"]["opacity"] = 40;
  ASSERT_TRUE(submit_dialog(*e.s, d.id));
  const doc::Layer& l = layer_of(e);
  ASSERT_EQ(l.effects.items.size(), 2u);
  const auto& g = std::get<doc::GradientOverlay>(l.effects.items[0]);
  const auto& was = std::get<doc::GradientOverlay>(original[0]);
  EXPECT_FLOAT_EQ(g.common.opacity, 0.8f);
  EXPECT_EQ(g.gradient, was.gradient);
  const auto& s = std::get<doc::DropShadow>(l.effects.items[1]);
  EXPECT_EQ(s.common.opacity, 0.123f);
  EXPECT_EQ(s.noise, 0.3f);
  EXPECT_FALSE(s.knocks_out);
  EXPECT_EQ(s.color.c[0], 1.0f);
  EXPECT_EQ(s.color.c[1], 0.0f);
  EXPECT_FLOAT_EQ(l.opacity, 0.4f);
  EXPECT_EQ(l.fill_opacity, 0.125f);

  // Switched off and on again in two dialogs: the gradient comes back exactly.
  for (bool on : {false, true}) {
    ASSERT_TRUE(open_layer_style_dialog(*e.s, std::nullopt).first);
    e.s->dialogs.back().fields["on:gradientOverlay"] = on;
    ASSERT_TRUE(submit_dialog(*e.s, e.s->dialogs.back().id));
    const auto& now = std::get<doc::GradientOverlay>(layer_of(e).effects.items[0]);
    EXPECT_EQ(now.common.enabled, on);
    EXPECT_EQ(now.gradient, was.gradient);
  }
}

// Deleting an instance takes only its effect off the layer, and a copy added between two keeps both
// as they were: the others keep what the dialog never showed. One step either way.
TEST(LayerStyleSubmit, DeletedAndAddedInstancesLeaveTheOthersExact) {
  doc::DropShadow odd = shadow(0.123f);
  odd.noise = 0.3f;
  doc::DropShadow other = shadow(0.77f);
  other.spread = 0.333f;
  Editor e = editor({custom_gradient(), odd, other});
  const std::vector<doc::Effect> original = layer_of(e).effects.items;
  const size_t steps = engine::active_slot(e.s->engine)->history.undo.size();
  ASSERT_TRUE(open_layer_style_dialog(*e.s, std::nullopt).first);
  delete_effect_instance(e.s->dialogs.back().fields, "dropShadow", 1);
  const LayerStylePlan plan = layer_style_plan(e.s->dialogs.back().fields);
  ASSERT_EQ(plan.effects.size(), 1u);
  EXPECT_EQ(plan.effects[0].second, (json{{"layer", e.layer}, {"instance", 1}, {"remove", true}}));
  ASSERT_TRUE(submit_dialog(*e.s, e.s->dialogs.back().id));
  EXPECT_EQ(layer_of(e).effects.items, (std::vector<doc::Effect>{original[0], original[2]}));
  EXPECT_EQ(engine::active_slot(e.s->engine)->history.undo.size(), steps + 1);

  // A copy of the remaining shadow added after it, then a copy put between the two.
  ASSERT_TRUE(open_layer_style_dialog(*e.s, std::nullopt).first);
  add_effect_instance(e.s->dialogs.back().fields, "dropShadow", 1);
  add_effect_instance(e.s->dialogs.back().fields, "dropShadow", 1);
  e.s->dialogs.back().fields["p:dropShadow#2"]["size"] = 21;
  ASSERT_TRUE(submit_dialog(*e.s, e.s->dialogs.back().id));
  const std::vector<doc::Effect>& now = layer_of(e).effects.items;
  ASSERT_EQ(now.size(), 4u);
  EXPECT_EQ(now[0], original[0]);
  EXPECT_EQ(now[1], original[2]);
  EXPECT_FLOAT_EQ(std::get<doc::DropShadow>(now[2]).size, 21);
  EXPECT_TRUE(std::holds_alternative<doc::DropShadow>(now[3]));

  // A script's origins out of order or beyond the layer's make instances new, never a wrong match.
  ASSERT_TRUE(open_layer_style_dialog(*e.s, std::nullopt).first);
  json& f = e.s->dialogs.back().fields;
  f["o:dropShadow"] = 3;
  f["o:dropShadow#2"] = 2;
  f["o:dropShadow#3"] = 99;
  const LayerStylePlan odd_plan = layer_style_plan(f);
  size_t removed = 0, added = 0;
  for (const auto& [id, params] : odd_plan.effects) {
    removed += params.contains("remove");
    added += params.contains("add");
    EXPECT_FALSE(params.contains("instance") && params["instance"] == 0) << params;
  }
  EXPECT_EQ(removed, 2u);  // only the third shadow is matched
  EXPECT_EQ(added, 2u);
}

TEST(LayerStyleSubmit, AFailingCommandLeavesTheDocumentAsItWas) {
  Editor e = editor({shadow(0.5f), stroke()});
  const engine::DocumentSlot& slot = *engine::active_slot(e.s->engine);
  const engine::DocumentPtr before = slot.document;
  const size_t steps = slot.history.undo.size();
  ASSERT_FALSE(slot.modified());
  ASSERT_TRUE(open_layer_style_dialog(*e.s, std::nullopt).first);
  json fields = e.s->dialogs.back().fields;
  // The blending options, the clear and the stroke run before the pattern overlay is refused.
  fields["p:blendingOptions"]["opacity"] = 40;
  fields["on:patternOverlay"] = true;
  fields["p:patternOverlay"]["pattern"] = "no such pattern";
  const uint64_t revision = slot.revision;
  auto failed = submit_layer_style_dialog(*e.s, fields);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().empty());
  EXPECT_EQ(slot.document, before);
  EXPECT_EQ(slot.history.undo.size(), steps);
  EXPECT_GT(slot.revision, revision);  // shown afresh
  EXPECT_FALSE(slot.modified());
  EXPECT_EQ(layer_of(e).effects.items.size(), 2u);
  EXPECT_FLOAT_EQ(layer_of(e).opacity, 1.0f);

  // Refused at the first command: nothing ran, nothing changes.
  fields = e.s->dialogs.back().fields;
  fields["p:blendingOptions"]["blend"] = "Pass Through";
  const uint64_t after_first = slot.revision;
  EXPECT_FALSE(submit_layer_style_dialog(*e.s, fields));
  EXPECT_EQ(slot.document, before);
  EXPECT_EQ(slot.revision, after_first);
}

TEST(LayerStylePreview, ShowsTheDialogsStyleUntilItCloses) {
  Editor e = editor();
  auto r = run_menu_command(*e.s, "layer.layerStyle.dropShadow", json::object());
  ASSERT_TRUE(r) << r.error();
  const uint64_t id = (*r)["dialog"].get<uint64_t>();
  EXPECT_EQ(e.s->dialogs.back().fields["on:dropShadow"], true);
  auto shown = layer_style_preview_document(*e.s, 0);
  ASSERT_TRUE(shown);
  const doc::Layer* previewed = doc::find_layer(*shown, e.layer);
  ASSERT_TRUE(previewed);
  ASSERT_EQ(previewed->effects.items.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<doc::DropShadow>(previewed->effects.items[0]));
  EXPECT_TRUE(layer_of(e).effects.items.empty());  // the real document is untouched
  EXPECT_EQ(layer_style_preview_document(*e.s, 0), shown);  // kept while nothing changed
  e.s->dialogs.back().fields["on:dropShadow"] = false;
  auto plain = layer_style_preview_document(*e.s, 0);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(doc::find_layer(*plain, e.layer)->effects.items.empty());
  // A refused setting gives no preview: the canvas shows the document itself.
  e.s->dialogs.back().fields["p:blendingOptions"]["blend"] = "Pass Through";
  EXPECT_FALSE(layer_style_preview_document(*e.s, 0));
  auto cancel = run_ui_control_method(*e.s, {[](json) { return true; }, "ui.dialog.cancel", {{"dialog", id}}}, {});
  ASSERT_TRUE(cancel);
  EXPECT_FALSE(layer_style_preview_document(*e.s, 0));
  EXPECT_TRUE(layer_of(e).effects.items.empty());
}

TEST(LayerStyleOpen, NeedsAnActiveLayer) {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  EXPECT_FALSE(open_layer_style_dialog(*s, std::nullopt).first);
  EXPECT_TRUE(s->dialogs.empty());
  auto r = run_ui_control_method(*s, {[](json) { return true; }, "ui.dialog.open", {{"kind", "layerStyle"}}}, {});
  ASSERT_TRUE(r);
  EXPECT_NE(std::get<ReplyNow>(*r).reply.dump().find("no active layer"), std::string::npos);
}

}  // namespace
}  // namespace qv::ui::layer_style_ui_test
