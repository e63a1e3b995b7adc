// Guides and link groups for the PSD export: the resource bytes, which guides an artboard holds, and
// one link value per layer record.
#include "io/psd/guides.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::io::psd_guides_test {
namespace {

// Horizontal positions come first in doc::Guides and vertical ones second; the resource bytes
// tested below put the vertical guides first.
doc::Document with_guides(std::vector<float> horizontal, std::vector<float> vertical) {
  auto d = doc::new_document("g", 100, 100, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.guides = {std::move(horizontal), std::move(vertical)};
  return d;
}

TEST(PsdGuides, ResourceBytes) {
  const std::vector<uint8_t> head{0, 0, 0, 1, 0, 0, 2, 64, 0, 0, 2, 64};
  auto bytes = build_guides_resource(with_guides({3.0f}, {10.5f}));
  std::vector<uint8_t> want = head;
  // The leading 2 is the count. Positions are big-endian 32nds of a pixel: 10.5 * 32 = 336 is 0,
  // 0, 1, 80 with direction 0 (vertical), then 3 * 32 = 96 with direction 1 (horizontal).
  for (uint8_t b : {0, 0, 0, 2, 0, 0, 1, 80, 0, 0, 0, 0, 96, 1}) want.push_back(b);
  EXPECT_EQ(bytes, want);
  // Negative, halves away from zero, saturation, NaN; list order kept and duplicates written.
  bytes = build_guides_resource(with_guides({}, {-2.0f, -0.015625f, 1e12f, std::nanf(""), -2.0f}));
  want = head;
  for (uint8_t b : {0, 0, 0, 5}) want.push_back(b);
  // -2 * 32 = -64; -0.015625 * 32 = -0.5 rounds to -1; 1e12 is clamped to the largest int32; NaN
  // becomes 0.
  for (uint32_t v : {uint32_t(-64), uint32_t(-1), 0x7FFFFFFFu, 0u, uint32_t(-64)})
    for (uint8_t b : {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(0)}) want.push_back(b);
  EXPECT_EQ(bytes, want);
}

TEST(PsdGuides, ArtboardIndices) {
  const doc::Guides g{{10.0f, 100.0f}, {50.0f, 5.0f, 20.5f}};
  // Indices count the horizontal guides first, so 50, 5 and 20.5 are 2, 3 and 4. A guide on an
  // edge is outside: 10 and 100 equal the top and bottom here, and the rectangle one pixel larger
  // takes them in.
  EXPECT_EQ(artboard_guide_indices(g, {10, 10, 60, 100}), (std::vector<uint32_t>{2, 4}));
  EXPECT_EQ(artboard_guide_indices(g, {0, 9, 60, 101}), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(artboard_guide_indices({}, {0, 0, 10, 10}).empty());
}

TEST(PsdGuides, LinkGroupsFollowTheRecordOrder) {
  std::vector<std::optional<uint64_t>> out;
  collect_link_groups({}, out);
  EXPECT_TRUE(out.empty());

  auto leaf = [](uint64_t link) {
    auto l = doc::new_layer("l", doc::Adjustment{});
    l.link_group = link;
    return l;
  };
  doc::GroupContent inner;
  inner.children.push_back(leaf(3));
  doc::GroupContent outer;
  outer.children.push_back(leaf(1));
  outer.children.push_back(doc::new_layer("inner", std::move(inner)));
  std::vector<doc::Layer> layers;
  layers.push_back(doc::new_layer("outer", std::move(outer)));
  layers.back().link_group = 7;
  layers.push_back(doc::new_layer("top", doc::Adjustment{}));
  collect_link_groups(layers, out);
  // A group takes two records, a divider below its children and a folder above them, so five
  // layers give seven values. Dividers carry no link, and the 7 of "outer" lands on its folder
  // record, after its children.
  const std::vector<std::optional<uint64_t>> want{std::nullopt, 1, std::nullopt, 3, std::nullopt,
                                                  7,            std::nullopt};
  EXPECT_EQ(out, want);
}

}  // namespace
}  // namespace qv::io::psd_guides_test
