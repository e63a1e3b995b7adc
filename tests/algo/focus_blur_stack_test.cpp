// The focus-map blurs (Tilt-Shift, Iris, Field) against the blur stack worked the plain way: every
// level weighed over the whole tile in turn, each blurred level a fresh copy of the base plane. The
// kernels skip levels and share buffers, which must not change a single bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "algo/filter_kernels.hpp"
#include "algo/filter_region.hpp"
#include "algo/focus_levels.hpp"
#include "kernel_tiles_fixture.hpp"

namespace qv::algo::focus_blur_stack_test {
namespace {

using geom::Rect;
using testing::noise;
using testing::region_of;

using FocusFn = std::function<float(float px, float py)>;

// Takes one focus value per tile pixel, mixes seven blur planes with weights derived from it, then
// divides alpha back out. The planes cover the whole region, so a blur can read past the tile's
// edge. Callers compare results with EXPECT_EQ, so the order of the float operations matters as
// much as the formula.
Samples reference_stack(const SourceRegion& in, const Rect& tile, bool has_alpha, float P,
                        const FocusFn& value) {
  // Values are sampled at pixel centres, row by row; the accumulation loop below relies on the
  // same order for its running index.
  std::vector<float> focus;
  for (int32_t y = tile.y0; y < tile.y1; ++y)
    for (int32_t x = tile.x0; x < tile.x1; ++x)
      focus.push_back(value(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f));
  // Below 0.3 the input is returned without a premultiply and divide round trip. The negated test
  // sends a NaN here too.
  if (!(P >= 0.3f)) return crop_region(in, tile);
  const size_t ch = in.channels;
  // Each level from the second on is double the one before. P = 9 gives 0, 0.28125, 0.5625, 1.125,
  // 2.25, 4.5 and 9.
  const std::array<float, 7> L{0, P / 32, P / 16, P / 8, P / 4, P / 2, P};
  const std::vector<float> base = crop_region_premultiplied(in, in.rect, has_alpha);
  Samples acc(tile.area() * ch, 0.0f);
  for (size_t k = 0; k < 7; ++k) {
    std::vector<float> w(focus.size());
    bool used = false;
    for (size_t i = 0; i < focus.size(); ++i) {
      // A value is shared linearly between the two levels around it. With P = 9, a value of 3 lies
      // between 2.25 and 4.5, so level 4 gets 2/3 and level 5 gets 1/3. A value exactly on a level
      // gives that level 1 and its neighbours 0.
      const float v = focus[i];
      if (k > 0 && L[k - 1] <= v && v <= L[k])
        w[i] = (v - L[k - 1]) / std::max(L[k] - L[k - 1], 0.000001f);
      else if (k < 6 && L[k] <= v && v <= L[k + 1])
        w[i] = (L[k + 1] - v) / std::max(L[k + 1] - L[k], 0.000001f);
      else if (k == 6 && v >= L[6])
        w[i] = 1.0f;
      used = used || w[i] != 0.0f;
    }
    if (!used) continue;
    // Blurring starts from the unblurred base each time; reusing the previous plane would add the
    // strengths of the levels together.
    std::vector<float> plane = base;
    if (k > 0)
      gaussian_blur_plane(plane, static_cast<uint32_t>(in.rect.width()),
                          static_cast<uint32_t>(in.rect.height()), static_cast<uint32_t>(ch), L[k]);
    size_t i = 0;
    for (int32_t y = tile.y0; y < tile.y1; ++y)
      for (int32_t x = tile.x0; x < tile.x1; ++x, ++i) {
        // The plane is indexed from the region's corner, while w and acc are indexed from the
        // tile's.
        const size_t at =
            static_cast<size_t>(((y - in.rect.y0) * in.rect.width() + (x - in.rect.x0)) * int64_t(ch));
        if (w[i] != 0.0f)
          for (size_t c = 0; c < ch; ++c) acc[i * ch + c] += w[i] * plane[at + c];
      }
  }
  // Colours were summed premultiplied, so they are divided by the summed alpha: 0.3 at alpha 0.5
  // becomes 0.6. Where alpha is practically zero, the colour is set to 0 instead of dividing.
  if (has_alpha && ch > 1)
    for (size_t i = 0; i < acc.size(); i += ch)
      for (size_t c = 0; c + 1 < ch; ++c)
        acc[i + c] = acc[i + ch - 1] > 0.0000001f ? acc[i + c] / acc[i + ch - 1] : 0.0f;
  return acc;
}

// Smoothstep scaled to P: s = 0 gives 0, 0.5 gives P / 2 and 1 gives P. The clamp stops rounding
// from pushing the value past the top level.
float smooth(float P, float s) {
  return std::clamp(P * (3.0f - 2.0f * s) * s * s, 0.0f, P);
}

// Blurs from the proxy's strengths (levels 1 to 3 below the Gaussian's 0.3, left as the base) to the
// full-size ones (every level blurred), over opaque, transparent-patched and grey pixels.
TEST(FocusBlurStack, SkippingAndSharingLevelsChangesNoBit) {
  // The 90 and 70 of these bounds are repeated as literals in the reference lambdas below, so they
  // must change together.
  const Rect bounds{0, 0, 90, 70};
  const Rect tile{10, 6, 74, 58};
  for (const float blur : {0.4f, 3.75f, 15.0f, 40.0f})
    for (const auto& [mode, alpha] :
         {std::pair{raster::ColorMode::Rgb, true}, std::pair{raster::ColorMode::Rgb, false},
          std::pair{raster::ColorMode::Grayscale, true}}) {
      const uint32_t ch = mode == raster::ColorMode::Rgb ? (alpha ? 4 : 3) : (alpha ? 2 : 1);
      // The margin is three times the strength plus a few pixels: blur 15 gives 27 + 2 + 1 = 30 on
      // each side of the tile.
      const int32_t m = static_cast<int32_t>(std::ceil(blur * 0.6f * 3 + 2)) + 1;
      const SourceRegion in = region_of({tile.x0 - m, tile.y0 - m, tile.x1 + m, tile.y1 + m}, ch,
                                        [&](int32_t x, int32_t y, uint32_t c) {
                                          // Only alpha drops to zero in these patches; their
                                          // colour stays noise, so a blur that forgot to
                                          // premultiply would bleed it into the neighbours.
                                          if (alpha && c + 1 == ch && (x / 9 + y / 7) % 4 == 0) return 0.0f;
                                          return noise(x, y, c, 5);
                                        });
      const FilterContext ctx{bounds, mode, alpha};
      // Blur 0.4 gives P = 0.24, which takes the reference's early return; the other three give
      // 2.25, 9 and 24 and run the stack.
      const float P = std::clamp(blur, 0.0f, 500.0f) * 0.6f;
      const std::string what = "blur " + std::to_string(blur) + " channels " + std::to_string(ch);

      const Samples tilt = apply_tilt_shift(in, tile, ctx, blur, 0.4f, 0.55f, 17.0f, 0.05f, 0.2f);
      EXPECT_EQ(tilt, reference_stack(in, tile, alpha, P,
                                      [&](float px, float py) {
                                        const float t = 17.0f * 0.017453292f;
                                        // Distance from a tilted line through (36, 38.5), as a
                                        // fraction of the height 70. Up to 3.5 pixels away stays
                                        // sharp, and full blur is reached at 17.5 pixels.
                                        const float dist = std::fabs((px - 0.4f * 90.0f) * std::sin(t) +
                                                                     (py - 0.55f * 70.0f) * std::cos(t)) /
                                                           70.0f;
                                        return smooth(P, std::clamp((dist - 0.05f) / 0.2f, 0.0f, 1.0f));
                                      }))
          << "tilt-shift " << what;

      const std::vector<FieldPin> pins{{0.2f, 0.3f, blur}, {0.8f, 0.6f, 0.0f}};
      const Samples field = apply_field_blur(in, tile, ctx, pins);
      EXPECT_EQ(field, reference_stack(in, tile, alpha, P,
                                       [&](float px, float py) {
                                         float num = 0, den = 0;
                                         for (const FieldPin& p : pins) {
                                           const float dx = px - p.x * 90.0f, dy = py - p.y * 70.0f;
                                           // Inverse square weighting; the added 1 keeps the
                                           // weight finite at the pin itself. A pixel equally far
                                           // from both pins gets P / 2.
                                           const float w = 1.0f / (dx * dx + dy * dy + 1.0f);
                                           num += w * (std::clamp(p.blur, 0.0f, 500.0f) * 0.6f);
                                           den += w;
                                         }
                                         return std::clamp(num / den, 0.0f, P);
                                       }))
          << "field " << what;

      // Two elliptic irises (roundness 0): the smaller value of the two.
      const std::vector<IrisPin> irises{{0.3f, 0.5f, 0.2f, 0.15f, 0, 0, 0.5f, blur},
                                        {0.7f, 0.4f, 0.25f, 0.2f, 0, 0, 0.3f, blur}};
      const Samples iris = apply_iris_blur(in, tile, ctx, irises);
      EXPECT_EQ(iris, reference_stack(in, tile, alpha, P,
                                      [&](float px, float py) {
                                        float best = INFINITY;
                                        for (const IrisPin& p : irises) {
                                          const float dx = px - p.x * 90.0f, dy = py - p.y * 70.0f;
                                          // Both radii scale with the height, so 0.2 is 14 pixels
                                          // even horizontally. Blur starts at the feather fraction
                                          // of the ellipse and is full at its edge.
                                          const float u = dx / (p.radius_x * 70.0f);
                                          const float v = dy / (p.radius_y * 70.0f);
                                          const float s = std::clamp(
                                              (std::sqrt(u * u + v * v) - p.feather) / (1.0f - p.feather),
                                              0.0f, 1.0f);
                                          best = std::min(best, std::clamp(p.blur, 0.0f, 500.0f) * 0.6f *
                                                                    (3.0f - 2.0f * s) * s * s);
                                        }
                                        return std::clamp(best, 0.0f, P);
                                      }))
          << "iris " << what;
    }
}

// Levels kept between runs (a pin dragged in the open dialog) give exactly what a run without them
// gives: for the same pins again, moved pins, another blur kind over the same region, a changed input
// sample and the other alpha handling. The shelf is empty once the hold is gone.
TEST(FocusBlurStack, KeptLevelsGiveTheColdResultAndNeverOutliveTheirInput) {
  const Rect bounds{0, 0, 90, 70};
  const Rect tile{10, 6, 74, 58};
  const float blur = 15.0f;
  const int32_t m = static_cast<int32_t>(std::ceil(blur * 0.6f * 3 + 2)) + 1;
  const SourceRegion in = region_of({tile.x0 - m, tile.y0 - m, tile.x1 + m, tile.y1 + m}, 4,
                                    [](int32_t x, int32_t y, uint32_t c) {
                                      // Patch alpha is 0.25 and not 0 because the pixel altered
                                      // below, at (42, 32), lies in such a patch; zero alpha would
                                      // cancel its change of green on premultiplying.
                                      return c == 3 && (x / 9 + y / 7) % 4 == 0 ? 0.25f : noise(x, y, c, 3);
                                    });
  SourceRegion changed = in;
  // Green of the region's middle pixel, inside the tile.
  changed.samples[static_cast<size_t>((in.rect.height() / 2 * in.rect.width() + in.rect.width() / 2) * 4 + 1)] += 0.5f;
  // Only the first pin's position varies. The blur stays 15, so a moved pin changes the weights
  // but not the level strengths.
  const auto irises = [&](float x) {
    return std::vector<IrisPin>{{x, 0.5f, 0.2f, 0.15f, 0, 0, 0.5f, blur},
                                {0.7f, 0.4f, 0.25f, 0.2f, 0, 40, 0.3f, blur}};
  };
  const FilterContext ctx{bounds, raster::ColorMode::Rgb, true};
  // Differs from ctx only in the alpha flag, so the same four channel samples need a different
  // base plane.
  const FilterContext opaque{bounds, raster::ColorMode::Rgb, false};
  // Calls are stored so that the same list can run once without a hold and once with it.
  struct Step {
    std::string what;
    std::function<Samples()> run;
  };
  // Order matters: each step runs against what earlier ones left behind, and the check of cold[4]
  // against cold[2] below counts on these positions.
  const std::vector<Step> steps{
      {"first iris", [&] { return apply_iris_blur(in, tile, ctx, irises(0.3f)); }},
      {"the same pins again", [&] { return apply_iris_blur(in, tile, ctx, irises(0.3f)); }},
      {"a pin moved", [&] { return apply_iris_blur(in, tile, ctx, irises(0.32f)); }},
      {"field over the same region",
       [&] { return apply_field_blur(in, tile, ctx, {{0.2f, 0.3f, blur}, {0.8f, 0.6f, 0}}); }},
      {"one input sample changed", [&] { return apply_iris_blur(changed, tile, ctx, irises(0.32f)); }},
      {"without premultiplying", [&] { return apply_iris_blur(changed, tile, opaque, irises(0.32f)); }},
  };
  std::vector<Samples> cold;
  for (const Step& step : steps) cold.push_back(step.run());
  // Had anything been kept by now, the cold results would not be independent of the runs before
  // them.
  ASSERT_EQ(detail::kept_focus_level_bytes(), 0u) << "nothing is kept without a hold";
  EXPECT_NE(cold[4], cold[2]) << "the changed sample reaches the tile";
  {
    // The inner scope ends the hold before the final check. All steps share this one hold, so
    // stale levels from one step could show up in the next.
    const std::shared_ptr<const void> hold = hold_focus_levels();
    for (size_t i = 0; i < steps.size(); ++i) {
      EXPECT_EQ(steps[i].run(), cold[i]) << steps[i].what;
      // Without this check the loop would also pass if nothing were ever kept.
      EXPECT_GT(detail::kept_focus_level_bytes(), 0u) << steps[i].what;
    }
  }
  EXPECT_EQ(detail::kept_focus_level_bytes(), 0u) << "the last hold frees the levels";
}

}  // namespace
}  // namespace qv::algo::focus_blur_stack_test
