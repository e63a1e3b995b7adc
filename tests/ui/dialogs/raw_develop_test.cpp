// Raw Develop: the reduced copy its preview develops, the three meanings of "filter.cameraRaw" on the
// interface's command path (open, drive, or hand to the engine), the commit, and the full-window editor
// with its Before key and Escape.
#include <gtest/gtest.h>

#include <cmath>

#include "commands/catalogue.hpp"
#include "doc/tree.hpp"
#include "edit/documents/open.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "io/open_save.hpp"
#include "raster/surface.hpp"
#include "raw/raw_fixtures.hpp"
#include "ui/canvas/render/texture.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/dialogs/raw_develop/curve_editor.hpp"
#include "ui/dialogs/raw_develop/raw_develop.hpp"
#include "ui/headless_frames.hpp"
#include "ui/shell/router.hpp"

namespace qv::ui::raw_develop_test {
namespace {

using nlohmann::json;

// A w × h RGB document whose one layer is grey with row y at (y % 10) / 10.
std::unique_ptr<AppState> editor_state(int32_t w = 40, int32_t h = 30) {
  auto s = new_app_state(commands::new_full_engine(), PlatformServices{});
  s->background_jobs = false;
  doc::Document d = doc::new_document("raw", w, h, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  for (int32_t y = 0; y < h; ++y) {
    const float v = static_cast<float>(y % 10) / 10.0f;
    for (int32_t x = 0; x < w; ++x) raster::write_pixel(px, x, y, std::array<float, 4>{v, v, v, 1});
  }
  doc::Layer l = doc::new_layer("photo", std::move(px));
  const doc::LayerId id = l.id;
  d.layers.push_back(std::move(l));
  const size_t i = engine::add_document(s->engine, std::move(d));
  s->engine.slots[i].active_layer_id = id;
  sync_document_views(*s);
  return s;
}

const engine::DocumentPtr& document_of(const AppState& s) { return engine::active_slot(s.engine)->document; }

float red_at(const AppState& s, doc::LayerId layer, int32_t x, int32_t y) {
  std::array<float, 4> px{};
  raster::sample_pixel(*doc::layer_pixels(*doc::find_layer(*document_of(s), layer)), x, y, px);
  return px[0];
}

std::optional<base::expected<json, std::string>> drive(AppState& s, const json& params) {
  return camera_raw_ui_command(s, "filter.cameraRaw", params);
}

TEST(RawDevelopProxy, FactorAndSizeFollowTheLongerSide) {
  struct Case {
    uint64_t w, h;
    uint32_t factor;
  } cases[] = {{1800, 900, 2}, {901, 10, 2}, {900, 900, 1}, {1, 1, 1}, {0, 0, 1}, {300000, 1, 334}};
  for (const Case& c : cases) EXPECT_EQ(raw_develop_proxy_factor(c.w, c.h), c.factor) << c.w << "x" << c.h;

  // 1000 × 5 at factor 2: 500 × 3, the third row is region row 5 counted twice.
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 1001; ++x) {
      const float v = x == 1000 ? 1.0f : static_cast<float>(y) / 5.0f;
      raster::write_pixel(s, x, y, std::array<float, 4>{v, v, v, 1});
    }
  const RawDevelopProxy p = raw_develop_proxy(s, geom::Rect{1, 0, 1001, 5}, 2);
  ASSERT_EQ(p.width, 500u);
  ASSERT_EQ(p.height, 3u);
  EXPECT_NEAR(p.rgba[(0 * 500 + 0) * 4], 0.1f, 0.003f);         // rows 0 and 1
  EXPECT_NEAR(p.rgba[(2 * 500 + 0) * 4], 0.8f, 0.003f);         // row 4 twice
  EXPECT_NEAR(p.rgba[(2 * 500 + 499) * 4], (0.8f + 1.0f) / 2, 0.003f);  // the last column pair holds x 1000
  EXPECT_FLOAT_EQ(p.rgba[(1 * 500 + 7) * 4 + 3], 1.0f);
  // A 901-wide region: the last column of the proxy averages the one column that exists.
  const RawDevelopProxy odd = raw_develop_proxy(s, geom::Rect{100, 0, 1001, 5}, 2);
  EXPECT_EQ(odd.width, 451u);
  EXPECT_NEAR(odd.rgba[(0 * 451 + 450) * 4], 1.0f, 0.003f);
}

TEST(RawDevelopCommand, OpensDrivesAndHandsOtherParametersToTheEngine) {
  auto s = editor_state();
  // Parameters without "ui" are the engine's.
  EXPECT_FALSE(drive(*s, {{"exposure", 1}}));
  EXPECT_FALSE(camera_raw_ui_command(*s, "filter.gaussianBlur", json::object()));
  EXPECT_FALSE(s->camera_raw);
  // Nothing, or an empty object, opens it and answers the status.
  for (const json& bare : {json(), json::object(), json(7)}) {
    s->camera_raw.reset();
    auto r = drive(*s, bare);
    ASSERT_TRUE(r && *r) << bare.dump();
    ASSERT_TRUE(s->camera_raw);
    EXPECT_EQ((**r)["layer"], s->camera_raw->layer);
    EXPECT_EQ((**r)["proxy"], json::array({40, 30}));
    EXPECT_EQ((**r)["before"], false);
    EXPECT_EQ((**r)["params"]["exposure"], 0.0);
  }
  EXPECT_EQ(s->camera_raw->layer_name, "photo");
  // {"ui": {}} keeps the open editor and answers its status; "before" takes only a boolean.
  s->camera_raw->dirty = false;
  ASSERT_TRUE(*drive(*s, {{"ui", {{"before", 1}}}}));
  EXPECT_FALSE(s->camera_raw->show_before);
  ASSERT_TRUE(*drive(*s, {{"ui", {{"before", true}}}}));
  EXPECT_TRUE(s->camera_raw->show_before);
  // "set" that is no object re-reads the settings and asks for a new render.
  auto five = drive(*s, {{"ui", {{"set", 5}}}});
  ASSERT_TRUE(five && *five);
  EXPECT_TRUE(s->camera_raw->dirty);
  // Settings that do not read back change nothing.
  auto bad = drive(*s, {{"ui", {{"set", {{"exposure", "bright"}}}}}});
  ASSERT_TRUE(bad && !*bad);
  EXPECT_TRUE(bad->error().starts_with("bad Raw Develop settings: ")) << bad->error();
  EXPECT_EQ(s->camera_raw->settings.exposure, 0.0f);
  // Cancel comes before commit: nothing is applied.
  const engine::DocumentPtr before = document_of(*s);
  auto cancelled = drive(*s, {{"ui", {{"set", {{"exposure", 1}}}, {"cancel", true}, {"commit", true}}}});
  ASSERT_TRUE(cancelled && *cancelled);
  EXPECT_EQ(**cancelled, (json{{"cancelled", true}}));
  EXPECT_FALSE(s->camera_raw);
  EXPECT_EQ(document_of(*s), before);
  const auto none = commit_camera_raw(*s);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Raw Develop isn't open");
}

TEST(RawDevelopCommand, CommitAppliesTheChangedSettingsToTheEditedLayer) {
  auto s = editor_state();
  const doc::LayerId layer = *engine::active_slot(s->engine)->active_layer_id;
  const float was = red_at(*s, layer, 3, 5);
  auto r = drive(*s, {{"ui", {{"set", {{"exposure", 0.5}}}, {"commit", true}}}});
  ASSERT_TRUE(r && *r) << (r && !*r ? r->error() : "");
  EXPECT_FALSE(s->camera_raw);
  const float now = red_at(*s, layer, 3, 5);
  EXPECT_GT(now, was + 0.05f);
  EXPECT_EQ((**r)["layer"], layer);
  // One undo step, as the filter run directly makes.
  ASSERT_TRUE(run_menu_command(*s, "edit.undo", json::object()));
  EXPECT_FLOAT_EQ(red_at(*s, layer, 3, 5), was);
}

TEST(RawDevelopCommand, WithoutADocumentNothingOpens) {
  auto s = new_app_state(commands::new_full_engine(), PlatformServices{});
  auto r = drive(*s, json::object());
  ASSERT_TRUE(r && !*r);
  EXPECT_FALSE(r->error().empty());
  EXPECT_FALSE(s->camera_raw);
  // The menu row reaches the same handler.
  EXPECT_FALSE(run_menu_command(*s, "filter.cameraRaw", json::object()));
  EXPECT_FALSE(s->camera_raw);
}

TEST(RawDevelopWindow, RendersTogglesBeforeWithYAndEscapeCancels) {
  testing::HeadlessFrames h(editor_state());
  AppState& s = *h.state;
  ASSERT_TRUE(run_menu_command(s, "filter.cameraRaw", json::object()));
  ASSERT_TRUE(s.camera_raw);
  h.frame();
  EXPECT_FALSE(s.camera_raw->dirty);
  EXPECT_TRUE(s.camera_raw->after && s.camera_raw->before);
  EXPECT_TRUE(s.widget_rects.contains("cameraRaw.ok"));
  EXPECT_TRUE(s.widget_rects.contains("cameraRaw.exposure"));
  // The Detail tab shows its own sliders.
  EXPECT_FALSE(s.widget_rects.contains("cameraRaw.sharpenAmount"));
  h.click(s.widget_rects.at("cameraRaw.tab.Detail"));
  h.frame();
  EXPECT_TRUE(s.widget_rects.contains("cameraRaw.sharpenAmount"));
  h.key('y');
  EXPECT_TRUE(s.camera_raw->show_before);
  h.key('y');
  EXPECT_FALSE(s.camera_raw->show_before);
  // A changed setting renders again, and the after picture differs from the before one.
  ASSERT_TRUE(*drive(s, {{"ui", {{"set", {{"exposure", 1}}}}}}));
  h.frame();
  EXPECT_NE(s.camera_raw->after->pixels, s.camera_raw->before->pixels);
  const engine::DocumentPtr before = document_of(s);
  h.key(kKeyEscape);
  EXPECT_FALSE(s.camera_raw);
  EXPECT_EQ(document_of(s), before);
  h.frame();
  EXPECT_FALSE(s.widget_rects.contains("cameraRaw.ok"));
}

TEST(RawDevelopWindow, OkCommitsAndAFailureGoesToTheStatusLine) {
  testing::HeadlessFrames h(editor_state());
  AppState& s = *h.state;
  ASSERT_TRUE(run_menu_command(s, "filter.cameraRaw", json::object()));
  h.frame();
  h.frame();
  s.camera_raw->settings.exposure = 1;
  // The layer went away while the editor was open: OK closes it and says why.
  s.camera_raw->layer = 987654;
  const engine::DocumentPtr before = document_of(s);
  h.click(s.widget_rects.at("cameraRaw.ok"));
  EXPECT_FALSE(s.camera_raw);
  EXPECT_EQ(document_of(s), before);
  EXPECT_TRUE(s.ui.status_error);
  EXPECT_FALSE(s.ui.status_message.empty());
}

TEST(RawDevelopPreview, TheProxyDevelopsAtItsOwnScale) {
  struct Case {
    uint32_t region, proxy;
    float scale, shown;
  } cases[] = {{1800, 900, 1, 0.5f}, {1800, 900, 0.5f, 0.25f}, {900, 900, 1, 1}, {0, 0, 0.7f, 0.7f}};
  for (const Case& c : cases) {
    CameraRawEditor e;
    e.region_width = c.region;
    e.proxy_width = c.proxy;
    e.settings.pixelScale = c.scale;
    e.settings.exposure = 1;
    const algo::CameraRaw shown = camera_raw_preview_settings(e);
    EXPECT_FLOAT_EQ(shown.pixelScale, c.shown) << c.region << " → " << c.proxy;
    EXPECT_EQ(shown.exposure, 1.0f);
    EXPECT_EQ(e.settings.pixelScale, c.scale);  // the committed settings keep the user's
  }
}

// The editor opened from the menu and its Curve tab shown.
void open_on_the_curve_tab(testing::HeadlessFrames& h) {
  ASSERT_TRUE(run_menu_command(*h.state, "filter.cameraRaw", json::object()));
  h.frame();
  h.click(h.state->widget_rects.at("cameraRaw.tab.Curve"));
  h.frame();
}

TEST(RawDevelopWindow, CurveDetailAndEffectsTabsEditTheSettingsTheyShow) {
  testing::HeadlessFrames h(editor_state());
  AppState& s = *h.state;
  open_on_the_curve_tab(h);
  for (const char* id : {"cameraRaw.pointCurve", "cameraRaw.curveSplitShadows", "cameraRaw.curveSplitMidtones",
                         "cameraRaw.curveSplitHighlights"})
    EXPECT_TRUE(s.widget_rects.contains(id)) << id;
  // A split dragged past its neighbour stops there: the regions keep their order.
  const CanvasRect split = s.widget_rects.at("cameraRaw.curveSplitShadows");
  const float mid = (split.top + split.bottom) / 2;
  h.drag(ImVec2((split.left + split.right) / 2, mid), ImVec2(split.right + 200, mid));
  EXPECT_EQ(s.camera_raw->settings.curveSplits, (std::array<float, 3>{50, 50, 75}));
  // Shown, the curve holds its two ends; a press on the graph adds a point to the RGB curve.
  ASSERT_EQ(s.camera_raw->settings.pointCurve, (CurvePoints{{0, 0}, {255, 255}}));
  const CanvasRect graph = s.widget_rects.at("cameraRaw.pointCurve");
  s.camera_raw->dirty = false;
  h.click(CanvasRect{graph.left, graph.top, graph.right, graph.top + (graph.bottom - graph.top) * 0.6f});
  EXPECT_GE(s.camera_raw->settings.pointCurve.size(), 3u);
  EXPECT_TRUE(s.camera_raw->settings.pointCurveRed.empty());
  h.frame();
  EXPECT_FALSE(s.camera_raw->dirty);  // rendered again in the frame after the change

  h.click(s.widget_rects.at("cameraRaw.tab.Detail"));
  h.frame();
  const CanvasRect scale = s.widget_rects.at("cameraRaw.pixelScale");
  h.drag(ImVec2((scale.left + scale.right) / 2, (scale.top + scale.bottom) / 2),
         ImVec2(scale.left - 300, (scale.top + scale.bottom) / 2));
  EXPECT_FLOAT_EQ(s.camera_raw->settings.pixelScale, 0.01f);

  h.click(s.widget_rects.at("cameraRaw.tab.Effects"));
  h.frame();
  EXPECT_TRUE(s.widget_rects.contains("cameraRaw.vignetteStyle"));
  // The seed field's + button, at its right end.
  const CanvasRect seed = s.widget_rects.at("cameraRaw.seed");
  const float side = seed.bottom - seed.top;
  h.click(CanvasRect{seed.right - side, seed.top, seed.right - 2, seed.bottom});
  EXPECT_EQ(s.camera_raw->settings.seed, 1u);
  // Nothing of this was applied: the document waits for OK.
  const json status = camera_raw_status(s);
  EXPECT_EQ(status["params"]["seed"], 1);
  EXPECT_EQ(status["params"]["vignetteStyle"], "highlightPriority");
}

TEST(RawDevelopCommand, ASmartObjectKeepsItsDevelopmentAndIsDevelopedAgain) {
  auto s = editor_state();
  const engine::CommandResult converted =
      engine::execute_command_and_wait(s->engine, "layer.smartObjects.convertToSmartObject", json::object());
  ASSERT_TRUE(converted) << converted.error().text();
  sync_document_views(*s);
  const doc::LayerId layer = *engine::active_slot(s->engine)->active_layer_id;
  const auto stack = [&] {
    const doc::Layer* l = doc::find_layer(*document_of(*s), layer);
    const auto* smart = l ? std::get_if<doc::SmartObject>(&l->content) : nullptr;
    return smart ? smart->smart_filters : std::vector<doc::SmartFilter>{};
  };
  auto first = drive(*s, {{"ui", {{"set", {{"exposure", 1}}}}}});
  ASSERT_TRUE(first && *first) << (first ? first->error() : "");
  EXPECT_EQ((**first)["smartObject"], true);
  EXPECT_EQ((**first)["redevelop"], nullptr);
  const std::vector<float> undeveloped = s->camera_raw->proxy;
  ASSERT_TRUE(*drive(*s, {{"ui", {{"commit", true}}}}));
  ASSERT_EQ(stack().size(), 1u);
  EXPECT_EQ(stack()[0].command, "filter.cameraRaw");
  EXPECT_EQ(stack()[0].params.get()["exposure"], 1.0);

  // Opened again: the kept settings, over the object without its development, and OK changes that
  // entry rather than adding a second.
  auto again = drive(*s, json::object());
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((**again)["redevelop"], 0);
  EXPECT_EQ((**again)["params"]["exposure"], 1.0);
  EXPECT_EQ(s->camera_raw->proxy, undeveloped);
  const uint64_t steps = engine::active_slot(s->engine)->history.undo.size();
  auto changed = drive(*s, {{"ui", {{"set", {{"exposure", 2}}}, {"commit", true}}}});
  ASSERT_TRUE(changed && *changed) << (changed ? changed->error() : "");
  ASSERT_EQ(stack().size(), 1u);
  EXPECT_EQ(stack()[0].params.get()["exposure"], 2.0);
  EXPECT_EQ(engine::active_slot(s->engine)->history.undo.size(), steps + 1);
}

// A camera raw file of strong colours, opened into 16-bit ProPhoto RGB as the program opens raw files,
// in a state whose monitor is the built-in sRGB: the numbers the document holds are not the screen's.
std::unique_ptr<AppState> raw_file_state() {
  raw::test::DngSpec spec;
  spec.width = 48;
  spec.height = 32;
  spec.colour_matrix = true;
  std::vector<uint16_t> samples(size_t{spec.width} * spec.height);
  for (uint32_t y = 0; y < spec.height; ++y)
    for (uint32_t x = 0; x < spec.width; ++x) {
      const bool red = x % 2 == 0 && y % 2 == 0, blue = x % 2 == 1 && y % 2 == 1;
      samples[size_t{y} * spec.width + x] = uint16_t(red ? 9000 + 900 * x : blue ? 2000 + 1500 * y : 6000);
    }
  const auto file = raw::test::make_dng(spec, samples);
  auto opened = io::open_document("shot.dng", std::span<const uint8_t>(file));
  EXPECT_TRUE(opened) << opened.error().text();
  auto s = new_app_state(commands::new_full_engine(), PlatformServices{});
  s->background_jobs = false;
  s->engine.color_settings.policy_rgb = prefs::ColorPolicy::Preserve;
  const edit::AdoptedDocument adopted = edit::adopt_opened_document(s->engine, std::move(opened->document));
  engine::DocumentSlot& slot = s->engine.slots[adopted.index];
  slot.active_layer_id = slot.document->layers.at(0).id;
  sync_document_views(*s);
  return s;
}

// What the user judges is what OK gives: the preview's pixels are the canvas's pixels of the result,
// both through the document's display look (ProPhoto numbers shown on an sRGB screen).
TEST(RawDevelopPreview, ShowsTheColoursTheCanvasShowsAfterOk) {
  testing::HeadlessFrames h(raw_file_state());
  AppState& s = *h.state;
  ASSERT_TRUE(run_menu_command(s, "filter.cameraRaw", json::object()));
  ASSERT_TRUE(*drive(s, {{"ui", {{"set", {{"exposure", 0.5}, {"saturation", 30}}}}}}));
  h.frame();
  ASSERT_TRUE(s.camera_raw && s.camera_raw->after);
  ASSERT_EQ(s.camera_raw->proxy_width, 48u);  // the whole picture: the proxy is the layer itself
  const std::vector<uint8_t> preview = s.camera_raw->after->pixels;
  ASSERT_TRUE(*drive(s, {{"ui", {{"commit", true}}}}));
  MemoryTextureStore store;
  const auto canvas = cpu_canvas_texture(s, store, *s.engine.active_document);
  ASSERT_TRUE(canvas && canvas->texture);
  const std::vector<uint8_t>& shown = canvas->texture->pixels;
  ASSERT_EQ(shown.size(), preview.size());
  int worst = 0;
  for (size_t i = 0; i < shown.size(); ++i) worst = std::max(worst, std::abs(int(shown[i]) - int(preview[i])));
  EXPECT_LE(worst, 2);
  // And the display look is no identity here: the document's own numbers, shown as they are, differ.
  const doc::Document& d = *engine::active_slot(s.engine)->document;
  int moved = 0;
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 48; ++x) {
      std::array<float, 4> px{};
      raster::sample_pixel(*doc::layer_pixels(d.layers.at(0)), x, y, px);
      for (int k = 0; k < 3; ++k)
        moved = std::max(moved, std::abs(int(std::lround(px[k] * 255)) - int(shown[(size_t(y) * 48 + x) * 4 + k])));
    }
  EXPECT_GT(moved, 20);
}

TEST(RawDevelopCurve, PointsKeepTheirOrderAndTheEndsStayAtTheEdges) {
  CurvePoints points;
  EXPECT_TRUE(ensure_curve_ends(points));
  EXPECT_EQ(points, (CurvePoints{{0, 0}, {255, 255}}));
  EXPECT_FALSE(ensure_curve_ends(points));
  EXPECT_EQ(add_curve_point(points, 100, 80), 1u);
  EXPECT_EQ(add_curve_point(points, 101, 150), 2u);
  EXPECT_EQ(add_curve_point(points, 40, 20), 1u);
  EXPECT_EQ(points, (CurvePoints{{0, 0}, {40, 20}, {100, 80}, {101, 150}, {255, 255}}));
  struct Case {
    size_t index;
    float x, y;
    std::pair<float, float> at;
  } cases[] = {
      {0, 90, 30, {0, 30}},          // the first point keeps x 0
      {4, 10, 300, {255, 255}},      // the last keeps x 255; y is clamped
      {1, 250, -5, {99, 0}},         // a middle point stops one before its next neighbour
      {1, -20, 10, {1, 10}},         // and one after the one before
      {2, 0, 60, {41, 60}},          // neighbours 40 and 101: it moves between them
      {3, 255, 200, {101, 200}},     // neighbours less than 2 apart: it sits one past the first
  };
  for (const Case& c : cases) {
    CurvePoints p = {{0, 0}, {40, 20}, {100, 80}, {101, 150}, {255, 255}};
    if (c.index == 3) p = {{0, 0}, {40, 20}, {100, 80}, {101, 150}, {102, 160}, {255, 255}};
    drag_curve_point(p, c.index, c.x, c.y);
    EXPECT_EQ(p[c.index], c.at) << c.index << " to " << c.x << "," << c.y;
  }
  const CurvePlot plot{10, 270, 255};  // one point a unit
  EXPECT_EQ(curve_plot_units(plot, 10 + 128, 270 - 64), (std::pair<float, float>{128, 64}));
  EXPECT_EQ(curve_plot_units(plot, -500, 900), (std::pair<float, float>{0, 0}));
  CurvePoints p = {{0, 0}, {128, 64}, {255, 255}};
  EXPECT_EQ(curve_point_near(p, plot, 10 + 128 + 6, 270 - 64 - 7), std::optional<size_t>(1));
  EXPECT_EQ(curve_point_near(p, plot, 10 + 128 + 8, 270 - 64 - 8), std::nullopt);  // 11.3 points away
  EXPECT_FALSE(remove_curve_point_near(p, plot, 10, 270));  // the first point stays
  EXPECT_TRUE(remove_curve_point_near(p, plot, 10 + 128, 270 - 64));
  EXPECT_EQ(p, (CurvePoints{{0, 0}, {255, 255}}));
}

// The plot's screen place of a curve point.
ImVec2 on_plot(const CanvasRect& plot, float x, float y) {
  const float side = plot.right - plot.left;
  return ImVec2(plot.left + x / 255 * side, plot.bottom - y / 255 * side);
}

void secondary_click(testing::HeadlessFrames& h, ImVec2 at) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = at;
  for (bool down : {false, true, false}) {
    io.MouseDown[ImGuiMouseButton_Right] = down;
    h.frame();
  }
}

// The curve in the dialog: shown, it holds its two ends; a secondary click removes a middle point and
// leaves the ends; a press on a point grabs it (nothing is added) and a drag moves it, clamped.
TEST(RawDevelopWindow, TheCurveTakesSecondaryClicksAndDrags) {
  testing::HeadlessFrames h(editor_state());
  AppState& s = *h.state;
  open_on_the_curve_tab(h);
  EXPECT_EQ(s.camera_raw->settings.pointCurve, (CurvePoints{{0, 0}, {255, 255}}));
  for (const char* id : {"cameraRaw.curveHighlights", "cameraRaw.curveLights", "cameraRaw.curveDarks",
                         "cameraRaw.curveShadows", "cameraRaw.curve.Red"})
    EXPECT_TRUE(s.widget_rects.contains(id)) << id;
  const CanvasRect plot = s.widget_rects.at("cameraRaw.pointCurve");
  EXPECT_NEAR(plot.right - plot.left, 260.0f, 0.5f);
  EXPECT_NEAR(plot.bottom - plot.top, 260.0f, 0.5f);
  s.camera_raw->settings.pointCurve = {{0, 0}, {128, 200}, {255, 255}};
  s.camera_raw->dirty = true;
  h.frame();
  const std::vector<uint8_t> lifted = s.camera_raw->after->pixels;
  secondary_click(h, on_plot(plot, 3, 3));  // within reach of the first point
  EXPECT_EQ(s.camera_raw->settings.pointCurve.size(), 3u);
  EXPECT_EQ(s.camera_raw->after->pixels, lifted);
  secondary_click(h, on_plot(plot, 130, 196));
  EXPECT_EQ(s.camera_raw->settings.pointCurve, (CurvePoints{{0, 0}, {255, 255}}));
  // The change was reported: the preview was developed again, without the lift.
  EXPECT_NE(s.camera_raw->after->pixels, lifted);

  s.camera_raw->settings.pointCurve = {{0, 0}, {128, 200}, {255, 255}};
  h.frame();
  const ImVec2 grab = on_plot(plot, 126, 203);
  h.drag(grab, ImVec2(plot.right + 80, plot.top - 80));
  EXPECT_EQ(s.camera_raw->settings.pointCurve, (CurvePoints{{0, 0}, {254, 255}, {255, 255}}));
}

}  // namespace
}  // namespace qv::ui::raw_develop_test
