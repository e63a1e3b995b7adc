// What the export dialogs preview is what they write: on a banner with a stroked shape, a Drop Shadow
// and a Gaussian Blur smart filter, the picture of Export As, Save for Web and Print at each scale equals
// the written image box-resampled to the picture's size, within 2 levels.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "codecs/web/web_settings.hpp"
#include "commands/catalogue.hpp"
#include "compose/preview.hpp"
#include "edit/files/web_export.hpp"
#include "engine/dispatch.hpp"
#include "ui/canvas/render/dialog_previews.hpp"
#include "ui/dialogs/export_as/export_as.hpp"
#include "ui/dialogs/print/print_dialog.hpp"
#include "ui/dialogs/save_for_web/save_for_web.hpp"
#include "ui/headless_frames.hpp"
#include "ui/state/canvas_textures.hpp"

namespace qv::ui::preview_equals_export_test {
namespace {

using nlohmann::json;

void run(AppState& s, std::string_view id, json params) {
  auto r = engine::execute_command(s.engine, id, std::move(params), false);
  ASSERT_TRUE(r.has_value()) << id << ": " << r.error().text();
}

// 1920 × 600 on white: an ellipse with a 14 px orange stroke and a Drop Shadow, and a rectangle made a
// smart object and blurred by 6 px as a smart filter; sizes a 360-pixel preview shows at a fifth.
std::unique_ptr<AppState> banner() {
  auto s = new_app_state(commands::new_full_engine(), PlatformServices{});
  s->background_jobs = false;
  run(*s, "file.new", {{"width", 1920}, {"height", 600}, {"background", "white"}});
  run(*s, "shape.create",
      {{"kind", "ellipse"},
       {"rect", {200, 100, 400, 360}},
       {"fill", "#3070d0"},
       {"stroke", {{"width", 14}, {"color", "#f08020"}, {"align", "center"}}}});
  run(*s, "layer.layerStyle.dropShadow",
      {{"size", 18}, {"distance", 24}, {"opacity", 80}, {"color", "#202020"}});
  run(*s, "shape.create", {{"kind", "rect"}, {"rect", {900, 150, 600, 260}}, {"fill", "#20a040"}});
  run(*s, "layer.smartObjects.convertToSmartObject", json::object());
  run(*s, "filter.blur.gaussianBlur", {{"radius", 6}});
  return s;
}

struct Image8 {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

Image8 to_image(const compose::Rgba8Image& i) {
  return {i.width, i.height, i.bytes};
}

// The written image box-resampled to w × h the plain way: output pixel u covers the source columns from
// ⌊W·u / w⌋ up to ⌊W·(u + 1) / w⌋ (at least one), and likewise for rows; each is the alpha-weighted
// mean of its box.
Image8 box_resample(const Image8& src, uint32_t w, uint32_t h) {
  Image8 out{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
  const auto box = [](uint64_t from, uint64_t to, uint64_t u) {
    const uint64_t a = from * u / to;
    return std::pair<uint64_t, uint64_t>{a, std::min(from, std::max(from * (u + 1) / to, a + 1))};
  };
  for (uint32_t v = 0; v < h; ++v)
    for (uint32_t u = 0; u < w; ++u) {
      const auto [x0, x1] = box(src.width, w, u);
      const auto [y0, y1] = box(src.height, h, v);
      double acc[4] = {0, 0, 0, 0};
      for (uint64_t y = y0; y < y1; ++y)
        for (uint64_t x = x0; x < x1; ++x) {
          const uint8_t* p = &src.rgba[(y * src.width + x) * 4];
          const double a = p[3] / 255.0;
          for (int c = 0; c < 3; ++c) acc[c] += p[c] * a;
          acc[3] += a;
        }
      uint8_t* o = &out.rgba[(size_t{v} * w + u) * 4];
      for (int c = 0; c < 3; ++c) o[c] = acc[3] > 0 ? static_cast<uint8_t>(std::lround(acc[c] / acc[3])) : 0;
      o[3] = static_cast<uint8_t>(std::lround(255.0 * acc[3] / double((x1 - x0) * (y1 - y0))));
    }
  return out;
}

// The largest difference of any sample, and where it is.
std::string worst(const Image8& a, const Image8& b, int* level) {
  *level = 0;
  std::string where;
  for (size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i) {
    const int d = std::abs(int(a.rgba[i]) - int(b.rgba[i]));
    if (d > *level) {
      *level = d;
      const size_t px = i / 4;
      where = "(" + std::to_string(px % a.width) + ", " + std::to_string(px / a.width) + ") channel " +
              std::to_string(i % 4) + ": " + std::to_string(a.rgba[i]) + " vs " + std::to_string(b.rgba[i]);
    }
  }
  return where;
}

// Keeps every texture made, by name: what the dialog would upload.
class RecordingStore final : public CanvasTextureStore {
 public:
  CanvasTextureRef create(std::string_view name, uint32_t width, uint32_t height, std::vector<uint8_t> rgba,
                          gpu::gl::Sampling sampling) override {
    auto t = std::make_shared<CanvasTexture>(
        CanvasTexture{std::string(name), width, height, nullptr, std::move(rgba), sampling, 0});
    made[t->name] = t;
    return t;
  }
  bool update(CanvasTexture&, uint32_t, uint32_t, uint32_t, uint32_t, std::span<const uint8_t>) override {
    return false;
  }
  uint32_t max_texture_side() const override { return 8192; }
  std::map<std::string, CanvasTextureRef> made;
};

// The export's written image and the dialog's picture, for one dialog at one scale.
struct Pictures {
  Image8 written, shown;
};

Pictures export_as(AppState& s, RecordingStore&, double scale) {
  Pictures out;
  json fields = {{"__export", true}, {"format", "png"}, {"transparency", true}, {"scale", scale}};
  const auto& source = *engine::active_slot(s.engine)->document;
  // What export_as_to_path hands the encoder: a lossless file holds its composite.
  auto prepared = prepare_export_document(source, fields, false, 0, s.engine.catalogue);
  EXPECT_TRUE(prepared) << prepared.error();
  if (!prepared) return out;
  out.written = to_image(compose::rgba_to_rgba8(compose::composite_document(*prepared)));
  out.shown = to_image(make_export_preview(source, fields, s.engine.catalogue, nullptr).image);
  return out;
}

Pictures save_for_web(AppState& s, RecordingStore& store, double scale) {
  Pictures out;
  json fields = save_for_web_fields(std::nullopt);
  fields["format"] = "png24";
  fields["percent"] = scale;
  fields["__view"] = "optimized";
  testing::BareFrames bare{ImVec2(1000, 700), ImVec2(1200, 800)};
  bare.frame(0, 0, false, [&] { save_for_web_body(s, &store, fields); });
  if (auto it = store.made.find("web-optimized"); it != store.made.end())
    out.shown = {it->second->width, it->second->height, it->second->pixels};
  // What the command writes: the same export copy, encoded.
  const json params = dialog_fields_to_params(fields);
  auto settings = codecs::parse_web_export_settings(params);
  EXPECT_TRUE(settings);
  if (!settings) return out;
  auto image =
      edit::export_image(*engine::active_slot(s.engine)->document, params, *settings, s.engine.catalogue);
  EXPECT_TRUE(image);
  if (!image) return out;
  auto encoded = image->encode(image->whole(), *settings, true);
  EXPECT_TRUE(encoded);
  if (encoded) out.written = {encoded->width, encoded->height, encoded->preview};
  return out;
}

Pictures print(AppState& s, RecordingStore& store, double scale) {
  Pictures out;
  json fields = print_dialog_fields(std::nullopt);
  fields["scale"] = scale;
  fields["center"] = true;
  testing::BareFrames bare{ImVec2(1000, 700), ImVec2(1200, 800)};
  bare.frame(0, 0, false, [&] { print_dialog_body(s, &store, fields); });
  if (auto it = store.made.find("print-thumb"); it != store.made.end())
    out.shown = {it->second->width, it->second->height, it->second->pixels};
  // The print job samples the document's own composite; the layout only places it on the page.
  out.written =
      to_image(compose::rgba_to_rgba8(compose::composite_document(*engine::active_slot(s.engine)->document)));
  return out;
}

TEST(PreviewEqualsExport, EveryDialogAtEveryScaleShowsTheWrittenImageResampled) {
  auto s = banner();
  struct Dialog {
    const char* name;
    Pictures (*pictures)(AppState&, RecordingStore&, double);
  } dialogs[] = {{"Export As", export_as}, {"Save for Web", save_for_web}, {"Print", print}};
  for (const Dialog& d : dialogs) {
    // One store a dialog, as in the window: a picture the dialog keeps is not made again.
    RecordingStore store;
    for (double scale : {100.0, 50.0, 20.0}) {
      SCOPED_TRACE(std::string(d.name) + " at " + std::to_string(scale) + " %");
      const Pictures p = d.pictures(*s, store, scale);
      ASSERT_GT(p.written.width, 0u);
      ASSERT_GT(p.shown.width, 0u);
      // The picture has the written image's shape.
      EXPECT_NEAR(double(p.shown.width) / p.shown.height, double(p.written.width) / p.written.height, 0.02);
      const Image8 expected = box_resample(p.written, p.shown.width, p.shown.height);
      int level = 0;
      const std::string where = worst(p.shown, expected, &level);
      EXPECT_LE(level, 2) << p.shown.width << " × " << p.shown.height << " from " << p.written.width << " × "
                          << p.written.height << "; worst at " << where;
    }
  }
}

// An export at a smaller scale is the full-size export made smaller: the stroke, the Drop Shadow, a
// Stroke effect and the smart filter's blur shrink with the pixels instead of keeping their full-size
// widths. Compared with the full-size export box-resampled to the same size, only pixels on a hard edge
// that falls between two pixels (the Stroke effect's rounded corners) may differ by more than 40
// levels, and the mean difference stays within a level.
TEST(PreviewEqualsExport, ExportAtAScaleIsTheFullSizeExportResampled) {
  auto s = banner();
  run(*s, "layer.layerStyle.stroke", {{"size", 8}, {"position", "outside"}, {"color", "#c02060"}});
  const auto& source = *engine::active_slot(s->engine)->document;
  const auto exported = [&](double scale) {
    json fields = {{"__export", true}, {"format", "png"}, {"transparency", true}, {"scale", scale}};
    auto prepared = prepare_export_document(source, fields, false, 0, s->engine.catalogue);
    EXPECT_TRUE(prepared) << prepared.error();
    return prepared ? to_image(compose::rgba_to_rgba8(compose::composite_document(*prepared))) : Image8{};
  };
  const Image8 full = exported(100);
  ASSERT_EQ(full.width, 1920u);
  for (double scale : {50.0, 25.0}) {
    SCOPED_TRACE(std::to_string(scale) + " %");
    const Image8 small = exported(scale);
    ASSERT_EQ(small.width, static_cast<uint32_t>(1920 * scale / 100));
    const Image8 expected = box_resample(full, small.width, small.height);
    ASSERT_EQ(small.rgba.size(), expected.rgba.size());
    size_t far = 0;
    double total = 0;
    for (size_t px = 0; px < small.rgba.size() / 4; ++px) {
      int most = 0;
      for (size_t c = 0; c < 4; ++c) {
        const int d = std::abs(int(small.rgba[px * 4 + c]) - int(expected.rgba[px * 4 + c]));
        most = std::max(most, d);
        total += d;
      }
      if (most > 40) ++far;
    }
    const double mean = total / double(small.rgba.size());
    int level = 0;
    const std::string where = worst(small, expected, &level);
    EXPECT_LE(far, small.rgba.size() / 4 / 300) << "worst at " << where;
    EXPECT_LE(mean, 0.5);
  }
}

}  // namespace
}  // namespace qv::ui::preview_equals_export_test
