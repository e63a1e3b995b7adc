/*
 * Checks that placed_content_size reads a width and a height from the size object nested in a
 * descriptor, and gives nothing when either is unusable. size_object builds the inner object and
 * placed makes it the one item of an outer descriptor. A table pairs such descriptors with the
 * expected size or nullopt, and one loop compares them.
 */
#include "io/psd/placed_size.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qv::io::psd_placed_size_test {
namespace {

using psd::DescValue;

psd::Descriptor size_object(DescValue width, DescValue height) {
  psd::Descriptor d;
  d.class_id = psd::DescKey::char_id("Pnt ");
  d = psd::descriptor_with(std::move(d), "Wdth", std::move(width));
  return psd::descriptor_with(std::move(d), "Hght", std::move(height));
}

// The size goes under a character-id key unless the caller passes another; one case passes a text
// key of the same four bytes to show that the kind of key does not matter.
psd::Descriptor placed(DescValue size, psd::DescKey key = psd::DescKey::char_id("Sz  ")) {
  psd::Descriptor d;
  d.items.push_back({std::move(key), std::move(size)});
  return d;
}

TEST(PsdPlacedSize, NumbersOfAnyKindAboveZero) {
  using Size = std::optional<std::pair<double, double>>;
  // Ordered comparisons with NaN are false, so a check that refuses values of zero or less would
  // let it through; it needs a case of its own.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const DescValue unit{psd::DescUnitFloat{psd::os_type("#Pxl"), 640.5}};
  struct Case {
    const char* name;
    psd::Descriptor descriptor;
    Size want;
  };
  const Case cases[] = {
      {"double and long", placed({psd::DescObject{size_object({1200.0}, {int32_t(800)})}}),
       Size{{1200, 800}}},
      {"unit float, global object", placed({psd::DescGlobalObject{size_object(unit, unit)}}),
       Size{{640.5, 640.5}}},
      {"four-byte text key", placed({psd::DescObject{size_object({1.0}, {2.0})}}, psd::DescKey::text("Sz  ")),
       Size{{1, 2}}},
      {"zero height", placed({psd::DescObject{size_object({1200.0}, {int32_t(0)})}}), std::nullopt},
      {"negative width", placed({psd::DescObject{size_object({-1.0}, {1.0})}}), std::nullopt},
      {"NaN", placed({psd::DescObject{size_object({nan}, {1.0})}}), std::nullopt},
      {"text number", placed({psd::DescObject{size_object({psd::DescText{{'1', 0}}}, {1.0})}}), std::nullopt},
      {"missing height", placed({psd::DescObject{psd::descriptor_with({}, "Wdth", {1.0})}}), std::nullopt},
      {"size as a list", placed({psd::DescList{{DescValue{1.0}, DescValue{2.0}}}}), std::nullopt},
      {"no size", psd::Descriptor{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(placed_content_size(c.descriptor), c.want) << c.name;
}

}  // namespace
}  // namespace qv::io::psd_placed_size_test
