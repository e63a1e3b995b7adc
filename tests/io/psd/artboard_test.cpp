// Artboard blocks both ways: backgrounds, rectangle rounding, unreadable rectangles, preset names and the
// guide indices written.
#include "io/psd/artboard.hpp"

#include <gtest/gtest.h>

#include "io/psd/descriptor_color.hpp"
#include "io/psd/guides.hpp"
#include "psd/descriptor.hpp"

namespace qv::io::psd_artboard_test {
namespace {

using psd::DescKey;
using psd::DescValue;
using psd::Descriptor;

// Serialises with the leading version number 16, the form in which read_artboard_block takes a
// whole block.
std::vector<uint8_t> block_of(const Descriptor& d) {
  return psd::write_versioned_descriptor(d, 16);
}

// Builds a rectangle whose edges use different value types: top is a double, bottom a 32-bit
// integer, right a pixel unit float. Any case that yields an artboard therefore also shows that
// the reader takes all three; only the left edge varies.
Descriptor rect_of(DescValue left) {
  Descriptor r{{}, DescKey::text("classFloatRect"), {}};
  r = psd::descriptor_with(std::move(r), "Top ", {0.0});
  r = psd::descriptor_with(std::move(r), "Left", std::move(left));
  r = psd::descriptor_with(std::move(r), "Btom", {int32_t(40)});
  r = psd::descriptor_with(std::move(r), "Rght", {psd::DescUnitFloat{psd::os_type("#Pxl"), 100.0}});
  return r;
}

// With no type the key is left out altogether, which tests the reader's default and not its
// handling of a bad value.
Descriptor board(DescValue left, std::optional<DescValue> type) {
  Descriptor d{{}, DescKey::text("artboard"), {}};
  d = psd::descriptor_with(std::move(d), "artboardRect", {psd::DescObject{rect_of(std::move(left))}});
  if (type) d = psd::descriptor_with(std::move(d), "artboardBackgroundType", std::move(*type));
  return d;
}

TEST(PsdArtboard, RoundTripsEveryBackground) {
  // The comparison below is exact, so the custom 0.5 has to come back unrounded. Stored in 8 bits
  // it would return as 127/255 or 128/255 and fail.
  const doc::ArtboardBackground backgrounds[] = {
      doc::ArtboardBackground::White{}, doc::ArtboardBackground::Black{}, doc::ArtboardBackground::Transparent{},
      doc::ArtboardBackground::Custom{{raster::ColorMode::Rgb, {1.0f, 0.5f, 0.0f, 0}, 1.0f}}};
  for (const auto& bg : backgrounds) {
    const doc::Artboard a{{-5, 10, 300, 200}, bg, "Web 1920"};
    const auto bytes = build_artboard_block(a, {});
    EXPECT_EQ(bytes.size() % 2, 0u);
    EXPECT_EQ(read_artboard_block(bytes), a);
  }
  // Transparent is written with a white colour and type 3.
  const auto bytes = build_artboard_block({{0, 0, 1, 1}, doc::ArtboardBackground::Transparent{}, ""}, {});
  auto parsed = psd::parse_versioned_descriptor(bytes);
  ASSERT_TRUE(parsed.has_value());
  const auto& d = parsed->value.descriptor;
  EXPECT_EQ(std::get<int32_t>(psd::descriptor_get(d, "artboardBackgroundType")->v), 3);
  const auto* clr = std::get_if<psd::DescObject>(&psd::descriptor_get(d, "Clr ")->v);
  ASSERT_NE(clr, nullptr);
  EXPECT_EQ(color_from_descriptor(clr->descriptor),
            (color::Color{raster::ColorMode::Rgb, {1, 1, 1, 0}, 1.0f}));
  const auto* preset = std::get_if<psd::DescText>(&psd::descriptor_get(d, "artboardPresetName")->v);
  ASSERT_NE(preset, nullptr);
  // An empty name is still written, as a single code unit, the length an empty string has once it
  // is terminated.
  EXPECT_EQ(preset->units.size(), 1u);
}

TEST(PsdArtboard, BackgroundTypesAndRectangleValues) {
  // The background is the variant index, one less than the stored type: type 3 gives index 2 and
  // 2.4 rounds to type 2, index 1. Missing, out-of-range and text types fall back to index 0. The
  // rectangle is stricter: a left edge given as text or as a 64-bit integer yields no artboard,
  // although a 64-bit type is accepted.
  struct Case {
    DescValue left;
    std::optional<DescValue> type;
    // Halves round away from zero, so 10.5 gives 11 and -10.5 gives -11, while 1e12 saturates at
    // the largest 32-bit integer.
    std::optional<int32_t> x0;  // nothing: no artboard
    size_t background;
  } cases[] = {
      {{10.5}, std::nullopt, 11, 0},
      {{-10.5}, DescValue{int32_t(0)}, -11, 0},
      {{1e12}, DescValue{int32_t(1)}, 2147483647, 0},
      {{int32_t(3)}, DescValue{int32_t(5)}, 3, 0},
      {{int32_t(3)}, DescValue{2.4}, 3, 1},
      {{int32_t(3)}, DescValue{int64_t(3)}, 3, 2},
      {{int32_t(3)}, DescValue{int32_t(4)}, 3, 3},
      {{int32_t(3)}, DescValue{psd::DescText{{'4'}}}, 3, 0},
      {{int64_t(3)}, std::nullopt, std::nullopt, 0},
      {{psd::DescText{{'3'}}}, std::nullopt, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const auto a = read_artboard_block(block_of(board(c.left, c.type)));
    ASSERT_EQ(a.has_value(), c.x0.has_value());
    if (!a) continue;
    // In the 1e12 case the left edge lies far past the right edge of 100, and the rectangle is
    // still returned as read.
    EXPECT_EQ(a->rect, (geom::Rect{*c.x0, 0, 100, 40}));
    EXPECT_EQ(a->background.value.index(), c.background);
    if (c.background == 3) {  // custom without a colour: white
      EXPECT_EQ(std::get<doc::ArtboardBackground::Custom>(a->background.value).color,
                (color::Color{raster::ColorMode::Rgb, {1, 1, 1, 0}, 1.0f}));
    }
  }
  // A valid version followed by one stray byte cannot be parsed as a descriptor; the next check
  // parses but has no rectangle. Both give an empty result.
  EXPECT_EQ(read_artboard_block(std::vector<uint8_t>{0, 0, 0, 16, 1}), std::nullopt);
  Descriptor no_rect{{}, DescKey::text("artboard"), {}};
  EXPECT_EQ(read_artboard_block(block_of(no_rect)), std::nullopt);
}

TEST(PsdArtboard, GuideIndicesNumberHorizontalGuidesFirst) {
  // The artboard is 40 high, so the horizontal guide at 50 misses it but still uses up number 1.
  // The vertical guide at 20 comes after both horizontal ones as number 2, giving {0, 2}.
  const doc::Guides guides{{5.0f, 50.0f}, {20.0f}};
  const doc::Artboard a{{0, 0, 100, 40}, doc::ArtboardBackground::White{}, ""};
  const auto indices = artboard_guide_indices(guides, a.rect);
  EXPECT_EQ(indices, (std::vector<uint32_t>{0, 2}));
  auto parsed = psd::parse_versioned_descriptor(build_artboard_block(a, indices));
  ASSERT_TRUE(parsed.has_value());
  const auto& list = std::get<psd::DescList>(psd::descriptor_get(parsed->value.descriptor, "guideIndeces")->v);
  ASSERT_EQ(list.values.size(), 2u);
  EXPECT_EQ(std::get<int32_t>(list.values[0].v), 0);
  EXPECT_EQ(std::get<int32_t>(list.values[1].v), 2);
}

}  // namespace
}  // namespace qv::io::psd_artboard_test
