// Crop and Straighten Photos through the dispatcher: each photo on a scan becomes an upright, opaque
// document of its own, the scan keeps its pixels and history, and a blank page opens nothing.
#include "commands/photo/crop_straighten.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "doc/tree.hpp"
#include "raster/surface.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::crop_straighten_test {
namespace {

using namespace engine;
using engine::testing::result_json;
using engine::testing::run;
using nlohmann::json;

// A white scan with black rectangles [x0, y0, x1, y1); `clear` leaves a transparent band on top.
doc::Document scan(raster::ColorMode mode, std::vector<geom::Rect> photos, bool clear_band = false) {
  doc::Document d = doc::new_document("Scan", 600, 400, mode, raster::SampleType::U8);
  const raster::PixelFormat f = doc::layer_pixel_format(d);
  raster::Surface s = raster::new_surface(f);
  const size_t spp = raster::samples_per_pixel(f);
  auto paint = [&](const geom::Rect& r, float v, float a) {
    std::vector<float> px(spp, v);
    if (mode == raster::ColorMode::Cmyk) px.assign(spp, 1.0f - v);  // white is no ink
    px[spp - 1] = a;
    EXPECT_TRUE(raster::fill_region(s, r, px));
  };
  paint(doc::canvas_rect(d), 1.0f, 1.0f);
  if (clear_band) paint({0, 0, 600, 40}, 0.0f, 0.0f);
  for (const geom::Rect& r : photos) paint(r, 0.0f, 1.0f);
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  return d;
}

TEST(CropAndStraighten, EachPhotoOpensAsANewUprightDocument) {
  Engine e = new_full_engine();
  add_document(e, scan(raster::ColorMode::Rgb, {{40, 60, 240, 200}, {340, 60, 540, 200}, {40, 260, 240, 380}}, true));
  const auto scan_revision = e.slots[0].revision;
  CommandResult r = run(e, "file.automate.cropAndStraightenPhotos");
  ASSERT_TRUE(r) << r.error().text();
  const json& photos = result_json(r)["photos"];
  ASSERT_EQ(photos.size(), 3u);
  ASSERT_EQ(e.slots.size(), 4u);
  for (size_t n = 0; n < 3; ++n) {
    const doc::Document& d = *e.slots[photos[n]["document"].get<size_t>()].document;
    EXPECT_EQ(d.name, "Scan copy " + std::to_string(n + 1));
    EXPECT_EQ(d.width, photos[n]["width"].get<uint32_t>());
    ASSERT_EQ(d.layers.size(), 1u);
    EXPECT_EQ(d.layers[0].name, "Background");
    // Opaque and black inside: the photo, not the lid around it.
    const auto& pixels = std::get<raster::Surface>(d.layers[0].content);
    auto centre = raster::read_region(pixels, {static_cast<int32_t>(d.width / 2), static_cast<int32_t>(d.height / 2),
                                               static_cast<int32_t>(d.width / 2 + 1), static_cast<int32_t>(d.height / 2 + 1)});
    ASSERT_TRUE(centre);
    EXPECT_LT((*centre)[0], 0.05f);
    EXPECT_EQ((*centre)[3], 1.0f);
  }
  EXPECT_NEAR(photos[0]["width"].get<double>(), 196, 2);
  EXPECT_NEAR(photos[0]["height"].get<double>(), 136, 2);
  EXPECT_EQ(*e.active_document, photos[2]["document"].get<size_t>());
  EXPECT_EQ(e.slots[0].revision, scan_revision);
}

TEST(CropAndStraighten, ModesCarryOverAndABlankPageOpensNothing) {
  Engine e = new_full_engine();
  add_document(e, scan(raster::ColorMode::Cmyk, {{100, 100, 400, 300}}));
  CommandResult r = run(e, "file.automate.cropAndStraightenPhotos");
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(result_json(r)["photos"].size(), 1u);
  EXPECT_EQ(e.slots.back().document->mode, raster::ColorMode::Cmyk);

  Engine blank = new_full_engine();
  add_document(blank, scan(raster::ColorMode::Rgb, {}));
  r = run(blank, "file.automate.cropAndStraightenPhotos");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "no photos found on a uniform background");
  EXPECT_EQ(blank.slots.size(), 1u);

  Engine none = new_full_engine();
  EXPECT_FALSE(run(none, "file.automate.cropAndStraightenPhotos"));
}

}  // namespace
}  // namespace qv::commands::crop_straighten_test
