// Gradient stop colours of every model as preset colours, including components no float can hold.
#include <gtest/gtest.h>

#include <limits>

#include "presets/grd_import.hpp"

namespace qv::presets::grd_import_test {
namespace {

TEST(GrdStopColour, ModelsBecomeClampedRgb) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    GrdColorKind kind;
    std::array<float, 4> c;
    std::array<float, 3> rgb;
  } cases[] = {
      {GrdColorKind::Rgb, {2.0f, -1.0f, nan, 0}, {1, 0, 0}},
      {GrdColorKind::Hsb, {120, 1, 1, 0}, {0, 1, 0}},
      {GrdColorKind::Hsb, {-60, 1, 0.5f, 0}, {0.5f, 0, 0.5f}},
      {GrdColorKind::Hsb, {inf, 1, 1, 0}, {1, 0, 0}},  // the fuzzer's hue: a double beyond float range
      {GrdColorKind::Hsb, {nan, 1, 1, 0}, {1, 0, 0}},
      {GrdColorKind::Cmyk, {1, 0, 0, 0}, {0, 1, 1}},
      {GrdColorKind::Gray, {0.25f, 0, 0, 0}, {0.75f, 0.75f, 0.75f}},
  };
  for (const auto& c : cases) {
    const doc::PresetStop s = preset_stop_of({{c.kind, c.c}, 0.5f, 0.5f});
    EXPECT_EQ(s.ref, doc::PresetStop::Ref::Rgb);
    EXPECT_EQ(s.location, 0.5f);
    EXPECT_EQ(s.rgb, c.rgb) << int(c.kind) << " " << c.c[0];
  }
  EXPECT_EQ(preset_stop_of({{GrdColorKind::Background, {}}, 0, 0.5f}).ref, doc::PresetStop::Ref::Background);
}

}  // namespace
}  // namespace qv::presets::grd_import_test
