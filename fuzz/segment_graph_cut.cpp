// Random images, costs and trimaps with at most 14 undecided pixels: the labels' energy equals the
// smallest energy over every labelling of the undecided pixels.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "algo/segment/graph_cut.hpp"

using namespace qv::algo;

// Builds an image of 1 to 25 pixels with costs for each pixel from the input, lets the solver
// label it, then scores that labelling and every possible one with the same energy function,
// written out here. Only labels are taken from the solver, not an energy value. The cap on
// undecided pixels keeps the search to at most 16384 labellings.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint64_t w = 1 + data[0] % 5, h = 1 + data[1] % 5, n = w * h;
  size_t at = 2;
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  RgbImage img{std::vector<Rgb>(n), w, h};
  std::vector<uint8_t> trimap(n);
  std::vector<float> fg(n), bg(n);
  size_t open = 0;
  for (size_t i = 0; i < n; ++i) {
    img.pixels[i] = {next() / 255.0f, next() / 255.0f, next() / 255.0f};
    uint8_t t = next() % 3;
    // A fifteenth undecided pixel becomes fixed background. Past the end of the input next() gives
    // 0, so without this a short input could leave 25 pixels open.
    if (t == 0 && open == 14) t = 2;
    open += t == 0;
    trimap[i] = t;
    fg[i] = next() / 32.0f, bg[i] = next() / 32.0f;
  }
  const float gamma = next() / 16.0f, beta = contrast_beta(img);
  const std::vector<uint8_t> got = graph_cut_labels(img, fg, bg, trimap, gamma, beta);
  auto energy = [&](const std::vector<uint8_t>& l) {
    double e = 0;
    for (size_t i = 0; i < n; ++i)
      if (trimap[i] == 0) e += l[i] ? fg[i] : bg[i];
    // Four of the eight neighbours are enough to meet each pair once; no offset goes up, so qy
    // needs no check below 0.
    const int off[4][2] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}};
    for (int64_t y = 0; y < int64_t(h); ++y)
      for (int64_t x = 0; x < int64_t(w); ++x)
        for (int k = 0; k < 4; ++k) {
          const int64_t qx = x + off[k][0], qy = y + off[k][1];
          if (qx < 0 || qx >= int64_t(w) || qy >= int64_t(h)) continue;
          const size_t p = size_t(y) * w + size_t(x), q = size_t(qy) * w + size_t(qx);
          if (l[p] == l[q] || (trimap[p] && trimap[q])) continue;
          const Rgb& a = img.pixels[p];
          const Rgb& b = img.pixels[q];
          const float d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
          e += std::exp(-beta * (d0 * d0 + d1 * d1 + d2 * d2)) * gamma / (k < 2 ? 1.0f : 1.41421354f);
        }
    return e;
  };
  std::vector<size_t> free;
  for (size_t i = 0; i < n; ++i)
    if (trimap[i] == 0) free.push_back(i);
  double best = 1e300;
  std::vector<uint8_t> l(n);
  for (uint32_t m = 0; m < (1u << free.size()); ++m) {
    for (size_t i = 0; i < n; ++i) l[i] = trimap[i] == 1;
    // Bit k of m labels undecided pixel k: with free = {3, 7}, m = 2 gives l[3] = 0 and l[7] = 1.
    for (size_t k = 0; k < free.size(); ++k) l[free[k]] = m >> k & 1;
    best = std::min(best, energy(l));
  }
  // The solver's tolerance (a residual of at most 1e-5 counts as saturated) per undecided pixel.
  if (energy(got) > best + 1e-4 * double(free.size() + 1) + 1e-6 * best) std::abort();
  return 0;
}
