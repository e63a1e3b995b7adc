// The Layers panel's rows drawn in a bare toolkit context over a real editor: their layout and badges,
// what clicks, modifier clicks, double-clicks, drags and renames queue, the list's filters and effect
// rows, and names that no row may choke on.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>

#include "commands/catalogue.hpp"
#include "doc/tree.hpp"
#include "engine/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "raster/surface.hpp"
#include "ui/dialogs/layer_style/style_menu.hpp"
#include "ui/dock/panels.hpp"
#include "ui/headless_frames.hpp"
#include "ui/panels/layers/layer_context_menu.hpp"
#include "ui/panels/layers/layer_row.hpp"
#include "ui/panels/layers/layers.hpp"
#include "ui/panels/layers/layers_list.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/widget_state.hpp"

namespace qv::ui::layer_rows_test {
namespace {

using nlohmann::json;

doc::Layer pixels(std::string name) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  const float px[4] = {0.2f, 0.4f, 0.6f, 1};
  raster::insert_tile(s, {0, 0}, raster::new_filled_tile(s, px));
  return doc::new_layer(std::move(name), std::move(s));
}

doc::Layer background(bool position_lock = true) {
  doc::Layer l = pixels("Background");
  l.locks.transparency = true;
  l.locks.position = position_lock;
  return l;
}

doc::Layer group(std::string name, std::vector<doc::Layer> children, bool expanded = true) {
  doc::GroupContent g;
  g.children = std::move(children);
  g.expanded = expanded;
  return doc::new_layer(std::move(name), std::move(g));
}

// Background, "Layer 1" and "G" holding "T" (a type layer), bottom to top; "Layer 1" active.
doc::Document four_layers() {
  doc::Document d = doc::new_document("Rows", 64, 48, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(background());
  d.layers.push_back(pixels("Layer 1"));
  std::vector<doc::Layer> inside;
  inside.push_back(doc::new_layer("T", doc::TextContent{}));
  d.layers.push_back(group("G", std::move(inside)));
  return d;
}

doc::LayerId id_of(const doc::Document& d, const std::string& name) {
  for (const auto& e : doc::collect_layer_paths(d))
    if (e.layer->name == name) return e.layer->id;
  return 0;
}

// An editor whose Layers list is drawn alone in a bare 300 × 600 window, the pending entries of every
// frame kept in order.
struct Rows {
  std::unique_ptr<AppState> state;
  testing::BareFrames bare{ImVec2(300, 600)};
  PendingCommands queued;
  std::optional<doc::LayerId> reveal;

  explicit Rows(doc::Document d)
      : state(new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{})) {
    state->background_jobs = false;
    engine::add_document(state->engine, std::move(d));
    state->engine.active_document = 0;
    const doc::LayerId active = id_of(document(), "Layer 1");
    slot().active_layer_id = active;
    slot().selected_layers = {active};
    frame(ImVec2(-100, -100), false);
  }
  engine::DocumentSlot& slot() { return *engine::active_slot(state->engine); }
  const doc::Document& document() { return *slot().document; }
  doc::LayerId id(const std::string& name) { return id_of(document(), name); }

  void draw() {
    const engine::DocumentSlot& s = slot();
    const doc::LayerIndex& index = layer_index_of(state->layer_index, s.document);
    std::vector<LayerListRow> rows;
    flatten_layer_rows(index, !state->layer_kind_filter.empty(), rows);
    LayersListInput in;
    in.rows = rows;
    in.document = s.document.get();
    in.index = &index;
    in.isolated = s.isolated_layers;
    in.selected = s.selected_layers;
    in.active = s.active_layer_id;
    in.reveal = reveal;
    PendingCommands pending;
    layers_list_body(*state, in, pending);
    for (auto& p : pending) queued.push_back(std::move(p));
    const ImGuiIO& io = ImGui::GetIO();
    for (bool released : io.MouseReleased)
      if (released) clear_layer_drag(state->widget_memory);
  }
  void frame(ImVec2 at, bool down) {
    bare.frame(at, down, [&] { draw(); });
  }
  // A third of a second without input, so that the next click is no double-click of the last.
  void pause() {
    for (int i = 0; i < 20; ++i) frame(ImVec2(-100, -100), false);
  }
  // Hover, press, release; what the three frames queued.
  PendingCommands click(ImVec2 at) {
    pause();
    queued.clear();
    for (bool d : {false, true, false}) frame(at, d);
    return std::move(queued);
  }
  PendingCommands double_click(ImVec2 at) {
    pause();
    queued.clear();
    for (bool d : {false, true, false, true, false}) frame(at, d);
    return std::move(queued);
  }
  PendingCommands drag(ImVec2 from, ImVec2 to) {
    pause();
    queued.clear();
    frame(from, false);
    frame(from, true);
    frame(ImVec2((from.x + to.x) / 2, (from.y + to.y) / 2), true);
    frame(to, true);
    frame(to, false);
    frame(to, false);
    return std::move(queued);
  }
  const LayerRowRecord* record(doc::LayerId layer) {
    for (const LayerRowRecord& r : drawn_rows(state->widget_memory))
      if (r.layer_id == layer) return &r;
    return nullptr;
  }
  ImVec2 name_of(const std::string& layer) {
    const LayerRowRecord* r = record(id(layer));
    return r ? testing::BareFrames::middle(r->name) : ImVec2(-1, -1);
  }
  ImVec2 thumb_of(const std::string& layer) {
    const LayerRowRecord* r = record(id(layer));
    return r ? testing::BareFrames::middle(r->thumbnail) : ImVec2(-1, -1);
  }
  // A point at fraction f of the row's height, in its empty middle.
  ImVec2 row_at(const std::string& layer, float f) {
    const LayerRowRecord* r = record(id(layer));
    return r ? ImVec2(r->row.x0 + 150, r->row.y0 + f * (r->row.y1 - r->row.y0)) : ImVec2(-1, -1);
  }
};

void hold(bool alt, bool shift, bool cmd) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeyAlt = alt;
  io.KeyShift = shift;
  io.KeyCtrl = cmd;
}

std::vector<std::string> ids(const PendingCommands& p) {
  std::vector<std::string> out;
  for (const auto& [id, params] : p) out.push_back(id);
  return out;
}

TEST(LayerRowLayout, IndentationGivesWayToTheNameThenThumbnailsShrink) {
  const doc::Layer plain = pixels("L");
  // Compact: reserve 34 + 10, thumbnail 24, no masks: fixed = 44 + 24 + 6 = 74; the name keeps 64.
  struct Case {
    float width;
    float indentation, thumb;
  } cases[] = {{74 + 64 + 84 + 20, 84, 24},
               {74 + 64 + 40, 40, 24},
               {74 + 64, 0, 24},
               {74 + 64 - 6, 0, 18},
               {20, 0, 14}};
  for (const Case& c : cases) {
    const LayerRowLayout l = layer_row_layout(c.width, 6, plain, true);
    EXPECT_FLOAT_EQ(l.indentation, c.indentation) << c.width;
    EXPECT_FLOAT_EQ(l.thumb, c.thumb) << c.width;
  }
  doc::Layer masked = pixels("M");
  masked.mask = doc::Mask{};
  masked.vector_mask = vector::VectorMask{};
  masked.clipped = true;
  masked.locks.position = true;
  const LayerRowLayout m = layer_row_layout(1000, 0, masked, false);
  EXPECT_EQ(m.masks, 2u);
  EXPECT_FLOAT_EQ(m.right_reserve, 34 + 12 + 28);
  EXPECT_FLOAT_EQ(m.fixed, 74 + 34 + 6 + 2 * (34 + 18));
  // Two masks shrink with the layer's thumbnail: the overflow is shared three ways.
  const LayerRowLayout narrow = layer_row_layout(m.fixed + 64 - 30, 0, masked, false);
  EXPECT_FLOAT_EQ(narrow.thumb, 24);
  EXPECT_FLOAT_EQ(layer_row_layout(1000, 3, group("G", {}), true).right_reserve, 48 + 10);
}

TEST(LayerBadges, FromTheRightLockArrowFxLinkBlendAndTheBlendGoesFirst) {
  doc::Layer l = pixels("L");
  l.effects.items.push_back(doc::DropShadow{});
  l.locks.position = true;
  l.link_group = 7;
  l.blend = color::BlendMode::Multiply;
  const RectF row{0, 0, 300, 32};
  const LayerBadgeLayout wide = layout_layer_badges(row, 60, l, 12, 40);
  ASSERT_EQ(wide.slots.count, 5);
  const LayerBadgeKind order[] = {LayerBadgeKind::Lock, LayerBadgeKind::EffectsArrow,
                                  LayerBadgeKind::EffectsText, LayerBadgeKind::Link,
                                  LayerBadgeKind::BlendMode};
  float right = 1e9f;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(wide.slots.items[i].kind, order[i]) << i;
    EXPECT_LT(wide.slots.items[i].rect.x1, right) << i;
    right = wide.slots.items[i].rect.x0;
  }
  EXPECT_FLOAT_EQ(wide.slots.items[0].rect.x1, 290);
  EXPECT_FLOAT_EQ(wide.slots.items[1].rect.x0 - wide.slots.items[2].rect.x1, 1) << "arrow and fx sit 1 apart";
  EXPECT_FLOAT_EQ(wide.badge_left, wide.slots.items[4].rect.x0 - 4);
  // Link's left edge is 290 − 14 − 4 − 10 − 1 − 12 − 4 − 14 = 231: "Multiply" needs 40 + 4 and the gap.
  const LayerBadgeLayout tight = layout_layer_badges(row, 231 - 4 - 40 - 4 - 64 + 1, l, 12, 40);
  ASSERT_EQ(tight.slots.count, 4) << "the blend mode leaves as soon as the name would get under 64";
  EXPECT_EQ(tight.slots.items[3].kind, LayerBadgeKind::Link);
  EXPECT_EQ(layout_layer_badges(row, 231 - 4 - 40 - 4 - 64, l, 12, 40).slots.count, 5);
  for (color::BlendMode mode : {color::BlendMode::Normal, color::BlendMode::PassThrough}) {
    doc::Layer plain = pixels("P");
    plain.blend = mode;
    const LayerBadgeLayout none = layout_layer_badges(row, 60, plain, 12, 40);
    EXPECT_EQ(none.slots.count, 0);
    EXPECT_FLOAT_EQ(none.badge_left, 290);
  }
}

// A click on a styled row's "fx" badge opens that row's style menu; its "Clear Layer Style" clears the
// style of that row's layer.
TEST(LayerRows, TheFxBadgeOpensTheRowsStyleMenu) {
  doc::Document d = four_layers();
  d.layers[1].effects.items.push_back(doc::DropShadow{});
  Rows rows(std::move(d));
  rows.state->hooks.layer_row_style_menu = [](AppState& s, uint64_t id) { layer_style_menu(s, id); };
  const doc::LayerId styled = rows.id("Layer 1");
  const auto both = [&] {
    rows.draw();
    layer_row_style_popup(*rows.state);
  };
  const auto click = [&](ImVec2 at) {
    for (bool down : {false, true, false}) rows.bare.frame(at, down, both);
    rows.bare.frame(ImVec2(-100, -100), false, both);
  };
  const std::string clear = "qv-layer-row-style:layer.layerStyle.clear";
  rows.bare.frame(ImVec2(-100, -100), false, both);
  EXPECT_EQ(testing::BareFrames::rect(clear).x1, 0.0f) << "closed until asked for";
  const RectF fx = testing::BareFrames::rect("qv-layer-fx." + std::to_string(styled));
  ASSERT_GT(fx.x1, fx.x0);
  rows.pause();
  click(testing::BareFrames::middle(fx));
  const RectF entry = testing::BareFrames::rect(clear);
  ASSERT_GT(entry.x1, entry.x0) << "the menu is open";
  click(testing::BareFrames::middle(entry));
  EXPECT_TRUE(doc::find_layer(rows.document(), styled)->effects.items.empty())
      << rows.state->ui.status_message;
  EXPECT_EQ(rows.slot().active_layer_id, styled);
  EXPECT_EQ(testing::BareFrames::rect(clear).x1, 0.0f) << "and closed after the choice";
}

TEST(LayerRows, ListTopMostFirstWithDepthsAndRecords) {
  Rows r(four_layers());
  const auto& rows = drawn_rows(r.state->widget_memory);
  ASSERT_EQ(rows.size(), 4u);
  const char* names[] = {"G", "T", "Layer 1", "Background"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(rows[i].layer_id, r.id(names[i])) << names[i];
    EXPECT_TRUE(rows[i].name_shown) << names[i];
    if (i > 0) {
      EXPECT_FLOAT_EQ(rows[i].row.y0, rows[i - 1].row.y1) << names[i];
    }
  }
  EXPECT_EQ(rows[1].depth, 1u);
  EXPECT_FLOAT_EQ(rows[1].thumbnail.x0 - rows[2].thumbnail.x0, 14) << "T sits one step in";
  const json inspected = layer_rows_json(*r.state);
  ASSERT_EQ(inspected.size(), 4u);
  EXPECT_EQ(inspected[2]["name"], "Layer 1");
  EXPECT_EQ(inspected[2]["target"], "pixels");
  EXPECT_EQ(inspected[2]["selected"], true);
  EXPECT_EQ(inspected[0]["target"], nullptr);
}

TEST(LayerRows, ClicksAndModifierClicksQueueTheirCommands) {
  Rows r(four_layers());
  const json layer1 = r.id("Layer 1"), t = r.id("T"), bg = r.id("Background");
  struct Case {
    const char* what;
    bool alt, shift, cmd;
    std::string row;
    bool on_thumb;
    PendingCommands want;
  } cases[] = {
      {"Cmd on the thumbnail",
       false,
       false,
       true,
       "Layer 1",
       true,
       {{"select.loadSelection", {{"channel", "transparency"}, {"layer", layer1}, {"operation", "new"}}}}},
      {"Cmd+Shift",
       false,
       true,
       true,
       "Layer 1",
       true,
       {{"select.loadSelection", {{"channel", "transparency"}, {"layer", layer1}, {"operation", "add"}}}}},
      {"Cmd+Alt",
       true,
       false,
       true,
       "Layer 1",
       true,
       {{"select.loadSelection",
         {{"channel", "transparency"}, {"layer", layer1}, {"operation", "subtract"}}}}},
      {"Cmd+Shift+Alt",
       true,
       true,
       true,
       "Layer 1",
       true,
       {{"select.loadSelection",
         {{"channel", "transparency"}, {"layer", layer1}, {"operation", "intersect"}}}}},
      {"Cmd on the name",
       false,
       false,
       true,
       "Layer 1",
       false,
       {{"layer.select", {{"layer", layer1}, {"mode", "toggle"}}}}},
      {"Shift on the name",
       false,
       true,
       false,
       "Layer 1",
       false,
       {{"layer.select", {{"layer", layer1}, {"mode", "range"}}}}},
      {"plain on the active row",
       false,
       false,
       false,
       "Layer 1",
       false,
       {{"layer.select", {{"layer", layer1}, {"mode", "replace"}}}}},
      {"plain on an inactive row",
       false,
       false,
       false,
       "T",
       false,
       {{"layer.select", {{"layer", t}, {"mode", "replace"}}}, {"ui.maskTarget", false}}},
      {"plain on the active thumbnail",
       false,
       false,
       false,
       "Layer 1",
       true,
       {{"layer.select", {{"layer", layer1}, {"mode", "replace"}}}, {"ui.maskTarget", false}}},
      {"Alt clips", true, false, false, "T", false, {{"layer.createClippingMask", {{"layer", t}}}}},
      {"Alt on the Background selects",
       true,
       false,
       false,
       "Background",
       false,
       {{"layer.select", {{"layer", bg}, {"mode", "replace"}}}, {"ui.maskTarget", false}}},
  };
  for (const Case& c : cases) {
    hold(c.alt, c.shift, c.cmd);
    const ImVec2 at = c.on_thumb ? r.thumb_of(c.row) : r.name_of(c.row);
    const PendingCommands got = r.click(at);
    EXPECT_EQ(got, c.want) << c.what;
  }
  hold(false, false, false);
  // The eye of an unselected row toggles only its visibility.
  const LayerRowRecord* row = r.record(r.id("T"));
  ASSERT_TRUE(row);
  EXPECT_EQ(r.click(testing::BareFrames::middle(row->eye)),
            (PendingCommands{{"layer.setProps", {{"layer", t}, {"visible", false}}}}));
}

TEST(LayerRows, GroupArrowFoldsOneOrAllGroups) {
  Rows r(four_layers());
  const LayerRowRecord* g = r.record(r.id("G"));
  ASSERT_TRUE(g);
  // The arrow stands right after the indentation (none at depth 0) and the eye.
  const ImVec2 arrow(g->row.x0 + 34 + 6, (g->row.y0 + g->row.y1) / 2);
  for (bool alt : {false, true}) {
    hold(alt, false, false);
    EXPECT_EQ(
        r.click(arrow),
        (PendingCommands{{"layer.setExpanded", {{"layer", r.id("G")}, {"expanded", false}, {"all", alt}}}}));
  }
  hold(false, false, false);
}

TEST(LayerRows, DropsAboveBelowAndIntoAGroupButNotOntoItself) {
  Rows r(four_layers());
  const json layer1 = r.id("Layer 1");
  const auto move = [&](const char* target, const char* where) {
    return PendingCommands{
        {"layer.moveTo", {{"layer", layer1}, {"target", r.id(target)}, {"position", where}}}};
  };
  EXPECT_EQ(r.drag(r.row_at("Layer 1", 0.5f), r.row_at("Background", 0.2f)), move("Background", "above"));
  EXPECT_EQ(r.drag(r.row_at("Layer 1", 0.5f), r.row_at("Background", 0.5f)), move("Background", "below"));
  EXPECT_EQ(r.drag(r.row_at("Layer 1", 0.5f), r.row_at("G", 0.5f)), move("G", "into"));
  EXPECT_EQ(r.drag(r.row_at("Layer 1", 0.5f), r.row_at("G", 0.2f)), move("G", "above"));
  EXPECT_EQ(r.drag(r.row_at("Layer 1", 0.5f), r.row_at("G", 0.8f)), move("G", "below"));
  EXPECT_TRUE(r.drag(r.row_at("Layer 1", 0.3f), r.row_at("Layer 1", 0.8f)).empty());
  EXPECT_FALSE(layer_drag(r.state->widget_memory)) << "the release ended the drag";
  // Below the last row there is no row to take the drop.
  EXPECT_TRUE(r.drag(r.row_at("Layer 1", 0.5f), ImVec2(150, 590)).empty());
}

// Where in the row the pointer lets go decides the place: a group takes its middle two fifths as "into",
// any other row splits at its middle. Any button's release drops, so a secondary click while the primary
// button drags drops there, and the primary's later release drops nothing more.
TEST(LayerRows, TheDropPlaceFollowsThePointersHeightInTheRowAndAnyButtonDrops) {
  Rows r(four_layers());
  const json layer1 = r.id("Layer 1");
  const auto move = [&](const char* target, const char* where) {
    return PendingCommands{
        {"layer.moveTo", {{"layer", layer1}, {"target", r.id(target)}, {"position", where}}}};
  };
  struct Case {
    const char* target;
    float f;
    const char* where;
  };
  // The toolkit floors the pointer to whole points: the fractions keep a point from each edge.
  for (const Case& c : {Case{"G", 0.05f, "above"}, Case{"G", 0.25f, "above"}, Case{"G", 0.34f, "into"},
                        Case{"G", 0.66f, "into"}, Case{"G", 0.75f, "below"}, Case{"G", 0.95f, "below"},
                        Case{"Background", 0.34f, "above"}, Case{"Background", 0.44f, "above"},
                        Case{"Background", 0.56f, "below"}, Case{"Background", 0.66f, "below"}})
    EXPECT_EQ(r.drag(r.row_at("Layer 1", 0.5f), r.row_at(c.target, c.f)), move(c.target, c.where))
        << c.target << " at " << c.f;

  r.pause();
  r.queued.clear();
  const ImVec2 from = r.row_at("Layer 1", 0.5f), to = r.row_at("Background", 0.8f);
  r.frame(from, false);
  r.frame(from, true);
  r.frame(ImVec2(from.x, (from.y + to.y) / 2), true);
  r.frame(to, true);
  ImGuiIO& io = ImGui::GetIO();
  io.MouseDown[1] = true;
  r.frame(to, true);
  io.MouseDown[1] = false;
  r.frame(to, true);
  EXPECT_EQ(r.queued, move("Background", "below"));
  EXPECT_FALSE(layer_drag(r.state->widget_memory));
  r.frame(to, false);
  r.frame(to, false);
  EXPECT_EQ(r.queued, move("Background", "below")) << "the drag had ended";
}

// The Background test the rows share with the engine: named exactly "Background", transparency and
// position locked, pixels, bottom-most. A double-click on it makes it a layer; the engine agrees.
TEST(LayerRows, TheBackgroundRuleIsTheEnginesToo) {
  for (bool position : {true, false}) {
    doc::Document d = four_layers();
    d.layers.front() = background(position);
    Rows r(std::move(d));
    const PendingCommands got = r.double_click(r.row_at("Background", 0.5f));
    const std::vector<std::string> names = ids(got);
    const bool queued = std::find(names.begin(), names.end(), "layer.new.layerFromBackground") != names.end();
    EXPECT_EQ(queued, position) << position;
    EXPECT_EQ(doc::is_background_layer(r.document()), position);
    const engine::CommandResult ran =
        engine::execute_command(r.state->engine, "layer.new.layerFromBackground", json::object(), false);
    EXPECT_EQ(ran.has_value(), position) << position;
    if (position) {
      EXPECT_EQ(r.document().layers.front().name, "Layer 0");
    }
  }
}

TEST(LayerRows, RenameCommitsTrimmedTextAndEscapeDropsIt) {
  Rows r(four_layers());
  const ImVec2 name = r.name_of("Layer 1");
  // The clicks of the double-click select the layer; the double-click on its name opens no dialog.
  const PendingCommands started = r.double_click(name);
  EXPECT_EQ(ids(started), (std::vector<std::string>{"layer.select", "layer.select"}));
  const LayerRenameState* rename = current_layer_rename(r.state->widget_memory);
  ASSERT_TRUE(rename) << "a double-click on the name starts renaming";
  EXPECT_EQ(rename->layer_id, r.id("Layer 1"));
  r.frame(name, false);
  ImGui::GetIO().AddInputCharactersUTF8("  Sky  ");
  r.frame(name, false);
  r.state->frame_keys = {KeyEvent{Key::Enter, {}, true}};
  r.queued.clear();
  r.frame(name, false);
  r.state->frame_keys.clear();
  EXPECT_EQ(r.queued, (PendingCommands{{"layer.setProps", {{"layer", r.id("Layer 1")}, {"name", "Sky"}}}}));
  EXPECT_FALSE(current_layer_rename(r.state->widget_memory));

  (void)r.double_click(name);
  ASSERT_TRUE(current_layer_rename(r.state->widget_memory));
  r.frame(name, false);
  ImGui::GetIO().AddInputCharactersUTF8("Sea");
  r.frame(name, false);
  r.state->frame_keys = {KeyEvent{Key::Escape, {}, true}};
  r.queued.clear();
  r.frame(name, false);
  r.state->frame_keys.clear();
  EXPECT_TRUE(r.queued.empty());
  EXPECT_FALSE(current_layer_rename(r.state->widget_memory));
}

TEST(LayerRows, ARenameWhoseRowIsGoneCommitsAndNeverRenamesAnotherDocument) {
  Rows r(four_layers());
  // The row of "T" goes when its group folds: the rename ends that frame with the typed name.
  LayerRenameState rename{{"T", "  Title ", 0, true}, r.id("T"), r.document().id};
  store_layer_rename(r.state->widget_memory, rename);
  doc::Document folded = *r.slot().document;
  folded.layers.back().group()->expanded = false;
  r.slot().document = std::make_shared<const doc::Document>(std::move(folded));
  r.queued.clear();
  r.frame(ImVec2(-100, -100), false);
  EXPECT_EQ(r.queued, (PendingCommands{{"layer.setProps", {{"layer", r.id("T")}, {"name", "Title"}}}}));
  EXPECT_FALSE(current_layer_rename(r.state->widget_memory));

  // A copy of the document shares its layer ids: a rename begun in the first ends without a command
  // once the copy is active, and the copy's layer keeps its name.
  doc::Document copy = r.document();
  copy.id = r.document().id + 1000;
  const size_t second = engine::add_document(r.state->engine, std::move(copy));
  rename.edit.text = "Other";
  rename.layer_id = r.id("Layer 1");
  store_layer_rename(r.state->widget_memory, rename);
  r.state->engine.active_document = second;
  r.queued.clear();
  for (int i = 0; i < 3; ++i) r.frame(ImVec2(-100, -100), false);
  EXPECT_TRUE(r.queued.empty()) << r.queued.front().second.dump();
  EXPECT_FALSE(current_layer_rename(r.state->widget_memory));
  EXPECT_FALSE(layer_rename_command(rename, rename.document_id + 1000));
  EXPECT_TRUE(layer_rename_command(rename, rename.document_id));
  // Blank or unchanged text renames nothing.
  rename.edit.text = " \t ";
  EXPECT_FALSE(layer_rename_command(rename, rename.document_id));
  rename.edit.text = rename.edit.old_name;
  EXPECT_FALSE(layer_rename_command(rename, rename.document_id));
}

TEST(LayerRows, KindFilterIsolationAndEffectRows) {
  doc::Document d = four_layers();
  d.layers.back().group()->expanded = false;
  d.layers[1].effects.items.push_back(doc::DropShadow{});
  d.layers[1].effects.items.push_back(doc::StrokeFx{});
  Rows r(std::move(d));
  const auto shown = [&] {
    std::vector<doc::LayerId> out;
    for (const LayerRowRecord& rec : drawn_rows(r.state->widget_memory)) out.push_back(rec.layer_id);
    return out;
  };
  EXPECT_EQ(shown(), (std::vector<doc::LayerId>{r.id("G"), r.id("Layer 1"), r.id("Background")}));
  // Two effects and the header under "Layer 1": the Background row starts three 22-point rows lower.
  const LayerRowRecord* l1 = r.record(r.id("Layer 1"));
  const LayerRowRecord* bg = r.record(r.id("Background"));
  ASSERT_TRUE(l1 && bg);
  EXPECT_FLOAT_EQ(bg->row.y0 - l1->row.y1, 3 * 22);
  r.slot().collapsed_effects = {r.id("Layer 1")};
  r.frame(ImVec2(-100, -100), false);
  EXPECT_FLOAT_EQ(r.record(r.id("Background"))->row.y0, r.record(r.id("Layer 1"))->row.y1);

  // A type filter: no group row, and the type layer of the folded group shows.
  r.state->layer_kind_filter = {"type"};
  r.frame(ImVec2(-100, -100), false);
  EXPECT_EQ(shown(), (std::vector<doc::LayerId>{r.id("T")}));
  r.state->layer_kind_filter = {"pixel", "adjustment"};
  r.frame(ImVec2(-100, -100), false);
  EXPECT_EQ(shown(), (std::vector<doc::LayerId>{r.id("Layer 1"), r.id("Background")}));
  r.state->layer_kind_filter.clear();

  // Isolating T keeps its group's row.
  doc::Document open = r.document();
  open.layers.back().group()->expanded = true;
  r.slot().document = std::make_shared<const doc::Document>(std::move(open));
  r.slot().isolated_layers = {r.id("T")};
  r.frame(ImVec2(-100, -100), false);
  EXPECT_EQ(shown(), (std::vector<doc::LayerId>{r.id("G"), r.id("T")}));
}

// Empty, very long, control-character and right-to-left names are laid out on one line inside their
// rows (how fast is the Layers panel benchmark's to say).
TEST(LayerRows, NamesNoRowChokesOn) {
  doc::Document d = doc::new_document("Names", 64, 48, raster::ColorMode::Rgb, raster::SampleType::U8);
  const std::string names[] = {"", std::string(10000, 'W'), "tab\there\nnew\x01line\x7f",
                               "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d "
                               "\xd8\xb9\xd8\xa7\xd9\x84\xd9\x85"};
  for (const std::string& n : names) d.layers.push_back(pixels(n));
  d.layers.push_back(pixels("Layer 1"));
  Rows r(std::move(d));
  for (int i = 0; i < 20; ++i) r.frame(ImVec2(-100, -100), false);
  ASSERT_EQ(drawn_rows(r.state->widget_memory).size(), 5u);
  for (const LayerRowRecord& rec : drawn_rows(r.state->widget_memory)) {
    EXPECT_LE(rec.name.x1, rec.row.x1) << rec.layer_id;
    EXPECT_LE(rec.name.y1 - rec.name.y0, 20) << "one line";
  }
}

// The roomier themes: 46-point rows with 34-point thumbnails and a kind line under every name but a
// pixel layer's; the compact ones 32 and 24 and no kind line.
TEST(LayerRows, RoomyThemesHaveTallerRowsAndKindLines) {
  const ThemePalette compact = theme_palette();
  set_theme_palette(palette_for_theme(*theme_from_name("studioLight")));
  {
    Rows r(four_layers());
    const LayerRowRecord* g = r.record(r.id("G"));
    const LayerRowRecord* l1 = r.record(r.id("Layer 1"));
    ASSERT_TRUE(g && l1);
    EXPECT_FLOAT_EQ(g->row.y1 - g->row.y0, 46);
    EXPECT_FLOAT_EQ(l1->thumbnail.x1 - l1->thumbnail.x0, 34);
    // The group's name sits 7 points above the row's middle to leave room for its kind line; the pixel
    // layer's is centred.
    EXPECT_LT((g->name.y0 + g->name.y1) / 2, (g->row.y0 + g->row.y1) / 2 - 5);
    EXPECT_NEAR((l1->name.y0 + l1->name.y1) / 2, (l1->row.y0 + l1->row.y1) / 2, 1);
  }
  set_theme_palette(compact);
  Rows r(four_layers());
  const LayerRowRecord* g = r.record(r.id("G"));
  ASSERT_TRUE(g);
  EXPECT_FLOAT_EQ(g->row.y1 - g->row.y0, 32);
  EXPECT_FLOAT_EQ(g->thumbnail.x1 - g->thumbnail.x0, 24);
  EXPECT_NEAR((g->name.y0 + g->name.y1) / 2, (g->row.y0 + g->row.y1) / 2, 1);
}

TEST(LayerRows, KindLinesCountAGroupsChildren) {
  std::vector<doc::Layer> three;
  for (const char* n : {"a", "b", "c"}) three.push_back(pixels(n));
  std::vector<doc::Layer> one;
  one.push_back(pixels("a"));
  EXPECT_EQ(layer_kind_line(group("G", std::move(three))), "Group \u00b7 3 layers");
  EXPECT_EQ(layer_kind_line(group("G", std::move(one))), "Group \u00b7 1 layer");
  EXPECT_EQ(layer_kind_line(group("G", {})), "Group \u00b7 0 layers");
  EXPECT_EQ(layer_kind_line(doc::new_layer("L", doc::Adjustment{doc::Levels{}})), "Levels");
  EXPECT_EQ(layer_kind_line(doc::new_layer("T", doc::TextContent{})), "Type");
  EXPECT_EQ(layer_kind_line(pixels("P")), "");
}

// Clicks on masks choose what painting edits: the vector mask (and the Paths panel's layer path), the
// layer mask, or for an adjustment layer with a mask the mask wherever the row is clicked.
TEST(LayerRows, MaskClicksChooseTheTarget) {
  doc::Document d = four_layers();
  d.layers[1].mask = doc::Mask{};
  d.layers[1].vector_mask = vector::VectorMask{};
  doc::Layer levels = doc::new_layer("Levels 1", doc::Adjustment{doc::Levels{}});
  levels.mask = doc::Mask{};
  d.layers.push_back(std::move(levels));
  Rows r(std::move(d));
  const json layer1 = r.id("Layer 1"), adjustment = r.id("Levels 1");
  const LayerRowRecord* row = r.record(r.id("Layer 1"));
  ASSERT_TRUE(row);
  // The mask squares follow the layer's thumbnail: 6 points, a 10-point lead-in, then the square.
  const float edge = row->thumbnail.x1 - row->thumbnail.x0;
  const float mask_left = row->thumbnail.x1 + 6 + 10, vector_left = mask_left + edge + 8 + 10;
  const float cy = (row->row.y0 + row->row.y1) / 2;
  EXPECT_EQ(
      r.click(ImVec2(mask_left + edge / 2, cy)),
      (PendingCommands{{"layer.select", {{"layer", layer1}, {"mode", "replace"}}}, {"ui.maskTarget", true}}));
  EXPECT_EQ(r.click(ImVec2(vector_left + edge / 2, cy)),
            (PendingCommands{{"layer.select", {{"layer", layer1}, {"mode", "replace"}}},
                             {"ui.vectorMaskTarget", true}}));
  EXPECT_EQ(r.state->selected_path, PathKey::layer());
  hold(false, true, false);
  EXPECT_EQ(r.click(ImVec2(mask_left + edge / 2, cy)),
            (PendingCommands{{"layer.layerMask.enabled", {{"layer", layer1}, {"enabled", false}}}}));
  // The vector mask's switch, while it is not a command of this program, says so and queues nothing.
  const PendingCommands vector_switch = r.click(ImVec2(vector_left + edge / 2, cy));
  if (engine::find_command_spec(r.state->engine, "layer.vectorMask.enabled")) {
    EXPECT_EQ(vector_switch,
              (PendingCommands{{"layer.vectorMask.enabled", {{"layer", layer1}, {"enabled", false}}}}));
  } else {
    EXPECT_TRUE(vector_switch.empty());
    EXPECT_TRUE(r.state->ui.status_error);
    EXPECT_NE(r.state->ui.status_message.find("layer.vectorMask.enabled"), std::string::npos)
        << r.state->ui.status_message;
  }
  hold(false, false, true);
  EXPECT_EQ(r.click(ImVec2(vector_left + edge / 2, cy)),
            (PendingCommands{{"select.loadSelection",
                              {{"channel", "vectorMask"}, {"layer", layer1}, {"operation", "new"}}}}));
  hold(false, false, false);
  EXPECT_EQ(r.click(r.row_at("Levels 1", 0.5f)),
            (PendingCommands{{"layer.select", {{"layer", adjustment}, {"mode", "replace"}}},
                             {"ui.maskTarget", true}}));
}

// A layer asked to be revealed is scrolled into view at once, by the least scrolling; rows out of view
// leave no record but keep their space.
TEST(LayerRows, ARevealedLayerIsScrolledIntoView) {
  doc::Document d = four_layers();
  for (int i = 0; i < 40; ++i) d.layers.insert(d.layers.begin() + 1, pixels("Low " + std::to_string(i)));
  Rows r(std::move(d));
  EXPECT_LT(drawn_rows(r.state->widget_memory).size(), 25u) << "rows below the window are not drawn";
  EXPECT_FALSE(r.record(r.id("Background")));
  r.reveal = r.id("Background");
  r.frame(ImVec2(-100, -100), false);
  r.reveal.reset();
  r.frame(ImVec2(-100, -100), false);
  const LayerRowRecord* bg = r.record(r.id("Background"));
  ASSERT_TRUE(bg) << "the revealed row is drawn";
  EXPECT_LE(bg->row.y1, 600.5f);
  EXPECT_GE(bg->row.y1, 560) << "scrolled no further than it takes";
  EXPECT_FALSE(r.record(r.id("T"))) << "the top rows left the view";
  EXPECT_TRUE(r.record(r.id("G"))) << "a group's row is always drawn";
}

// The dock runs what the rows asked for: the target flags are the interface's own, the rest the engine's.
TEST(LayersPending, TargetsAreThePanelsOwnAndCommandsRun) {
  Rows r(four_layers());
  const doc::LayerId t = r.id("T");
  PendingCommands& pending = r.state->pending_commands;
  pending = {{"layer.select", {{"layer", r.id("Layer 1")}, {"mode", "replace"}}},
             {"layer.layerMask.revealAll", json::object()},
             {"ui.maskTarget", true}};
  run_pending_commands(*r.state);
  EXPECT_TRUE(layer_mask_targeted(*r.state));
  pending = {{"ui.vectorMaskTarget", true}};
  run_pending_commands(*r.state);
  EXPECT_FALSE(layer_mask_targeted(*r.state));
  EXPECT_TRUE(r.state->vector_mask_target);
  pending = {{"layer.setProps", {{"layer", r.id("T")}, {"name", "Title"}}}};
  run_pending_commands(*r.state);
  EXPECT_TRUE(r.state->pending_commands.empty());
  EXPECT_EQ(r.id("Title"), t);
}

}  // namespace
}  // namespace qv::ui::layer_rows_test
