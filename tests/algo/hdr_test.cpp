// Exposure factors and relative exposure values.
#include "algo/hdr.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace qv::algo::hdr_test {
namespace {

using nlohmann::json;

TEST(Hdr, ExposureFactorsAndRelativeEv) {
  EXPECT_EQ(exposure_factors(json::parse(R"([0, 1, -1, "x", 0.5])")),
            (std::vector<double>{1, 2, 0.5, 1, std::exp2(0.5)}));
  EXPECT_TRUE(exposure_factors(json::parse("3")).empty());
  EXPECT_EQ(relative_ev(std::vector<double>{4, 1, 8}, 4), (std::vector<double>{0, -2, 1}));
}

std::vector<float> textured(uint32_t w, uint32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  // Blocks of 12 x 12 random grey, so the halved levels keep their texture.
  std::vector<float> blocks(size_t{w / 12 + 1} * (h / 12 + 1));
  for (float& b : blocks) b = u(rng);
  std::vector<float> p(size_t{w} * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) p[size_t{y} * w + x] = blocks[(y / 12) * (w / 12 + 1) + x / 12];
  return p;
}

TEST(AlignExposurePair, ShiftsFlatPlanesAndSmallSizes) {
  const uint32_t w = 256, h = 192;
  const auto a = textured(w, h, 3);
  EXPECT_EQ(align_exposure_pair(w, h, a, a, 5), (std::array<int32_t, 2>{0, 0}));
  // b(x, y) = a(x - 3, y), edges repeated; a darker copy gives the same bitmaps.
  std::vector<float> b(a.size());
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) b[size_t{y} * w + x] = 0.25f * a[size_t{y} * w + (x >= 3 ? x - 3 : 0)];
  EXPECT_EQ(align_exposure_pair(w, h, a, b, 5), (std::array<int32_t, 2>{-3, 0}));
  // Four levels run here (the fifth halving is 12 rows high), so a shift reaches at most 15 pixels.
  for (const auto& [sx, sy, want_x] : {std::tuple{12u, 9u, 12}, std::tuple{20u, 9u, 15}}) {
    std::vector<float> c(a.size());
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) c[size_t{y} * w + x] = a[size_t{std::min(y + sy, h - 1)} * w + std::min(x + sx, w - 1)];
    EXPECT_EQ(align_exposure_pair(w, h, a, c, 5), (std::array<int32_t, 2>{want_x, 9})) << sx;
  }
  // Flat brackets have no trusted pixel: every offset ties, and the centre keeps them in place.
  const std::vector<float> flat(size_t{w} * h, 0.5f), dark(size_t{w} * h, 0.1f);
  EXPECT_EQ(align_exposure_pair(w, h, flat, dark, 5), (std::array<int32_t, 2>{0, 0}));
  EXPECT_EQ(align_exposure_pair(15, 40, a, b, 5), (std::array<int32_t, 2>{0, 0}));
  EXPECT_EQ(align_exposure_pair(w, h, a, b, 0), (std::array<int32_t, 2>{0, 0}));
  // NaN samples end and compare as above every number.
  std::vector<float> bad = a;
  for (size_t i = 0; i < bad.size(); i += 5) bad[i] = NAN;
  const auto off = align_exposure_pair(w, h, bad, a, 5);
  EXPECT_LE(std::abs(off[0]), 31);
}

TEST(ThresholdBitmaps, UpperMedianAndNoiseBand) {
  const auto m = threshold_bitmaps(std::vector<float>{0.1f, 0.5f, 0.9f, 0.505f});
  EXPECT_EQ(m.threshold, (std::vector<uint8_t>{0, 0, 1, 0}));  // median 0.505
  EXPECT_EQ(m.exclusion, (std::vector<uint8_t>{1, 0, 1, 0}));
  EXPECT_EQ(halve_plane(3, 2, std::vector<float>{1, 3, 9, 5, 7, 9}), std::vector<float>{4});
}

TEST(EstimateRelativeExposures, MedianRatiosAndStops) {
  auto image = [](float grey, size_t n = 70) {
    std::vector<float> p(4 * n);
    for (size_t i = 0; i < n; ++i) {
      const float g = grey * (0.6f + 0.4f * float(i % 5) / 4);
      p[4 * i] = p[4 * i + 1] = p[4 * i + 2] = g;
      p[4 * i + 3] = 1;
    }
    return p;
  };
  EXPECT_TRUE(estimate_relative_exposures({}).empty());
  // Out-of-range pixels everywhere: one stop per step in brightness order.
  const auto stops = estimate_relative_exposures(std::vector{image(0.99f), image(0.01f), image(0.05f)});
  EXPECT_EQ(stops, (std::vector<double>{4, 1, 2}));
  const auto e = estimate_relative_exposures(std::vector{image(0.6f), image(0.3f)});
  EXPECT_EQ(e[1], 1.0);
  EXPECT_GT(e[0], 3.0);
  EXPECT_LT(e[0], 6.0);
  // Equal means keep input order and a ratio below 1 is raised to 1.
  EXPECT_EQ(estimate_relative_exposures(std::vector{image(0.4f), image(0.4f)}), (std::vector<double>{1, 1}));
}

float srgb_encode(float c) {
  c = std::clamp(c, 0.0f, 1.0f);
  return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f;
}

// A bracket of a scene whose linear radiance varies smoothly over flat 6 x 6 patches.
std::vector<std::vector<float>> bracket(uint32_t w, uint32_t h, std::span<const double> exposures,
                                        std::vector<float>* scene = nullptr) {
  std::mt19937 rng(8);
  std::uniform_real_distribution<float> u(-6.0f, 1.0f);
  std::vector<float> patch(size_t{w / 6 + 1} * (h / 6 + 1));
  for (float& v : patch) v = std::exp2(u(rng));
  std::vector<std::vector<float>> images;
  for (double e : exposures) {
    std::vector<float> im(size_t{w} * h * 4);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const float l = patch[(y / 6) * (w / 6 + 1) + x / 6];
        float* p = im.data() + 4 * (size_t{y} * w + x);
        p[0] = srgb_encode(l * float(e));
        p[1] = srgb_encode(0.8f * l * float(e));
        p[2] = srgb_encode(0.6f * l * float(e));
        p[3] = 1.0f;
      }
    images.push_back(std::move(im));
  }
  if (scene) {
    scene->resize(size_t{w} * h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) (*scene)[size_t{y} * w + x] = patch[(y / 6) * (w / 6 + 1) + x / 6];
  }
  return images;
}

TEST(ResponseCurve, SamplesAndSolvedCurves) {
  const uint32_t w = 60, h = 40;
  std::vector<float> flat(size_t{w} * h * 4, 0.5f);
  const auto uniform = select_response_samples(w, h, flat, 160);
  EXPECT_FALSE(uniform.empty());
  EXPECT_TRUE(std::is_sorted(uniform.begin(), uniform.end()));
  EXPECT_EQ(std::adjacent_find(uniform.begin(), uniform.end()), uniform.end());
  EXPECT_TRUE(select_response_samples(w, h, flat, 0).empty());
  EXPECT_TRUE(select_response_samples(4, 40, flat, 10).empty());
  // The fallback curve: the shifted log of the inverse sRGB curve.
  const ResponseCurve fallback = default_response_curve();
  EXPECT_NEAR(fallback[128], 0.0, 1e-6);
  EXPECT_EQ(fallback[0], std::log(1e-5) + 1.5331227708922206);
  // A bracket of an sRGB camera gives an increasing curve close to its log inverse around the middle.
  const std::vector<double> ev{0.25, 1, 4};
  const auto images = bracket(120, 90, ev);
  const auto samples = select_response_samples(120, 90, images[1], 160);
  ASSERT_GT(samples.size(), 20u);
  std::vector<std::vector<uint8_t>> values(3);
  for (size_t i = 0; i < 3; ++i)
    for (uint32_t sidx : samples) values[i].push_back(uint8_t(std::lround(255 * images[i][4 * sidx])));
  const ResponseCurve g = solve_camera_response(values, std::vector<double>{std::log(0.25), 0, std::log(4.0)}, 40);
  for (size_t z = 1; z < 256; ++z) ASSERT_GT(g[z], g[z - 1]) << z;
  EXPECT_NEAR(g[128], 0.0, 1e-6);
  EXPECT_NEAR(g[200] - g[64], std::log(std::pow((200 / 255.0 + 0.055) / 1.055, 2.4) /
                                        std::pow((64 / 255.0 + 0.055) / 1.055, 2.4)), 0.35);
}

TEST(PixelGhostScore, WeightsAndSpread) {
  ResponseCurve linear{};
  for (size_t z = 0; z < 256; ++z) linear[z] = double(z) / 255.0;
  const std::array<ResponseCurve, 3> curves{linear, linear, linear};
  auto grey = [](float v) { return std::vector<float>{v, v, v, 1}; };
  // Two equally weighted estimates d apart give d / 2; their log exposures differ by d here.
  const std::vector<std::vector<float>> two{grey(0.5f), grey(0.5f)};
  EXPECT_NEAR(pixel_ghost_score(0, two, curves, std::vector<double>{0.0, 0.4}), 0.33 * 3 * 0.4 / 2, 1e-6);
  // Black everywhere or a single well-exposed estimate: 0.
  EXPECT_EQ(pixel_ghost_score(0, std::vector{grey(0.0f), grey(0.05f)}, curves, std::vector<double>{0, 1}), 0.0f);
  EXPECT_EQ(pixel_ghost_score(0, std::vector{grey(0.5f), grey(1.0f)}, curves, std::vector<double>{0, 1}), 0.0f);
  // Y x 255 just under 235 weighs just over 20 and counts.
  EXPECT_GT(pixel_ghost_score(0, std::vector{grey(0.5f), grey(234.9f / 255.0f)}, curves, std::vector<double>{0, 1}), 0.0f);
}

TEST(MergeExposures, RecoversRadianceRatiosAndEdgeCases) {
  const uint32_t w = 120, h = 90;
  const std::vector<double> ev{0.25, 1, 4};
  std::vector<float> scene;
  auto images = bracket(w, h, ev, &scene);
  HdrMergeOptions options;
  options.exposures = ev;
  const auto r = merge_exposures(w, h, images, options);
  ASSERT_EQ(r.radiance.size(), size_t{w} * h * 4);
  EXPECT_EQ(r.ghost_fraction, 0.0);
  EXPECT_GT(r.stops, 3.0);
  // Merged red over scene radiance stays nearly constant (the normalisation fixes the scale).
  std::vector<double> ratio;
  for (size_t p = 0; p < scene.size(); p += 11) ratio.push_back(r.radiance[4 * p] / scene[p]);
  std::sort(ratio.begin(), ratio.end());
  EXPECT_LT(ratio[ratio.size() * 9 / 10] / ratio[ratio.size() / 10], 1.6);
  EXPECT_EQ(r.radiance[3], 1.0f);
  // A given reference in range wins; one out of range is ignored.
  options.ghost_base = 2;
  EXPECT_EQ(merge_exposures(w, h, images, options).reference, 2u);
  options.ghost_base = 7;
  EXPECT_EQ(merge_exposures(w, h, images, options).reference, r.reference);
  // White everywhere takes the shortest exposure, transparent pixels give no stops.
  std::vector<std::vector<float>> white(2, std::vector<float>(size_t{w} * h * 4, 1.0f));
  for (auto& im : white)
    for (size_t p = 0; p < size_t{w} * h; ++p) im[4 * p + 3] = 0.0f;
  HdrMergeOptions two;
  two.exposures = {1, 8};
  two.remove_ghosts = true;
  const auto wr = merge_exposures(w, h, white, two);
  EXPECT_EQ(wr.stops, 0.0);
  EXPECT_EQ(wr.radiance[3], 0.0f);
  // One image never removes ghosts.
  HdrMergeOptions one;
  one.exposures = {1};
  one.remove_ghosts = true;
  const auto single = merge_exposures(w, h, std::span(images).first(1), one);
  EXPECT_EQ(single.ghost_fraction, 0.0);
  EXPECT_EQ(single.reference, 0u);
  // A moved patch in one exposure is a ghost the reference replaces.
  auto moved = images;
  for (uint32_t y = 30; y < 60; ++y)
    for (uint32_t x = 30; x < 60; ++x)
      for (int c = 0; c < 3; ++c) moved[0][4 * (size_t{y} * w + x) + c] = 0.85f;
  options.ghost_base = 1;
  options.remove_ghosts = true;
  const auto ghosted = merge_exposures(w, h, moved, options);
  EXPECT_GT(ghosted.ghost_fraction, 0.02);
  EXPECT_LT(ghosted.ghost_fraction, 0.5);
}

// The merge runs four pixels at a time in vectors where the processor has them and on the pool: the
// bits must be those of the scalar merge on one thread, NaN, out-of-range and clipped samples included,
// for a width that leaves pixels over after the groups of four, through response curves and for linear
// light (whose logarithms the lanes compute as the scalar merge does).
TEST(MergeExposures, VectorsAndThreadsGiveTheScalarBits) {
  const uint32_t w = 131, h = 77;
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(-0.1f, 1.1f);
  std::vector<std::vector<float>> images(4, std::vector<float>(size_t{w} * h * 4));
  for (size_t i = 0; i < images.size(); ++i)
    for (size_t k = 0; k < images[i].size(); ++k) {
      float v = u(rng) * (0.3f + 0.25f * float(i));
      if (k % 97 == 0) v = NAN;
      if (k / 4 % 11 == 0) v = k % 3 == 0 ? 1.0f : 0.0f;  // clipped in every exposure
      images[i][k] = v;
    }
  const auto same_bits = [](const auto& a, const auto& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
  };
  for (const auto& [ghosts, linear] : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true},
                                       std::pair{true, true}}) {
    SCOPED_TRACE(linear ? "linear light" : "response curves");
    HdrMergeOptions o;
    o.exposures = {0.25, 1, 2, 8};
    o.remove_ghosts = ghosts;
    o.linear = linear;
    HdrMergeResult scalar;
    {
      tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
      scalar = merge_exposures(w, h, images, o, raster::VectorLevel::Scalar);
    }
    const HdrMergeResult vector = merge_exposures(w, h, images, o);
    EXPECT_TRUE(same_bits(scalar.radiance, vector.radiance)) << "ghosts " << ghosts;
    EXPECT_EQ(scalar.reference, vector.reference);
    EXPECT_EQ(scalar.stops, vector.stops);
    EXPECT_EQ(scalar.ghost_fraction, vector.ghost_fraction);
  }
}

std::vector<float> rgba(std::initializer_list<std::array<float, 4>> px) {
  std::vector<float> out;
  for (const auto& p : px) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(ToneMapHdr, GlobalMethods) {
  EXPECT_EQ(parse_tone_kind("equalizeHistogram"), ToneKind::EqualizeHistogram);
  EXPECT_FALSE(parse_tone_kind("EqualizeHistogram"));
  // Exposure 0, gamma 1: plain sRGB encoding with clipping; gamma 20 acts as 10, 0 as 0.1.
  ToneMethod eg;
  eg.kind = ToneKind::ExposureGamma;
  auto px = rgba({{0.5f, 2.0f, -1.0f, 0.3f}});
  tone_map_hdr(px, 1, 1, eg);
  EXPECT_NEAR(px[0], srgb_encode(0.5f), 1e-6f);
  EXPECT_NEAR(px[1], 1.0f, 1e-6f);
  EXPECT_EQ(px[2], 0.0f);
  EXPECT_EQ(px[3], 0.3f);
  for (const auto& [g, want] : {std::pair{20.0f, 10.0f}, std::pair{0.0f, 0.1f}}) {
    eg.gamma = g;
    auto q = rgba({{0.5f, 0.5f, 0.5f, 1}});
    tone_map_hdr(q, 1, 1, eg);
    EXPECT_NEAR(q[0], std::pow(srgb_encode(0.5f), 1 / want), 1e-5f) << g;
  }
  // Highlight compression keeps black black and pushes bright grey towards white.
  ToneMethod hc;
  hc.kind = ToneKind::HighlightCompression;
  auto h = rgba({{0, 0, 0, 1}, {1e6f, 1e6f, 1e6f, 1}, {0.1f, 0.1f, 0.1f, 1}});
  tone_map_hdr(h, 3, 1, hc);
  EXPECT_EQ(h[0], 0.0f);
  EXPECT_NEAR(h[4], 1.0f, 1e-3f);
  EXPECT_LT(h[8], h[4]);
  // Equalisation: a uniform image lands in bin 0 and takes dec(1) = 1; all transparent gives black.
  ToneMethod eq;
  eq.kind = ToneKind::EqualizeHistogram;
  auto u = rgba({{0.2f, 0.2f, 0.2f, 1}, {0.2f, 0.2f, 0.2f, 1}});
  tone_map_hdr(u, 2, 1, eq);
  EXPECT_NEAR(u[0], srgb_encode(1.0f / 0.2f * 0.2f), 1e-5f);
  auto clear = rgba({{0.2f, 0.4f, 0.2f, 0}, {3, 3, 3, 0}});
  tone_map_hdr(clear, 2, 1, eq);
  EXPECT_EQ(clear[0], 0.0f);
  EXPECT_EQ(clear[4], 0.0f);
}

TEST(ToneMapLocalAdaptation, NeutralSettingsCurvesAndGrey) {
  LocalAdaptationParams neutral;
  neutral.strength = 0;
  neutral.detail = 0;
  neutral.saturation = 0;
  const uint32_t w = 16, h = 8;
  std::vector<float> px(size_t{w} * h * 4);
  for (size_t p = 0; p < size_t{w} * h; ++p) {
    px[4 * p] = 0.1f + 0.5f * float(p % w) / w;
    px[4 * p + 1] = 0.3f;
    px[4 * p + 2] = 0.05f * float(p / w);
    px[4 * p + 3] = p == 5 ? 0.0f : 1.0f;
  }
  px[4 * 5] = 7.0f;  // transparent: untouched and not counted
  auto same = px;
  tone_map_local_adaptation(same, w, h, neutral);
  for (size_t i = 0; i < px.size(); ++i) ASSERT_NEAR(same[i], px[i], 1e-4f) << i;
  // Identity and one-point curves change nothing; points with equal inputs do not divide by zero.
  for (const auto& curve : {std::vector<std::array<float, 2>>{{0, 0}, {1, 1}}, std::vector<std::array<float, 2>>{{0.5f, 0.9f}},
                            std::vector<std::array<float, 2>>{{0, 0}, {0.5f, 0.5f}, {0.5f, 0.5f}, {1, 1}}}) {
    LocalAdaptationParams c = neutral;
    c.curve = curve;
    auto q = px;
    tone_map_local_adaptation(q, w, h, c);
    for (size_t i = 0; i < px.size(); ++i) ASSERT_NEAR(q[i], px[i], 1e-4f) << i;
  }
  LocalAdaptationParams grey = neutral;
  grey.saturation = -100;
  auto g = px;
  tone_map_local_adaptation(g, w, h, grey);
  for (size_t p = 0; p < size_t{w} * h; ++p) {
    if (p == 5) continue;
    ASSERT_EQ(g[4 * p], g[4 * p + 1]);
    ASSERT_EQ(g[4 * p + 1], g[4 * p + 2]);
  }
  // The full method on a wide-range scene stays in 0..1.
  ToneMethod local;
  auto wide = px;
  for (size_t p = 0; p < size_t{w} * h; ++p) wide[4 * p] *= float(1 << (p % 12));
  tone_map_hdr(wide, w, h, local);
  for (float v : wide) ASSERT_TRUE(v >= 0.0f && v <= 7.0f);
}

// A linear scene whose channels ramp over twelve stops each, in bands, as brackets of linear light at
// `exposures` stored at `levels` steps (0: float), clipped at 1.
struct LinearBrackets {
  uint32_t w = 400, h = 300;
  std::vector<float> scene;  // RGB
  std::vector<std::vector<float>> images;
};
LinearBrackets linear_brackets(std::span<const double> exposures, float levels) {
  LinearBrackets b;
  b.scene.resize(size_t{b.w} * b.h * 3);
  for (uint32_t y = 0; y < b.h; ++y)
    for (uint32_t x = 0; x < b.w; ++x)
      for (uint32_t c = 0; c < 3; ++c) {
        const double t = double(x) / (b.w - 1), band = double((y / 30 + c) % 5) / 4;
        b.scene[(size_t{y} * b.w + x) * 3 + c] = float(std::exp2(-12.0 + 12.2 * t) * (0.5 + 0.5 * band));
      }
  for (double e : exposures) {
    std::vector<float> im(size_t{b.w} * b.h * 4);
    for (size_t p = 0; p < size_t{b.w} * b.h; ++p) {
      for (size_t c = 0; c < 3; ++c) {
        const float v = std::clamp(b.scene[3 * p + c] * float(e), 0.0f, 1.0f);
        im[4 * p + c] = levels > 0 ? std::round(v * levels) / levels : v;
      }
      im[4 * p + 3] = 1;
    }
    b.images.push_back(std::move(im));
  }
  return b;
}

// Brackets of linear light with exact exposures merge back to the scene, in the reference's exposure,
// within 2 % per channel wherever some bracket holds the value above its darkest steps; gamma-encoded
// brackets are not taken for linear ones.
TEST(MergeExposures, LinearBracketsMergeBackToTheScene) {
  const std::vector<double> ev{0.25, 1, 4};
  for (const float levels : {65535.0f, 0.0f}) {
    SCOPED_TRACE(levels);
    const LinearBrackets b = linear_brackets(ev, levels);
    EXPECT_TRUE(exposures_respond_linearly(b.images, ev));
    HdrMergeOptions o;
    o.exposures = ev;
    o.linear = true;
    const HdrMergeResult r = merge_exposures(b.w, b.h, b.images, o);
    EXPECT_EQ(r.response[1][255], 0.0);
    size_t checked = 0;
    for (size_t p = 0; p < size_t{b.w} * b.h; ++p)
      for (size_t c = 0; c < 3; ++c) {
        const double scene = double(b.scene[3 * p + c]) * ev[r.reference];
        // The brightest bracket holds at least 1/1000 of its range.
        if (b.scene[3 * p + c] * 4 < 1e-3f) continue;
        ++checked;
        ASSERT_NEAR(r.radiance[4 * p + c] / scene, 1.0, 0.02) << "pixel " << p << " channel " << c;
      }
    EXPECT_GT(checked, size_t{b.w} * b.h * 2);
    // With ghosts removed as well: nothing moved, nothing replaced.
    o.remove_ghosts = true;
    EXPECT_LT(merge_exposures(b.w, b.h, b.images, o).ghost_fraction, 0.01);
  }
  // sRGB-encoded brackets, and linear ones at exposures that are wrong, are not linear light.
  EXPECT_FALSE(exposures_respond_linearly(bracket(120, 90, ev), ev));
  EXPECT_FALSE(exposures_respond_linearly(linear_brackets(ev, 65535).images, std::vector<double>{0.25, 1, 2}));
  // Too few samples to tell: black frames.
  const std::vector<std::vector<float>> black(3, std::vector<float>(64 * 4, 0.0f));
  EXPECT_FALSE(exposures_respond_linearly(black, ev));
}

float encode_gamma_18(float v) { return std::pow(std::max(v, 0.0f), 1 / 1.8f); }

// Without times, the exposures come from the values: brackets of linear light step by the exposures'
// ratio whatever curve they are said to have (an untagged bracket is read through the sRGB curve, and
// linear values read so step by 4.3 stops instead of 2), sRGB-encoded ones do through the sRGB curve and
// gamma-1.8 ones through theirs, in 16 and 8 bits alike. A gamma-encoded bracket read as linear would
// step by 2 / 1.8 stops.
TEST(EstimateRelativeExposures, LinearAndEncodedBracketsStepByTheirExposures) {
  const std::vector<double> ev{0.25, 1, 4};
  const LightCurves gamma_18 = light_curves({cms::ToneCurve::gamma(1.8), cms::ToneCurve::gamma(1.8), cms::ToneCurve::gamma(1.8)});
  const LightCurves linear = light_curves({cms::ToneCurve::identity(), cms::ToneCurve::identity(), cms::ToneCurve::identity()});
  const struct {
    const char* name;
    float (*encode)(float);
    const LightCurves* curves;
  } cases[] = {
      {"linear, read as sRGB", nullptr, nullptr},
      {"linear, tagged linear", nullptr, &linear},
      {"linear, tagged gamma 1.8", nullptr, &gamma_18},
      {"sRGB", srgb_encode, nullptr},
      {"gamma 1.8", encode_gamma_18, &gamma_18},
  };
  for (const auto& c : cases)
    for (const float levels : {65535.0f, 255.0f}) {
      SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(int(levels)) + " steps");
      LinearBrackets b = linear_brackets(ev, 0);
      for (auto& im : b.images)
        for (size_t k = 0; k < im.size(); ++k)
          if (k % 4 != 3) im[k] = std::round((c.encode ? c.encode(im[k]) : im[k]) * levels) / levels;
      const std::vector<double> e = estimate_relative_exposures(b.images, c.curves ? *c.curves : LightCurves{});
      ASSERT_EQ(e.size(), 3u);
      // A linear bracket said to be gamma 1.8 steps by 1.8 times its stops: its curve is taken at its word.
      const double stops = c.curves == &gamma_18 && !c.encode ? 2 * 1.8 : 2.0;
      EXPECT_NEAR(std::log2(e[1] / e[0]), stops, 0.03);
      EXPECT_NEAR(std::log2(e[2] / e[1]), stops, 0.03);
    }
  // A saturated blue filling most of the frame clips its blue in the brighter bracket, so its luminance
  // steps 1.9 stops where the scene steps 2: such pixels tell nothing of the step (before, the median
  // fell among them).
  const size_t n = 4000;
  std::vector<std::vector<float>> blue(2, std::vector<float>(4 * n));
  for (size_t p = 0; p < n; ++p) {
    const float grey = 0.02f + 0.18f * float(p % 100) / 99;
    const std::array<float, 3> lin = p % 5 < 3 ? std::array<float, 3>{0.0375f, 0.15f, 0.34f} : std::array<float, 3>{grey, grey, grey};
    for (size_t i = 0; i < 2; ++i) {
      for (size_t c = 0; c < 3; ++c) blue[i][4 * p + c] = std::min(lin[c] * (i == 0 ? 1.0f : 4.0f), 1.0f);
      blue[i][4 * p + 3] = 1;
    }
  }
  const std::vector<double> steps = estimate_relative_exposures(blue);
  EXPECT_NEAR(std::log2(steps[1] / steps[0]), 2.0, 0.01);
}

}  // namespace
}  // namespace qv::algo::hdr_test
