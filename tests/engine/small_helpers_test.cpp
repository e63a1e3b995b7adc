// Text forms of model values and small command helpers.
#include "engine/small_helpers.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "fixture.hpp"

namespace qv::engine {
namespace {

using raster::ColorMode;
using raster::SampleType;

TEST(TextForms, MatchTheMessageForms) {
  EXPECT_EQ(layer_id_text(42), "LayerId(42)");
  EXPECT_EQ("layer " + layer_id_text(7) + " has no pixels", "layer LayerId(7) has no pixels");
  EXPECT_EQ(color_mode_text(ColorMode::Multichannel), "Multichannel");
  EXPECT_EQ(pixel_format_text({ColorMode::Rgb, SampleType::U8, true}),
            "PixelFormat { mode: Rgb, sample: U8, alpha: true }");
  EXPECT_EQ(pixel_format_text({ColorMode::Lab, SampleType::F32, false}),
            "PixelFormat { mode: Lab, sample: F32, alpha: false }");
  // The number printed depends on the kind: Color takes the second member, Unknown the third. The
  // Unknown case below therefore fills the second with 0, and its 4294967295, the largest 32-bit
  // unsigned value, must not pass through a signed int.
  EXPECT_EQ(icc_color_space_text({cms::IccColorSpace::Kind::Gray}), "Gray");
  EXPECT_EQ(icc_color_space_text({cms::IccColorSpace::Kind::Color, 7}), "Color(7)");
  EXPECT_EQ(icc_color_space_text({cms::IccColorSpace::Kind::Unknown, 0, 4294967295u}), "Unknown(4294967295)");
}

TEST(CompWarnings, ListOnlyCompsWithMissingLayers) {
  doc::Document d = testing::document_with({"a"});
  EXPECT_TRUE(comp_layer_warnings(d).empty());
  const doc::LayerId a = testing::layer_id(d, "a");
  doc::LayerComp ok{1, "ok"};
  ok.states.push_back({a});
  doc::LayerComp stale{2, "stale"};
  // Ids 991 and 990 belong to no layer of the document. They stand on both sides of the existing
  // layer and in falling order, so the expected [991, 990] shows that the warning keeps the order
  // of the states and does not sort.
  stale.states.push_back({991});
  stale.states.push_back({a});
  stale.states.push_back({990});
  d.layer_comps = {ok, stale};
  const auto w = comp_layer_warnings(d);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0], nlohmann::json::parse(R"({"comp": 2, "name": "stale", "missingLayers": [991, 990]})"));
}

TEST(PixelReads, WholePixelsAndFirstChannelsWithDefaults) {
  // Ten floats at four per pixel make two whole pixels; the trailing 9, 9 is dropped.
  const std::vector<float> samples{1, 0, 0, 1, 0, 1, 0, 0.5f, 9, 9};
  const auto rgba = pixels_to_rgba({ColorMode::Rgb, SampleType::F32, true}, samples, 4);
  ASSERT_EQ(rgba.size(), 2u);
  EXPECT_EQ(rgba[1], (std::array<float, 4>{0, 1, 0, 0.5f}));

  raster::Surface sel = raster::new_surface_with_default({ColorMode::Grayscale, SampleType::U8, false},
                                                         std::vector<float>{0.0f});
  // The read below covers the half-open index range 2 to 6, four values. Only index 4 (row 1,
  // column 1) meets this pixel; the others get the surface default 0.
  raster::write_pixel(sel, 11, 21, std::vector<float>{1.0f});
  // Rectangle 3 wide at (10, 20): index 4 is (11, 21).
  EXPECT_EQ(first_channel_values(sel, 10, 20, 3, 2, 6), (std::vector<float>{0, 0, 1, 0}));
  // With no columns an index has no position, so the range 0 to 6 gives nothing, not six defaults.
  EXPECT_TRUE(first_channel_values(sel, 10, 20, 0, 0, 6).empty());
}

TEST(PatternIds, FirstOfEachNameInOrder) {
  std::vector<doc::Pattern> pats(3);
  pats[0].id = "p1", pats[0].name = "Dots";
  pats[1].id = "p2", pats[1].name = "Grid";
  pats[2].id = "p3", pats[2].name = "Dots";
  // The result follows this list, not the patterns: "Nope" leaves no gap, and "Dots" gives p1 both
  // times, never p3.
  const std::vector<std::string> names{"Dots", "Nope", "Grid", "Dots"};
  EXPECT_EQ(pattern_ids_for_names(names, pats), (std::vector<std::string>{"p1", "p2", "p1"}));
}

TEST(CharStyleEq, FloatsCompareNumerically) {
  doc::CharStyle a;
  EXPECT_TRUE(char_style_eq(a, a));
  doc::CharStyle b = a;
  // The two zeros differ in their bits but are equal as numbers, so a bytewise comparison would
  // fail here.
  b.tracking = -0.0f;
  a.tracking = 0.0f;
  EXPECT_TRUE(char_style_eq(a, b));
  b.font_family = "Other";
  EXPECT_FALSE(char_style_eq(a, b));
  doc::CharStyle n;
  // NaN differs from itself, so a shortcut that treats the same object as equal would break this
  // check.
  n.size_pt = NAN;
  EXPECT_FALSE(char_style_eq(n, n));
}

}  // namespace
}  // namespace qv::engine
