// The preset lists' tree (open groups, list and grid cells, clicks, double-clicks and drops), the frame
// that carries its events out, the Tool Presets list, and the cells' painters (the pattern swatch read
// pixel by pixel), in a toolkit context without a window.
#include "ui/panels/presets/preset_tree.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/catalogue.hpp"
#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "support/doc_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/panels/presets/preset_cells.hpp"
#include "ui/panels/presets/preset_lists.hpp"
#include "ui/state/tool_options.hpp"
#include "ui/state/tool_table.hpp"
#include "ui/tools/tool_flyout.hpp"
#include "vector/path.hpp"

namespace qv::ui::preset_tree_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

// A tree over three groups of patterns, drawn each frame into fresh event lists.
struct Tree {
  // The groups live here, and operator() hands them to in.groups again on each call, so a test may
  // change them between frames.
  std::vector<PresetGroupView> groups;
  PresetTreeInputs in;
  // The events, hits and drop hold the results of the latest frame alone, while toggled and rename
  // below carry over from frame to frame as the panel's own state would.
  PresetActions events;
  std::vector<GroupHeaderHit> hits;
  std::optional<PresetDrop> drop;
  // Holds keys of the form "patterns/A", one for each group whose open state is flipped from its
  // default; a key's presence does not by itself mean open.
  std::set<std::string, std::less<>> toggled;
  std::optional<PendingRename> rename;

  explicit Tree(std::vector<PresetGroupView> g) : groups(std::move(g)) {
    in.list = find_preset_list_kind("patterns");
    in.colors = preset_tree_colors(theme_palette());
  }
  // Draws one frame of the tree. Clearing the results first means a check after a frame sees what
  // that very frame reported, so an event has to be read before the next frame runs.
  void operator()() {
    in.groups = groups;
    events.clear();
    hits.clear();
    drop.reset();
    PresetTreeOutputs out{events, hits, drop, toggled, rename};
    preset_group_tree(in, out);
  }
};

// Builds a group whose preset keys are its name and an index, so group("A", 2) holds "A0" and "A1"
// labelled "Preset 0" and "Preset 1". Keys stay distinct as long as group names do; n = 0 gives an
// empty group.
PresetGroupView group(std::string name, size_t n) {
  // The name is moved into the view here, so the loop below reads g.name and not the emptied
  // parameter.
  PresetGroupView g{std::move(name), {}};
  for (size_t i = 0; i < n; ++i)
    g.presets.push_back({g.name + std::to_string(i), "Preset " + std::to_string(i)});
  return g;
}

// Looks up where a preset's cell was drawn, by the name the tree notes it under: cell("A0") asks
// for "qv-preset:patterns/A0".
RectF cell(std::string_view key) {
  return BareFrames::rect("qv-preset:patterns/" + std::string(key));
}
// A rectangle that was not noted comes back without width, so a positive width stands for having
// been drawn.
bool drawn(const RectF& r) {
  return r.x1 > r.x0;
}

// The open state is the default (first group open, the others closed) flipped by the toggled key.
// The same click therefore closes A and opens B, and both keys end up in the set.
TEST(PresetTree, OnlyTheFirstGroupStartsOpenAndAHeaderClickTogglesItsKey) {
  Tree t({group("A", 2), group("B", 2), group("C", 0)});
  BareFrames h;
  const auto body = [&] { t(); };
  // A first frame with the mouse outside the window lays the tree out, since the rectangles the
  // later clicks aim at exist only after drawing.
  h.frame(-100, -100, false, body);
  EXPECT_TRUE(drawn(cell("A0")));
  EXPECT_FALSE(drawn(cell("B0")));
  ASSERT_EQ(t.hits.size(), 3u) << "every header is reported, open or closed";
  EXPECT_EQ(t.hits[2].group, "C");
  EXPECT_FLOAT_EQ(t.hits[0].rect.y1 - t.hits[0].rect.y0, 22);

  h.click(BareFrames::middle(t.hits[0].rect), body);
  EXPECT_TRUE(t.toggled.contains("patterns/A"));
  h.frame(-100, -100, false, body);  // A closes, so B's header moves up
  h.click(BareFrames::middle(t.hits[1].rect), body);
  EXPECT_TRUE(t.toggled.contains("patterns/B"));
  // The click on B changes its state, and this further frame draws the result that the checks
  // below read.
  h.frame(-100, -100, false, body);
  EXPECT_FALSE(drawn(cell("A0"))) << "the first group's toggled key closes it";
  EXPECT_TRUE(drawn(cell("B1")));
  // B's open area lies under its header; C's header follows B's cells.
  EXPECT_GT(cell("B0").y0, t.hits[1].rect.y1);
  EXPECT_GT(t.hits[2].rect.y0, cell("B1").y1);
}

// A grid cell of 40 takes a pitch of 44, its size and a gap of 4, and the area is rows × 44 + 2.
// Width 136 holds exactly three columns: 8 points in, three cells and two gaps make 8 + 120 + 8 =
// 136. A list has one column of rows 24 high, whatever the size.
TEST(PresetTree, LayoutOfListAndGridCells) {
  struct Case {
    size_t count;
    float width;
    bool list;
    float size;
    size_t columns, rows;
    float area;
  };
  // Seven presets in three columns round up to three rows, giving 134. The last case passes a size
  // that is not a number and expects the layout of size 40: two columns, as a third would need 136
  // of the 100 points, and 2 × 44 + 2 = 90 high.
  for (const Case& c : {
           Case{7, 3 * 44 + 4, false, 40, 3, 3,
                3 * 44 + 2},                          // seven in three columns: the third row holds one
           Case{0, 300, false, 40, 6, 0, 2},          // an open group without presets keeps 2 points
           Case{3, 20, false, 40, 1, 3, 3 * 44 + 2},  // narrower than a cell: still one column
           Case{5, 200, true, 20.5f, 1, 5, 5 * 24 + 2},
           Case{4, 100, false, std::numeric_limits<float>::quiet_NaN(), 2, 2, 2 * 44 + 2},
       }) {
    const PresetGridLayout l = preset_grid_layout(c.count, c.width, c.list, c.size);
    EXPECT_EQ(l.columns, c.columns) << c.count << " in " << c.width;
    EXPECT_EQ(l.rows, c.rows) << c.count << " in " << c.width;
    EXPECT_FLOAT_EQ(l.area_height, c.area) << c.count << " in " << c.width;
  }
  const PresetGridLayout grid = preset_grid_layout(7, 136, false, 40);
  EXPECT_EQ(grid.cell(6, 100, 50), (RectF{108, 138, 148, 178})) << "row 2, column 0, 8 points in";
  // Index 4 in three columns is row 1, column 1: x = 100 + 8 + 44 = 152 and y = 50 + 44 = 94.
  EXPECT_EQ(grid.cell(4, 100, 50), (RectF{152, 94, 192, 134}));
  // The size of 12 plays no part in a list: row 1 runs from 24 to 48 and spans the full 200
  // points, without the grid's 8 point inset.
  const PresetGridLayout list = preset_grid_layout(2, 200, true, 12);
  EXPECT_EQ(list.cell(1, 0, 0), (RectF{0, 24, 200, 48}));
}

TEST(PresetTree, TwentyPointFiveIsAListAndTwentyPointSixAGrid) {
  Tree t({group("A", 3)});
  BareFrames h;
  // A width of 0 in the pair marks the size expected to give a list row; otherwise the cell must
  // be as wide as the size itself.
  for (const auto& [size, width] : {std::pair{20.5f, 0.0f}, std::pair{20.6f, 20.6f}}) {
    t.in.thumb_size = size;
    // The tree takes list mode as an input beside the size, so the caller has to make this
    // comparison. The limit is inclusive and lies from 20.5 up to, but not including, 20.6.
    t.in.list_mode = size <= kPresetListModeMaxSize;
    h.frame(-100, -100, false, [&] { t(); });
    const RectF r = cell("A0");
    if (width == 0) {
      EXPECT_GT(r.x1 - r.x0, 300) << "a list row spans the panel";
      EXPECT_FLOAT_EQ(r.y1 - r.y0, 24);
    } else {
      EXPECT_FLOAT_EQ(r.x1 - r.x0, width);
    }
  }
}

// A click is reported on the frame of its release, as a Select. When a second press follows at
// once, its release reports an Apply in place of another Select, so one double-click gives Select
// and then Apply.
TEST(PresetTree, AClickSelectsAndADoubleClickAppliesAlone) {
  Tree t({group("A", 3)});
  BareFrames h;
  const auto body = [&] { t(); };
  h.frame(-100, -100, false, body);
  const ImVec2 at = BareFrames::middle(cell("A1"));
  h.frame(at, false, body);
  h.frame(at, true, body);
  h.frame(at, false, body);
  // The events are those of the release frame alone, as the tree's lists are emptied before each
  // draw.
  ASSERT_EQ(t.events.size(), 1u);
  EXPECT_EQ(t.events[0], (PresetAction{PresetActionKind::Select, "A1", {}, {}}));
  h.frame(at, true, body);
  h.frame(at, false, body);
  ASSERT_EQ(t.events.size(), 1u) << "the completing release applies, and selects nothing";
  EXPECT_EQ(t.events[0].kind, PresetActionKind::Apply);
  EXPECT_EQ(t.events[0].preset, "A1");
}

// The tree records just the preset and the point where the drag ended; turning that into a move is
// left to resolve_preset_drop, which needs the header rectangles of the same frame.
TEST(PresetTree, ADragLetGoOverAHeaderMovesThePresetAndInsideItsCellRecordsNothing) {
  Tree t({group("A", 3), group("B", 1)});
  BareFrames h;
  const auto body = [&] { t(); };
  h.frame(-100, -100, false, body);
  const RectF from = cell("A0");
  const ImVec2 start = BareFrames::middle(from);
  // Within the cell: pressed, moved past the drag threshold, let go inside.
  h.frame(start, false, body);
  h.frame(start, true, body);
  // 12 points each way is about 17 in a straight line, well beyond ImGui's default drag threshold
  // of 6, so this counts as a drag and the missing drop comes from the release point, not from too
  // short a move.
  h.frame(ImVec2(start.x + 12, start.y + 12), true, body);
  h.frame(ImVec2(start.x + 15, start.y + 15), false, body);
  EXPECT_FALSE(t.drop);

  // Aims at B's header where the latest frame reported it; hits keep the order of the groups, so
  // index 1 is B.
  const ImVec2 header = BareFrames::middle(t.hits[1].rect);
  h.frame(start, false, body);
  h.frame(start, true, body);
  h.frame(ImVec2(start.x, start.y + 30), true, body);
  h.frame(header, true, body);
  h.frame(header, false, body);
  // The drop must be read on the release frame, because the next draw resets it.
  ASSERT_TRUE(t.drop);
  EXPECT_EQ(t.drop->preset, "A0");
  // The canvas is placed far from the panel, so nothing but a header can claim this point.
  const auto moved = resolve_preset_drop(*t.drop, t.hits, CanvasRect{1000, 1000, 2000, 2000});
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, (PresetAction{PresetActionKind::MovePreset, "A0", "B", {}}));
}

TEST(PresetTree, ADropResolvesToAHeaderThenTheCanvasEdgesIncluded) {
  // The two headers overlap between y = 20 and y = 22, which lets one point test which of them is
  // preferred.
  const std::vector<GroupHeaderHit> hits{{{0, 0, 100, 22}, "A"}, {{0, 20, 100, 42}, "B"}};
  const CanvasRect canvas{200, 0, 800, 600};
  struct Case {
    float x, y;
    std::optional<PresetActionKind> kind;
    const char* group;
  };
  // (100, 22) is A's corner and also on B's right edge, and A comes first. (800, 600) is the
  // canvas's far corner and still counts as inside. (150, 300) falls in the gap between the
  // headers, which end at x = 100, and the canvas, which begins at 200, so it resolves to nothing.
  for (const Case& c :
       {Case{100, 22, PresetActionKind::MovePreset, "A"},  // on the edge: the first header wins
        Case{50, 30, PresetActionKind::MovePreset, "B"}, Case{800, 600, PresetActionKind::DropOnCanvas, ""},
        Case{150, 300, std::nullopt, ""}}) {
    const auto r = resolve_preset_drop(PresetDrop{"p", c.x, c.y}, hits, canvas);
    ASSERT_EQ(r.has_value(), c.kind.has_value()) << c.x << "," << c.y;
    if (!r) continue;
    EXPECT_EQ(r->kind, *c.kind);
    EXPECT_EQ(r->group, c.group);
    // A drop on the canvas names no group but keeps its point, so the receiver knows where it
    // landed.
    if (r->kind == PresetActionKind::DropOnCanvas) {
      EXPECT_EQ((std::pair{r->x, r->y}), (std::pair{c.x, c.y}));
    }
  }
}

TEST(PresetTree, TheFrameCarriesASelectOutAndRunsTheApplyOnlyOnceRegistered) {
  // The catalogue is empty, so no command can run: the Apply from the double-click has to be
  // dropped without a log entry or an error.
  auto s = new_app_state(engine::new_engine(engine::make_catalogue({})), PlatformServices{});
  for (const char* id : {"p1", "p2"})
    s->engine.patterns.push_back(
        doc::Pattern{id, std::string("Pattern ") + id, 1, 1, raster::new_surface(doc::testing::rgba8())});
  BareFrames h(ImVec2(300, 400));
  const auto body = [&] { preset_panel_frame(*s, "patterns"); };
  h.frame(-100, -100, false, body);
  const ImVec2 at = BareFrames::middle(cell("p2"));
  // Hover, press, release, press, release: the first release selects p2, the second asks to apply
  // it. The selection made by the first must survive the second.
  for (bool down : {false, true, false, true, false}) h.frame(at, down, body);
  EXPECT_EQ(s->preset_panels.preset_selection["patterns"], "p2");
  EXPECT_TRUE(s->engine.command_log.empty()) << "\"pattern.presets.apply\" is not registered";
  EXPECT_FALSE(s->ui.status_error);
}

// ---------------------------------------------------------------- Tool Presets

TEST(ToolPresetsList, EmptyTextFollowsCurrentToolOnlyAndAClickAppliesEvenTheSelectedRow) {
  // The list gets the catalogue, the rows and the selection as plain arguments, so it is tested
  // here without an application state or any registered command.
  auto e = engine::new_engine(engine::make_catalogue({}));
  BareFrames h;
  std::vector<ToolPresetRow> rows;
  bool only = false;
  std::optional<std::string> selected, apply;
  std::optional<PendingRename> rename;
  PendingCommand pending;
  const auto body = [&] {
    // Reset before each draw, so after h.click the value is what the last frame of the click put
    // there.
    apply.reset();
    tool_presets_list(*e.catalogue, rows, only, selected, tool_presets_colors(theme_palette()), apply, rename,
                      pending);
  };
  h.frame(-100, -100, false, body);
  EXPECT_TRUE(drawn(BareFrames::rect("qv-tool-presets-empty")));
  rows = {{"Soft", "brush"}, {"Odd", "no such tool"}};
  // The clicked row is already the selected one, which shows that applying does not depend on the
  // selection changing.
  selected = "Soft";
  h.frame(-100, -100, false, body);
  EXPECT_FALSE(drawn(BareFrames::rect("qv-tool-presets-empty")));
  const RectF soft = BareFrames::rect("qv-tool-preset:Soft"), odd = BareFrames::rect("qv-tool-preset:Odd");
  EXPECT_FLOAT_EQ(soft.y1 - soft.y0, 24);
  EXPECT_FLOAT_EQ(odd.y0, soft.y1) << "rows touch";
  h.click(BareFrames::middle(soft), body);
  EXPECT_EQ(apply, "Soft");
  // A plain click on a row answers through apply and queues no command.
  EXPECT_FALSE(pending);

  // A text that names no tool gets the "settings" icon, while a hyphenated spelling with mixed
  // case still finds its tool.
  EXPECT_EQ(tool_preset_icon("no such tool"), "settings");
  EXPECT_EQ(tool_preset_icon("rect-Marquee"), tool_icon(1));
  EXPECT_EQ(tool_preset_icon("brush"), tool_icon(12));
}

TEST(ToolPresetsList, RowsAreTheEnginesPresetsAndCurrentToolOnlyKeepsTheActiveToolsOwn) {
  // The tool is kept as text in differing forms: "Clone Stamp Tool" has to match Tool::CloneStamp
  // just as "brush" matches Tool::Brush.
  const std::vector<presets::ToolPreset> kept = {{"Soft", "brush", {}},
                                                 {"Stamp", "Clone Stamp Tool", {}},
                                                 {"Odd", "no such tool", {}},
                                                 {"Hard", "paintbrush", {}}};
  const auto names = [](const std::vector<ToolPresetRow>& rows) {
    std::vector<std::string> out;
    for (const ToolPresetRow& r : rows) out.push_back(r.name);
    return out;
  };
  constexpr auto kBrush = static_cast<uint8_t>(Tool::Brush), kStamp = static_cast<uint8_t>(Tool::CloneStamp);
  // With the filter off, the active tool does not matter: all four rows come out in stored order,
  // even the one whose tool is unknown.
  EXPECT_EQ(names(tool_preset_rows(kept, false, kBrush)),
            (std::vector<std::string>{"Soft", "Stamp", "Odd", "Hard"}));
  EXPECT_EQ(names(tool_preset_rows(kept, true, kStamp)), (std::vector<std::string>{"Stamp"}));
  const std::vector<std::string> brush = names(tool_preset_rows(kept, true, kBrush));
  EXPECT_EQ(brush.front(), "Soft");
  EXPECT_EQ(std::count(brush.begin(), brush.end(), "Odd"), 0) << "a text naming no tool is nobody's";
  EXPECT_TRUE(tool_preset_rows({}, false, kBrush).empty());
}

TEST(ToolPresetsList, ThePanelListsTheBuiltInPresetsAndAClickTakesTheToolAndItsOptions) {
  // The full catalogue is needed here, unlike in the tests with an empty one, because the click
  // must really take the preset and not just ask for it.
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  s->background_jobs = false;
  BareFrames h(ImVec2(300, 400));
  const auto body = [&] { tool_presets_panel(*s); };
  h.frame(-100, -100, false, body);
  // Without this check an empty preset list would let the loop below pass without testing
  // anything.
  ASSERT_FALSE(s->engine.tool_presets.empty());
  for (const presets::ToolPreset& p : s->engine.tool_presets)
    EXPECT_TRUE(drawn(BareFrames::rect("qv-tool-preset:" + p.name))) << p.name;
  EXPECT_FALSE(drawn(BareFrames::rect("qv-tool-presets-empty")));

  // A gradient preset's row: its tool becomes the active one and its options reach the options bar.
  s->ui.active_tool = static_cast<uint8_t>(Tool::Brush);
  // The tool and the style both start away from the preset's values, so the checks after the click
  // can hold only if the click changed them.
  s->ui.tool_options.gradient_style = "linear";
  h.click(BareFrames::middle(BareFrames::rect("qv-tool-preset:Radial Gradient")), body);
  EXPECT_EQ(s->ui.active_tool, static_cast<uint8_t>(Tool::Gradient));
  EXPECT_EQ(s->ui.tool_options.gradient_style, "radial");
  EXPECT_EQ(s->preset_panels.selected_tool_preset, "Radial Gradient");
  EXPECT_FALSE(s->ui.status_error) << s->ui.status_message;

  // Current Tool Only, the Gradient tool active: only its preset is left.
  s->preset_panels.current_tool_only = true;
  h.frame(-100, -100, false, body);
  EXPECT_TRUE(drawn(BareFrames::rect("qv-tool-preset:Radial Gradient")));
  EXPECT_FALSE(drawn(BareFrames::rect("qv-tool-preset:Soft Round 100 px")));

  // Without presets the panel says so, and the footer still shows.
  s->engine.tool_presets.clear();
  h.frame(-100, -100, false, body);
  EXPECT_TRUE(drawn(BareFrames::rect("qv-tool-presets-empty")));
  EXPECT_TRUE(drawn(BareFrames::rect("qv-tool-presets-new")));
  EXPECT_FALSE(s->preset_panels.selected_tool_preset) << "a selection the list no longer shows goes";
}

// The tool and its options are taken separately: a gradient_style of 7, a number where text
// belongs, raises the error flag and leaves all options as they were, yet the tool still becomes
// the eraser.
TEST(ToolPresetsList, AnAnswerWithUnreadableOptionsKeepsTheToolOptions) {
  auto s = new_app_state(engine::new_engine(engine::make_catalogue({})), PlatformServices{});
  const ToolOptions before = s->ui.tool_options;
  take_tool_preset(*s, json{{"tool", "eraser"}, {"options", {{"toolOptions", {{"gradient_style", 7}}}}}});
  EXPECT_EQ(s->ui.active_tool, static_cast<uint8_t>(Tool::Eraser));
  EXPECT_EQ(s->ui.tool_options, before);
  EXPECT_TRUE(s->ui.status_error);
  // Cleared so that the last check can tell whether the odd answers below raise an error of their
  // own; they must be ignored quietly.
  s->ui.status_error = false;
  for (const json& odd :
       {json(), json::array(), json{{"tool", 3}}, json{{"tool", "nothing"}, {"options", "x"}}})
    take_tool_preset(*s, odd);
  EXPECT_EQ(s->ui.active_tool, static_cast<uint8_t>(Tool::Eraser)) << "answers without a tool change none";
  EXPECT_FALSE(s->ui.status_error);
}

// ---------------------------------------------------------------- cells

doc::Pattern pattern(uint32_t w, uint32_t h,
                     const std::function<std::array<float, 4>(uint32_t, uint32_t)>& colour) {
  // Pixels go through an 8-bit surface, so a colour is rounded to 255 steps and limited to the
  // range 0 to 1 before the swatch code sees it.
  raster::Surface s = raster::new_surface(doc::testing::rgba8());
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const std::array<float, 4> c = colour(x, y);
      raster::write_pixel(s, static_cast<int32_t>(x), static_cast<int32_t>(y), c);
    }
  // The id is the same for all patterns made here, which matters to anything that keeps swatches
  // by id.
  return doc::Pattern{"id", "name", w, h, std::move(s)};
}

// Reads one pixel from rows packed without padding, four bytes each: (1, 2) in an image 64 wide
// starts at byte (2 × 64 + 1) × 4 = 516. The offset is computed as size_t, and the caller must
// stay within the image.
std::array<uint8_t, 4> px(const PreviewImage& im, uint32_t x, uint32_t y) {
  const uint8_t* p = im.rgba.data() + (size_t{y} * im.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(PatternSwatch, SmallPatternsRepeatAndLargeOnesShrinkByPointSampling) {
  // 16 × 16, each pixel its own colour: the swatch holds it four times each way.
  const doc::Pattern p16 = pattern(16, 16, [](uint32_t x, uint32_t y) {
    // Dividing by 15, the last index, spreads 16 columns over the full range: column 15 gives 255
    // and row 3 gives 3 / 15 × 255 = 51.
    return std::array<float, 4>{static_cast<float>(x) / 15, static_cast<float>(y) / 15, 0, 1};
  });
  const PreviewImage s16 = pattern_swatch_image(p16);
  ASSERT_EQ(s16.width, 64u);
  ASSERT_EQ(s16.rgba.size(), 64u * 64 * 4);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) ASSERT_EQ(px(s16, x, y), px(s16, x % 16, y % 16)) << x << "," << y;
  EXPECT_EQ(px(s16, 15, 3), (std::array<uint8_t, 4>{255, 51, 0, 255}));
  // Guards the loop above, which a swatch of one flat colour would also pass.
  EXPECT_NE(px(s16, 1, 0), px(s16, 0, 0));

  // 256 × 64: a quarter of its size, whole width across, its rows four times down.
  const doc::Pattern wide = pattern(256, 64, [](uint32_t x, uint32_t y) {
    // Red carries the source column and green the source row, so a swatch pixel tells which source
    // pixel it came from.
    return std::array<float, 4>{static_cast<float>(x) / 255, static_cast<float>(y) / 63, 0, 1};
  });
  const PreviewImage sw = pattern_swatch_image(wide);
  EXPECT_EQ(px(sw, 63, 0)[0], 252) << "column 63 shows source column 252";
  EXPECT_EQ(px(sw, 5, 17), px(sw, 5, 1)) << "16 output rows, repeated";
  // The longer side sets the scale, 256 / 64 = 4, for both directions. Output row 1 thus reads
  // source row 4, whose green is 4 / 63 × 255 = 16.2, stored as 16.
  EXPECT_EQ(px(sw, 5, 1)[1], 16) << "row 1 shows source row 4";

  // 1 × 1 (and a 0 × 0 counted as one): one flat colour.
  const PreviewImage flat = pattern_swatch_image(pattern(1, 1, [](uint32_t, uint32_t) {
    return std::array<float, 4>{1, 0.5f, 0, 1};
  }));
  // Steps of 9 walk the diagonal from corner to corner in eight samples; 0.5 × 255 = 127.5 is
  // stored as 128.
  for (uint32_t i = 0; i < 64; i += 9)
    EXPECT_EQ(px(flat, i, 63 - i), (std::array<uint8_t, 4>{255, 128, 0, 255}));
  doc::Pattern none = pattern(1, 1, [](uint32_t, uint32_t) { return std::array<float, 4>{0, 0, 1, 1}; });
  // The stated size is zero, but the blue pixel at (0, 0) is still in the surface, and that is
  // what fills the swatch.
  none.width = none.height = 0;
  EXPECT_EQ(px(pattern_swatch_image(none), 40, 40), (std::array<uint8_t, 4>{0, 0, 255, 255}));
  // A size no surface could hold (a damaged file's) reads only the samples, from the surface's default.
  doc::Pattern huge = pattern(1, 1, [](uint32_t, uint32_t) { return std::array<float, 4>{0, 1, 0, 1}; });
  // This width fits uint32_t but not int32_t. The work must follow the 64 × 64 samples, not the
  // stated size, or this call would not finish in reasonable time or memory.
  huge.width = 4'000'000'000u;
  huge.height = 3;
  const PreviewImage sh = pattern_swatch_image(huge);
  EXPECT_EQ(sh.rgba.size(), 64u * 64 * 4);
  EXPECT_EQ(px(sh, 0, 0), (std::array<uint8_t, 4>{0, 255, 0, 255}));
}

// The first pixel is white with no alpha and must lose its colour. In the second, blue 2 is
// limited to 1 and alpha 0.5 becomes 128, so red and blue come to 128 and green, half of that, to
// 64.
TEST(PatternSwatch, AlphaPremultipliesAndAFullyTransparentPixelIsTransparentBlack) {
  const PreviewImage s = pattern_swatch_image(pattern(2, 1, [](uint32_t x, uint32_t) {
    return x == 0 ? std::array<float, 4>{1, 1, 1, 0} : std::array<float, 4>{1, 0.5f, 2, 0.5f};
  }));
  EXPECT_EQ(px(s, 0, 0), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(px(s, 1, 0), (std::array<uint8_t, 4>{128, 64, 128, 128}))
      << "clamped, scaled, then premultiplied";
}

TEST(PatternSwatch, ASwatchIsMadeOncePerPatternId) {
  WidgetMemory memory;
  doc::Pattern p = pattern(2, 2, [](uint32_t, uint32_t) { return std::array<float, 4>{1, 0, 0, 1}; });
  // Even an empty id needs a key other than zero.
  EXPECT_NE(pattern_swatch_key(""), 0u);
  EXPECT_EQ(pattern_swatch_key("id"), pattern_swatch_key("id"));
  EXPECT_NE(pattern_swatch_key("id"), pattern_swatch_key("id2"));
  (void)pattern_swatch_texture(memory, p);
  EXPECT_NE(memory.find<gpu::gl::TextureHandle>(pattern_swatch_key("id")), nullptr);
  const size_t kept = memory.size();
  // The surface is replaced but the id stays, and no entry is added: the id alone makes the key,
  // so new pixels need a new id to get a swatch of their own.
  p.surface = raster::new_surface(doc::testing::rgba8());
  (void)pattern_swatch_texture(memory, p);
  EXPECT_EQ(memory.size(), kept) << "the same id keeps its swatch";
}

// Makes a closed outline of four knots. The three points of each knot coincide, which keeps the
// edges straight; equal corners give a shape without area.
vector::Path rectangle(double x0, double y0, double x1, double y1) {
  vector::Subpath sub;
  sub.closed = true;
  for (const geom::Point p :
       {geom::Point{x0, y0}, geom::Point{x1, y0}, geom::Point{x1, y1}, geom::Point{x0, y1}})
    sub.knots.push_back(vector::Knot{p, p, p});
  vector::Path path;
  path.subpaths.push_back(std::move(sub));
  return path;
}

// The longer side fills 64 - 2 × 4 = 56 pixels, a scale of 0.56, so 50 becomes 28 and the rest is
// split evenly: (64 - 28) / 2 = 18. The position at (500, 500) drops out. Rows run from 18 up to,
// but not including, 46.
TEST(ShapeCell, TheSilhouetteFitsTheShapeCentredWithinItsMargin) {
  // 100 × 50 at (500, 500): 56 × 28 pixels, 4 in from the sides, centred top to bottom (rows 18 to 46).
  const PreviewImage im = shape_silhouette_image(rectangle(500, 500, 600, 550));
  ASSERT_EQ(im.rgba.size(), 64u * 64 * 4);
  EXPECT_EQ(px(im, 32, 32), (std::array<uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(px(im, 4, 30)[3], 255);
  EXPECT_EQ(px(im, 3, 30)[3], 0) << "the margin";
  EXPECT_EQ(px(im, 32, 17)[3], 0);
  EXPECT_EQ(px(im, 32, 18)[3], 255);
  EXPECT_EQ(px(im, 32, 46)[3], 0);
  // No area, no silhouette: a lone point, an empty path.
  vector::Path dot = rectangle(5, 5, 5, 5);
  for (const vector::Path& none : {dot, vector::Path{}}) {
    const PreviewImage e = shape_silhouette_image(none);
    EXPECT_TRUE(std::all_of(e.rgba.begin(), e.rgba.end(), [](uint8_t b) { return b == 0; }));
  }
  // The texture is kept by the whole outline: the same shape once, a changed one anew.
  WidgetMemory memory;
  engine::CustomShape star{"Star", rectangle(0, 0, 10, 10)};
  (void)shape_preset_texture(memory, star);
  (void)shape_preset_texture(memory, star);
  EXPECT_EQ(memory.size(), 1u);
  // One moved anchor is enough for a new key even though the name is still "Star". The earlier
  // texture's entry stays, hence two.
  star.path.subpaths[0].knots[2].anchor.x = 20;
  (void)shape_preset_texture(memory, star);
  EXPECT_EQ(memory.size(), 2u);
}

// The body reads the preset and the foreground colour by reference, so each must be set before
// h.frame draws with it.
TEST(GradientCell, PaintsTheStopsAcrossInTheColoursOfTheFrame) {
  BareFrames h;
  std::vector<ImDrawVert> verts;
  std::array<float, 4> fg{1, 0, 0, 1};
  const std::array<float, 4> bg{0, 0, 1, 1};
  doc::GradientPreset faded = doc::default_gradient_preset();
  faded.opacity_stops = {{0, 1}, {1, 0.5f}};
  const doc::GradientPreset* preset = nullptr;
  const auto body = [&] {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Remembers how many vertices the window already had, so that just those added by the cell are
    // examined.
    const int before = dl->VtxBuffer.Size;
    preset_gradient_cell(*preset, fg, bg, RectF{10, 10, 50, 50});
    // Copied out during the frame, because ImGui reuses the draw list's buffer for the next one.
    verts.assign(dl->VtxBuffer.Data + before, dl->VtxBuffer.Data + dl->VtxBuffer.Size);
  };
  const doc::GradientPreset plain = doc::default_gradient_preset();
  preset = &plain;
  h.frame(-100, -100, false, body);
  ASSERT_EQ(verts.size(), 4u) << "one quad from the first stop to the last";
  // Vertex 0 is on the left edge and carries the foreground colour, vertex 1 on the right edge
  // with the background colour; the quad blends between them.
  EXPECT_EQ(verts[0].col, IM_COL32(255, 0, 0, 255));
  EXPECT_EQ(verts[0].pos.x, 10);
  EXPECT_EQ(verts[1].col, IM_COL32(0, 0, 255, 255));
  EXPECT_EQ(verts[1].pos.x, 50);
  fg = {0, 1, 0, 1};
  h.frame(-100, -100, false, body);
  EXPECT_EQ(verts[0].col, IM_COL32(0, 255, 0, 255)) << "the foreground stop follows the colour";
  // Transparency shows a checkerboard behind: more than the gradient's quad is drawn.
  preset = &faded;
  h.frame(-100, -100, false, body);
  // The gradient over two stops was 4 vertices when opaque, so more than 8 means more than one
  // further quad was drawn.
  EXPECT_GT(verts.size(), 8u);
}

}  // namespace
}  // namespace qv::ui::preset_tree_test
