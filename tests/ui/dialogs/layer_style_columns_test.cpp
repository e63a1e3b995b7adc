// The Layer Style dialog's two columns in bare frames: the effect list's rows, switches and instance
// buttons over the field map, the page's rows and the Blend If split sliders; then the dialog in the
// shell's frames, where an added instance reaches the canvas preview and OK is one undo step.
#include <gtest/gtest.h>
#include <imgui.h>

#include "commands/catalogue.hpp"
#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/dialogs/layer_style/effect_list.hpp"
#include "ui/dialogs/layer_style/layer_style.hpp"
#include "ui/dialogs/layer_style/style_page.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/shell/control_methods.hpp"

namespace qv::ui::layer_style_columns_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

// The salts of the effect list's rows that the last frame noted, in their map's order.
std::vector<std::string> noted_with(std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& [salt, r] : noted_widget_rects())
    if (salt.starts_with(prefix)) out.push_back(salt.substr(prefix.size()));
  return out;
}

struct List {
  BareFrames frames{ImVec2(400, 560)};
  json fields = json::object();
  void draw(ImVec2 at = {-1, -1}, bool down = false) {
    frames.frame(at, down, [&] {
      layer_style_effect_list(layer_style_list_colors(theme_palette()), json_get(fields, "selected"), fields);
    });
  }
  static std::string json_get(const json& f, const char* key) {
    return f.contains(key) && f[key].is_string() ? f[key].get<std::string>() : "dropShadow";
  }
  // A click on the widget noted under `salt`, each frame drawn over the selection the map holds then.
  void click(const std::string& salt) {
    draw();
    const RectF r = BareFrames::rect(salt);
    ASSERT_GT(r.x1, r.x0) << salt;
    for (bool down : {false, true, false}) draw(BareFrames::middle(r), down);
  }
};

json three_shadows() {
  return {{"n:dropShadow", 3u},
          {"on:dropShadow", true},
          {"p:dropShadow", {{"size", 1}}},
          {"on:dropShadow#2", false},
          {"p:dropShadow#2", {{"size", 2}}},
          {"on:dropShadow#3", true},
          {"p:dropShadow#3", {{"size", 3}}},
          {"selected", "stroke"}};
}

TEST(LayerStyleEffectList, OneRowPerInstanceAndButtonsOnlyForRepeatableKinds) {
  List l;
  l.draw();
  EXPECT_EQ(noted_with("qv-fx-row:").size(), 11u);  // Blending Options and the ten kinds
  EXPECT_EQ(noted_with("qv-fx-add:"),
            (std::vector<std::string>{"colorOverlay", "dropShadow", "gradientOverlay", "innerShadow", "stroke"}));
  EXPECT_TRUE(noted_with("qv-fx-delete:").empty());
  EXPECT_EQ(l.fields, json::object()) << "drawing alone writes nothing";

  l.fields = three_shadows();
  l.fields["n:bevelEmboss"] = 2u;
  l.draw();
  const std::vector<std::string> rows = noted_with("qv-fx-row:");
  EXPECT_EQ(rows.size(), 14u);
  for (const char* key : {"dropShadow", "dropShadow#2", "dropShadow#3", "bevelEmboss#2"})
    EXPECT_NE(std::find(rows.begin(), rows.end(), key), rows.end()) << key;
  EXPECT_EQ(noted_with("qv-fx-delete:"), (std::vector<std::string>{"dropShadow", "dropShadow#2", "dropShadow#3"}));
  EXPECT_FALSE(BareFrames::rect("qv-fx-add:bevelEmboss#2").x1 > 0) << "Bevel & Emboss is never repeated";

  // Ten instances: no add button anywhere on the kind; a script's larger counts read as ten rows.
  for (const json& n : {json(10u), json(4000000000u), json(uint64_t{1} << 63)}) {
    l.fields["n:dropShadow"] = n;
    l.draw();
    EXPECT_EQ(noted_with("qv-fx-delete:").size(), 10u) << n;
    EXPECT_TRUE(BareFrames::rect("qv-fx-add:dropShadow").x1 == 0) << n;
  }
  // A count that is no unsigned integer is one instance.
  for (const json& n : {json(4e9), json(-3), json("3"), json(nullptr)}) {
    l.fields["n:dropShadow"] = n;
    l.draw();
    EXPECT_TRUE(noted_with("qv-fx-delete:").empty()) << n;
  }
}

TEST(LayerStyleEffectList, AddCopiesTheInstanceNextToItAndSelectsIt) {
  List l;
  l.fields = three_shadows();
  l.click("qv-fx-add:dropShadow");
  const json& f = l.fields;
  EXPECT_EQ(f["n:dropShadow"], 4u);
  EXPECT_EQ(f["selected"], "dropShadow#2");
  EXPECT_EQ(f["p:dropShadow#2"], (json{{"size", 1}}));  // a copy of the first
  EXPECT_EQ(f["on:dropShadow#2"], true);
  EXPECT_EQ(f["p:dropShadow#3"], (json{{"size", 2}}));
  EXPECT_EQ(f["on:dropShadow#3"], false);
  EXPECT_EQ(f["p:dropShadow#4"], (json{{"size", 3}}));
  EXPECT_EQ(f["on:dropShadow#4"], true);
  EXPECT_EQ(f["on:dropShadow"], true) << "the button never switches its row";

  // Without parameters to copy the new instance gets the kind's defaults.
  json g = {{"n:stroke", 1u}};
  add_effect_instance(g, "stroke", 1);
  EXPECT_EQ(g["p:stroke#2"], default_effect_fields("stroke"));
  // At the limit nothing happens.
  json full = {{"n:stroke", 10u}};
  add_effect_instance(full, "stroke", 3);
  EXPECT_EQ(full, (json{{"n:stroke", 10u}}));
}

TEST(LayerStyleEffectList, DeleteMovesTheLaterInstancesDownAndSelectsTheOneBefore) {
  List l;
  l.fields = three_shadows();
  l.click("qv-fx-delete:dropShadow#2");
  const json& f = l.fields;
  EXPECT_EQ(f["n:dropShadow"], 2u);
  EXPECT_EQ(f["selected"], "dropShadow");
  EXPECT_EQ(f["p:dropShadow#2"], (json{{"size", 3}}));
  EXPECT_EQ(f["on:dropShadow#2"], true);
  EXPECT_FALSE(f.contains("p:dropShadow#3"));
  EXPECT_FALSE(f.contains("on:dropShadow#3"));

  struct Case {
    uint64_t k;
    const char* selected;
    json size2;
  };
  for (const Case& c : {Case{3, "dropShadow#2", 2}, Case{1, "dropShadow", 3}}) {
    json g = three_shadows();
    delete_effect_instance(g, "dropShadow", c.k);
    EXPECT_EQ(g["selected"], c.selected) << c.k;
    EXPECT_EQ(g["p:dropShadow#2"]["size"], c.size2) << c.k;
    EXPECT_FALSE(g.contains("p:dropShadow#3")) << c.k;
  }
  // A single instance is never deleted; an instance whose entries are missing leaves none behind.
  json one = {{"n:stroke", 1u}, {"on:stroke", true}};
  delete_effect_instance(one, "stroke", 1);
  EXPECT_EQ(one, (json{{"n:stroke", 1u}, {"on:stroke", true}}));
  json gap = {{"n:stroke", 2u}, {"p:stroke", 1}, {"on:stroke#2", true}};
  delete_effect_instance(gap, "stroke", 1);
  EXPECT_EQ(gap, (json{{"n:stroke", 1u}, {"on:stroke", true}, {"selected", "stroke"}}));
}

TEST(LayerStyleEffectList, SwitchRowAndBlendingOptionsClicks) {
  List l;
  l.fields = {{"selected", "dropShadow"}};
  l.click("qv-fx-on:satin");
  EXPECT_EQ(l.fields["on:satin"], true);
  EXPECT_EQ(l.fields["selected"], "satin");
  l.click("qv-fx-on:satin");
  EXPECT_EQ(l.fields["on:satin"], false);
  EXPECT_EQ(l.fields["selected"], "satin");
  l.click("qv-fx-row:satin");
  EXPECT_EQ(l.fields["on:satin"], true) << "choosing an effect turns it on";
  l.click("qv-fx-row:satin");
  EXPECT_EQ(l.fields["on:satin"], true);
  l.click("qv-fx-row:blendingOptions");
  EXPECT_EQ(l.fields["selected"], "blendingOptions");
  EXPECT_EQ(l.fields["on:satin"], true);
}

struct Page {
  BareFrames frames{ImVec2(400, 700)};
  json fields = json::object();
  std::optional<LayerStyleColorPick> pick;
  void draw(ImVec2 at = {-1, -1}, bool down = false) {
    frames.frame(at, down, [&] {
      const std::string selected = List::json_get(fields, "selected");
      pick = layer_style_page({theme_palette().text, theme_palette().text_secondary}, selected, fields);
    });
  }
};

TEST(LayerStylePage, RowsOfTheInstancesKindAndDefaultsStoredAfterOneFrame) {
  Page p;
  p.fields = {{"selected", "dropShadow#2"}, {"n:dropShadow", 2u}};
  p.draw();
  EXPECT_EQ(p.fields["p:dropShadow#2"], default_effect_fields("dropShadow"));
  for (const char* salt : {"qv-fx-opacity", "qv-fx-angle", "qv-fx-distance", "qv-fx-spread", "qv-fx-size",
                           "qv-fx-check:knocksOut", "qv-fx-color:color", "qv-fx-blend-dropShadow#2"})
    EXPECT_GT(BareFrames::rect(salt).x1, 0) << salt;
  EXPECT_GT(BareFrames::rect("qv-fx-check:knocksOut").y0, BareFrames::rect("qv-fx-size").y0) << "the last row";

  // A "p:" entry a script replaced by something other than an object reads as the defaults.
  for (const json& bad : {json(7), json("x"), json::array({1, 2}), json(nullptr)}) {
    p.fields["p:dropShadow#2"] = bad;
    p.draw();
    EXPECT_EQ(p.fields["p:dropShadow#2"], default_effect_fields("dropShadow")) << bad;
  }
  // A page id without a table has no rows but keeps its object.
  p.fields["selected"] = "noSuchEffect";
  p.fields["p:noSuchEffect"] = {{"kept", 1}};
  p.draw();
  EXPECT_EQ(p.fields["p:noSuchEffect"], (json{{"kept", 1}}));
  EXPECT_EQ(BareFrames::rect("qv-fx-opacity").x1, 0);
}

TEST(LayerStylePage, ASliderStoresWholeNumbers) {
  Page p;
  p.fields = {{"selected", "dropShadow"}};
  p.draw();
  p.draw();  // a window's first frame lays it out before it has its size
  const RectF r = BareFrames::rect("qv-fx-opacity");
  ASSERT_GT(r.x1, r.x0);
  const float left = r.x0 + 7, right = r.x1 - 7;
  // The toolkit floors the pointer to whole points: the first whole point past 49.6 % asks for a
  // fraction a little above it.
  const ImVec2 at(std::ceil(left + 0.496f * (right - left)), (r.y0 + r.y1) / 2);
  ASSERT_NE(std::fmod(100 * (at.x - left) / (right - left), 1.0f), 0.0f);
  for (bool down : {false, true, false}) p.draw(at, down);
  const json& stored = p.fields["p:dropShadow"]["opacity"];
  EXPECT_TRUE(stored.is_number_integer()) << stored;
  EXPECT_EQ(stored, 50);
  // Values a float cannot hold show the row's minimum and are left alone until edited.
  p.fields["p:dropShadow"]["opacity"] = 1e300;
  p.draw();
  EXPECT_EQ(p.fields["p:dropShadow"]["opacity"], 1e300);
}

TEST(LayerStylePage, TheSwatchAsksForTheColorPicker) {
  Page p;
  p.fields = {{"selected", "colorOverlay#2"}, {"p:colorOverlay#2", {{"color", "#00ff80"}}}};
  p.draw();
  const RectF r = BareFrames::rect("qv-fx-color:color");
  for (bool down : {false, true, false}) {
    p.draw(BareFrames::middle(r), down);
    if (p.pick) break;
  }
  ASSERT_TRUE(p.pick);
  EXPECT_EQ(p.pick->object_key, "p:colorOverlay#2");
  EXPECT_EQ(p.pick->key, "color");
  EXPECT_EQ(p.pick->rgb, (std::array<uint8_t, 3>{0, 255, 128}));
}

TEST(BlendIf, ValuesReadInOrderWithDefaultsByPosition) {
  const std::pair<json, BlendIfValues> cases[] = {
      {json(), {0, 0, 255, 255}},
      {json::array({10, 20}), {10, 20, 255, 255}},
      {json::array({10, "a", 300, -4}), {0, 0, 10, 255}},
      {json::array({200, 100, 50, 0}), {0, 50, 100, 200}},  // out of order: put in order
      {json::array({1.5, 2, 3, 4}), {0, 2, 3, 4}},
      {json("0 0 255 255"), {0, 0, 255, 255}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(blend_if_values(in), out) << in.dump();
}

TEST(BlendIf, HandlesAndDragRules) {
  using H = BlendIfHandle;
  const float x0 = 0, x1 = 255;  // one point per value
  EXPECT_EQ(blend_if_pick_handle({0, 0, 255, 255}, 3, x0, x1, false), H::BlackPair);
  EXPECT_EQ(blend_if_pick_handle({0, 0, 255, 255}, 3, x0, x1, true), H::BlackHigh);
  EXPECT_EQ(blend_if_pick_handle({0, 0, 255, 255}, 250, x0, x1, true), H::WhiteLow);
  EXPECT_EQ(blend_if_pick_handle({100, 100, 100, 100}, 100, x0, x1, false), H::BlackPair);  // the earlier on a tie
  EXPECT_EQ(blend_if_pick_handle({10, 40, 200, 220}, 30, x0, x1, false), H::BlackHigh);
  EXPECT_EQ(blend_if_pick_handle({10, 40, 200, 220}, 230, x0, x1, false), H::WhiteHigh);

  struct Drag {
    BlendIfValues from;
    H handle;
    float px;
    BlendIfValues to;
  };
  const Drag drags[] = {
      {{10, 40, 200, 220}, H::BlackHigh, 1000, {10, 200, 200, 220}},
      {{10, 40, 200, 220}, H::WhiteHigh, -50, {10, 40, 200, 200}},
      {{10, 30, 240, 240}, H::WhitePair, 0, {10, 30, 30, 30}},
      {{10, 30, 240, 240}, H::BlackLow, 255, {30, 30, 240, 240}},
      {{0, 0, 255, 255}, H::BlackPair, 100, {100, 100, 255, 255}},
      {{0, 20, 100, 255}, H::BlackPair, 255, {80, 100, 100, 255}},
      {{0, 0, 200, 250}, H::WhitePair, 255, {0, 0, 205, 255}},
      {{0, 0, 255, 255}, H::BlackHigh, 127.5f, {0, 128, 255, 255}},  // halves away from zero
  };
  for (const Drag& d : drags) {
    BlendIfValues v = d.from;
    EXPECT_TRUE(blend_if_drag(v, d.handle, d.px, x0, x1));
    EXPECT_EQ(v, d.to) << static_cast<int>(d.handle);
  }
  BlendIfValues same{0, 0, 255, 255};
  EXPECT_FALSE(blend_if_drag(same, H::BlackLow, -10, x0, x1));
  // Stored out of order, every handle still keeps the values in order and in range.
  for (uint8_t h = 0; h < 6; ++h)
    for (float px : {-1e30f, 0.0f, 128.0f, 1e30f, std::numeric_limits<float>::quiet_NaN()}) {
      BlendIfValues v{255, 3, 200, 0};
      (void)blend_if_drag(v, static_cast<H>(h), px, x0, x1);
      EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
      EXPECT_LE(v[3], 255u);
    }
}

json blending_fields() {
  return {{"selected", "blendingOptions"},
          {"blendIfChannels", {{0, "Gray"}, {1, "Red"}, "junk", {-1, "Bad"}}},
          {"p:blendingOptions",
           {{"opacity", 100},
            {"blendIf",
             {{{"channel", 0}, {"thisLayer", {0, 0, 255, 255}}, {"underlying", {0, 0, 255, 255}}},
              {{"channel", 1}, {"thisLayer", {5, 5, 250, 250}}}}}}}};
}

TEST(BlendIf, AltDragSplitsThePairAndTheChannelFallsBack) {
  Page p;
  p.fields = blending_fields();
  p.fields["blendIfChannel"] = 7u;  // not a listed channel
  p.draw();
  EXPECT_EQ(p.fields["blendIfChannel"], 0u);
  const RectF r = BareFrames::rect("qv-blendif:thisLayer");
  ASSERT_GT(r.x1, r.x0);
  const float x0 = r.x0 + 7, x1 = r.x1 - 7, y = r.y0 + 6;
  ImGuiIO& io = ImGui::GetIO();
  io.KeyAlt = true;
  p.draw(ImVec2(x0, y), false);
  p.draw(ImVec2(x0, y), true);
  p.draw(ImVec2(x0 + (x1 - x0) * 100 / 255, y), true);
  io.KeyAlt = false;
  p.draw(ImVec2(x0 + (x1 - x0) * 100 / 255, y), false);
  const json& entry = p.fields["p:blendingOptions"]["blendIf"][0];
  EXPECT_EQ(entry["thisLayer"], (json{0, 100, 255, 255}));
  EXPECT_EQ(entry["underlying"], (json{0, 0, 255, 255}));

  // Without Alt the same drag moves the pair together.
  p.fields = blending_fields();
  p.draw();
  p.draw(ImVec2(x0, y), false);
  p.draw(ImVec2(x0, y), true);
  p.draw(ImVec2(x0 + (x1 - x0) * 60 / 255, y), true);
  p.draw(ImVec2(x0 + (x1 - x0) * 60 / 255, y), false);
  EXPECT_EQ(p.fields["p:blendingOptions"]["blendIf"][0]["thisLayer"], (json{60, 60, 255, 255}));

  // Another channel: its entry, and a missing side reads as the defaults without being written.
  p.fields["blendIfChannel"] = 1u;
  p.draw();
  EXPECT_EQ(p.fields["blendIfChannel"], 1u);
  EXPECT_FALSE(p.fields["p:blendingOptions"]["blendIf"][1].contains("underlying"));
  // No channel list, or no "blendIf" array: no section at all.
  p.fields.erase("blendIfChannels");
  p.draw();
  EXPECT_EQ(BareFrames::rect("qv-blendif:thisLayer").x1, 0);
}

// The dialog in the shell's frames: the list's add reaches the preview, OK is one undo step.
TEST(LayerStyleDialogBody, AnAddedInstanceIsPreviewedAndOkIsOneStep) {
  auto s = new_app_state(commands::new_full_engine(), PlatformServices{});
  s->background_jobs = false;
  doc::Document d = doc::new_document("styled", 32, 32, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  for (int32_t y = 8; y < 24; ++y)
    for (int32_t x = 8; x < 24; ++x) raster::write_pixel(px, x, y, std::array<float, 4>{1, 1, 1, 1});
  d.layers.push_back(doc::new_layer("shape", std::move(px)));
  const doc::LayerId layer = d.layers.back().id;
  const size_t i = engine::add_document(s->engine, std::move(d));
  s->engine.slots[i].active_layer_id = layer;
  sync_document_views(*s);
  testing::HeadlessFrames h(std::move(s));
  AppState& a = *h.state;
  const auto [opened, id] = open_layer_style_dialog(a, std::string("dropShadow"));
  ASSERT_TRUE(opened);
  h.frame();
  h.frame();
  ASSERT_TRUE(a.widget_rects.contains("qv-fx-add:dropShadow"));
  h.click(a.widget_rects.at("qv-fx-add:dropShadow"));
  OpenDialog& dialog = a.dialogs.back();
  EXPECT_EQ(dialog.fields["n:dropShadow"], 2u);
  EXPECT_EQ(dialog.fields["selected"], "dropShadow#2");
  h.frame();
  EXPECT_EQ(dialog.fields["p:dropShadow#2"], dialog.fields["p:dropShadow"]);
  const auto shown = layer_style_preview_document(a, 0);
  ASSERT_TRUE(shown);
  EXPECT_EQ(doc::find_layer(*shown, layer)->effects.items.size(), 2u);
  const engine::DocumentSlot& slot = *engine::active_slot(a.engine);
  EXPECT_TRUE(doc::find_layer(*slot.document, layer)->effects.items.empty());
  const size_t steps = slot.history.undo.size();
  h.click(a.widget_rects.at("dialog." + std::to_string(id) + ".ok"));
  EXPECT_TRUE(a.dialogs.empty());
  EXPECT_EQ(doc::find_layer(*slot.document, layer)->effects.items.size(), 2u);
  EXPECT_EQ(slot.history.undo.size(), steps + 1);
}

}  // namespace
}  // namespace qv::ui::layer_style_columns_test
