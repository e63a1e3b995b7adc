// Image > Trap through the dispatcher: the width rule, the document and layer checks, and what stays
// outside the canvas.
#include <gtest/gtest.h>

#include "raster/surface.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::trap_commands_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

constexpr raster::PixelFormat kCmyk8{raster::ColorMode::Cmyk, raster::SampleType::U8, true};

// An 8 x 1 CMYK canvas: magenta on x 0..3, yellow on x 4..7; the layer also holds magenta at x = 8,
// outside the canvas.
Engine engine_with_inks(raster::ColorMode mode = raster::ColorMode::Cmyk) {
  doc::Document d = doc::new_document("T", 8, 1, mode, raster::SampleType::U8);
  doc::Layer layer = doc::new_layer("Inks", raster::new_surface(kCmyk8));
  auto& s = std::get<raster::Surface>(layer.content);
  EXPECT_TRUE(raster::fill_region(s, {0, 0, 4, 1}, std::vector<float>{0, 1, 0, 0, 1}));
  EXPECT_TRUE(raster::fill_region(s, {4, 0, 9, 1}, std::vector<float>{0, 0, 1, 0, 1}));
  EXPECT_TRUE(raster::fill_region(s, {8, 0, 9, 1}, std::vector<float>{0, 1, 0, 0, 1}));
  const doc::LayerId id = layer.id;
  d.layers.push_back(std::move(layer));
  Engine e = engine_with(std::move(d));
  slot_of(e).active_layer_id = id;
  return e;
}

// Cyan, magenta, yellow and black of pixel x of the top layer, as 8-bit codes.
std::vector<uint8_t> inks_at(const Engine& e, int32_t x) {
  const auto& s = std::get<raster::Surface>(doc_of(e).layers.back().content);
  auto v = raster::read_region_raw(s, {x, 0, x + 1, 1});
  EXPECT_TRUE(v);
  return v ? std::vector<uint8_t>(v->begin(), v->begin() + 4) : std::vector<uint8_t>{};
}

std::string error_text(const CommandResult& r) { return r ? std::string() : r.error().text(); }

TEST(Trap, WidthRuleSpreadsInksAcrossTheEdge) {
  struct Case {
    json width;
    uint32_t used;
  };
  const Case cases[] = {{1, 1}, {2.5, 3}, {-4, 0}, {"3", 1}, {json(), 1}, {0, 0}, {1e30, 4294967295u}};
  for (const Case& c : cases) {
    Engine e = engine_with_inks();
    json params = json::object();
    if (!c.width.is_null()) params["width"] = c.width;
    const CommandResult r = run(e, "image.trap", params);
    ASSERT_TRUE(r) << error_text(r);
    EXPECT_EQ(result_json(r), (json{{"trapped", true}, {"width", c.used}})) << c.width;
    EXPECT_EQ(slot_of(e).history.current_label, "Trap");
    // Magenta pixels within the width of the edge gain yellow, and yellow ones gain magenta.
    for (int32_t x = 0; x < 8; ++x) {
      const int32_t distance = x < 4 ? 4 - x : x - 3;
      const bool reached = static_cast<uint32_t>(distance) <= c.used;
      EXPECT_EQ(inks_at(e, x), (std::vector<uint8_t>{0, uint8_t(x < 4 || reached ? 255 : 0),
                                                     uint8_t(x >= 4 || reached ? 255 : 0), 0}))
          << c.width << " x " << x;
    }
    // The layer's part beyond the canvas is neither read nor changed.
    EXPECT_EQ(inks_at(e, 8), (std::vector<uint8_t>{0, 255, 0, 0}));
  }
}

TEST(Trap, RefusesOtherModesAndLayersWithoutPixels) {
  Engine rgb = engine_with_inks(raster::ColorMode::Rgb);
  EXPECT_EQ(error_text(run(rgb, "image.trap")),
            "command `image.trap` is not available right now: Trap needs a CMYK document (Image › Mode › CMYK "
            "Color)");

  Engine e = engine_with_inks();
  doc::Document d = doc_of(e);
  doc::Layer group = doc::new_layer("G", doc::GroupContent{});
  const doc::LayerId gid = group.id;
  d.layers.push_back(std::move(group));
  slot_of(e).document = std::make_shared<const doc::Document>(std::move(d));
  slot_of(e).active_layer_id = gid;
  const DocumentPtr before = slot_of(e).document;
  EXPECT_EQ(error_text(run(e, "image.trap")),
            "invalid parameters for `image.trap`: Trap needs a pixel layer (active layer is a Group)");
  slot_of(e).active_layer_id.reset();
  EXPECT_EQ(error_text(run(e, "image.trap")), "no active layer");
  EXPECT_EQ(slot_of(e).document, before);
}

}  // namespace
}  // namespace qv::commands::trap_commands_test
