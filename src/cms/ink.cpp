// The ink model's measured primaries and its evaluation (f64, no allocation).
#include "cms/ink.hpp"

#include <algorithm>
#include <cmath>

namespace qv::cms {
namespace {

// XYZ of the overprints without black, indexed by ink bits (C 1, M 2, Y 4).
constexpr double kPrimaries[8][3] = {
    {0.8448159327719462, 0.8761832947230308, 0.7456608434685145},
    {0.1502038132682221, 0.2292984285948583, 0.52847851490426},
    {0.33032975434418177, 0.1679445651728238, 0.1501469225310832},
    {0.05668110849849438, 0.041002091106646446, 0.15668019716588216},
    {0.6916513004408217, 0.741641339333306, 0.07035091775179023},
    {0.08155645580677355, 0.18418651851244416, 0.06741661916480637},
    {0.30197774254867576, 0.16019452929599412, 0.022970684408179922},
    {0.03664265895998196, 0.03800317253679938, 0.0313488170256058},
};
// Black overprints: B + (P - B) * D / (W - B) per channel.
constexpr double kBlackB[3] = {0.005068895596631678, 0.005257099768338185, 0.004473965060811087};
constexpr double kBlackD[3] = {0.01517262312082291, 0.01573597087826479, 0.012843218915571707};
constexpr double kWhiteMinusB[3] = {0.8397470371753145, 0.8709261949546926, 0.7411868784077034};

// The CIE Lab curve: a cube root, with a straight line near zero where the root would be too
// steep. At t = 0 it gives 16/116, hence L* = 0.
double lab_f(double t) {
  return t > 0.008856451679035631 ? std::cbrt(t) : (903.2962962962963 * t + 16) / 116;
}

}  // namespace

CmykInkModel new_cmyk_ink_model(const std::array<double, 4>& dot_gains) {
  CmykInkModel m;
  for (int i = 0; i < 16; ++i) {
    for (int ch = 0; ch < 3; ++ch) {
      // The low three bits pick the overprint and bit 3 adds black: 13 = 8 + 5 is cyan and yellow
      // under black.
      double v = kPrimaries[i & 7][ch];
      if (i >= 8) v = kBlackB[ch] + (v - kBlackB[ch]) * kBlackD[ch] / kWhiteMinusB[ch];
      // Stored as roots because n = 2 averages in root space; ink_model_xyz squares the sum.
      m.primaries[i][ch] = std::sqrt(std::max(v, 0.0));
    }
  }
  m.dot_gains = dot_gains;
  m.paper_white = {kPrimaries[0][0], kPrimaries[0][1], kPrimaries[0][2]};
  return m;
}

std::array<double, 3> ink_model_xyz(const CmykInkModel& model, double c, double m, double y, double k) {
  double a[4] = {c, m, y, k};
  for (int i = 0; i < 4; ++i) {
    double v = std::clamp(a[i], 0.0, 1.0);
    // The gain peaks at half coverage and vanishes at 0 and 1: with a gain of 0.15, 0.5 becomes
    // 0.65.
    v = v + 4 * model.dot_gains[i] * v * (1 - v);
    // A large gain can pass 1 (0.8 with gain 0.5 gives 1.12), which would make 1 - a[ink]
    // negative.
    a[i] = std::clamp(v, 0.0, 1.0);
  }
  double sum[3] = {0, 0, 0};
  for (int i = 0; i < 16; ++i) {
    double w = 1;
    // The share of paper covered by exactly this ink combination; the 16 shares add up to 1.
    for (int ink = 0; ink < 4; ++ink) w *= (i >> ink & 1) ? a[ink] : 1 - a[ink];
    if (w == 0) continue;
    for (int ch = 0; ch < 3; ++ch) sum[ch] += w * model.primaries[i][ch];
  }
  return {sum[0] * sum[0], sum[1] * sum[1], sum[2] * sum[2]};
}

std::array<double, 3> ink_model_lab(const CmykInkModel& model, double c, double m, double y, double k) {
  const auto xyz = ink_model_xyz(model, c, m, y, k);
  const auto& w = model.paper_white;
  // Ratios to the paper, so bare paper comes out at about L* 100, a* 0, b* 0.
  const double x = (xyz[0] * 0.9642 / w[0]) / 0.9642, yy = xyz[1] / w[1],
               z = (xyz[2] * 0.8249 / w[2]) / 0.8249;
  const double fx = lab_f(x), fy = lab_f(yy), fz = lab_f(z);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

}  // namespace qv::cms
