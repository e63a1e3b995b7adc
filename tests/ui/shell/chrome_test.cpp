// The window's chrome in headless frames: menu levels placed inside the window at any size, the keys
// reaching rows a short window hides.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../editor_fixture.hpp"
#include "../headless_frames.hpp"
#include "doc/layer.hpp"
#include "i18n/i18n.hpp"
#include "raster/surface.hpp"
#include "ui/menus/key_input.hpp"
#include "ui/menus/menu_table.hpp"
#include "ui/menus/nav.hpp"
#include "ui/menus/top_bar.hpp"
#include "ui/shell/history_log.hpp"
#include "ui/shell/status_readouts.hpp"
#include "ui/shell/ui_scale.hpp"

namespace qv::ui::chrome_test {
namespace {

using testing::HeadlessFrames;

// Drives the window's chrome without a display and reads back what each frame left in the
// application state. Some tests call a pure function with a table of inputs; the others build a
// small painted document, hand it to HeadlessFrames, set or click something, run a frame and then
// look at the menu rectangles, status texts, undo history or log. The order matters there:
// rectangles and highlights exist once a frame has laid them out, so a frame has to come between a
// change and the check on it. The menu tests share title_index, which gives kMenuTitles.size() for
// a title that is not in the table.
size_t title_index(std::string_view title) {
  return static_cast<size_t>(std::find(kMenuTitles.begin(), kMenuTitles.end(), title) - kMenuTitles.begin());
}

// Edges that touch the window's border count as inside. The last condition refuses a rectangle of
// no height, so a level that was not laid out cannot pass by lying at the origin.
bool inside(const MenuRect& r, float w, float h) {
  return r.min_x >= 0 && r.min_y >= 0 && r.max_x <= w && r.max_y <= h && r.max_y > r.min_y;
}

// The expected values follow from a 4 point margin at the window's bottom and a top limit under
// the menu bar. The greatest height is the window's height less the top less 4, so 800 - 22 - 4 =
// 774 and 400 - 22 - 4 = 374, with 64 as the least: 30 - 22 - 4 would leave 4.
TEST(MenuLevelPlacement, MovesUpScrollsAndOpensLeft) {
  struct Case {
    float x, y, w, h, sw, sh, top;
    std::optional<float> parent;
    float ex, ey, emax;
  };
  // Worked through: a level 360 high at y 700 would end at 1060, past 796, so it moves up to 796 -
  // 360 = 436. One of 2000 is first held to 374 and then starts at 396 - 374 = 22. With a parent
  // at 1000 a level 200 wide goes to 1000 - 200 = 800; without a parent it is pushed back to 1280
  // - 220 - 4 = 1056.
  for (const Case& c : {
           Case{10, 30, 200, 300, 1280, 800, 22, std::nullopt, 10, 30, 774},      // fits where it is
           Case{300, 700, 200, 360, 1280, 800, 22, 100.0f, 300, 436, 774},       // moves up to fit
           Case{300, 700, 200, 2000, 1280, 400, 22, 100.0f, 300, 22, 374},       // taller than the window
           Case{1200, 100, 200, 100, 1280, 800, 22, 1000.0f, 800, 100, 774},     // opens left of its parent
           Case{1200, 22, 220, 100, 1280, 800, 22, std::nullopt, 1056, 22, 774},  // a top menu moves left
           Case{300, 700, 0, 0, 1280, 800, 22, std::nullopt, 300, 700, 774},      // not yet measured
           Case{0, 10, 50, 50, 100, 30, 22, std::nullopt, 0, 22, 64},             // a tiny window keeps 64
       }) {
    const MenuLevelPlace p = place_menu_level(c.x, c.y, c.w, c.h, c.sw, c.sh, c.top, c.parent);
    // The requested corner goes into the message because the rows have no names of their own.
    EXPECT_FLOAT_EQ(p.x, c.ex) << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(p.y, c.ey) << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(p.max_height, c.emax) << c.x << "," << c.y;
  }
}

// Every row of Edit > Preferences lies inside a 1280 x 800 window.
TEST(MenuLevels, PreferencesSubmenuFitsTheWindow) {
  HeadlessFrames f(testing::painted_editor(64, 64, {0, 0, 8, 8}), 1280, 800);
  f.state->menu_open_top = title_index("Edit");
  f.state->menu_open_path = {"Preferences"};
  // Several frames let the levels be measured and then placed by their measured size. The path is
  // set again before each one, so the submenu is open in the last frame whatever an earlier frame
  // did to the path.
  for (int i = 0; i < 4; ++i) {
    f.state->menu_open_path = {"Preferences"};
    f.frame();
  }
  const MenuNav& nav = f.state->menu_nav;
  // These two stop the test before the indexing below could read a level that was not laid out.
  ASSERT_GE(nav.level_rects.size(), 2u);
  ASSERT_GE(nav.entries.size(), 2u);
  // Level 0 is the Edit menu and level 1 the submenu. The exact count means that adding or
  // removing a Preferences row has to be matched here.
  EXPECT_EQ(nav.entries[1].size(), 18u);
  for (size_t l = 0; l < 2; ++l) EXPECT_TRUE(inside(nav.level_rects[l], 1280, 800)) << l;
  // The level shows all its rows: its content is no taller than the level.
  EXPECT_LE(nav.level_heights[1], nav.level_rects[1].max_y - nav.level_rects[1].min_y);
}

// The menu titles stand edge to edge, no gap between them, and an open menu hangs from its title's
// left edge; a click on a title opens its menu.
TEST(MenuBarRow, TitlesAbutAndAMenuHangsFromItsTitle) {
  HeadlessFrames f(testing::painted_editor(64, 64, {0, 0, 8, 8}), 1280, 800);
  f.frame();
  // A copy, not a reference: the click and the frame after it may write the state's list again,
  // and the menu's left edge is compared with the titles as they stood when clicked.
  const std::vector<CanvasRect> titles = f.state->menu_titles;
  ASSERT_EQ(titles.size(), kMenuTitles.size());
  for (size_t i = 1; i < titles.size(); ++i) {
    EXPECT_FLOAT_EQ(titles[i].left, titles[i - 1].right) << kMenuTitles[i];
    EXPECT_GT(titles[i].right - titles[i].left, 0.0f);
  }
  const size_t layer = title_index("Layer");
  f.click(titles[layer]);
  ASSERT_EQ(f.state->menu_open_top, layer);
  // The click sets which menu is open; this further frame lays the menu out so that its rectangle
  // can be read.
  f.frame();
  ASSERT_FALSE(f.state->menu_nav.level_rects.empty());
  EXPECT_FLOAT_EQ(f.state->menu_nav.level_rects[0].min_x, titles[layer].left);
}

// In a 640 x 400 window the Layer menu scrolls; Down reaches Flatten Image and Enter runs it.
TEST(MenuLevels, KeysReachRowsAShortWindowHides) {
  auto s = testing::painted_editor(32, 32, {0, 0, 8, 8});
  // Flatten Image needs something to flatten: with a second layer its effect shows as the count
  // falling from two to one.
  ASSERT_TRUE(run_ui_command(*s, "layer.new.layer", nlohmann::json::object()));
  ASSERT_EQ(s->engine.slots[0].document->layers.size(), 2u);
  HeadlessFrames f(std::move(s), 640, 400);
  f.state->menu_open_top = title_index("Layer");
  f.frame();
  f.frame();
  // Gives the command of the highlighted row in the top level, or an empty string when no row is
  // highlighted, the index is past the entries, or the row has no command. Every access is
  // guarded, so it can be called before a highlight exists.
  const auto highlighted = [&]() -> std::string {
    const MenuNav& nav = f.state->menu_nav;
    if (nav.highlights.empty() || !nav.highlights[0] || nav.entries.empty()) return "";
    const size_t i = *nav.highlights[0];
    return i < nav.entries[0].size() && nav.entries[0][i].command ? *nav.entries[0][i].command : "";
  };
  bool reached = false;
  // The limit of 200 presses turns a highlight that gets stuck or skips the row into a failed
  // assertion instead of an endless loop.
  for (int i = 0; i < 200 && !reached; ++i) {
    f.key(kKeyDown);
    reached = highlighted() == "layer.flattenImage";
  }
  ASSERT_TRUE(reached);
  // Another frame after the last key press, so that the rectangle checked is one laid out with the
  // highlight on the row that was reached.
  f.frame();
  ASSERT_FALSE(f.state->menu_nav.level_rects.empty());
  EXPECT_TRUE(inside(f.state->menu_nav.level_rects[0], 640, 400));
  f.key(kKeyEnter);
  f.frame();
  EXPECT_FALSE(f.state->menu_open_top);
  EXPECT_EQ(f.state->engine.slots[0].document->layers.size(), 1u);
}

// The zoom is what is still missing over the scale the window system already applies: the chosen
// scale divided by the native one. Auto picks 2 on the 3840 x 2160 monitor in either orientation,
// but leaves 1 when the native scale is already 2.5.
TEST(UiScale, ZoomOverTheNativeScale) {
  using prefs::UiScale;
  const std::array<float, 2> uhd{3840, 2160}, tall_uhd{2160, 3840}, qhd{2560, 1440};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    UiScale scale;
    std::optional<float> native;
    std::optional<std::array<float, 2>> monitor;
    float zoom;
  };
  // Scale100 over a native 2 gives 1 / 2 = 0.5, and Scale200 over 1 gives 2. A native scale of
  // zero, NaN or -3 counts as 1, so Scale200 still gives 2 and Scale100 still gives 1. A monitor
  // size with a NaN in it leaves Auto at 1.
  for (const Case& c : {Case{UiScale::Auto, 1.0f, uhd, 2.0f}, Case{UiScale::Auto, 2.5f, uhd, 1.0f},
                        Case{UiScale::Auto, 1.0f, tall_uhd, 2.0f}, Case{UiScale::Auto, 1.0f, qhd, 1.0f},
                        Case{UiScale::Auto, std::nullopt, std::nullopt, 1.0f}, Case{UiScale::Scale100, 2.0f, uhd, 0.5f},
                        Case{UiScale::Scale200, 1.0f, std::nullopt, 2.0f}, Case{UiScale::Scale200, 0.0f, qhd, 2.0f},
                        Case{UiScale::Scale200, nan, qhd, 2.0f}, Case{UiScale::Scale100, -3.0f, std::nullopt, 1.0f},
                        Case{UiScale::Auto, 1.0f, std::array<float, 2>{nan, 5000}, 1.0f}})
    EXPECT_FLOAT_EQ(ui_scale_zoom(c.scale, c.native, c.monitor), c.zoom)
        << static_cast<int>(c.scale) << " " << c.native.value_or(-1);
}

// Builds a document with one red layer by writing a single pixel every 128 in both directions.
// That is enough for the memory count to take the whole canvas as covered: for 1000 x 1000 only 64
// pixels are written, yet the sizes test expects all 1,000,000 to count.
doc::Document filled(uint32_t w, uint32_t h, raster::ColorMode mode, raster::SampleType depth) {
  doc::Document d = doc::new_document("t", w, h, mode, depth);
  raster::Surface px = raster::new_surface({mode, depth, true});
  const std::array<float, 4> red{1, 0, 0, 1};
  for (uint32_t y = 0; y < h; y += 128)
    for (uint32_t x = 0; x < w; x += 128) raster::write_pixel(px, static_cast<int32_t>(x), static_cast<int32_t>(y), red);
  d.layers.push_back(doc::new_layer("Layer 1", std::move(px)));
  return d;
}

// Flat counts the colour channels alone: 1000 x 1000 x 3 bytes is 3,000,000, and divided by
// 1,048,576 that reads 2.9M. The layer adds an alpha channel, so layered is 4,000,000 bytes, or
// 3.8M.
TEST(StatusReadouts, MemorySizesAndTheirText) {
  const doc::Document d = filled(1000, 1000, raster::ColorMode::Rgb, raster::SampleType::U8);
  const auto [flat, layered] = document_memory_sizes(d);
  EXPECT_EQ(flat, 3000000u);
  EXPECT_EQ(layered, 4000000u);  // the tiles reach past the canvas; only the canvas counts
  EXPECT_EQ(document_readout_text(d, "sizes", "", ""), "Doc: 2.9M/3.8M");
  EXPECT_EQ(document_readout_text(d, "scratch", "", ""), "Scratch: 3.8M");
  // Layers without pixels leave layered at flat.
  doc::Document empty = doc::new_document("e", 10, 10, raster::ColorMode::Cmyk, raster::SampleType::U16);
  // CMYK at 16 bits is 10 x 10 pixels x 4 channels x 2 bytes = 800.
  EXPECT_EQ(document_memory_sizes(empty), (std::pair<uint64_t, uint64_t>{800, 800}));
  struct Case { uint64_t bytes; const char* text; };
  // The unit is chosen from the byte count before rounding, so 1,048,575 stays in K and reads
  // 1024.0K, while one byte more reads 1.0M. G is the largest unit: the greatest 64-bit value is
  // shown as 2^34 of them.
  for (const Case& c : {Case{0, "0.0K"}, Case{12288, "12.0K"}, Case{1048575, "1024.0K"}, Case{1048576, "1.0M"},
                        Case{1073741824, "1.0G"}, Case{UINT64_MAX, "17179869184.0G"}})
    EXPECT_EQ(format_memory_size(c.bytes), c.text) << c.bytes;
}

// The status bar's own texts and the selectable readout are separate functions with separate
// wording: the same three layers read "3 layers" in one and "3 Layers" in the other. The count
// takes in the group itself as well as its children.
TEST(StatusReadouts, ReadoutKindsModesSizesAndCounts) {
  doc::Document d = filled(1920, 1080, raster::ColorMode::Rgb, raster::SampleType::U8);
  EXPECT_EQ(status_mode_text(d), "RGB Color \u00b7 8 bit");
  EXPECT_EQ(status_size_text(d), "1920 \u00d7 1080 px");
  EXPECT_EQ(status_layer_count_text(d), "1 layer");
  // A group of two counts three.
  doc::GroupContent two;
  for (const char* name : {"a", "b"})
    two.children.push_back(doc::new_layer(name, raster::new_surface({raster::ColorMode::Lab, raster::SampleType::U16, true})));
  doc::Layer group = doc::new_layer("Group", std::move(two));
  doc::Document g = doc::new_document("g", 4, 4, raster::ColorMode::Lab, raster::SampleType::U16);
  g.layers.push_back(std::move(group));
  EXPECT_EQ(status_layer_count_text(g), "3 layers");
  EXPECT_EQ(status_mode_text(g), "Lab Color \u00b7 16 bit");
  EXPECT_EQ(document_readout_text(g, "layers", "", ""), "3 Layers");
  EXPECT_EQ(document_readout_text(g, "profile", "", document_profile_text(g)), "Untagged Lab (16bpc)");
  EXPECT_EQ(status_layer_count_text(doc::new_document("n", 1, 1, raster::ColorMode::Rgb, raster::SampleType::F32)), "0 layers");
  // The resolution is rounded to one decimal and a zero decimal is dropped: 299.96 becomes 300,
  // 299.94 becomes 299.9. The second line also shows that an unknown readout kind falls back to
  // the dimensions.
  g.resolution_dpi = 299.96f;
  EXPECT_EQ(document_readout_text(g, "dimensions", "", ""), "4 px x 4 px (300 ppi)");
  g.resolution_dpi = 299.94f;
  EXPECT_EQ(document_readout_text(g, "no such kind", "", ""), "4 px x 4 px (299.9 ppi)");
  EXPECT_EQ(document_readout_text(g, "tool", "Brush Tool", ""), "Brush Tool");
  EXPECT_EQ(document_readout_text(g, "efficiency", "", ""), "Efficiency: 100%");
  EXPECT_EQ(document_readout_text(g, "measurementScale", "", ""), "1 pixel = 1.0000 pixels");
}

// The bar's cache over one document that changes step by step: after every step each text it gives is
// the one the functions make afresh, so no change it reads is missed; a step that changes a text shows.
TEST(StatusReadouts, CacheFollowsTheDocumentLanguageAndReadout) {
  doc::Document d = filled(256, 256, raster::ColorMode::Rgb, raster::SampleType::U8);
  StatusTextCache cache;
  // The steps change this by reference along with the document, so the cached and the fresh texts
  // are made from the same readout arguments.
  struct Readout {
    std::string kind, tool, profile;
  } r{"sizes", "", ""};
  // Copies the cache's results into strings, so the texts kept in before do not change when the
  // cache makes new ones.
  struct Texts {
    std::string mode, size, layers, readout;
    bool operator==(const Texts&) const = default;
  };
  const auto cached = [&] {
    return Texts{std::string(cache.mode(d)), std::string(cache.size(d)), std::string(cache.layer_count(d)),
                 std::string(cache.readout(d, r.kind, r.tool, r.profile))};
  };
  const auto fresh = [&] {
    return Texts{status_mode_text(d), status_size_text(d), status_layer_count_text(d),
                 document_readout_text(d, r.kind, r.tool, r.profile)};
  };
  const auto paint_at = [&](int32_t x, int32_t y) {
    const std::array<float, 4> green{0, 1, 0, 1};
    raster::write_pixel(std::get<raster::Surface>(d.layers.back().content), x, y, green);
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    // The flags depend on the readout chosen by an earlier step, so the steps cannot be reordered
    // freely.
    bool mode, size, layers, readout;  // which texts must differ from the step before
  };
  // For example, the resize leaves the readout alone because it shows the layer count by then, and
  // the language steps leave it alone because it shows the profile name handed in. Adding an
  // unpainted layer changes the count but not the sizes; painting it does the reverse.
  const std::vector<Step> steps{
      {"nothing", [] {}, false, false, false, false},
      {"add an empty layer", [&] { d.layers.push_back(doc::new_layer("b", raster::new_surface({d.mode, d.depth, true}))); },
       false, false, true, false},
      {"paint it", [&] { paint_at(200, 200); }, false, false, false, true},
      {"layers readout", [&] { r.kind = "layers"; }, false, false, false, true},
      {"remove a layer", [&] { d.layers.pop_back(); }, false, false, true, true},
      {"resize", [&] { d.width = 300; }, false, true, false, false},
      {"dimensions readout", [&] { r.kind = "dimensions"; }, false, false, false, true},
      {"resolution", [&] { d.resolution_dpi = 150; }, false, false, false, true},
      {"depth", [&] { d.depth = raster::SampleType::U16; }, true, false, false, false},
      {"tool readout", [&] { r = {"tool", "Brush Tool", ""}; }, false, false, false, true},
      {"another tool", [&] { r.tool = "Eraser Tool"; }, false, false, false, true},
      {"profile readout", [&] { r = {"profile", "", "sRGB"}; }, false, false, false, true},
      {"another profile", [&] { r.profile = "Display P3"; }, false, false, false, true},
      {"mode", [&] { d.mode = raster::ColorMode::Lab; }, true, false, false, false},
      {"spanish", [&] { i18n::set_language(*i18n::language_from_code("es")); }, true, false, true, false},
      {"english", [&] { i18n::set_language(i18n::english()); }, true, false, true, false},
  };
  // The first call fills the empty cache, and the step "nothing" then checks that asking again
  // gives the same texts.
  Texts before = cached();
  ASSERT_EQ(before, fresh());
  for (const Step& s : steps) {
    s.change();
    const Texts now = cached();
    EXPECT_EQ(now, fresh()) << s.what;
    // Comparing the change itself with the flag catches both a text that should have moved and one
    // that moved without reason; equality with fresh alone would not show a step that has no
    // effect.
    EXPECT_EQ(now.mode != before.mode, s.mode) << s.what << ": " << now.mode;
    EXPECT_EQ(now.size != before.size, s.size) << s.what << ": " << now.size;
    EXPECT_EQ(now.layers != before.layers, s.layers) << s.what << ": " << now.layers;
    EXPECT_EQ(now.readout != before.readout, s.readout) << s.what << ": " << now.readout;
    before = now;
  }
  i18n::set_language(i18n::english());
}

// A message warns when it begins with "Couldn't", matched by case and in full, or when the error
// flag is set, whatever the text says.
TEST(StatusReadouts, WarningsAndTheZoomField) {
  EXPECT_TRUE(status_message_warns("Couldn't save", false));
  EXPECT_FALSE(status_message_warns("Could not save", false));
  EXPECT_FALSE(status_message_warns("Could", false));
  EXPECT_FALSE(status_message_warns("couldn't", false));
  EXPECT_FALSE(status_message_warns("Saved", false));
  EXPECT_TRUE(status_message_warns("Saved", true));
  // The field takes percent and gives a factor held within 0.01 and 32: 5000 would be 50 and
  // becomes 32, and 0 becomes 0.01. For NaN the second argument, the current zoom, is kept.
  EXPECT_FLOAT_EQ(status_zoom_from_percent(5000, 1), 32.0f);
  EXPECT_FLOAT_EQ(status_zoom_from_percent(50, 1), 0.5f);
  EXPECT_FLOAT_EQ(status_zoom_from_percent(0, 1), 0.01f);
  EXPECT_FLOAT_EQ(status_zoom_from_percent(std::numeric_limits<float>::quiet_NaN(), 0.25f), 0.25f);
}

// The bar's texts as the snapshot reports them: the compact themes show zoom and one readout, the
// others the mode, size and layer count; a message follows.
TEST(StatusBar, ShowsTheDocumentsReadoutsByTheme) {
  auto s = testing::painted_editor(1920, 1080, {0, 0, 8, 8});
  HeadlessFrames f(std::move(s), 1280, 800);
  f.state->ui.theme = 2;  // studio: the fuller layout
  f.frame();
  std::vector<std::string> texts = status_bar_texts(*f.state);
  // Zoom, mode, size and layer count: four texts, as no message is set yet.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[1], "RGB Color \u00b7 8 bit");
  EXPECT_EQ(texts[2], "1920 \u00d7 1080 px");
  EXPECT_EQ(texts[3], "1 layer");
  EXPECT_TRUE(f.state->widget_rects.contains("qv-status-zoom"));
  f.state->ui.theme = 0;
  f.state->ui.status_info = "sizes";
  f.state->ui.status_message = "Couldn't do it";
  f.frame();
  texts = status_bar_texts(*f.state);
  // Zoom, the chosen readout and the message. The readout is checked by its prefix, since the
  // figures depend on how the fixture paints the document.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1].rfind("Doc: ", 0), 0u) << texts[1];
  EXPECT_EQ(texts[2], "Couldn't do it");
  EXPECT_TRUE(f.state->widget_rects.contains("qv-status-readout"));
}

// A concise line is the command's label and a newline. The detailed one puts two spaces, the
// command id and its parameters as JSON before that newline. With SessionsOnly a layer command
// gives an empty line while opening a file is still logged.
TEST(HistoryLog, LinesByDetail) {
  auto s = testing::painted_editor(8, 8, {0, 0, 1, 1});
  const engine::Catalogue* cat = s->engine.catalogue.get();
  using prefs::HistoryLogDetail;
  const engine::CommandLogEntry group{"layer.new.group", nlohmann::json::object()};
  const std::string label = history_log_line(cat, group, HistoryLogDetail::Concise);
  ASSERT_FALSE(label.empty());
  EXPECT_EQ(label.back(), '\n');
  EXPECT_EQ(history_log_line(cat, group, HistoryLogDetail::Detailed),
            label.substr(0, label.size() - 1) + "  layer.new.group {}\n");
  EXPECT_EQ(history_log_line(cat, group, HistoryLogDetail::SessionsOnly), "");
  EXPECT_EQ(history_log_line(cat, {"file.open", {{"path", "a.png"}}}, HistoryLogDetail::SessionsOnly).empty(), false);
  // Without a catalogue the id stands in for the label. The byte 0xff is not valid UTF-8, and is
  // written as the replacement character instead of making the JSON output throw.
  EXPECT_EQ(history_log_line(nullptr, {"no.such", {{"b", "\xff"}}}, HistoryLogDetail::Detailed),
            "no.such  no.such {\"b\":\"\xef\xbf\xbd\"}\n");
  // Menu labels may end in an ellipsis; a log line must not, for any command in the catalogue and
  // even with null parameters.
  for (const auto& c : cat->commands)
    EXPECT_FALSE(history_log_line(cat, {c.id, nullptr}, HistoryLogDetail::Concise).ends_with("\u2026\n")) << c.id;
}

// The fake service records each append and reports success by returning no error, so the test can
// count the writes without touching a disk.
TEST(HistoryLog, AppendsOnlyWhatRanWhileEnabled) {
  auto s = testing::painted_editor(8, 8, {0, 0, 1, 1});
  std::vector<std::pair<std::string, std::string>> appended;
  s->services.append_history_log = [&](std::string_view path, std::span<const uint8_t> bytes) -> std::optional<std::string> {
    appended.emplace_back(std::string(path), std::string(bytes.begin(), bytes.end()));
    return std::nullopt;
  };
  prefs::HistoryLog& log = s->engine.preferences.history_log;
  ASSERT_TRUE(run_ui_command(*s, "layer.new.layer", nlohmann::json::object()));
  write_history_log(*s);  // off: passed over for good
  log.enabled = true;
  log.destination = prefs::HistoryLogDestination::TextFile;
  log.file_path = "/tmp/history.txt";
  log.detail = prefs::HistoryLogDetail::Detailed;
  write_history_log(*s);
  // The layer made while the log was off is not written later: the call made then already moved
  // past it, and enabling the log does not go back.
  EXPECT_TRUE(appended.empty());
  ASSERT_TRUE(run_ui_command(*s, "layer.new.group", nlohmann::json::object()));
  write_history_log(*s);
  ASSERT_EQ(appended.size(), 1u);
  EXPECT_EQ(appended[0].first, "/tmp/history.txt");
  EXPECT_TRUE(appended[0].second.ends_with("  layer.new.group {}\n")) << appended[0].second;
  // A second call with no new command appends nothing, so the log can be written repeatedly
  // without doubling lines.
  write_history_log(*s);
  EXPECT_EQ(appended.size(), 1u);
  log.destination = prefs::HistoryLogDestination::Metadata;
  ASSERT_TRUE(run_ui_command(*s, "layer.new.layer", nlohmann::json::object()));
  write_history_log(*s);
  EXPECT_EQ(appended.size(), 1u);
}

// With the Move tool, Alt+Down copies the layer and moves the copy one pixel as one undo step; Shift+Right
// moves ten pixels; another tool leaves the arrows to the shortcuts.
TEST(Nudge, ArrowKeysMoveAndAltCopiesInOneStep) {
  HeadlessFrames f(testing::painted_editor(32, 32, {0, 0, 8, 8}), 1280, 800);
  AppState& s = *f.state;
  s.ui.active_tool = static_cast<uint8_t>(Tool::Move);
  // Sends the press and the release in one frame, so no key is left held for the next one.
  const auto press = [&](int32_t key, uint8_t mods) {
    f.frame({WindowKeyEvent{key, true, mods, false}, WindowKeyEvent{key, false, mods, false}});
  };
  const size_t before = s.engine.slots[0].history.undo.size();
  press(kKeyDown, kModAlt);
  // This reference into the slot list stays usable because the test opens and closes no document
  // after it.
  const engine::DocumentSlot& slot = s.engine.slots[0];
  ASSERT_EQ(slot.document->layers.size(), 2u);
  EXPECT_EQ(slot.history.undo.size(), before + 1);
  EXPECT_EQ(slot.history.current_label, "Duplicate + Move");
  // The copy on top moved down a pixel; the original stayed.
  const auto alpha = [&](size_t layer, int32_t x, int32_t y) {
    std::array<float, 4> px{};
    raster::sample_pixel(std::get<raster::Surface>(slot.document->layers[layer].content), x, y, px);
    return px[3];
  };
  // The painted square covers rows 0 to 7. One pixel down, the copy covers rows 1 to 8: row 8 is
  // now opaque and row 0 clear, while the original still has row 0.
  EXPECT_EQ(alpha(1, 2, 8), 1.0f);
  EXPECT_EQ(alpha(1, 2, 0), 0.0f);
  EXPECT_EQ(alpha(0, 2, 0), 1.0f);
  press(kKeyRight, kModShift);
  EXPECT_EQ(s.engine.slots[0].history.undo.size(), before + 2);
  // The first undo takes back the ten pixel move, the second the copy together with its own move.
  ASSERT_TRUE(run_ui_command(s, "edit.undo", nlohmann::json::object()));
  ASSERT_TRUE(run_ui_command(s, "edit.undo", nlohmann::json::object()));
  EXPECT_EQ(s.engine.slots[0].document->layers.size(), 1u) << "one undo takes the copy and its move";
  s.ui.active_tool = static_cast<uint8_t>(Tool::Brush);
  const size_t steps = s.engine.slots[0].history.undo.size();
  press(kKeyDown, kModAlt);
  EXPECT_EQ(s.engine.slots[0].history.undo.size(), steps);
}

// The bar's title: the product without a document, the name with "  •" while it has unsaved changes.
TEST(TitleBar, NamesTheDocumentAndItsUnsavedChanges) {
  auto bare = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  EXPECT_EQ(title_bar_text(*bare), "VESKA");
  HeadlessFrames f(testing::painted_editor(16, 16, {0, 0, 4, 4}), 1280, 800);
  AppState& s = *f.state;
  EXPECT_EQ(title_bar_text(s), "t");
  ASSERT_TRUE(run_ui_command(s, "layer.new.layer", nlohmann::json::object()));
  EXPECT_EQ(title_bar_text(s), "t  \u2022");
  f.frame();  // drawn between the menus and the controls, however long
  // The mark comes from comparing the two revisions, so making them equal clears it without any
  // file being written.
  s.engine.slots[0].saved_revision = s.engine.slots[0].revision;
  EXPECT_EQ(title_bar_text(s), "t");
  EXPECT_EQ(builtin_workspace_names().size(), 6u);
}

}  // namespace
}  // namespace qv::ui::chrome_test
