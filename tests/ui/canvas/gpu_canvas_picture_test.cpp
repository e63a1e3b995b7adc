// The GPU canvas's kept pictures on the software rasteriser: each view's shaded page is kept between
// frames and laid over the frame, shaded anew whole when the view or the display changes and only
// around the texels written otherwise. After every kind of change the frame holds, byte for byte, the
// pixels of the straight draw, and a frame that changes nothing shades nothing. The GL cases fail,
// never skip, without a context.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "doc/document.hpp"
#include "raster/surface.hpp"
#include "support/offscreen_gl.hpp"
#include "ui/canvas/render/gpu_canvas.hpp"
#include "ui/canvas/view/view.hpp"

namespace qv::ui::gpu_canvas_picture_test {
namespace {

constexpr int kW = 320, kH = 240;
constexpr uint32_t kDocW = 600, kDocH = 400;

using DocPtr = std::shared_ptr<const doc::Document>;

// A gradient of colours and coverages, so filtering, the checkerboard and the display table all show.
DocPtr page() {
  doc::Document d = doc::new_document("t", kDocW, kDocH, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface surface = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  for (int32_t y = 0; y < static_cast<int32_t>(kDocH); ++y)
    for (int32_t x = 0; x < static_cast<int32_t>(kDocW); ++x)
      raster::write_pixel(surface, x, y,
                          std::array<float, 4>{static_cast<float>(x % 97) / 96.0f, static_cast<float>(y % 61) / 60.0f,
                                               static_cast<float>((x * 7 + y * 3) % 64) / 63.0f,
                                               0.25f + 0.75f * static_cast<float>((x + y) % 16) / 15.0f});
  d.layers.push_back(doc::new_layer("pixels", std::move(surface)));
  return std::make_shared<const doc::Document>(std::move(d));
}

// The page with `r` painted over in one colour.
DocPtr painted(const DocPtr& from, const geom::Rect& r, std::array<float, 4> colour) {
  doc::Document d = *from;
  auto& surface = std::get<raster::Surface>(d.layers[0].content);
  for (int32_t y = r.y0; y < r.y1; ++y)
    for (int32_t x = r.x0; x < r.x1; ++x) raster::write_pixel(surface, x, y, colour);
  return std::make_shared<const doc::Document>(std::move(d));
}

// One canvas view: where it sits on the screen (points, one device pixel each), its zoom and centre.
struct View {
  CanvasRect rect{12, 8, 300, 230};
  float zoom = 1;
  std::pair<float, float> center{kDocW / 2.0f, kDocH / 2.0f};
  bool flip = false, grid = false, pattern = false, nearest = false;
  uint64_t key = 1;
  CanvasViewCallback callback(const doc::Document& d) const {
    CanvasViewCallback cb;
    cb.rect = rect;
    cb.mapping = CanvasMapping{rect, zoom, center, flip, 1};
    cb.document_key = d.id;
    cb.width = d.width;
    cb.height = d.height;
    cb.view_key = key;
    cb.pixel_grid = grid;
    cb.pattern = pattern;
    cb.nearest = nearest;
    return cb;
  }
  CanvasViewRequest request(const doc::Document& d) const {
    const geom::Rect shown = CanvasMapping{rect, zoom, center, flip, 1}.visible_doc_rect();
    return {geom::rect_intersect(shown, {0, 0, static_cast<int32_t>(d.width), static_cast<int32_t>(d.height)}), zoom};
  }
};

struct Frames {
  test::OffscreenGl gl{kW, kH};
  std::unique_ptr<GpuCanvas> g;
  DocPtr doc = page();
  int frame = 0;
  float screen_w = kW, screen_h = kH;

  Frames() {
    if (!gl.ok()) return;
    GpuCanvas::Options o;
    o.software_renderer = true;  // the CPU compositor: large edits go the visible-first way
    g = GpuCanvas::create(gpu::GpuHealth{}, o);
    if (!g) return;
    g->set_background_work(true);
    g->set_visible_first_pixels(4096);
    (void)g->refresh_document_texture(doc->id, *doc, std::nullopt);
  }
  bool ok() const { return g != nullptr; }

  std::vector<uint8_t> shot(const View& v) {
    gl.bind();
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, kW, kH);
    glClearColor(0.2f, 0.3f, 0.4f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    g->paint_canvas_view(v.callback(*doc), {v.rect.left, v.rect.top, v.rect.right, v.rect.bottom}, screen_w, screen_h,
                         1.0f, frame);
    std::vector<uint8_t> px(size_t{kW} * kH * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  }
  // One frame of each view from its kept picture, each checked against the straight draw of the same
  // texels; the pixels the pictures shaded in it.
  uint64_t check(std::initializer_list<const View*> views, const std::string& what) {
    ++frame;
    std::vector<std::vector<uint8_t>> kept;
    for (const View* v : views) kept.push_back(shot(*v));
    const uint64_t shaded = g->shaded_pixels();
    g->set_picture_cache(false);
    size_t i = 0;
    for (const View* v : views) {
      const std::vector<uint8_t> straight = shot(*v);
      size_t differ = 0;
      for (size_t b = 0; b < straight.size(); ++b) differ += kept[i][b] != straight[b];
      EXPECT_EQ(differ, 0u) << what << " (view " << v->key << ")";
      ++i;
    }
    g->set_picture_cache(true);
    return shaded;
  }
  uint64_t check(const View& v, const std::string& what) { return check({&v}, what); }
  // Three frames in which nothing changes: one that draws a changed view straight, one that shades
  // its picture whole, and one from the kept pictures; what the last shades (nothing, once kept).
  uint64_t keep(std::initializer_list<const View*> views, const std::string& what) {
    (void)check(views, what);
    (void)check(views, what + ", the picture made");
    return check(views, what + ", kept");
  }
  uint64_t keep(const View& v, const std::string& what) { return keep({&v}, what); }
  // The page edited in `r`, refreshed for `v` as the frame does it.
  RefreshReport edit(const geom::Rect& r, const View& v, std::array<float, 4> colour = {0.9f, 0.1f, 0.3f, 0.6f}) {
    doc = painted(doc, r, colour);
    return g->refresh_document_texture(doc->id, *doc, r, false, v.request(*doc), doc);
  }
  // Frames with the page unchanged until nothing is behind, each checked; false when it does not settle.
  // `settling` gets what the frames shaded.
  uint64_t settling = 0;
  bool settle(std::initializer_list<const View*> views, const View& driving, const std::string& what) {
    const auto settled = [&] { return g->behind_pixels(doc->id) == 0 && g->mips_behind_pixels(doc->id) == 0; };
    settling = 0;
    for (int n = 0; n < 50 && !settled(); ++n) {
      g->wait_behind(doc->id);
      (void)g->keep_up(doc->id, doc, driving.request(*doc));
      settling += check(views, what + ", settling frame " + std::to_string(n));
    }
    return settled();
  }
};

uint64_t area(const CanvasRect& r) { return static_cast<uint64_t>(r.width()) * static_cast<uint64_t>(r.height()); }

// Every change of the view or the display draws the view straight; the frame after it, unchanged,
// shades the kept picture whole and the frames after that nothing, each showing what the straight draw
// shows.
TEST(GpuCanvasPicture, EachViewAndDisplayChangeShowsTheStraightDrawAndStillFramesShadeNothing) {
  Frames f;
  ASSERT_TRUE(f.ok());
  View v;
  const float fit = (v.rect.right - v.rect.left) / static_cast<float>(kDocW);
  std::vector<uint8_t> table(size_t{5} * 5 * 5 * 4);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>((i * 37) % 256);
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const std::vector<Step> steps{
      {"fit", [&] { v.zoom = fit; }},
      {"100 %", [&] { v.zoom = 1; }},
      {"37 %", [&] { v.zoom = 0.37f; }},
      {"800 % with the pixel grid", [&] { v.zoom = 8; v.grid = true; v.center = {40.5f, 30.25f}; }},
      {"nearest at 150 %", [&] { v.zoom = 1.5f; v.grid = false; v.nearest = true; }},
      {"mirrored at 37 %", [&] { v.zoom = 0.37f; v.nearest = false; v.flip = true; }},
      {"pattern preview at 25 %", [&] { v.zoom = 0.25f; v.flip = false; v.pattern = true; }},
      {"a pan by a third of a pixel", [&] { v.pattern = false; v.zoom = 0.37f; v.center.first += 0.33f; }},
      {"a smaller view", [&] { v.rect = {40, 30, 250, 200}; }},
      {"another screen size", [&] { f.screen_w = kW - 20; f.screen_h = kH - 10; }},
      {"a display table", [&] {
         f.g->set_display_lut(f.doc->id, 5, std::span<const uint8_t>(table));
         f.g->set_display_lut_memo(f.doc->id, {1, 1});
       }},
      {"its gamut warning", [&] { f.g->set_display_lut_memo(f.doc->id, {1, 2}); }},
      {"the warning's colour", [&] {
         CanvasDisplaySettings s = f.g->display_settings();
         s.gamut_color = {0.0f, 1.0f, 0.0f};
         f.g->set_display_settings(s);
       }},
      {"the checkerboard", [&] {
         CanvasDisplaySettings s = f.g->display_settings();
         s.checker_size = 6;
         f.g->set_display_settings(s);
       }},
      {"a new table of the same size", [&] {
         for (uint8_t& b : table) b = static_cast<uint8_t>(255 - b);
         f.g->set_display_lut(f.doc->id, 5, std::span<const uint8_t>(table));
         f.g->set_display_lut_memo(f.doc->id, {2, 2});
       }},
      {"a 32-bit preview", [&] { f.g->set_preview32(f.doc->id, CanvasPreview32{2.0f, 1.0f / 1.4f}); }},
      {"its exposure", [&] { f.g->set_preview32(f.doc->id, CanvasPreview32{0.7f, 1.0f / 1.4f}); }},
      {"no table", [&] {
         f.g->set_display_lut(f.doc->id, 5, std::nullopt);
         f.g->set_preview32(f.doc->id, std::nullopt);
       }},
  };
  for (const Step& step : steps) {
    step.change();
    EXPECT_EQ(f.check(v, step.what), area(v.rect)) << step.what << " draws the view straight";
    EXPECT_EQ(f.check(v, std::string(step.what) + ", the frame after"), area(v.rect)) << step.what;
    EXPECT_EQ(f.check(v, std::string(step.what) + ", the frames after that"), 0u) << step.what;
  }
}

// Edits shade only around what they wrote, at every level the view reads, and the pictures follow a
// large edit through its coarse picture and the frames that catch up beneath it.
TEST(GpuCanvasPicture, EditsReshadeAroundTheirTexelsThroughCatchUpAndSettlingMips) {
  Frames f;
  ASSERT_TRUE(f.ok());
  View reduced;
  reduced.zoom = 0.37f;
  EXPECT_EQ(f.keep(reduced, "37 %"), 0u);

  // A small edit: a few texels of level 0 and the levels over them; the view shades around them.
  const RefreshReport small = f.edit({300, 200, 306, 204}, reduced, {0.0f, 0.0f, 0.0f, 1.0f});
  EXPECT_EQ(small.mode, "rect");
  const uint64_t shaded = f.check(reduced, "a small edit at 37 %");
  EXPECT_GT(shaded, 0u);
  EXPECT_LE(shaded, 40u * 40u) << "the edit and the reach of the two levels the view reads";
  EXPECT_EQ(f.check(reduced, "the frame after"), 0u);

  // An edit outside the view shades nothing.
  View corner = reduced;
  corner.zoom = 1;
  corner.center = {150, 110};
  EXPECT_EQ(f.keep(corner, "panned to the corner"), 0u);
  (void)f.edit({560, 360, 590, 390}, corner);
  EXPECT_EQ(f.check(corner, "an edit off the view"), 0u);

  // A large edit at 37 %: the coarse picture over the page, then the page catching up beneath it.
  EXPECT_EQ(f.keep(reduced, "back at the centre"), 0u);
  EXPECT_EQ(f.edit({0, 0, 600, 400}, reduced, {0.1f, 0.8f, 0.2f, 0.9f}).mode, "coarse");
  EXPECT_EQ(f.check(reduced, "the coarse picture"), area(reduced.rect)) << "drawn straight";
  EXPECT_EQ(f.check(reduced, "the coarse picture kept"), area(reduced.rect));
  // Another edit while the page is behind: the coarse picture takes it where it covers.
  ASSERT_GT(f.g->behind_pixels(f.doc->id), 0u);
  EXPECT_EQ(f.edit({250, 150, 330, 210}, reduced, {0.9f, 0.9f, 0.1f, 1.0f}).mode, "coarse");
  const uint64_t on_coarse = f.check(reduced, "an edit on the coarse picture");
  EXPECT_GT(on_coarse, 0u);
  EXPECT_LT(on_coarse, area(reduced.rect) / 4);
  EXPECT_TRUE(f.settle({&reduced}, reduced, "after the coarse picture"));
  EXPECT_EQ(f.keep(reduced, "settled"), 0u);

  // Two views of the page: one at 100 % (its refresh leaves the mip levels for later) and one at 37 %
  // reading those levels, side by side. The levels settle in later frames and the reduced view
  // follows them.
  View full;
  full.rect = {12, 8, 160, 230};
  full.key = 2;
  View half = reduced;
  half.rect = {160, 8, 310, 230};
  EXPECT_EQ(f.keep({&full, &half}, "two views"), 0u);
  const RefreshReport large = f.edit({100, 80, 500, 330}, full, {0.5f, 0.5f, 0.9f, 0.4f});
  EXPECT_EQ(large.mode, "visible");
  EXPECT_GT(f.g->mips_behind_pixels(f.doc->id), 0u) << "a view at 100 % reads level 0 alone";
  (void)f.check({&full, &half}, "the visible part");
  EXPECT_TRUE(f.settle({&full, &half}, full, "two views"));
  EXPECT_EQ(f.keep({&full, &half}, "two views settled"), 0u);

  // Alone, the view at 100 % reads level 0 alone: the levels settling beneath it shade nothing, the
  // parts caught up off the view at most its edge.
  (void)f.edit({90, 70, 510, 340}, full, {0.2f, 0.7f, 0.7f, 0.8f});
  ASSERT_GT(f.g->mips_behind_pixels(f.doc->id), uint64_t{140} * 200);
  EXPECT_EQ(f.check(full, "the visible part, alone"), area(full.rect)) << "drawn straight";
  (void)f.check(full, "the visible part, alone, kept");
  EXPECT_TRUE(f.settle({&full}, full, "alone"));
  EXPECT_LE(f.settling, 2 * 2 * static_cast<uint64_t>(full.rect.width() + full.rect.height()));

  // A small edit through the GPU's own mip pass (a patch past the CPU's limit) is recorded too.
  EXPECT_EQ(f.keep({&full, &half}, "both views again"), 0u);
  f.g->set_cpu_mip_patch_limit(0);
  (void)f.edit({200, 150, 230, 170}, reduced);
  const uint64_t gpu_mips = f.check({&full, &half}, "mips on the GPU");
  EXPECT_GT(gpu_mips, 0u);
  EXPECT_LT(gpu_mips, area(full.rect) / 2);
}

// A document too large to hold whole is held as a window of texels at the view's level: a write into
// it is recorded where its texels lie on the page, at 100 % and at an eighth.
TEST(GpuCanvasPicture, AWindowsWritesAreRecordedWhereTheirTexelsLieOnThePage) {
  Frames f;
  ASSERT_TRUE(f.ok());
  doc::Document big = doc::new_document("big", 12000, 6000, raster::ColorMode::Rgb, raster::SampleType::U8);
  big.layers.push_back(doc::new_layer("Square", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true})));
  f.doc = painted(std::make_shared<const doc::Document>(std::move(big)), {5000, 3000, 5016, 3016}, {1, 0, 0, 1});
  View v;
  for (const float zoom : {1.0f, 0.125f}) {
    v.zoom = zoom;
    v.center = {5000, 2990};
    const std::string at = zoom == 1.0f ? "100 %" : "an eighth";
    ASSERT_EQ(f.g->refresh_document_texture(f.doc->id, *f.doc, std::nullopt, false, v.request(*f.doc)).mode, "window");
    ASSERT_TRUE(f.g->document_window(f.doc->id));
    EXPECT_EQ(f.g->document_window(f.doc->id)->level, zoom == 1.0f ? 0u : 3u);
    EXPECT_EQ(f.check(v, "the window at " + at), area(v.rect));
    EXPECT_EQ(f.keep(v, "the window at " + at), 0u);
    EXPECT_EQ(f.edit({5000, 3000, 5016, 3016}, v, {0, 0, 1, 1}).mode, "window-rect");
    const uint64_t shaded = f.check(v, "the square changed at " + at);
    EXPECT_GT(shaded, 0u) << at;
    EXPECT_LE(shaded, 60u * 60u) << at;
    f.doc = painted(f.doc, {5000, 3000, 5016, 3016}, {1, 0, 0, 1});
  }
}

// A picture is kept per view and goes with its view or its document.
TEST(GpuCanvasPicture, PicturesGoWithTheirViewsAndDocuments) {
  Frames f;
  ASSERT_TRUE(f.ok());
  View a, b;
  b.key = 2;
  (void)f.check({&a, &b}, "two views");
  EXPECT_EQ(f.g->picture_count(), 2u);
  for (int n = 0; n < 3; ++n) (void)f.check(a, "one view");
  EXPECT_EQ(f.g->picture_count(), 1u) << "a view no frame draws lately lets its picture go";
  f.g->retain_documents({});
  EXPECT_EQ(f.g->picture_count(), 0u);
  (void)f.check(a, "the document back");
  EXPECT_EQ(f.g->picture_count(), 0u) << "no texture, nothing drawn";
  (void)f.g->refresh_document_texture(f.doc->id, *f.doc, std::nullopt);
  EXPECT_EQ(f.check(a, "a new texture"), area(a.rect));
  f.g->release_gpu_canvas();
  EXPECT_EQ(f.g->picture_count(), 0u);
}

}  // namespace
}  // namespace qv::ui::gpu_canvas_picture_test
