// Sampled tips: grey tiles, their pyramids, preparation, stamping (shape, flips, aliasing, the wider
// rectangle) and base64 text.
#include "paint/gray_tile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "base/fault.hpp"
#include "paint/dab_mask.hpp"

namespace qv::paint::gray_tile_test {
namespace {

TEST(GrayTile, FromFloatsRoundsToTheNearestLevel) {
  const std::vector<float> values{-0.2f, 1.5f, 0.5f, 1.0f, 0.0f, NAN};
  EXPECT_EQ(gray_tile_from_f32(3, 2, values).data, (std::vector<uint16_t>{0, 65535, 32768, 65535, 0, 0}));
  EXPECT_THROW(gray_tile_from_f32(2, 2, values), base::InternalFault);
}

TEST(GrayTile, PyramidLevels) {
  struct Case {
    uint32_t w, h;
    std::vector<std::pair<uint64_t, uint64_t>> sides;
  };
  for (const Case& c : {Case{1, 1, {{1, 1}}}, Case{5, 3, {{5, 3}, {3, 2}, {2, 1}, {1, 1}}},
                        Case{3, 1, {{3, 1}, {2, 1}, {1, 1}}}}) {
    const GrayTile t{c.w, c.h, std::vector<uint16_t>(size_t{c.w} * c.h, 65535)};
    const TipMipChain chain = build_tip_mipmaps(t);
    ASSERT_EQ(chain.size(), c.sides.size());
    for (size_t i = 0; i < chain.size(); ++i) {
      EXPECT_EQ(chain[i].width, c.sides[i].first);
      EXPECT_EQ(chain[i].height, c.sides[i].second);
      for (float v : chain[i].values) EXPECT_EQ(v, 1.0f);
    }
  }
  // 3 x 1: the second level is the mean of the first two texels, then the third alone.
  const TipMipChain chain = build_tip_mipmaps(GrayTile{3, 1, {0, 65535, 13107}});
  EXPECT_EQ(chain[1].values, (std::vector<float>{0.5f, 0.2f}));
}

// A dab of radius 10 at (50.5, 50.5) stamped with `tile`.
std::vector<float> stamp(std::shared_ptr<const GrayTile> tile, bool flip_x, bool aliased, geom::Rect& r) {
  BrushSettings s;
  s.tip.sampled = std::move(tile);
  s.aliased = aliased;
  Dab d;
  d.x = 50.5;
  d.y = 50.5;
  d.radius = 10;
  d.flip_x = flip_x;
  const PreparedBrush brush = prepare_brush_tip(s);
  EXPECT_TRUE(brush.main_tip);
  r = dab_rect(d, true);
  std::vector<float> m;
  render_dab_mask(brush, d, r, m);
  return m;
}

float at(const std::vector<float>& m, const geom::Rect& r, int32_t x, int32_t y) {
  return m[static_cast<size_t>((y - r.y0) * r.width() + (x - r.x0))];
}

TEST(SampledTip, StampsItsShapeMirroredAndAliased) {
  // A solid 4 x 4 tip spans the dab's diameter and softens over its last texel.
  geom::Rect r;
  auto solid = std::make_shared<const GrayTile>(GrayTile{4, 4, std::vector<uint16_t>(16, 65535)});
  std::vector<float> m = stamp(solid, false, false, r);
  EXPECT_EQ(r, (geom::Rect{34, 34, 67, 67}));  // ceil(10 x 1.4142135) = 15
  EXPECT_FLOAT_EQ(at(m, r, 50, 50), 1.0f);
  EXPECT_NEAR(at(m, r, 59, 50), 0.7f, 1e-6);
  EXPECT_EQ(at(m, r, 65, 50), 0.0f);

  // Left half painted; mirrored, the right half.
  auto half = std::make_shared<const GrayTile>(GrayTile{2, 1, {65535, 0}});
  m = stamp(half, false, false, r);
  EXPECT_NEAR(at(m, r, 42, 50), 0.7f, 1e-6);
  EXPECT_EQ(at(m, r, 58, 50), 0.0f);
  m = stamp(half, true, false, r);
  EXPECT_EQ(at(m, r, 42, 50), 0.0f);
  EXPECT_NEAR(at(m, r, 58, 50), 0.7f, 1e-6);
  // Aliased: every value is 0 or 1.
  for (float v : stamp(half, false, true, r)) EXPECT_TRUE(v == 0.0f || v == 1.0f) << v;

  // The sampled rectangle uses the diagonal.
  Dab d;
  d.x = 100.7;
  d.y = 50.2;
  d.radius = 2.4f;
  EXPECT_EQ(dab_rect(d, true), (geom::Rect{95, 45, 106, 56}));
}

TEST(SampledTip, InvalidTilesFallBackToTheRoundTip) {
  BrushSettings s;
  // The dual tip is prepared only while the dual brush is on.
  s.dual_brush.tip.sampled = std::make_shared<const GrayTile>(GrayTile{1, 1, {65535}});
  EXPECT_FALSE(prepare_brush_tip(s).dual_tip);
  s.dual_brush.enabled = true;
  EXPECT_TRUE(prepare_brush_tip(s).dual_tip);
  EXPECT_FALSE(prepare_brush_tip(s).main_tip);
  for (const GrayTile& bad : {GrayTile{0, 4, {}}, GrayTile{2, 2, {1, 2, 3}}}) {
    s.tip.sampled = std::make_shared<const GrayTile>(bad);
    EXPECT_FALSE(prepare_brush_tip(s).main_tip);
  }
}

TEST(Base64, EncodesInGroupsOfThree) {
  auto enc = [](std::string_view text) {
    return base64_encode(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  };
  EXPECT_EQ(enc(""), "");
  EXPECT_EQ(enc("f"), "Zg==");
  EXPECT_EQ(enc("fo"), "Zm8=");
  EXPECT_EQ(enc("foo"), "Zm9v");
  EXPECT_EQ(enc("foob"), "Zm9vYg==");
  const std::vector<uint8_t> high{0xff, 0xfe, 0xfd};
  EXPECT_EQ(base64_encode(high), "//79");
}

}  // namespace
}  // namespace qv::paint::gray_tile_test
