// The canvas at 100 % in the real window on SDL's offscreen driver shows the document's composite as
// it is saved: a photo-like layer under a layer with a drop shadow and a Curves adjustment, on every
// canvas path (the GPU compositor into GL tiles, the CPU compositor uploaded into them, and the canvas
// without GL textures), each screen pixel within one step of the saved PNG's pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "codecs/image/codec.hpp"
#include "io/open_save.hpp"
#include "support/canvas_capture.hpp"
#include "support/photo_fixture.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_canvas_exact_test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWidth = 181, kHeight = 131;

// Layers are pushed bottom to top, so the Curves adjustment must come last to act on the photo,
// the card and the shadow together.
doc::Document styled_photo() {
  doc::Document d = test::scene_document(test::drawn_scene(kWidth, kHeight), kWidth, 0, 0, kWidth, kHeight,
                                         "Photo", 1.0f, raster::SampleType::U8, -0.8f);
  raster::Surface card = raster::new_surface(doc::layer_pixel_format(d));
  // The rectangle is given by its edges, so the card is 70 by 55 pixels; the rest of its layer
  // stays empty, which leaves the photo and the shadow in view around it.
  EXPECT_TRUE(raster::fill_region(card, {50, 35, 120, 90}, std::vector<float>{0.95f, 0.7f, 0.2f, 1.0f}));
  doc::Layer top = doc::new_layer("Card", std::move(card));
  doc::DropShadow shadow;
  shadow.color = {raster::ColorMode::Rgb, {0.1f, 0.05f, 0.2f, 0}, 1.0f};
  shadow.common.blend = color::BlendMode::Multiply;
  shadow.common.opacity = 0.75f;
  shadow.angle = 120.0f;
  shadow.distance = 7.0f;
  shadow.size = 9.0f;
  top.effects.items.push_back(shadow);
  d.layers.push_back(std::move(top));
  doc::Curves curves;
  // The master curve rises from 0.15 to 0.88 between inputs 0.25 and 0.75, an average slope of
  // 1.46, so a small error in the composite beneath it grows on screen.
  curves.master = {{0.0f, 0.0f}, {0.25f, 0.15f}, {0.75f, 0.88f}, {1.0f, 1.0f}};
  curves.per_channel[2] = {{0.0f, 0.05f}, {0.5f, 0.42f}, {1.0f, 1.0f}};
  d.layers.push_back(doc::new_layer("Curves 1", doc::Adjustment{curves}));
  return d;
}

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before a window opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(WindowCanvasExact, TheCanvasAtActualPixelsShowsTheSavedCompositeOnEveryPath) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  const doc::Document d = styled_photo();
  auto layered = io::save_document(d, "photo.qvdoc");
  ASSERT_TRUE(layered);
  write_file(dir.path / "files" / "photo.qvdoc", layered->bytes);
  // One document is saved twice: the window opens the layered file, and the flat PNG is the
  // reference its pixels are held against.
  auto flat = io::save_document(d, "photo.png");
  ASSERT_TRUE(flat);
  auto saved = codecs::decode_image_bytes(flat->bytes);
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->width, kWidth);
  ASSERT_GE(saved->pixel_bytes(), 3u);

  struct Path {
    const char* name;
    const char* cpu_compose;  // QUORVANE_CPU_COMPOSE; null: the renderer decides
    bool cpu_canvas;
  };
  const Path paths[] = {
      {"gpu-compositor", "0", false}, {"cpu-compositor", "1", false}, {"cpu-canvas", nullptr, true}};
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    // Declared inside the loop so that one path's setting ends before the next begins, and filled
    // before the capture so that the window runs under it.
    std::optional<test::ScopedEnv> compose;
    if (path.cpu_compose) compose.emplace("QUORVANE_CPU_COMPOSE", path.cpu_compose);
    const std::string shot = std::string(path.name) + ".png";
    const test::CanvasCapture k = test::capture_canvas(dir, "photo.qvdoc", shot.c_str(), path.cpu_canvas);
    ASSERT_EQ(k.faults, "");
    // The loop below pairs one document pixel with one saved pixel, which holds only at a zoom of
    // exactly 1.
    ASSERT_DOUBLE_EQ(k.zoom, 1.0);
    const codecs::DecodedImage im = test::read_screenshot(dir, shot.c_str());
    ASSERT_GE(im.pixel_bytes(), 3u);
    int worst = 0, compared = 0;
    double total = 0;
    std::string first;
    for (int32_t y = 0; y < int32_t(kHeight); ++y)
      for (int32_t x = 0; x < int32_t(kWidth); ++x) {
        const uint8_t* p = k.at(im, x, y);
        // A document pixel with no place in the screenshot is left out of the count as well as the
        // differences.
        if (!p) continue;
        const uint8_t* q =
            saved->pixels.data() + size_t(y) * saved->row_bytes() + size_t(x) * saved->pixel_bytes();
        ++compared;
        for (int i = 0; i < 3; ++i) {
          const int diff = std::abs(int(p[i]) - int(q[i]));
          total += diff;
          // Keeps the first channel that is off by more than one step for the failure message,
          // while the largest difference decides the result.
          if (diff > 1 && first.empty())
            first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") channel " + std::to_string(i) +
                    ": " + std::to_string(p[i]) + " on screen, " + std::to_string(q[i]) + " saved";
          worst = std::max(worst, diff);
        }
      }
    // Half of 181 × 131 is 11855 after rounding down; without this check a canvas showing nothing
    // would leave the worst difference at 0 and pass.
    EXPECT_GT(compared, int(kWidth * kHeight) / 2) << "the document is mostly on screen";
    EXPECT_LE(worst, 1) << "origin " << k.origin[0] << ", " << k.origin[1] << " scale " << k.scale << " mean "
                        << total / std::max(1, 3 * compared) << "; first " << first;
  }
}

}  // namespace
}  // namespace qv::app::window_canvas_exact_test
