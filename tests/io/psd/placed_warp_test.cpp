/*
 * Checks how warp_from_placed_block turns a block's bytes into a warp style, bounds, bend,
 * orientation and optional mesh. placed_block serialises a WarpSpec, with enumerated and floats
 * building some of the values, so a test names just the fields in which it differs from a valid
 * arc. The tests then parse those bytes under a block key, covering accepted styles, specs that
 * give no warp, the pairing of mesh points, and wrong keys or cut data.
 */
#include "io/psd/placed_warp.hpp"

#include <gtest/gtest.h>

#include "io/descriptor_builders.hpp"
#include "psd/descriptor.hpp"

namespace qv::io::psd_placed_warp_test {
namespace {

using psd::DescValue;
using test_desc::with;
using Bytes = std::vector<uint8_t>;

// The defaults describe a block that reads as an arc with bend 50. bottom = false leaves one edge
// out of the bounds, and unequal mesh counts make coordinate lists that do not pair up.
struct WarpSpec {
  std::string style = "warpArc";
  double bend = 50;
  std::optional<std::string> rotate{};
  bool bottom = true;
  size_t mesh_x = 0, mesh_y = 0;  // point counts of a custom envelope; 0: none
};

DescValue enumerated(std::string_view type, std::string_view value) {
  return {psd::DescEnum{psd::desc_key_from_bytes(type), psd::desc_key_from_bytes(value)}};
}
// The offsets go up and down: with base 20 the first values are 20, 23, 32, 26, 26, 32, 23. A
// reader that sorted the points would be caught.
DescValue floats(size_t n, double base) {
  psd::DescUnitFloats f{psd::os_type("#Pxl"), {}};
  for (size_t i = 0; i < n; ++i) f.values.push_back(base + double(i * i % 7) * 3);
  return {std::move(f)};
}

Bytes placed_block(const WarpSpec& s) {
  psd::Descriptor bounds;
  bounds.class_id = psd::DescKey::char_id("Rctn");
  bounds = with(with(with(std::move(bounds), "Top ", {10.0}), "Left", {20.0}), "Rght", {220.0});
  // The bottom is an integer while the other edges are doubles, so the bounds must accept both
  // kinds of number.
  if (s.bottom) bounds = with(std::move(bounds), "Btom", {int32_t(110)});
  psd::Descriptor warp;
  warp.class_id = psd::DescKey::char_id("warp");
  warp = with(std::move(warp), "warpStyle", enumerated("warpStyle", s.style));
  warp = with(std::move(warp), "warpValue", {s.bend});
  warp = with(std::move(warp), "warpPerspective", {0.0});
  warp = with(std::move(warp), "warpPerspectiveOther", {psd::DescUnitFloat{psd::os_type("#Prc"), 0.0}});
  if (s.rotate) warp = with(std::move(warp), "warpRotate", enumerated("Ornt", *s.rotate));
  warp = with(std::move(warp), "bounds", {psd::DescObject{std::move(bounds)}});
  // mesh_x alone decides whether an envelope is written; setting mesh_y by itself has no effect.
  if (s.mesh_x) {
    psd::Descriptor points;
    points = with(with(std::move(points), "Hrzn", floats(s.mesh_x, 20)), "Vrtc", floats(s.mesh_y, 10));
    psd::Descriptor envelope;
    envelope = with(std::move(envelope), "meshPoints", {psd::DescObjectArray{1, std::move(points)}});
    warp = with(std::move(warp), "customEnvelopeWarp", {psd::DescObject{std::move(envelope)}});
  }
  psd::Descriptor outer = with({}, "Idnt", {psd::DescText{psd::encode_utf16_nul("x")}});
  outer = with(std::move(outer), "warp", {psd::DescObject{std::move(warp)}});
  Bytes out{'s', 'o', 'L', 'D', 0, 0, 0, 4};
  const Bytes body = psd::write_versioned_descriptor(outer, 16);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TEST(PsdPlacedWarp, StylesBoundsAndOrientation) {
  struct Case {
    const char* what;
    WarpSpec spec;
    std::optional<geom::WarpStyle> style;
    bool vertical = false;
  };
  const Case cases[] = {
      {"arc", {}, geom::WarpStyle::Arc},
      {"capitals", {.style = "WARPARC"}, geom::WarpStyle::Arc},
      {"short name", {.style = "arc"}, geom::WarpStyle::Arc},
      {"arc lower", {.style = "warpArcLower"}, geom::WarpStyle::ArcLower},
      {"unknown", {.style = "warpSpiral"}, std::nullopt},
      {"vertical", {.rotate = "Vrtc"}, geom::WarpStyle::Arc, true},
      {"horizontal", {.rotate = "Hrzn"}, geom::WarpStyle::Arc, false},
      {"no bend", {.bend = 0}, std::nullopt},
      {"no bottom", {.bottom = false}, std::nullopt},
      {"style none", {.style = "warpNone"}, std::nullopt},
      {"custom without mesh", {.style = "warpCustom"}, std::nullopt},
      {"custom of 15 points", {.style = "warpCustom", .mesh_x = 15, .mesh_y = 16}, std::nullopt},
      {"custom", {.style = "warpCustom", .mesh_x = 16, .mesh_y = 16}, geom::WarpStyle::Custom},
  };
  for (const Case& k : cases) {
    const auto w = warp_from_placed_block("SoLd", placed_block(k.spec));
    // Leaves the test on a mismatch, which keeps the dereference of k.style below from touching an
    // empty optional.
    ASSERT_EQ(w.has_value(), k.style.has_value()) << k.what;
    if (!w) continue;
    EXPECT_EQ(w->style, *k.style) << k.what;
    EXPECT_EQ(w->vertical, k.vertical) << k.what;
    // The result is ordered left, top, right, bottom, unlike the items as written: Top 10, Left
    // 20, Rght 220, Btom 110.
    EXPECT_EQ(w->bounds, (std::array<double, 4>{20, 10, 220, 110})) << k.what;
    EXPECT_EQ(w->bend, k.spec.bend);
    EXPECT_EQ(w->mesh.has_value(), w->style == geom::WarpStyle::Custom) << k.what;
  }
}

TEST(PsdPlacedWarp, CustomMeshPointsPairInOrder) {
  const auto w = warp_from_placed_block("SoLE", placed_block({.style = "warpCustom", .mesh_x = 16, .mesh_y = 16}));
  ASSERT_TRUE(w && w->mesh);
  EXPECT_EQ(w->mesh->us, (std::vector<double>{0, 1}));
  EXPECT_EQ(w->mesh->vs, (std::vector<double>{0, 1}));
  ASSERT_EQ(w->mesh->points.size(), 16u);
  // Both lists use the same offsets over bases 20 and 10, so point 2 is (32, 22) and an x paired
  // with the y of another index would show.
  for (size_t i = 0; i < 16; ++i)
    EXPECT_EQ(w->mesh->points[i], (geom::Point{20 + double(i * i % 7) * 3, 10 + double(i * i % 7) * 3}));
}

TEST(PsdPlacedWarp, OtherBlocksGiveNoWarp) {
  const Bytes block = placed_block({});
  EXPECT_FALSE(warp_from_placed_block("PlLd", block));
  // Seven bytes end inside the eight that placed_block puts ahead of the descriptor; forty end
  // inside the descriptor itself.
  EXPECT_FALSE(warp_from_placed_block("SoLd", std::span(block).first(7)));
  EXPECT_FALSE(warp_from_placed_block("SoLd", std::span(block).first(40)));
}

}  // namespace
}  // namespace qv::io::psd_placed_warp_test
