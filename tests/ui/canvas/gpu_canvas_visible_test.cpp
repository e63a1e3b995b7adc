// The GPU canvas's visible-first refresh on the software rasteriser (the CPU compositor): a change
// larger than a frame should composite is brought over where the view shows it (at a reduced view as
// a coarse picture drawn over the page), the rest is composited beside the frames, and the texture,
// once nothing is behind, holds the very texels of a whole refresh in every level of every tile.
// The GL cases fail, never skip, without a context.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../bench/support/filler_text.hpp"  // the poster benchmarks' text
#include "commands/catalogue.hpp"
#include "gpu/gl/gl_context.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/render/gpu_canvas.hpp"
#include "ui/canvas/render/gpu_status.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/shell/control_methods.hpp"
#include "ui/shell/window_shell.hpp"
#include "ui/state/app_state.hpp"
#include "ui/tools/type_session.hpp"

namespace qv::ui::gpu_canvas_visible_test {
namespace {

// A page of box text longer than its box, in `mode`: a letter typed in its first line wraps every line
// after it anew, a change over most of the page.
struct TextPage {
  std::unique_ptr<AppState> s;
  uint64_t layer = 0;
  explicit TextPage(const char* mode) {
    s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
    EXPECT_TRUE(run_ui_command(*s, "file.new", {{"width", 900}, {"height", 1300}, {"resolution", 150}, {"mode", mode}}));
    const auto made = run_ui_command(
        *s, "type.create", {{"text", bench::words_of(2400)}, {"font", "Inter"}, {"size", 24}, {"box", {30, 30, 840, 1240}}});
    EXPECT_TRUE(made);
    if (made) layer = (*made)["layer"].get<uint64_t>();
  }
  engine::DocumentPtr document() const { return s->engine.slots[0].document; }
  // Words typed after the third character (the paragraph gains a line, and every line below moves), or
  // taken out again; the rectangle of the page it changed.
  static constexpr std::string_view kWords = "xxxxxxxxx xxxxxxxxx xxxxxxxxx xxxxxxxxx ";
  geom::Rect type_key(bool letter) {
    const nlohmann::json replace = letter ? nlohmann::json{{"start", 3}, {"end", 3}, {"text", kWords}}
                                          : nlohmann::json{{"start", 3}, {"end", 3 + kWords.size()}, {"text", ""}};
    EXPECT_TRUE(run_ui_command(*s, "type.edit", {{"layer", layer}, {"replace", replace}}));
    const auto& r = s->engine.slots[0].dirty_region;
    EXPECT_TRUE(r && !r->empty());
    return geom::rect_intersect(r.value_or(geom::Rect{}), {0, 0, 900, 1300});
  }
};

std::unique_ptr<GpuCanvas> cpu_canvas() {
  GpuCanvas::Options o;
  o.software_renderer = true;  // the CPU compositor, as the window on a software rasteriser has it
  auto g = GpuCanvas::create(gpu::GpuHealth{}, o);
  if (g) {
    g->set_background_work(true);
    g->set_visible_first_pixels(65536);
  }
  return g;
}

// Frames with the page unchanged until nothing is behind, mip levels included; false when it does not
// settle.
bool settle(GpuCanvas& g, uint64_t key, const engine::DocumentPtr& d, const CanvasViewRequest& view) {
  const auto settled = [&] { return g.behind_pixels(key) == 0 && g.mips_behind_pixels(key) == 0; };
  for (int frame = 0; frame < 400 && !settled(); ++frame) {
    g.wait_behind(key);
    (void)g.keep_up(key, d, view);
  }
  return settled();
}

// Every level of every tile of `key` alike in both canvases (each tile's levels until one is missing).
void expect_same_texels(const GpuCanvas& a, const GpuCanvas& b, uint64_t key, const std::string& what) {
  size_t levels = 0;
  for (size_t tile = 0;; ++tile) {
    if (a.read_tile_level(key, tile, 0).empty()) break;
    for (uint32_t level = 0;; ++level) {
      const std::vector<uint8_t> x = a.read_tile_level(key, tile, level);
      if (x.empty()) break;
      ++levels;
      EXPECT_TRUE(x == b.read_tile_level(key, tile, level)) << what << ": tile " << tile << " level " << level;
    }
  }
  EXPECT_GT(levels, 10u) << what;
}

// The rows [y0, y1) and columns [x0, x1) of level 0 of the first tile.
std::vector<uint8_t> level0_part(const GpuCanvas& g, uint64_t key, uint32_t width, const geom::Rect& r) {
  const std::vector<uint8_t> all = g.read_tile_level(key, 0, 0);
  std::vector<uint8_t> out;
  for (int32_t y = r.y0; y < r.y1; ++y)
    out.insert(out.end(), all.begin() + (static_cast<size_t>(y) * width + static_cast<size_t>(r.x0)) * 4,
               all.begin() + (static_cast<size_t>(y) * width + static_cast<size_t>(r.x1)) * 4);
  return out;
}

TEST(GpuCanvasVisibleFirst, AtFullSizeTheFrameTakesTheViewsPartAndTheRestSettlesToAWholeRefresh) {
  auto ctx = gpu::gl::HeadlessGlContext::create();
  ASSERT_TRUE(ctx) << ctx.error();
  for (const char* mode : {"rgb", "cmyk"}) {
    TextPage page(mode);
    const uint64_t key = page.document()->id;
    auto g = cpu_canvas();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->refresh_document_texture(key, *page.document(), std::nullopt).mode, "full");
    const CanvasViewRequest view{{0, 0, 500, 300}, 1.0f};
    const geom::Rect changed = page.type_key(true);
    ASSERT_GT(changed.area(), uint64_t{4} * 500 * 300) << mode;
    const RefreshReport r = g->refresh_document_texture(key, *page.document(), changed, false, view, page.document());
    EXPECT_EQ(r.mode, "visible") << mode;
    EXPECT_GT(r.pixels, 0u);
    EXPECT_LE(r.pixels, uint64_t{504} * 304) << mode;  // the view's part and its sampling reach
    EXPECT_EQ(g->behind_pixels(key), changed.area() - r.pixels) << mode;
    EXPECT_EQ(g->mips_behind_pixels(key), r.pixels) << mode << ": a view at 100 % reads level 0 alone";
    // What the view shows is the new page already.
    auto whole = cpu_canvas();
    ASSERT_TRUE(whole);
    whole->set_background_work(false);
    (void)whole->refresh_document_texture(key, *page.document(), std::nullopt);
    EXPECT_TRUE(level0_part(*g, key, 900, view.visible) == level0_part(*whole, key, 900, view.visible)) << mode;
    // Another key before the page caught up: its frame takes the view's part of both, and the page
    // still settles to the last picture.
    const geom::Rect again = page.type_key(false);
    EXPECT_EQ(g->refresh_document_texture(key, *page.document(), again, false, view, page.document()).mode, "visible");
    ASSERT_TRUE(settle(*g, key, page.document(), view)) << mode;
    (void)whole->refresh_document_texture(key, *page.document(), std::nullopt);
    expect_same_texels(*g, *whole, key, mode);
  }
}

TEST(GpuCanvasVisibleFirst, AReducedViewShowsACoarsePictureWhileThePageCatchesUpBeneathIt) {
  auto ctx = gpu::gl::HeadlessGlContext::create();
  ASSERT_TRUE(ctx) << ctx.error();
  TextPage page("rgb");
  const uint64_t key = page.document()->id;
  auto g = cpu_canvas();
  ASSERT_TRUE(g);
  (void)g->refresh_document_texture(key, *page.document(), std::nullopt);
  // The whole page at a quarter: the view reads level 2 and the next.
  const CanvasViewRequest fit{{0, 0, 900, 1300}, 0.25f};
  const geom::Rect changed = page.type_key(true);
  const RefreshReport r = g->refresh_document_texture(key, *page.document(), changed, false, fit, page.document());
  EXPECT_EQ(r.mode, "coarse");
  EXPECT_LE(r.pixels, uint64_t{225} * 325);  // the page's texels at level 2
  EXPECT_EQ(g->behind_pixels(key), changed.area());
  // A second key changes the coarse picture where it covers; nothing of the page is composited.
  const geom::Rect back = page.type_key(false);
  const RefreshReport next = g->refresh_document_texture(key, *page.document(), back, false, fit, page.document());
  EXPECT_EQ(next.mode, "coarse");
  EXPECT_LE(next.pixels, uint64_t{225} * 325);
  ASSERT_TRUE(settle(*g, key, page.document(), fit));
  auto whole = cpu_canvas();
  ASSERT_TRUE(whole);
  (void)whole->refresh_document_texture(key, *page.document(), std::nullopt);
  expect_same_texels(*g, *whole, key, "fit");

  // Zoomed in on a page behind its coarse picture: what the picture covered comes over at once. (The
  // part behind waits for a pause in the keys on a clock that stands still, so none finishes in
  // between and the view's frame alone brings it.)
  g->set_catch_up_pace({400, 0}, [] { return 0.0; });
  const geom::Rect third = page.type_key(true);
  (void)g->refresh_document_texture(key, *page.document(), third, false, fit, page.document());
  ASSERT_GT(g->behind_pixels(key), 0u);
  const CanvasViewRequest in_view{{0, 0, 400, 300}, 1.0f};
  const RefreshReport in = g->keep_up(key, page.document(), in_view);
  EXPECT_EQ(in.mode, "visible");
  EXPECT_EQ(g->behind_pixels(key), 0u);
  EXPECT_GT(g->mips_behind_pixels(key), 0u) << "at 100 % the levels come later";
  ASSERT_TRUE(settle(*g, key, page.document(), in_view));
  (void)whole->refresh_document_texture(key, *page.document(), std::nullopt);
  expect_same_texels(*g, *whole, key, "zoomed in");
}

// A change the frame can take whole, or a canvas without background work, composites it all at once;
// with background work its mip levels wait while the view reads level 0 alone, and a view that reads
// them has them first.
TEST(GpuCanvasVisibleFirst, SmallChangesAndCanvasesWithoutBackgroundWorkRefreshWhole) {
  auto ctx = gpu::gl::HeadlessGlContext::create();
  ASSERT_TRUE(ctx) << ctx.error();
  TextPage page("rgb");
  const uint64_t key = page.document()->id;
  const CanvasViewRequest view{{0, 0, 500, 300}, 1.0f};
  for (const bool background : {true, false}) {
    auto g = cpu_canvas();
    ASSERT_TRUE(g);
    g->set_background_work(background);
    if (background) g->set_visible_first_pixels(uint64_t{1} << 24);
    (void)g->refresh_document_texture(key, *page.document(), std::nullopt);
    const geom::Rect changed = page.type_key(background);
    const RefreshReport r = g->refresh_document_texture(key, *page.document(), changed, false, view, page.document());
    EXPECT_EQ(r.mode, "rect") << background;
    EXPECT_EQ(r.pixels, changed.area()) << background;
    EXPECT_EQ(g->behind_pixels(key), 0u) << background;
    EXPECT_EQ(g->mips_behind_pixels(key), background ? changed.area() : 0u);
    if (!background) continue;
    (void)g->keep_up(key, page.document(), {{0, 0, 900, 1300}, 0.25f});
    EXPECT_EQ(g->mips_behind_pixels(key), 0u);
    auto whole = cpu_canvas();
    ASSERT_TRUE(whole);
    (void)whole->refresh_document_texture(key, *page.document(), std::nullopt);
    expect_same_texels(*g, *whole, key, "levels read at a quarter");
  }
}

// A painted page of 1200 × 1600 (parts behind of about 870 rows each) that edits paint over in
// rectangles of one colour.
struct PaintedPage {
  static constexpr int32_t kW = 1200, kH = 1600;
  engine::DocumentPtr doc;
  PaintedPage() {
    doc::Document d = doc::new_document("p", kW, kH, raster::ColorMode::Rgb, raster::SampleType::U8);
    raster::Surface surface = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x)
        raster::write_pixel(surface, x, y,
                            std::array<float, 4>{static_cast<float>(x % 97) / 96.0f, static_cast<float>(y % 61) / 60.0f,
                                                 static_cast<float>((x * 7 + y * 3) % 64) / 63.0f, 1.0f});
    d.layers.push_back(doc::new_layer("pixels", std::move(surface)));
    doc = std::make_shared<const doc::Document>(std::move(d));
  }
  // `r` painted over (each edit its own colour, so a part from before it shows).
  geom::Rect paint(const geom::Rect& r) {
    doc::Document d = *doc;
    auto& surface = std::get<raster::Surface>(d.layers[0].content);
    const float c = static_cast<float>(++edits % 7) / 7.0f;
    for (int32_t y = r.y0; y < r.y1; ++y)
      for (int32_t x = r.x0; x < r.x1; ++x) raster::write_pixel(surface, x, y, std::array<float, 4>{c, 1 - c, 0.5f, 1});
    doc = std::make_shared<const doc::Document>(std::move(d));
    return r;
  }
  // A canvas of the CPU compositor holding the page whole.
  std::unique_ptr<GpuCanvas> canvas() const {
    auto g = cpu_canvas();
    if (g) (void)g->refresh_document_texture(doc->id, *doc, std::nullopt);
    return g;
  }
  RefreshReport edit(GpuCanvas& g, const geom::Rect& r, const CanvasViewRequest& view) {
    paint(r);
    return g.refresh_document_texture(doc->id, *doc, r, false, view, doc);
  }
  void expect_settles_to_whole(GpuCanvas& g, const CanvasViewRequest& view, const std::string& what) {
    ASSERT_TRUE(settle(g, doc->id, doc, view)) << what;
    auto whole = cpu_canvas();
    ASSERT_TRUE(whole);
    whole->set_background_work(false);
    (void)whole->refresh_document_texture(doc->id, *doc, std::nullopt);
    expect_same_texels(g, *whole, doc->id, what);
  }
  int edits = 0;
};

// The painted page and a canvas holding it whole, in a GL context of their own.
class GpuCanvasCatchUp : public ::testing::Test {
 protected:
  base::expected<std::unique_ptr<gpu::gl::HeadlessGlContext>, std::string> ctx = gpu::gl::HeadlessGlContext::create();
  PaintedPage page;
  uint64_t key = page.doc->id;
  std::unique_ptr<GpuCanvas> g = ctx ? page.canvas() : nullptr;
};

// A part behind that finishes after newer edits keeps what they did not touch: a change beside it
// leaves all of it to be uploaded, one across it the rest of it, one over it none; the page then
// settles to a whole refresh's texels, never showing a texel of the part's older picture.
TEST_F(GpuCanvasCatchUp, APartFinishedAfterNewerEditsKeepsWhatTheyDidNotTouch) {
  ASSERT_TRUE(g) << "no GL context or canvas";
  // At 100 % in the top left corner: no coarse picture, the parts behind go at once.
  const CanvasViewRequest view{{0, 0, 200, 150}, 1.0f};
  const geom::Rect page_rect{0, 0, PaintedPage::kW, PaintedPage::kH};
  // The first part: the rows below the view's part (grown by its sampling reach), about a megapixel.
  const int32_t top = 150 + 4;
  const geom::Rect band{0, top, PaintedPage::kW, top + static_cast<int32_t>((1 << 20) / PaintedPage::kW)};
  struct Case {
    const char* what;
    geom::Rect edit;
    geom::Rect kept;  // of the finished part, uploaded in the edit's frame
  };
  for (const Case& c : {
           Case{"beside it", {0, PaintedPage::kH - 100, PaintedPage::kW, PaintedPage::kH}, band},
           Case{"across it", {0, 0, PaintedPage::kW / 2, PaintedPage::kH}, {PaintedPage::kW / 2, band.y0, band.x1, band.y1}},
           Case{"over it", page_rect, {}},
       }) {
    // Every part behind from the top again, the part in flight made from this picture.
    (void)g->refresh_document_texture(key, *page.doc, std::nullopt);
    EXPECT_EQ(page.edit(*g, page_rect, view).mode, "visible") << c.what;
    ASSERT_TRUE(g->composing_behind(key)) << c.what;
    g->wait_behind(key);  // finished, not yet taken
    const uint64_t before = g->behind_pixels(key);
    EXPECT_EQ(page.edit(*g, c.edit, view).mode, "visible") << c.what;
    auto whole = cpu_canvas();
    ASSERT_TRUE(whole);
    whole->set_background_work(false);
    (void)whole->refresh_document_texture(key, *page.doc, std::nullopt);
    if (!c.kept.empty()) {
      // Uploaded, and the page's newest picture there already.
      EXPECT_TRUE(level0_part(*g, key, PaintedPage::kW, c.kept) == level0_part(*whole, key, PaintedPage::kW, c.kept))
          << c.what;
      if (c.kept == band) {
        EXPECT_EQ(g->behind_pixels(key), before - band.area()) << c.what;
      }
    } else {
      EXPECT_GE(g->behind_pixels(key), before) << c.what << ": nothing of the part could be kept";
    }
    page.expect_settles_to_whole(*g, view, c.what);
  }
}

// At 100 % the view's part of a key is composited in its frame and the parts behind lie off the view:
// while the keys keep coming they wait for a pause as well, and a pan onto them brings them at once.
TEST_F(GpuCanvasCatchUp, PartsOffTheViewAtFullSizeWaitForAPauseInTheEdits) {
  ASSERT_TRUE(g) << "no GL context or canvas";
  double now = 1000;
  g->set_catch_up_pace({400, 0}, [&now] { return now; });
  const CanvasViewRequest view{{0, 0, 300, 200}, 1.0f};
  for (int key_at = 0; key_at < 900; key_at += 300) {
    now = 1000 + key_at;
    EXPECT_EQ(page.edit(*g, {0, 100, PaintedPage::kW, PaintedPage::kH}, view).mode, "visible") << key_at;
    EXPECT_FALSE(g->composing_behind(key)) << key_at;
    EXPECT_EQ(g->catch_up_due_ms(key), std::optional<double>(400.0)) << key_at;
    EXPECT_GT(g->behind_pixels(key), 0u) << key_at;
  }
  now += 400;
  (void)start_due_paced_wishes(now);
  EXPECT_TRUE(g->composing_behind(key)) << "the pause starts the parts";
  page.expect_settles_to_whole(*g, view, "after the pause");
  // Keys, then a pan down the page: what the view comes to show is composited in that frame.
  now = 5000;
  EXPECT_EQ(page.edit(*g, {0, 100, PaintedPage::kW, PaintedPage::kH}, view).mode, "visible");
  EXPECT_FALSE(g->composing_behind(key));
  const CanvasViewRequest down{{0, 1000, 300, 1200}, 1.0f};
  EXPECT_EQ(g->keep_up(key, page.doc, down).mode, "visible");
  EXPECT_FALSE(g->composing_behind(key)) << "the rest still waits for the pause";
  now += 400;
  page.expect_settles_to_whole(*g, down, "panned");
}

// While the edits keep coming at a reduced view, the coarse picture shows them and the page beneath
// waits for a pause in them (or for the longest wait), on the canvas's clock; the window loop starts
// the waiting part once due without a frame. A view that needs the page gets it at once, and a canvas
// without background work composites in its frames whatever the pace.
TEST_F(GpuCanvasCatchUp, ThePageBeneathTheCoarsePictureWaitsForAPauseInTheEdits) {
  ASSERT_TRUE(g) << "no GL context or canvas";
  double now = 1000;
  constexpr WorkPace kPace{400, 1500};
  g->set_catch_up_pace(kPace, [&now] { return now; });
  const CanvasViewRequest fit{{0, 0, PaintedPage::kW, PaintedPage::kH}, 0.25f};
  // Keys every 300 ms: each waits for the pause anew, until the oldest has waited 1.5 s.
  for (int key_at = 0; key_at < 1500; key_at += 300) {
    now = 1000 + key_at;
    EXPECT_EQ(page.edit(*g, {0, 100, PaintedPage::kW, PaintedPage::kH}, fit).mode, "coarse") << key_at;
    EXPECT_FALSE(g->composing_behind(key)) << key_at;
    EXPECT_EQ(g->catch_up_due_ms(key), std::optional<double>(std::min(400.0, 1500.0 - key_at))) << key_at;
    now += 299;
    (void)g->keep_up(key, page.doc, fit);
    EXPECT_FALSE(g->composing_behind(key)) << key_at;
    EXPECT_GT(g->behind_pixels(key), 0u);
  }
  now = 2500;  // the first key's longest wait
  (void)g->keep_up(key, page.doc, fit);
  EXPECT_TRUE(g->composing_behind(key));
  EXPECT_EQ(g->catch_up_due_ms(key), std::nullopt);
  // A key after the part finished: its frame takes the part (the key is beside it), and the next waits
  // for the pause after the key.
  g->wait_behind(key);
  const uint64_t before = g->behind_pixels(key);
  EXPECT_EQ(page.edit(*g, {0, 1500, PaintedPage::kW, PaintedPage::kH}, fit).mode, "coarse");
  EXPECT_LT(g->behind_pixels(key), before) << "the part beside the key is kept";
  EXPECT_FALSE(g->composing_behind(key));
  EXPECT_EQ(g->catch_up_due_ms(key), std::optional<double>(400.0));
  now = 2899;
  (void)g->keep_up(key, page.doc, fit);
  EXPECT_FALSE(g->composing_behind(key));
  // The pause comes: the window loop starts the part, no frame asked.
  now = 2900;
  (void)start_due_paced_wishes(now);
  EXPECT_TRUE(g->composing_behind(key));
  // From then on, no key since, the parts follow each other without waiting.
  g->wait_behind(key);
  (void)g->keep_up(key, page.doc, fit);
  EXPECT_TRUE(g->composing_behind(key) || g->behind_pixels(key) == 0);
  page.expect_settles_to_whole(*g, fit, "after the pause");

  // Keys again, then a zoom in: the view's part comes at once, and the rest without waiting.
  now = 5000;
  EXPECT_EQ(page.edit(*g, {0, 100, PaintedPage::kW, PaintedPage::kH}, fit).mode, "coarse");
  EXPECT_FALSE(g->composing_behind(key));
  ASSERT_EQ(g->catch_up_due_ms(key), std::optional<double>(400.0));
  const CanvasViewRequest in{{0, 200, 400, 500}, 1.0f};
  EXPECT_EQ(g->keep_up(key, page.doc, in).mode, "visible");
  EXPECT_EQ(g->behind_pixels(key), 0u) << "what lay under the coarse picture came over at once";
  EXPECT_EQ(g->catch_up_due_ms(key), std::nullopt);
  (void)start_due_paced_wishes(now + 400);
  EXPECT_FALSE(g->composing_behind(key)) << "nothing is left to wait for the pause";
  page.expect_settles_to_whole(*g, in, "zoomed in");

  // Without background work the frame composites the parts behind, keys or not.
  now = 8000;
  EXPECT_EQ(page.edit(*g, {0, 100, PaintedPage::kW, PaintedPage::kH}, fit).mode, "coarse");
  g->set_background_work(false);
  const uint64_t waiting = g->behind_pixels(key);
  (void)g->keep_up(key, page.doc, fit);
  EXPECT_LT(g->behind_pixels(key), waiting);
  EXPECT_FALSE(g->composing_behind(key));
  page.expect_settles_to_whole(*g, fit, "without background work");
}

// The A4 poster at 300 ppi with 5,000 characters of box text at 36 pt in the program's window (SDL's
// offscreen driver: the software rasteriser, so the CPU compositor): a key in the text's first line at
// 100 % and then at fit. The key's frame, as "ui.inspect" reports its refresh, brought over only the
// view's part (at fit, the coarse picture of the page), later frames brought the rest, and the settled
// texture holds the texels a whole refresh of the page makes.
TEST(GpuCanvasVisibleFirst, AKeyInThePostersFirstLineRefreshesTheViewFirstInTheWindow) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  WindowOptions o;
  o.width = 1200;
  o.height = 800;
  o.max_frames = 3000;
  enum class Step { Start, Settle, Key, Catch, Done } step = Step::Start;
  bool fit = false;
  uint64_t layer = 0, keyed_revision = 0;
  std::vector<std::string> faults;
  std::vector<nlohmann::json> keyed;  // the key frames' refresh figures
  const auto fail = [&](AppState& a, std::string what) {
    faults.push_back(std::move(what));
    step = Step::Done;
    a.quit_requested = true;
  };
  auto run = run_window(o, [&](const gpu::AdapterInfo&) {
    auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
    EXPECT_TRUE(install_gpu_canvas(*s, true));
    s->after_frame = [&](AppState& a) {
      const auto timings = [&] {
        return build_status_snapshot(a, {o.width * 1.0f, o.height * 1.0f, 1.0f})["perf"]["timings"];
      };
      switch (step) {
        case Step::Start: {
          if (a.frame_count < 3) return;
          const std::string text = bench::words_of(5000);
          if (!run_ui_command(a, "file.new", {{"width", 2480}, {"height", 3508}, {"resolution", 300}}))
            return fail(a, "no page");
          const auto made = run_ui_command(
              a, "type.create", {{"text", text}, {"font", "Inter"}, {"size", 36}, {"box", {80, 80, 2320, 3340}}});
          if (!made) return fail(a, "no text");
          layer = (*made)["layer"].get<uint64_t>();
          a.ui.active_tool = static_cast<uint8_t>(Tool::Type);
          a.text_edit = ActiveTextEdit{layer, 3, 3, "type-1", false, a.engine.slots[0].document->id};
          CanvasView& view = a.views.at(0);
          view.fit_pending = false;
          view.zoom = 1.0f;
          view.center = {700, 500};
          step = Step::Settle;
          return;
        }
        case Step::Settle:
          if (timings()["behindPx"] != 0 || a.canvas.perf.last_refresh.empty() || a.views.at(0).fit_pending) return;
          keyed_revision = a.engine.slots[0].revision;
          a.injected_events.push_back(fit ? InputEvent{WindowKeyEvent{'\b', true, 0, false}} : InputEvent{TextEvent{"x"}});
          if (fit) a.injected_events.push_back(WindowKeyEvent{'\b', false, 0, false});
          step = Step::Key;
          return;
        case Step::Key: {
          // The frame that drew the key's edit.
          const engine::DocumentSlot& slot = a.engine.slots[0];
          if (!a.gpu_canvas) return fail(a, "the GPU canvas went");
          const auto shown = a.gpu_canvas->shown_state(slot.document->id);
          if (slot.revision == keyed_revision || !shown || shown->first != slot.revision) return;
          const nlohmann::json t = timings();
          keyed.push_back(t);
          // The line's last word went to the next line, and every line after it moved.
          if (!slot.dirty_region || slot.dirty_region->area() < uint64_t{4} << 20)
            return fail(a, "the key changed too little to tell");
          if (t["behindPx"] == 0) return fail(a, "nothing was left behind: " + t.dump());
          step = Step::Catch;
          return;
        }
        case Step::Catch: {
          if (!a.gpu_canvas) return fail(a, "the GPU canvas went");
          if (timings()["behindPx"] != 0) return;
          // Settled: the texture against a whole refresh of the page in a canvas of its own.
          GpuCanvas::Options whole_options;
          whole_options.software_renderer = true;
          auto whole = GpuCanvas::create(gpu::GpuHealth{}, whole_options);
          const engine::DocumentPtr d = a.engine.slots[0].document;
          if (!whole || whole->refresh_document_texture(d->id, *d, std::nullopt).mode != "full")
            return fail(a, "no whole refresh");
          expect_same_texels(*a.gpu_canvas, *whole, d->id, fit ? "fit" : "100 %");
          if (fit) {
            step = Step::Done;
            a.quit_requested = true;
            return;
          }
          fit = true;
          a.views.at(0).fit_pending = true;
          step = Step::Settle;
          return;
        }
        case Step::Done:
          return;
      }
    };
    return s;
  });
  ASSERT_TRUE(run) << run.error();
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_EQ(step, Step::Done);
  ASSERT_EQ(keyed.size(), 2u);
  // At 100 % the canvas shows about 1,100 × 700 of the page's 2,480 × 3,508 pixels.
  EXPECT_EQ(keyed[0]["lastRefresh"], "visible") << keyed[0].dump();
  EXPECT_LE(keyed[0]["lastRefreshPx"].get<uint64_t>(), uint64_t{1200} * 800) << keyed[0].dump();
  // At fit (about a fifth) the page's texels at the view's level.
  EXPECT_EQ(keyed[1]["lastRefresh"], "coarse") << keyed[1].dump();
  EXPECT_LE(keyed[1]["lastRefreshPx"].get<uint64_t>(), uint64_t{620} * 877) << keyed[1].dump();
}

}  // namespace
}  // namespace qv::ui::gpu_canvas_visible_test
