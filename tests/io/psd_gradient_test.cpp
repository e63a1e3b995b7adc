/*
 * Reads gradient stops from descriptors, and writes and reads pattern references and placements.
 * The small helpers nest descriptors into the shape a gradient has: a list of stop objects, each
 * holding a colour object, a location and a midpoint. Missing or mistyped values do not make the
 * readers fail; they leave out the entry or give the default, so the tests compare results with
 * default-constructed values.
 */
#include "io/psd_gradient.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace qv::io {
namespace {

using psd::DescValue;

psd::Descriptor with(psd::Descriptor d, std::string_view key, DescValue v) {
  return psd::descriptor_with(std::move(d), key, std::move(v));
}

psd::Descriptor object(std::string_view cls) {
  psd::Descriptor d;
  d.class_id = psd::desc_key_from_bytes(cls);
  return d;
}

// Components run from 0 to 255 and read back as 0 to 1.
DescValue rgb(double r, double g, double b) {
  return {psd::DescObject{with(with(with(object("RGBC"), "Rd  ", {r}), "Grn ", {g}), "Bl  ", {b})}};
}

DescValue colour_stop(DescValue colour, int32_t location, int32_t midpoint) {
  return {psd::DescObject{
      with(with(with(object("Clrt"), "Clr ", std::move(colour)), "Lctn", {location}), "Mdpn", {midpoint})}};
}

TEST(PsdGradientDescriptor, ReadsStopsSortedWithTheirMidpoints) {
  // This colour has a hue only, with no saturation or brightness.
  const DescValue hsb{psd::DescObject{with(object("HSBC"), "H   ", {10.0})}};
  psd::Descriptor g = object("Grdn");
  g = with(std::move(g), "Intr", {4096.0});
  // The stops are deliberately out of order, and the list ends with a bare number, which is
  // skipped because it is not an object.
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

  // Sorted by location out of 4096, the stops are green at 0, blue at 2048 (0.5) and red at 4096.
  // The two segments take 75 from blue and 50 from red; green's 25 belongs to no segment, and the
  // dropped stop's 10 goes with it.
  ASSERT_EQ(got.colors.size(), 3u);  // the unreadable HSB stop is dropped
  EXPECT_EQ(got.colors[0].location, 0.0f);
  EXPECT_EQ(got.colors[0].color.c[1], 1.0f);
  EXPECT_EQ(got.colors[1].location, 0.5f);
  EXPECT_EQ(got.colors[1].color.c[2], 1.0f);
  EXPECT_EQ(got.colors[2].location, 1.0f);
  EXPECT_EQ(got.colors[2].color.c[0], 1.0f);
  // The midpoint of a segment is the one stored with its later stop.
  EXPECT_EQ(got.midpoints, (std::vector<float>{0.75f, 0.5f}));
  EXPECT_EQ(got.smoothness, 1.0f);
  // Opacity stops keep their list order, 0.25 (1024 / 4096) before 0. A stop with no values is not
  // dropped but reads as location 0, fully opaque.
  EXPECT_EQ(got.opacities, (std::vector<vector::OpacityStop>{{0.25f, 0.4f}, {0.0f, 1.0f}}));
}

TEST(PsdGradientDescriptor, MissingOrMistypedListsGiveNoStops) {
  EXPECT_EQ(gradient_from_descriptor({}), PsdGradientStops{});
  const psd::Descriptor g = with(with(object("Grdn"), "Clrs", {1.0}), "Trns", {int32_t(3)});
  EXPECT_EQ(gradient_from_descriptor(g.items), PsdGradientStops{});
  const psd::Descriptor one =
      with(object("Grdn"), "Clrs", {psd::DescList{{colour_stop(rgb(0, 0, 0), 100, 20)}}});
  const PsdGradientStops single = gradient_from_descriptor(one.items);
  EXPECT_EQ(single.colors.size(), 1u);
  // Midpoints belong to segments, so a single stop has none.
  EXPECT_TRUE(single.midpoints.empty());
}

TEST(PsdPatternDescriptor, ReferenceAndPlacementRoundTrip) {
  const psd::Descriptor named = pattern_ref_descriptor("Dots", "");
  // An empty id writes no Idnt item; the name's text ends with a zero unit.
  ASSERT_EQ(named.items.size(), 1u);
  EXPECT_EQ(std::get<psd::DescText>(named.items[0].value.v).units,
            (std::vector<uint16_t>{'D', 'o', 't', 's', 0}));
  EXPECT_EQ(pattern_ref_descriptor("Dots", "id-1").items.at(1).key, psd::DescKey::char_id("Idnt"));

  struct Case {
    float angle;
    bool writes_angle;
  };
  // An angle equal to zero is left out, and -0 compares equal to 0. NaN is unequal to zero, so it
  // is written.
  for (const Case c : {Case{0.0f, false}, Case{-0.0f, false}, Case{30.0f, true},
                       Case{std::numeric_limits<float>::quiet_NaN(), true}}) {
    SCOPED_TRACE(c.angle);
    const psd::Descriptor d = pattern_placement_to_descriptor(object("null"), c.angle, false, 3.5f, -2.0f);
    EXPECT_EQ(psd::descriptor_get(d, "Angl") != nullptr, c.writes_angle);
    const PatternPlacement back = pattern_placement_from_descriptor(d.items);
    EXPECT_FALSE(back.align);
    EXPECT_EQ(back.phase_x, 3.5f);
    EXPECT_EQ(back.phase_y, -2.0f);
    // NaN never equals itself and needs its own test, while -0, which was not written, reads back
    // as a value that compares equal.
    EXPECT_TRUE(back.angle == c.angle || (std::isnan(c.angle) && std::isnan(back.angle)));
  }
  // An alignment flag of another kind, and no phase, take the defaults.
  const psd::Descriptor odd = with(object("null"), "Algn", {int32_t(0)});
  EXPECT_EQ(pattern_placement_from_descriptor(odd.items), PatternPlacement{});
}

}  // namespace
}  // namespace qv::io
