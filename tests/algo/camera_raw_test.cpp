#include "algo/camera_raw.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::algo {
namespace {

TEST(CameraRawNeutral, LooksOnlyAtSettingsThatChangePixels) {
  EXPECT_TRUE(camera_raw_is_neutral(CameraRaw{}));
  struct Case {
    void (*set)(CameraRaw&);
    bool neutral;
  };
  for (const Case& c : std::vector<Case>{
           {[](CameraRaw& s) { s.gradeShadows.hue = 40; }, true},
           {[](CameraRaw& s) { s.gradeBalance = 30; }, true},
           {[](CameraRaw& s) { s.sharpenRadius = 2; }, true},
           {[](CameraRaw& s) { s.exposure = -0.0f; }, true},
           {[](CameraRaw& s) { s.sharpenAmount = -5; }, false},
           {[](CameraRaw& s) { s.temperature = NAN; }, false},
           {[](CameraRaw& s) { s.hslLum[7] = 1; }, false},
           {[](CameraRaw& s) { s.gradeGlobal.lum = 1; }, false},
           {[](CameraRaw& s) { s.pointCurve = {{0, 0}, {128, 128.0005f}, {255, 255}}; }, true},
           {[](CameraRaw& s) { s.pointCurveBlue = {{10, 10}, {20, 20}}; }, true},
           {[](CameraRaw& s) { s.pointCurveRed = {{0, 0}, {128, 140}}; }, false},
       }) {
    CameraRaw s;
    c.set(s);
    EXPECT_EQ(camera_raw_is_neutral(s), c.neutral);
  }
}

TEST(PointCurveLut, IsMonotoneFlatOutsideItsPointsAndIdentityWithoutTwo) {
  const auto id = point_curve_lut({{100, 30}}, 5);
  EXPECT_EQ(id, (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1}));
  EXPECT_EQ(point_curve_lut({{100, 30}, {100, 90}}, 5), id);
  const auto bent = point_curve_lut({{0, 0}, {128, 200}, {255, 255}}, 1024);
  EXPECT_EQ(bent.front(), 0);
  EXPECT_EQ(bent.back(), 1);
  for (size_t i = 1; i < bent.size(); ++i) ASSERT_GE(bent[i], bent[i - 1]);
  const auto line = point_curve_lut({{64, 0}, {192, 255}}, 1024);
  for (size_t i = 0; i <= 256; ++i) ASSERT_EQ(line[i], 0) << i;
  for (size_t i = 771; i < 1024; ++i) ASSERT_EQ(line[i], 1) << i;
  EXPECT_NEAR(line[512], (512 / 1023.0f - 64 / 255.0f) / (128 / 255.0f), 1e-5);
}

TEST(ParametricCurveLut, KeepsItsEndsAndNeverDecreases) {
  CameraRaw s;
  s.curveShadows = -100;
  const auto t = parametric_curve_lut(s);
  EXPECT_EQ(t.front(), 0);
  EXPECT_EQ(t.back(), 1);
  EXPECT_LT(t[100], 100 / 1023.0f);
  for (size_t i = 1; i < t.size(); ++i) ASSERT_GE(t[i], t[i - 1]);
}

}  // namespace
}  // namespace qv::algo
