// The distance the inpainter's patch search scores candidates with: the mean over the samples it
// compared, the target patch clipped to the image, and the early exit against a budget of the whole
// patch's area. The search itself only reaches it with patches that fit, so the clipped and outside
// targets are tested here.
#include "algo/inpaint.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace qv::algo::patch_distance_test {
namespace {

constexpr size_t kW = 10, kH = 7, kCh = 2;
constexpr float kInf = std::numeric_limits<float>::infinity();

// Every pixel is (1, 2) except: columns 7 and up are (3, 2), a squared difference of 4 from the rest in
// one channel of two, so a whole-patch mean of 2; (4, 5) is (1, 5), 9 from its neighbours; (4, 6) is
// NaN in channel 0, so a call that reads past the row that broke its budget would answer NaN.
std::vector<float> image() {
  std::vector<float> px(kW * kH * kCh);
  for (size_t y = 0; y < kH; ++y)
    for (size_t x = 0; x < kW; ++x) {
      px[(y * kW + x) * kCh] = x >= 7 ? 3.0f : 1.0f;
      px[(y * kW + x) * kCh + 1] = 2.0f;
    }
  px[(5 * kW + 4) * kCh + 1] = 5.0f;
  px[(6 * kW + 4) * kCh] = std::numeric_limits<float>::quiet_NaN();
  return px;
}

struct Case {
  std::string name;
  int32_t r, x, y, sx, sy;
  float cap, want;
};

TEST(PatchDistance, MeansClippingAndTheEarlyExit) {
  const std::vector<float> px = image();
  // Sources lie wholly inside, as the search guarantees; only the target is clipped.
  const Case cases[] = {
      {"identical patches", 1, 3, 3, 4, 3, kInf, 0.0f},
      {"identical patches under a cap of 0", 1, 3, 3, 4, 3, 0.0f, 0.0f},
      {"mean per sample, not per pixel", 1, 3, 3, 8, 3, kInf, 2.0f},
      {"a sum equal to the budget is kept", 1, 3, 3, 8, 3, 2.0f, 2.0f},
      {"a sum over the budget is abandoned", 1, 3, 3, 8, 3, 1.99f, kInf},
      // Three of the five columns differ: 5 x 3 x 4 over 50 samples.
      {"radius 2 over the same step", 2, 3, 2, 7, 2, kInf, 60.0f / 50.0f},
      // Only the last patch row differs: a cap of 0 lets the first two rows through.
      {"difference in the last row, no cap", 1, 4, 4, 3, 3, kInf, 0.5f},
      {"difference in the last row, cap of 0", 1, 4, 4, 3, 3, 0.0f, kInf},
      {"difference in the last row, cap at its mean", 1, 4, 4, 3, 3, 0.5f, 0.5f},
      {"stops at the row that breaks the budget", 1, 4, 5, 3, 3, 0.0f, kInf},
      // Clipped at the top-left and bottom-right corners: 4 pixels of 9, 8 samples compared.
      {"top-left corner divides by what it compared", 1, 0, 0, 8, 3, kInf, 2.0f},
      {"bottom-right corner divides by what it compared", 1, 9, 6, 2, 3, kInf, 2.0f},
      // The budget is the whole patch's, so a clipped target is kept with a mean above its cap (sum 16
      // against 9 x 2 x 1) and abandoned only once the sum passes that (16 against 9 x 2 x 0.5).
      {"clipped target kept above its cap", 1, 0, 0, 8, 3, 1.0f, 2.0f},
      {"clipped target over the whole patch's budget", 1, 0, 0, 8, 3, 0.5f, kInf},
      {"wholly left of the image", 1, -2, 3, 3, 3, kInf, kInf},
      {"wholly below the image", 1, 3, 8, 3, 3, kInf, kInf},
      {"wholly above the image, cap of 0", 1, 3, -2, 3, 3, 0.0f, kInf},
  };
  for (const Case& c : cases)
    EXPECT_EQ(patch_distance(px, kW, kH, kCh, c.r, c.x, c.y, c.sx, c.sy, c.cap), c.want) << c.name;
}

}  // namespace
}  // namespace qv::algo::patch_distance_test
