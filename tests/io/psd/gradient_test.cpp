/*
 * Checks the conversion of gradients and pattern placements to and from PSD descriptors. Small
 * builders assemble descriptors by hand for the reading tests, and accessors pull the stored
 * numbers out for the writing tests, so each direction is checked by itself before a round trip
 * joins them. Files hold locations on a scale of 4096, midpoints and opacities in percent, and the
 * reader returns fractions. A midpoint belongs to the segment between two neighbouring stops but
 * is stored with the later one, which makes the order of the stops matter in both directions.
 */
#include "io/psd/gradient.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "io/descriptor_builders.hpp"

namespace qv::io::psd_gradient_test {
namespace {

using psd::DescValue;
using test_desc::object;
using test_desc::with;

// Components are given on the 0 to 255 scale, so 255 reads back as 1.0.
DescValue rgb(double r, double g, double b) {
  return {psd::DescObject{with(with(with(object("RGBC"), "Rd  ", {r}), "Grn ", {g}), "Bl  ", {b})}};
}

// Location and midpoint are in file units: 2048 is the middle of the gradient and 75 means 0.75.
DescValue colour_stop(DescValue colour, int32_t location, int32_t midpoint) {
  return {psd::DescObject{
      with(with(with(object("Clrt"), "Clr ", std::move(colour)), "Lctn", {location}), "Mdpn", {midpoint})}};
}

TEST(PsdGradientDescriptor, ReadsStopsSortedWithTheirMidpoints) {
  const DescValue hsb{psd::DescObject{with(object("HSBC"), "H   ", {10.0})}};
  psd::Descriptor g = object("Grdn");
  g = with(std::move(g), "Intr", {4096.0});
  // The stops are out of order, and two elements cannot be used: the HSB colour and the bare
  // number. Both are skipped without spoiling the rest of the list.
  g = with(
      std::move(g), "Clrs",
      {psd::DescList{{colour_stop(rgb(255, 0, 0), 4096, 50), colour_stop(rgb(0, 255, 0), 0, 25),
                      colour_stop(hsb, 1000, 10), colour_stop(rgb(0, 0, 255), 2048, 75), DescValue{1.0}}}});
  g = with(std::move(g), "Trns",
           {psd::DescList{{DescValue{psd::DescObject{with(
                               with(object("TrnS"), "Opct", {psd::DescUnitFloat{psd::os_type("#Prc"), 40}}),
                               "Lctn", {int32_t(1024)})}},
                           DescValue{psd::DescObject{object("TrnS")}}}}});
  const PsdGradientStops got = gradient_from_descriptor(g.items);

  ASSERT_EQ(got.colors.size(), 3u);  // the unreadable HSB stop is dropped
  EXPECT_EQ(got.colors[0].location, 0.0f);
  EXPECT_EQ(got.colors[0].color.c[1], 1.0f);
  EXPECT_EQ(got.colors[1].location, 0.5f);
  EXPECT_EQ(got.colors[1].color.c[2], 1.0f);
  EXPECT_EQ(got.colors[2].location, 1.0f);
  EXPECT_EQ(got.colors[2].color.c[0], 1.0f);
  // The midpoint of a segment is the one stored with its later stop.
  EXPECT_EQ(got.midpoints, (std::vector<float>{0.75f, 0.5f}));
  // Intr uses the same scale as locations, so 4096 is full smoothness.
  EXPECT_EQ(got.smoothness, 1.0f);
  // Opacity stops keep the order of the file. The empty TrnS object is not dropped but reads as
  // location 0 and full opacity.
  EXPECT_EQ(got.opacities, (std::vector<vector::OpacityStop>{{0.25f, 0.4f}, {0.0f, 1.0f}}));
}

TEST(PsdGradientDescriptor, MissingOrMistypedListsGiveNoStops) {
  EXPECT_EQ(gradient_from_descriptor({}), PsdGradientStops{});
  // Both lists hold a value of the wrong kind, which has to give the same result as missing lists
  // rather than an exception.
  const psd::Descriptor g = with(with(object("Grdn"), "Clrs", {1.0}), "Trns", {int32_t(3)});
  EXPECT_EQ(gradient_from_descriptor(g.items), PsdGradientStops{});
  const psd::Descriptor one =
      with(object("Grdn"), "Clrs", {psd::DescList{{colour_stop(rgb(0, 0, 0), 100, 20)}}});
  const PsdGradientStops single = gradient_from_descriptor(one.items);
  EXPECT_EQ(single.colors.size(), 1u);
  // One stop has no segment, so its stored midpoint of 20 is not returned.
  EXPECT_TRUE(single.midpoints.empty());
}

// The reference points into the given value, which has to outlive it. std::get throws if the value
// holds anything but an object.
const psd::Descriptor& object_item(const psd::DescValue& v) {
  return std::get<psd::DescObject>(v.v).descriptor;
}

// (Lctn, Mdpn) of each written colour stop, and Opct of each opacity stop.
std::vector<std::pair<int32_t, int32_t>> written_stops(const psd::Descriptor& g) {
  std::vector<std::pair<int32_t, int32_t>> out;
  // Stops are collected in the order they were written, so the comparison also shows whether the
  // writer sorted them.
  for (const DescValue& v : std::get<psd::DescList>(psd::descriptor_get(g, "Clrs")->v).values) {
    const psd::Descriptor& stop = object_item(v);
    out.emplace_back(std::get<int32_t>(psd::descriptor_get(stop, "Lctn")->v),
                     std::get<int32_t>(psd::descriptor_get(stop, "Mdpn")->v));
  }
  return out;
}

TEST(PsdGradientDescriptor, WritesStopsInFileUnits) {
  const color::Color red{raster::ColorMode::Rgb, {1, 0, 0, 0}, 1.0f};
  const color::Color faint{raster::ColorMode::Rgb, {0, 0, 1, 0}, 0.25f};
  const std::vector<vector::ColorStop> three{{0.5f, red}, {0.0f, red}, {1.0f, faint}};
  using Stops = std::vector<std::pair<int32_t, int32_t>>;
  struct Case {
    const char* what;
    std::vector<float> midpoints;
    Stops want;
  };
  // Giving midpoints makes the writer sort the stops, since midpoints refer to neighbours in
  // location order; without them the given order stays. The first stop has no segment before it
  // and gets 50. For {0.3, 0.7}, 30 goes to the stop at 2048 and 70 to the one at 4096. Values are
  // held within 5 to 95, and a segment without a midpoint gets 50.
  const Case cases[] = {
      {"sorted with midpoints", {0.3f, 0.7f}, Stops{{0, 50}, {2048, 30}, {4096, 70}}},
      {"unsorted without", {}, Stops{{2048, 50}, {0, 50}, {4096, 50}}},
      {"midpoints clamped", {0.01f, 0.99f}, Stops{{0, 50}, {2048, 5}, {4096, 95}}},
      {"too few midpoints", {0.4f}, Stops{{0, 50}, {2048, 40}, {4096, 50}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(written_stops(gradient_to_descriptor(three, {}, c.midpoints)), c.want);
  }

  const psd::Descriptor g =
      gradient_to_descriptor(std::vector<vector::ColorStop>{{0, red}, {1, faint}}, {}, {});
  EXPECT_EQ(g.class_id, psd::DescKey::char_id("Grdn"));
  EXPECT_EQ(std::get<double>(psd::descriptor_get(g, "Intr")->v), 0.0);
  std::vector<double> opacities;
  for (const DescValue& v : std::get<psd::DescList>(psd::descriptor_get(g, "Trns")->v).values)
    opacities.push_back(std::get<psd::DescUnitFloat>(psd::descriptor_get(object_item(v), "Opct")->v).value);
  // No opacity stops were passed, so they are derived from the alphas of the colour stops: 1 and
  // 0.25 become 100 and 25 percent.
  EXPECT_EQ(opacities, (std::vector<double>{100, 25}));

  // Huge and NaN locations saturate instead of wrapping.
  const std::vector<vector::ColorStop> odd{{1e12f, red}, {std::numeric_limits<float>::quiet_NaN(), red}};
  // 1e12 times 4096 is far beyond 32 bits and stops at 2147483647, while NaN becomes 0. The order
  // is unchanged because no midpoints are given.
  EXPECT_EQ(written_stops(gradient_to_descriptor(odd, {}, {})), (Stops{{2147483647, 50}, {0, 50}}));
}

TEST(PsdGradientDescriptor, WrittenGradientReadsBack) {
  // Each stop uses a different colour mode, so the mode has to survive as well as the numbers. The
  // locations are exact multiples of 1/4096, which allows comparing them for equality; the
  // components pass through a change of units and get a small tolerance.
  const std::vector<vector::ColorStop> colors{{0.0f, {raster::ColorMode::Grayscale, {0.25f, 0, 0, 0}, 1}},
                                              {0.5f, {raster::ColorMode::Cmyk, {0.1f, 0.2f, 0.3f, 0.4f}, 1}},
                                              {1.0f, {raster::ColorMode::Lab, {0.5f, 0.2f, 0.8f, 0}, 1}}};
  const std::vector<vector::OpacityStop> opacities{{0.0f, 1.0f}, {0.75f, 0.5f}};
  const std::vector<float> midpoints{0.25f, 0.6f};
  const PsdGradientStops back =
      gradient_from_descriptor(gradient_to_descriptor(colors, opacities, midpoints).items);
  ASSERT_EQ(back.colors.size(), colors.size());
  for (size_t i = 0; i < colors.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back.colors[i].location, colors[i].location);
    EXPECT_EQ(back.colors[i].color.mode, colors[i].color.mode);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(back.colors[i].color.c[k], colors[i].color.c[k], 1e-5f);
  }
  EXPECT_EQ(back.midpoints, midpoints);
  EXPECT_EQ(back.opacities, opacities);
  // The writer stores Intr as 0, so smoothness reads back as 0.
  EXPECT_EQ(back.smoothness, 0.0f);
}

TEST(PsdPatternDescriptor, ReferenceAndPlacementRoundTrip) {
  const psd::Descriptor named = pattern_ref_descriptor("Dots", "");
  // An empty id leaves out the Idnt item entirely, so the name is the sole item. Its UTF-16 text
  // includes the terminating zero.
  ASSERT_EQ(named.items.size(), 1u);
  EXPECT_EQ(std::get<psd::DescText>(named.items[0].value.v).units,
            (std::vector<uint16_t>{'D', 'o', 't', 's', 0}));
  EXPECT_EQ(pattern_ref_descriptor("Dots", "id-1").items.at(1).key, psd::DescKey::char_id("Idnt"));

  struct Case {
    float angle;
    bool writes_angle;
  };
  // A zero angle is left out of the descriptor and -0.0 counts as zero. NaN compares unequal to
  // zero, so it is written.
  for (const Case c : {Case{0.0f, false}, Case{-0.0f, false}, Case{30.0f, true},
                       Case{std::numeric_limits<float>::quiet_NaN(), true}}) {
    SCOPED_TRACE(c.angle);
    const psd::Descriptor d = pattern_placement_to_descriptor(object("null"), c.angle, false, 3.5f, -2.0f);
    EXPECT_EQ(psd::descriptor_get(d, "Angl") != nullptr, c.writes_angle);
    const PatternPlacement back = pattern_placement_from_descriptor(d.items);
    EXPECT_FALSE(back.align);
    EXPECT_EQ(back.phase_x, 3.5f);
    EXPECT_EQ(back.phase_y, -2.0f);
    // A NaN in a file is not kept: it reads as the default angle, so the document stays savable.
    EXPECT_EQ(back.angle, std::isnan(c.angle) ? 0.0f : c.angle);
  }
  // An alignment flag of another kind, and no phase, take the defaults.
  const psd::Descriptor odd = with(object("null"), "Algn", {int32_t(0)});
  EXPECT_EQ(pattern_placement_from_descriptor(odd.items), PatternPlacement{});
}

}  // namespace
}  // namespace qv::io::psd_gradient_test
