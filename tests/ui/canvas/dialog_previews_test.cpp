// The open dialogs' previews on the canvas: a dialog's fields as parameters, the adjustment dialog's
// reduced proxy (offered exactly under its conditions, rebuilt once per change, drawn under its own
// id), its full-resolution preview on the displayed picture and in the change rectangles, the filter
// dialog's preview (its key hash, its cache, the command's own result on the reduced document) and
// the main path refreshing only the visible part of the dialog's preview. The GL cases run on the
// software rasteriser and fail, never skip, without a context.
#include <gtest/gtest.h>

#include "algo/focus_levels.hpp"
#include "commands/catalogue.hpp"
#include "compose/composite.hpp"
#include "compose/proxy.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "support/offscreen_gl.hpp"
#include "ui/state/app_state.hpp"
#include "ui/canvas/view/display.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/canvas/render/pack.hpp"
#include "ui/canvas/render/previews.hpp"
#include "ui/canvas/render/texture.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/canvas/render/dialog_previews.hpp"
#include "ui/canvas/render/gpu_canvas.hpp"
#include "ui/canvas/render/gpu_status.hpp"

namespace qv::ui::dialog_previews_test {
namespace {

using json = nlohmann::json;

// An editor over one pixel layer of w × h with a painted block (the rest transparent, so big
// documents stay sparse), the view at `zoom` on the centre.
std::unique_ptr<AppState> editor(uint32_t w, uint32_t h, float zoom) {
  auto s = new_app_state(commands::new_full_engine(), PlatformServices{});
  s->engine.preferences.interface.canvas_border = prefs::CanvasBorder::None;
  s->engine.preferences.transparency_and_gamut.grid_size = prefs::GridSize::None;
  doc::Document d = doc::new_document("t", w, h, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface surface = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  const int32_t bw = static_cast<int32_t>(std::min<uint32_t>(w, 96)), bh = static_cast<int32_t>(std::min<uint32_t>(h, 80));
  for (int32_t y = 0; y < bh; ++y)
    for (int32_t x = 0; x < bw; ++x)
      raster::write_pixel(surface, x, y,
                          std::array<float, 4>{static_cast<float>(x % 17) / 16.0f, static_cast<float>(y % 13) / 12.0f,
                                               static_cast<float>((x + y) % 7) / 6.0f, 1.0f});
  d.layers.push_back(doc::new_layer("pixels", std::move(surface)));
  engine::add_document(s->engine, std::move(d));
  sync_document_views(*s);
  s->views[0] = CanvasView{zoom, {w / 2.0f, h / 2.0f}, {w, h}, false};
  return s;
}

void open_dialog(AppState& s, json fields) {
  s.dialogs.push_back(OpenDialog{s.next_dialog_id++, DialogKind::Command, std::move(fields)});
}

json invert_dialog() { return {{"__command", "image.adjustments.invert"}, {"__adjust", "invert"}, {"__preview", true}}; }
json blur_dialog(double radius) {
  return {{"__command", "filter.blur.gaussianBlur"}, {"__filter", true}, {"__preview", true}, {"radius", radius}};
}

// `command` run by the engine itself on the document reduced by `factor`, composited.
compose::RgbaBuffer command_on_proxy(const doc::Document& d, uint32_t factor, const std::string& command, const json& params) {
  engine::Engine e = commands::new_full_engine();
  engine::add_document(e, compose::build_proxy_document(d, factor));
  const auto r = engine::execute_command_and_wait(e, command, params);
  EXPECT_TRUE(r) << command;
  return compose::composite_document(*e.slots[0].document);
}

void replace_document(AppState& s, const std::function<void(doc::Document&)>& edit) {
  engine::DocumentSlot& slot = s.engine.slots[0];
  doc::Document d = *slot.document;
  edit(d);
  slot.document = std::make_shared<const doc::Document>(std::move(d));
  ++slot.revision;
  slot.dirty_region.reset();
}

// ---------------------------------------------------------------- without a device

TEST(DialogPreviews, FieldsBecomeParametersWithoutMarkersOrAnUnchosenMap) {
  EXPECT_EQ(dialog_fields_to_params(
                {{"__command", "x"}, {"__preview", true}, {"radius", 3.5}, {"mapDocument", -1}, {"mapLayer", -1}}),
            (json{{"mapLayer", -1}, {"radius", 3.5}}));
  EXPECT_EQ(dialog_fields_to_params({{"mapDocument", 0}, {"__view", "overlay"}}), (json{{"mapDocument", 0}}));
  EXPECT_EQ(dialog_fields_to_params(json::array()), json::object());
}

TEST(DialogPreviews, ProxyFactorIsTheLargestPowerOfTwoNotAboveTheInverseScale) {
  const std::vector<std::pair<float, uint32_t>> cases{{0.5f, 2},   {0.3f, 2},    {0.25f, 4},   {0.2f, 4},
                                                      {0.125f, 8}, {0.02f, 32}, {0.01f, 64}, {0.0f, 64}};
  for (const auto& [scale, f] : cases) EXPECT_EQ(adjust_proxy_factor(scale), f) << scale;
}

TEST(DialogPreviews, FilterKeyHashFollowsFactorRevisionTargetCommandParametersAndView) {
  // f XOR (revision × 40503), then h × 31 + v over document 9 and no layer (0), then h × 31 + b over "a",
  // "{}" and the absent view ("null").
  uint64_t want = uint64_t{2} ^ (uint64_t{7} * 40503);
  want = (want * 31 + 9) * 31;
  for (const unsigned char b : std::string("a{}null")) want = want * 31 + b;
  EXPECT_EQ(filter_preview_hash(2, 7, 9, std::nullopt, "a", json::object(), std::nullopt), want);
  // Wrapping arithmetic: a huge revision or id still hashes.
  (void)filter_preview_hash(2, UINT64_MAX, UINT64_MAX, UINT64_MAX, "a", json::object(), std::nullopt);

  const json p{{"radius", 2}};
  const std::string blur = "filter.blur.gaussianBlur";
  const uint64_t base = filter_preview_hash(2, 1, 9, 4, blur, p, std::nullopt);
  for (const uint64_t other : {filter_preview_hash(4, 1, 9, 4, blur, p, std::nullopt),
                               filter_preview_hash(2, 2, 9, 4, blur, p, std::nullopt),
                               filter_preview_hash(2, 1, 10, 4, blur, p, std::nullopt),
                               filter_preview_hash(2, 1, 9, 5, blur, p, std::nullopt),
                               filter_preview_hash(2, 1, 9, std::nullopt, blur, p, std::nullopt),
                               filter_preview_hash(2, 1, 9, 4, "filter.blur.boxBlur", p, std::nullopt),
                               filter_preview_hash(2, 1, 9, 4, blur, json{{"radius", 3}}, std::nullopt),
                               filter_preview_hash(2, 1, 9, 4, blur, p, "overlay"),
                               filter_preview_hash(2, 1, 9, 4, blur, p, "")})
    EXPECT_NE(other, base);
  EXPECT_NE(filter_preview_hash(2, 1, 9, 0, "c", p, std::nullopt), filter_preview_hash(2, 1, 9, std::nullopt, "c", p, std::nullopt));
  EXPECT_NE(filter_preview_hash(2, 1, 9, 4, "c", p, ""), filter_preview_hash(2, 1, 9, 4, "c", p, std::nullopt));
}

TEST(AdjustDialogProxy, OfferedExactlyUnderItsConditions) {
  auto s = editor(2100, 2000, 0.25f);  // 4,200,000 pixels
  open_dialog(*s, invert_dialog());
  const auto offer = adjust_proxy_request(*s, 0, 0.25f);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->factor, 4u);
  EXPECT_TRUE(offer->needs_refresh);
  EXPECT_EQ(offer->proxy->width, 525u);
  EXPECT_EQ(offer->proxy->height, 500u);
  EXPECT_NE(offer->proxy->id, s->engine.slots[0].document->id);  // drawn under its own key
  EXPECT_TRUE(adjust_proxy_request(*s, 0, 0.5f));
  EXPECT_EQ(adjust_proxy_request(*s, 0, 0.5f)->factor, 2u);

  // The scale, the preview flag (only a real false turns it off), the dialog kind, the slot.
  EXPECT_FALSE(adjust_proxy_request(*s, 0, 0.51f));
  EXPECT_FALSE(adjust_proxy_request(*s, 0, std::numeric_limits<float>::quiet_NaN()));
  EXPECT_FALSE(adjust_proxy_request(*s, 1, 0.25f));
  s->dialogs.back().fields["__preview"] = false;
  EXPECT_FALSE(adjust_proxy_request(*s, 0, 0.25f));
  s->dialogs.back().fields["__preview"] = "on";
  EXPECT_TRUE(adjust_proxy_request(*s, 0, 0.25f));
  s->dialogs.back().fields.erase("__adjust");
  EXPECT_FALSE(adjust_proxy_request(*s, 0, 0.25f));
  ASSERT_TRUE(s->adjust_preview) << "the base stays for a later dialog";
  EXPECT_FALSE(s->adjust_preview->document) << "but no result is shown";
  s->dialogs.back().fields["__adjust"] = "invert";

  // An enabled effect or vector mask on any layer, or 4,000,000 pixels and not more.
  auto with_layer = [](auto change) {
    auto e = editor(2100, 2000, 0.25f);
    open_dialog(*e, invert_dialog());
    replace_document(*e, change);
    return adjust_proxy_request(*e, 0, 0.25f).has_value();
  };
  EXPECT_FALSE(with_layer([](doc::Document& d) { d.layers[0].vector_mask = vector::VectorMask{}; }));
  EXPECT_FALSE(with_layer([](doc::Document& d) {
    doc::ColorOverlay overlay;
    overlay.common.enabled = true;
    d.layers[0].effects.items.emplace_back(overlay);
  }));
  auto square = editor(2000, 2000, 0.25f);
  open_dialog(*square, invert_dialog());
  EXPECT_FALSE(adjust_proxy_request(*square, 0, 0.25f));
}

TEST(AdjustDialogProxy, TheProxyIsThePreviewBaseReducedRebuiltOncePerChange) {
  auto s = editor(2100, 2000, 0.25f);
  open_dialog(*s, invert_dialog());
  const auto first = adjust_proxy_request(*s, 0, 0.25f);
  ASSERT_TRUE(first);
  // The reduced base with the adjustment clipped to the target looks as the command's result would.
  const compose::RgbaBuffer want = command_on_proxy(*s->engine.slots[0].document, 4, "image.adjustments.invert", json::object());
  const compose::RgbaBuffer got = compose::composite_document(*first->proxy);
  ASSERT_EQ(got.pixels.size(), want.pixels.size());
  float worst = 0;
  for (size_t i = 0; i < got.pixels.size(); ++i) worst = std::max(worst, std::abs(got.pixels[i] - want.pixels[i]));
  EXPECT_LT(worst, 1.0f / 255);
  EXPECT_EQ(first->proxy->id, s->engine.slots[0].document->id ^ (uint64_t{1} << 60));
  EXPECT_TRUE(doc::find_layer(*first->proxy, 0xBFFFFFFFFFFFFFB2ull)) << "the preview layer's id flipped";
  EXPECT_EQ(first->proxy->layers[0].id, s->engine.slots[0].document->layers[0].id ^ (uint64_t{1} << 62));

  adjust_proxy_on_gpu(*s, first->generation);
  const auto again = adjust_proxy_request(*s, 0, 0.25f);
  EXPECT_FALSE(again->needs_refresh);
  EXPECT_EQ(again->proxy, first->proxy);  // nothing rebuilt

  // Another factor, revision or parameter set rebuilds it under the same id.
  const auto zoomed = adjust_proxy_request(*s, 0, 0.125f);
  EXPECT_TRUE(zoomed->needs_refresh);
  EXPECT_EQ(zoomed->proxy->id, first->proxy->id);
  EXPECT_EQ(zoomed->proxy->width, 263u);
  adjust_proxy_on_gpu(*s, zoomed->generation);
  replace_document(*s, [](doc::Document& d) { d.layers[0].opacity = 0.5f; });
  const auto edited = adjust_proxy_request(*s, 0, 0.125f);
  EXPECT_TRUE(edited->needs_refresh);
  EXPECT_FLOAT_EQ(edited->proxy->layers[0].opacity, 0.5f);
  adjust_proxy_on_gpu(*s, edited->generation);
  const engine::DocumentPtr reduced = s->adjust_preview->proxy_base;
  s->dialogs.back().fields["__adjust"] = "posterize";
  const auto posterized = adjust_proxy_request(*s, 0, 0.125f);
  EXPECT_TRUE(posterized->needs_refresh);
  EXPECT_EQ(s->adjust_preview->proxy_base, reduced) << "a setting changes the result, not the reduced base";
  // Parameters that do not read give no proxy at all.
  s->dialogs.back().fields["__adjust"] = "noSuchKind";
  EXPECT_FALSE(adjust_proxy_request(*s, 0, 0.125f));
}

TEST(DialogPreviews, TheFilterRunsInsideTheSelectionReducedWithTheDocument) {
  auto s = editor(64, 48, 1);
  replace_document(*s, [](doc::Document& d) {
    raster::Surface sel = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
    const float one[1] = {1.0f};
    (void)raster::fill_region(sel, {0, 0, 32, 48}, one);  // the left half
    d.selection = sel;
  });
  const doc::Document& d = *s->engine.slots[0].document;
  const auto preview = run_filter_preview(s->engine, d, s->engine.slots[0].active_layer_id, "image.adjustments.invert",
                                          json::object(), 2, std::nullopt);
  ASSERT_TRUE(preview);
  ASSERT_EQ((*preview)->width, 32u);
  const compose::RgbaBuffer got = compose::composite_document(**preview);
  const compose::RgbaBuffer before = compose::composite_document(compose::build_proxy_document(d, 2));
  auto at = [](const compose::RgbaBuffer& b, int x, int y) { return b.pixels[(size_t(y) * 32 + size_t(x)) * 4]; };
  EXPECT_FLOAT_EQ(at(got, 3, 5), 1.0f - at(before, 3, 5)) << "inverted inside";
  EXPECT_FLOAT_EQ(at(got, 20, 5), at(before, 20, 5)) << "unchanged outside";
  EXPECT_NE(at(before, 3, 5), 0.5f);
  EXPECT_FALSE(run_filter_preview(s->engine, d, std::nullopt, "filter.noSuchFilter", json::object(), 2, std::nullopt));
}

// Refine Edge strokes are painted in document pixels: the preview on the half-size copy runs with them
// halved, as the command itself would on that copy, not where the full-size numbers would put them.
TEST(DialogPreviews, RefineEdgeStrokesShrinkWithTheReducedDocument) {
  auto s = editor(128, 96, 1);
  replace_document(*s, [](doc::Document& d) {
    raster::Surface sel = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
    const float one[1] = {1.0f};
    (void)raster::fill_region(sel, {0, 0, 40, 96}, one);
    d.selection = sel;
  });
  const doc::Document& d = *s->engine.slots[0].document;
  const json params = {{"brush", json::parse(R"([{"radius":12,"points":[[30,40],[50,40]],"erase":false}])")}};
  const auto preview = run_filter_preview(s->engine, d, s->engine.slots[0].active_layer_id, "select.refineEdge", params, 2,
                                          std::nullopt);
  ASSERT_TRUE(preview && (*preview)->selection);
  const auto reference = [&](const json& p) {
    engine::Engine e = commands::new_full_engine();
    doc::Document reduced = compose::build_proxy_document(d, 2);
    reduced.selection = compose::downsample_surface(*d.selection, 2);
    engine::add_document(e, std::move(reduced));
    e.slots[0].active_layer_id = e.slots[0].document->layers[0].id;
    EXPECT_TRUE(engine::execute_command_and_wait(e, "select.refineEdge", p));
    return *e.slots[0].document->selection;
  };
  const raster::Surface halved =
      reference({{"brush", json::parse(R"([{"radius":6.0,"points":[[15.0,20.0],[25.0,20.0]],"erase":false}])")}});
  const raster::Surface unscaled = reference(params);
  int differs_from_halved = 0, differs_from_unscaled = 0;
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      float got[1], want[1], wrong[1];
      raster::sample_pixel(*(*preview)->selection, x, y, got);
      raster::sample_pixel(halved, x, y, want);
      raster::sample_pixel(unscaled, x, y, wrong);
      differs_from_halved += got[0] != want[0];
      differs_from_unscaled += got[0] != wrong[0];
    }
  EXPECT_EQ(differs_from_halved, 0);
  EXPECT_GT(differs_from_unscaled, 0) << "the full-size strokes refine elsewhere on the copy";
}

TEST(DialogPreviews, PixelLengthsShrinkWithTheReducedCopy) {
  struct Case {
    json params;
    uint32_t factor;
    json want;
  };
  const Case cases[] = {
      {{{"radius", 10}, {"size", 0.2}, {"cellSize", 3}, {"amount", 50}}, 4,
       {{"radius", 2.5}, {"size", 0.1}, {"cellSize", 1.0}, {"amount", 50}}},
      {{{"radius", 10}}, 1, {{"radius", 10}}},
      {{{"horizontal", -40}, {"vertical", 0}, {"distance", 1e308}}, 4,
       {{"horizontal", -10.0}, {"vertical", 0.0}, {"distance", 2.5e307}}},
      {{{"shadowRadius", 30}, {"feather", 8}, {"radius", "x"}}, 2, {{"shadowRadius", 30}, {"feather", 4.0}, {"radius", "x"}}},
  };
  for (const Case& c : cases) {
    json got = c.params;
    scale_spatial_params(got, c.factor);
    EXPECT_EQ(got.dump(), c.want.dump()) << c.params.dump() << " / " << c.factor;
  }
  json list = json::array({10});
  scale_spatial_params(list, 4);
  EXPECT_EQ(list, json::array({10}));
}

// A sharp-edged document blurred at full size and then reduced looks like the preview on the reduced
// copy: the lengths of the dialog are divided by the copy's factor before the command runs on it.
TEST(DialogPreviews, AReducedPreviewMatchesTheFullResultReduced) {
  constexpr uint32_t kW = 640, kH = 480, kF = 4;
  auto s = editor(kW, kH, 1);
  replace_document(*s, [](doc::Document& d) {
    raster::Surface surface = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
    const float black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
    (void)raster::fill_region(surface, {0, 0, kW, kH}, black);
    (void)raster::fill_region(surface, {240, 160, 400, 320}, white);
    d.layers[0].content = std::move(surface);
  });
  const doc::Document& d = *s->engine.slots[0].document;
  struct Case {
    const char* command;
    json params;
  };
  const Case cases[] = {{"filter.blur.gaussianBlur", {{"radius", 80}}},
                        {"filter.blur.boxBlur", {{"radius", 80}}},
                        {"filter.blur.motionBlur", {{"angle", 0}, {"distance", 120}}}};
  for (const Case& c : cases) {
    engine::Engine full = commands::new_full_engine();
    engine::add_document(full, d);
    full.slots[0].active_layer_id = d.layers[0].id;
    ASSERT_TRUE(engine::execute_command_and_wait(full, c.command, c.params)) << c.command;
    const compose::RgbaBuffer want =
        compose::composite_document(compose::build_proxy_document(*full.slots[0].document, kF));
    const auto preview = run_filter_preview(s->engine, d, d.layers[0].id, c.command, c.params, kF, std::nullopt);
    ASSERT_TRUE(preview) << c.command;
    const compose::RgbaBuffer got = compose::composite_document(**preview);
    ASSERT_EQ(got.pixels.size(), want.pixels.size()) << c.command;
    float worst = 0, lo = 1, hi = 0;
    for (size_t i = 0; i < got.pixels.size(); ++i) {
      worst = std::max(worst, std::abs(got.pixels[i] - want.pixels[i]));
      lo = std::min(lo, want.pixels[i]);
      hi = std::max(hi, want.pixels[i]);
    }
    EXPECT_GT(hi - lo, 0.5f) << c.command << ": the fixture shows an edge to blur";
    // A box 41 pixels wide on the copy stands for one of 161 at full size: a pixel of ramp, some 9 levels,
    // is what the reduction costs at most; an unscaled length is off by most of the range.
    EXPECT_LE(worst * 255.0f, 12.0f) << c.command << ": the preview differs from the reduced result";
  }
}

TEST(AdjustDialogPreviewRecord, ShownForItsRevisionAndDroppedWithTheDialog) {
  auto s = editor(64, 48, 1);
  EXPECT_EQ(displayed_document(*s, 0).key, 0u);
  open_dialog(*s, invert_dialog());
  const DisplayedDocument shown = displayed_document(*s, 0);
  ASSERT_TRUE(s->adjust_preview && s->adjust_preview->document);
  EXPECT_EQ(shown.document, s->adjust_preview->document);
  EXPECT_EQ(shown.key, s->adjust_preview->display_key);
  EXPECT_EQ(shown.key & kAdjustPreviewKeyMask, adjust_preview_key_base(s->adjust_preview->generation));
  EXPECT_TRUE(doc::find_layer(*shown.document, kAdjustPreviewLayerId));

  replace_document(*s, [](doc::Document& d) { d.layers[0].opacity = 0.5f; });
  const DisplayedDocument edited = displayed_document(*s, 0);
  EXPECT_NE(edited.key & kAdjustPreviewKeyMask, shown.key & kAdjustPreviewKeyMask) << "a new revision, a new base";
  EXPECT_FLOAT_EQ(edited.document->layers[0].opacity, 0.5f);

  s->dialogs.clear();
  EXPECT_EQ(displayed_document(*s, 0).key, 0u);
  ASSERT_TRUE(s->adjust_preview);
  EXPECT_FALSE(s->adjust_preview->document);
}

TEST(AdjustDialogPreviewRecord, TheCpuCanvasOfALargeDocumentShowsTheDocumentItself) {
  for (const auto& [w, h, shows_preview] : {std::tuple{6000u, 1000u, false}, std::tuple{5000u, 1000u, true}}) {
    auto s = editor(w, h, 0.1f);
    const engine::DocumentSlot& slot = s->engine.slots[0];
    MemoryTextureStore store;
    ASSERT_TRUE(cpu_canvas_texture(*s, store, 0));
    const uint64_t document_itself = s->canvas.cpu_textures.at(slot.document->id).combined_key;
    open_dialog(*s, invert_dialog());
    ASSERT_TRUE(cpu_canvas_texture(*s, store, 0));
    const CpuCanvasEntry& entry = s->canvas.cpu_textures.at(slot.document->id);
    EXPECT_EQ(entry.combined_key != document_itself, shows_preview) << w;
  }
}

TEST(AdjustDialogPreviewRecord, ChangeRectangleIsThePendingAreaWithinOneGeneration) {
  AdjustDialogPreview p;
  p.document_key = 5;
  p.revision = 3;
  p.generation = 2;
  p.pending = geom::Rect{1, 2, 30, 40};
  const uint64_t g2 = adjust_preview_key_base(2), g3 = adjust_preview_key_base(3);
  struct Case {
    uint64_t old_rev, old_key, new_rev, new_key, doc;
    bool pending;
  };
  for (const Case& c : {Case{3, 0, 3, g2 + 1, 5, true}, Case{3, g2 + 1, 3, 0, 5, true}, Case{3, g2 + 1, 3, g2 + 7, 5, true},
                        Case{3, 0, 3, g3 + 1, 5, false}, Case{3, g2 + 1, 3, g3 + 1, 5, false},
                        Case{2, 0, 2, g2 + 1, 5, false}, Case{3, 0, 3, g2 + 1, 6, false}}) {
    const DisplayChange change{c.old_rev, c.old_key, c.new_rev, c.new_key, 0, geom::Rect{}, c.doc, 0};
    const auto r = display_change_rect(change, nullptr, nullptr, &p);
    if (c.pending)
      EXPECT_EQ(r, p.pending) << c.old_key << " -> " << c.new_key;
    else
      EXPECT_FALSE(r) << c.old_key << " -> " << c.new_key;
  }
  EXPECT_FALSE(display_change_rect({3, 0, 3, g2 + 1, 0, geom::Rect{}, 5, 0}, nullptr, nullptr, nullptr));
}

// ---------------------------------------------------------------- on the software rasteriser

constexpr float kHostW = 128, kHostH = 96;

struct Gpu {
  test::OffscreenGl gl{16, 16};
  GlTextureStore store;
  CanvasFramePlan frame(AppState& s, std::optional<CanvasView> view = std::nullopt) {
    return plan_canvas_frame(s, store, 0, CanvasRect{0, 0, kHostW, kHostH}, view.value_or(s.views[0]), true, {});
  }
};

TEST(DialogPreviewsGpu, TheAdjustmentDialogsProxyDrawsUnderItsOwnKeyOnceARebuild) {
  Gpu gpu;
  ASSERT_TRUE(gpu.gl.ok());
  auto s = editor(2100, 2000, 0.25f);
  ASSERT_TRUE(install_gpu_canvas(*s));
  GpuCanvas& g = *s->gpu_canvas;
  open_dialog(*s, invert_dialog());
  const CanvasFramePlan plan = gpu.frame(*s);
  ASSERT_TRUE(plan.gpu_preview);
  ASSERT_TRUE(s->adjust_preview && s->adjust_preview->proxy);
  const doc::Document& proxy = *s->adjust_preview->proxy;
  EXPECT_EQ(plan.gpu_preview->document_key, proxy.id);
  EXPECT_EQ(plan.gpu_preview->width, 525u);
  EXPECT_FLOAT_EQ(plan.gpu_preview->mapping.zoom, 1.0f);  // 0.25 × 4
  EXPECT_TRUE(s->canvas.perf.last_refresh == "gpu-adjust-proxy" || s->canvas.perf.last_refresh == "adjust-proxy")
      << s->canvas.perf.last_refresh;
  EXPECT_EQ(s->canvas.perf.gpu_uploads, 0u);
  EXPECT_TRUE(g.has_document_texture(proxy.id, 525, 500));
  EXPECT_FALSE(g.has_document_texture(s->engine.slots[0].document->id, 2100, 2000));

  const uint64_t writes = g.tile_writes();
  s->canvas.perf.last_refresh = "none";
  (void)gpu.frame(*s);
  EXPECT_EQ(g.tile_writes(), writes);  // the GPU already shows this rebuild
  EXPECT_EQ(s->canvas.perf.last_refresh, "none");

  // Closer than half a device pixel a document pixel: the document's own path.
  CanvasView near = s->views[0];
  near.zoom = 0.6f;
  const CanvasFramePlan main = gpu.frame(*s, near);
  EXPECT_FALSE(main.gpu_preview);
  EXPECT_TRUE(main.gpu);
  // Flipped: the CPU canvas, no proxy.
  s->ui.menu_choice.flip_horizontal = true;
  EXPECT_FALSE(gpu.frame(*s).gpu_preview);
}

TEST(DialogPreviewsGpu, TheFilterPreviewIsTheCommandsOwnResultOnTheReducedDocument) {
  Gpu gpu;
  ASSERT_TRUE(gpu.gl.ok());
  auto s = editor(2500, 2100, 0.05f);  // 5,250,000 pixels: factor 2
  ASSERT_TRUE(install_gpu_canvas(*s));
  GpuCanvas& g = *s->gpu_canvas;
  const doc::Document& d = *s->engine.slots[0].document;
  const uint64_t key = filter_preview_texture_key(d.id);
  open_dialog(*s, blur_dialog(2));
  const CanvasFramePlan plan = gpu.frame(*s);
  ASSERT_TRUE(plan.gpu_preview);
  EXPECT_EQ(plan.gpu_preview->document_key, key);
  EXPECT_EQ(plan.gpu_preview->width, 1250u);
  EXPECT_FLOAT_EQ(plan.gpu_preview->mapping.zoom, 0.1f);
  EXPECT_EQ(s->canvas.perf.last_refresh, "filter-preview");
  EXPECT_EQ(s->canvas.perf.last_refresh_px, 1250u * 1050u);

  // The radius shrinks with the copy: radius 2 on the full document is radius 1 on the half-size copy.
  const compose::RgbaBuffer want = command_on_proxy(d, 2, "filter.blur.gaussianBlur", json{{"radius", 1.0}});
  std::vector<uint8_t> packed;
  pack_canvas_pixels(*g.document_texture_format(key), want.pixels, packed);
  EXPECT_EQ(g.read_tile_level(key, 0, 0), packed);

  // Unchanged: the cached preview, nothing run or uploaded again.
  const engine::DocumentPtr cached = s->canvas.filter_preview.preview;
  const engine::DocumentPtr reduced = s->canvas.filter_preview.reduced;
  ASSERT_TRUE(reduced);
  EXPECT_EQ(reduced->width, 1250u);
  const uint64_t writes = g.tile_writes();
  (void)gpu.frame(*s);
  EXPECT_EQ(s->canvas.filter_preview.preview, cached);
  EXPECT_EQ(g.tile_writes(), writes);
  // The texture dropped while the picture is cached: uploaded again from the cache, not run again.
  g.retain_documents({});
  (void)gpu.frame(*s);
  EXPECT_EQ(s->canvas.filter_preview.preview, cached);
  EXPECT_EQ(g.read_tile_level(key, 0, 0), packed);

  // New parameters, a new revision: run again.
  s->dialogs.back().fields["radius"] = 4;
  (void)gpu.frame(*s);
  EXPECT_NE(s->canvas.filter_preview.preview, cached);
  // Only the parameters moved (a dragged handle): the same reduced copy is filtered again.
  EXPECT_EQ(s->canvas.filter_preview.reduced, reduced);
  const engine::DocumentPtr second = s->canvas.filter_preview.preview;
  replace_document(*s, [](doc::Document& e) { e.layers[0].opacity = 0.5f; });
  (void)gpu.frame(*s);
  EXPECT_NE(s->canvas.filter_preview.preview, second);
  EXPECT_EQ(s->canvas.filter_preview.revision, s->engine.slots[0].revision);
  // The document changed: its reduced copy is made again from the new revision.
  EXPECT_NE(s->canvas.filter_preview.reduced, reduced);
  EXPECT_EQ(s->canvas.filter_preview.reduced_revision, s->engine.slots[0].revision);
  EXPECT_FLOAT_EQ(s->canvas.filter_preview.reduced->layers[0].opacity, 0.5f);
}

// Two Gaussian Blur dialogs with the same radius, one opened on each of two layers: once the first is
// cancelled the canvas shows the second's blur of its own layer, the command's result for that layer, not
// the first one's picture kept under equal settings. Before, the key left the layer out.
TEST(DialogPreviewsGpu, EqualSettingsOnAnotherLayerAreAnotherPreview) {
  Gpu gpu;
  ASSERT_TRUE(gpu.gl.ok());
  auto s = editor(2500, 2100, 0.05f);  // factor 2
  ASSERT_TRUE(install_gpu_canvas(*s));
  replace_document(*s, [](doc::Document& d) {
    raster::Surface top = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
    (void)raster::fill_region(top, {200, 100, 360, 220}, std::vector<float>{0, 0.5f, 1, 1});
    d.layers.push_back(doc::new_layer("top", std::move(top)));
  });
  engine::DocumentSlot& slot = s->engine.slots[0];
  const doc::LayerId bottom = slot.document->layers[0].id, top = slot.document->layers[1].id;
  slot.active_layer_id = bottom;
  (void)push_dialog(*s, DialogKind::Command, blur_dialog(6));
  slot.active_layer_id = top;
  (void)push_dialog(*s, DialogKind::Command, blur_dialog(6));
  ASSERT_TRUE(gpu.frame(*s).gpu_preview);
  const engine::DocumentPtr first = s->canvas.filter_preview.preview;
  ASSERT_TRUE(first);
  s->dialogs.erase(s->dialogs.begin());
  ASSERT_TRUE(gpu.frame(*s).gpu_preview);
  const engine::DocumentPtr second = s->canvas.filter_preview.preview;
  ASSERT_TRUE(second);
  EXPECT_NE(second, first) << "the first dialog's picture stayed";
  const auto want = run_filter_preview(s->engine, *slot.document, top, "filter.blur.gaussianBlur",
                                       dialog_fields_to_params(blur_dialog(6)), 2, std::nullopt);
  ASSERT_TRUE(want);
  EXPECT_EQ(compose::composite_document(*second).pixels, compose::composite_document(**want).pixels)
      << "the preview is not the blur of the second dialog's layer";
}

// A Blur Gallery pin dragged in the open dialog: the canvas keeps the blurred levels between the
// steps, yet every step shows what the command gives on the reduced copy with nothing kept, also after
// the document's pixels change; closing the dialog frees the kept levels.
TEST(DialogPreviewsGpu, ADraggedBlurGalleryPinShowsTheColdResultAtEveryStep) {
  Gpu gpu;
  ASSERT_TRUE(gpu.gl.ok());
  auto s = editor(2500, 2100, 0.05f);  // factor 2
  ASSERT_TRUE(install_gpu_canvas(*s));
  const std::string command = "filter.blurGallery.irisBlur";
  const auto fields = [&](double x) {
    return json{{"__command", command},
                {"__filter", true},
                {"__preview", true},
                {"pins", json::array({{{"x", x}, {"y", 0.02}, {"radiusX", 0.01}, {"radiusY", 0.01}, {"feather", 0.3},
                                       {"blur", 12}}})}};
  };
  const doc::Document before = *s->engine.slots[0].document;
  doc::Document edited = before;
  raster::write_pixel(std::get<raster::Surface>(edited.layers[0].content), 30, 20, std::array<float, 4>{1, 0, 0, 1});
  // The cold results, made while nothing holds levels.
  const auto cold = [&](const doc::Document& d, double x) {
    const auto r = run_filter_preview(s->engine, d, d.layers[0].id, command, dialog_fields_to_params(fields(x)), 2,
                                      std::nullopt);
    EXPECT_TRUE(r);
    return r ? compose::composite_document(**r).pixels : compose::PixelPlane{};
  };
  const compose::PixelPlane at_first = cold(before, 0.01), moved = cold(before, 0.012), after_edit = cold(edited, 0.012);
  ASSERT_EQ(algo::detail::kept_focus_level_bytes(), 0u);
  ASSERT_NE(moved, after_edit) << "the edited pixel shows in the result";
  const auto shown = [&] {
    const engine::DocumentPtr p = s->canvas.filter_preview.preview;
    return p ? compose::composite_document(*p).pixels : compose::PixelPlane{};
  };

  open_dialog(*s, fields(0.01));
  ASSERT_TRUE(gpu.frame(*s).gpu_preview);
  EXPECT_EQ(shown(), at_first);
  EXPECT_TRUE(s->canvas.filter_preview.blur_levels);
  EXPECT_GT(algo::detail::kept_focus_level_bytes(), 0u);
  s->dialogs.back().fields = fields(0.012);
  (void)gpu.frame(*s);
  EXPECT_EQ(shown(), moved) << "the pin moved over kept levels";
  replace_document(*s, [&](doc::Document& d) { d = edited; });
  (void)gpu.frame(*s);
  EXPECT_EQ(shown(), after_edit) << "the pixels changed under kept levels";

  s->dialogs.pop_back();
  (void)gpu.frame(*s);
  EXPECT_FALSE(s->canvas.filter_preview.blur_levels);
  EXPECT_EQ(algo::detail::kept_focus_level_bytes(), 0u);
}

TEST(DialogPreviewsGpu, TheFilterPreviewAppliesOnlyUnderItsConditions) {
  Gpu gpu;
  ASSERT_TRUE(gpu.gl.ok());
  auto s = editor(64, 48, 1);  // factor 1 at this size
  ASSERT_TRUE(install_gpu_canvas(*s));
  const uint64_t key = filter_preview_texture_key(s->engine.slots[0].document->id);
  auto shows_preview = [&] {
    const CanvasFramePlan p = gpu.frame(*s);
    EXPECT_TRUE(p.gpu);  // the document's own path draws otherwise
    return p.gpu_preview && p.gpu_preview->document_key == key;
  };
  EXPECT_FALSE(shows_preview());
  open_dialog(*s, {{"__label", "not a filter"}});
  open_dialog(*s, blur_dialog(1));
  EXPECT_TRUE(shows_preview()) << "the first dialog with the marker";
  for (const json& off : {json(false), json("yes"), json(1)}) {
    s->dialogs.back().fields["__preview"] = off;
    EXPECT_FALSE(shows_preview()) << off;
  }
  s->dialogs.back().fields["__preview"] = true;
  s->dialogs.back().fields["__command"] = 5;
  EXPECT_FALSE(shows_preview());

  // A runner that gives nothing draws nothing extra, and is not asked again for the same key.
  s->dialogs.back().fields["__command"] = "filter.noSuchFilter";
  EXPECT_FALSE(shows_preview());
  EXPECT_TRUE(s->canvas.filter_preview.valid);
  EXPECT_FALSE(s->canvas.filter_preview.preview);

  // The adjustment dialog's produced preview takes precedence; without a document it does not.
  s->dialogs.back().fields["__command"] = "filter.blur.gaussianBlur";
  open_dialog(*s, invert_dialog());
  s->dialogs.back().fields["__adjust"] = "noSuchKind";
  EXPECT_TRUE(shows_preview());
  s->dialogs.back().fields["__adjust"] = "invert";
  EXPECT_FALSE(shows_preview());
  s->dialogs.back().fields["__preview"] = false;
  EXPECT_FALSE(shows_preview()) << "switched off, the adjustment preview still keeps the filter's aside";
  s->dialogs.pop_back();

  // Only the active document previews the dialog's command.
  EXPECT_TRUE(shows_preview());
  engine::add_document(s->engine, doc::new_document("other", 8, 8, raster::ColorMode::Rgb, raster::SampleType::U8));
  sync_document_views(*s);
  EXPECT_FALSE(shows_preview());
  s->engine.active_document = 0;

  s->ui.menu_choice.flip_horizontal = true;
  EXPECT_FALSE(gpu.frame(*s).gpu_preview);
}

TEST(DialogPreviewsGpu, TheMainPathRefreshesTheVisiblePartOfTheDialogsPreviewAsItComesIntoView) {
  Gpu gpu;
  ASSERT_TRUE(gpu.gl.ok());
  auto s = editor(400, 300, 1);  // the host shows 128 × 96 of it
  ASSERT_TRUE(install_gpu_canvas(*s));
  GpuCanvas& g = *s->gpu_canvas;
  CanvasView left{1, {64, 48}, {400, 300}, false};  // document pixels (0, 0)–(128, 96)
  ASSERT_FALSE(gpu.frame(*s, left).gpu_preview);
  ASSERT_EQ(s->canvas.perf.last_refresh.substr(0, 3), "gpu");

  // Pixels over the whole canvas: the preview can change all of it.
  replace_document(*s, [](doc::Document& d) {
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    (void)raster::fill_region(std::get<raster::Surface>(d.layers[0].content), {0, 0, 400, 300}, grey);
  });
  ASSERT_FALSE(gpu.frame(*s, left).gpu_preview);
  open_dialog(*s, invert_dialog());
  (void)gpu.frame(*s, left);
  ASSERT_TRUE(s->adjust_preview);
  const AdjustDialogPreview& p = *s->adjust_preview;
  EXPECT_EQ(p.area, (geom::Rect{0, 0, 400, 300}));
  EXPECT_EQ(s->canvas.perf.last_refresh, "rect");
  EXPECT_EQ(s->canvas.perf.last_refresh_px, 128u * 96u) << "only what is visible";
  EXPECT_EQ(p.refreshed, (geom::Rect{0, 0, 128, 96}));

  // The texture is current; panning right brings unrefreshed preview pixels into view.
  CanvasView right = left;
  right.center = {164, 48};  // (100, 0)–(228, 96)
  (void)gpu.frame(*s, right);
  EXPECT_EQ(s->canvas.perf.last_refresh, "rect");
  EXPECT_EQ(s->canvas.perf.last_refresh_px, 100u * 96u) << "only what was not refreshed before";
  EXPECT_EQ(p.refreshed, (geom::Rect{0, 0, 228, 96}));

  // Back over refreshed pixels: nothing to do.
  const uint64_t writes = g.tile_writes();
  (void)gpu.frame(*s, left);
  EXPECT_EQ(g.tile_writes(), writes);
}

TEST(DialogPreviewsGpu, ABaseTheGpuCompositorRefusesShowsTheDocumentPastTheCpusSize) {
  Gpu gpu;
  ASSERT_TRUE(gpu.gl.ok());
  // Blend If below the target sends the document to the CPU compositor; past the CPU's preview size
  // the canvas then shows the document itself, below it the preview stays.
  for (const auto& [w, blend_if, previews] :
       {std::tuple{3000u, false, true}, std::tuple{3000u, true, false}, std::tuple{2000u, true, true}}) {
    SCOPED_TRACE(std::to_string(w) + (blend_if ? " with Blend If" : ""));
    auto s = editor(w, 2000, 0.1f);
    ASSERT_TRUE(install_gpu_canvas(*s));
    if (blend_if)
      replace_document(*s, [](doc::Document& d) {
        raster::Surface below = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
        ASSERT_TRUE(raster::fill_region(below, {0, 0, 8, 8}, std::vector<float>{0.2f, 0.4f, 0.6f, 1.0f}));
        doc::Layer l = doc::new_layer("below", std::move(below));
        l.blend_if.ranges.push_back({{{10, 20}, {255, 255}}, {}});
        d.layers.insert(d.layers.begin(), std::move(l));
      });
    open_dialog(*s, invert_dialog());
    const AdjustDialogPreview* p = adjust_dialog_preview(*s, 0);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->base != nullptr, previews);
    EXPECT_EQ(p->available, previews);
    EXPECT_EQ(displayed_document(*s, 0).key != 0, previews);
  }
}

}  // namespace
}  // namespace qv::ui::dialog_previews_test
