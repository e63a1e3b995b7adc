// Superpixels of random images up to 64 x 64: every label is one 4-connected region, the labels run
// 0..count-1, and there is at least one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "algo/segment/superpixels.hpp"

using namespace qv::algo;

// Maps input bytes to three-channel pixels, runs the superpixel split, and flood-fills the label
// map from each pixel not yet reached. A fill covers a whole region, so meeting a used label at an
// unreached pixel means that label has a second piece.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const size_t w = 1 + data[0] % 64, h = 1 + data[1] % 64, wanted = data[2], iterations = data[3] % 10;
  std::vector<Rgb> px(w * h);
  for (size_t i = 0; i < px.size(); ++i) {
    const uint8_t v = 4 + i < size ? data[4 + i] : 0;
    px[i] = {float(v % 101), float(v / 3) - 40.0f, float(v % 7) * 9.0f - 30.0f};
  }
  const Superpixels sp = slic_superpixels(px, w, h, wanted, 10.0f, iterations);
  if (sp.count < 1 || sp.labels.size() != w * h) std::abort();
  std::vector<uint8_t> used(sp.count, 0), seen(w * h, 0);
  std::vector<size_t> stack;
  for (size_t p = 0; p < sp.labels.size(); ++p) {
    if (sp.labels[p] >= sp.count) std::abort();
    if (seen[p]) continue;
    if (used[sp.labels[p]]) std::abort();  // a label in two pieces
    used[sp.labels[p]] = 1;
    seen[p] = 1;
    stack.push_back(p);
    while (!stack.empty()) {
      const size_t q = stack.back();
      stack.pop_back();
      const size_t x = q % w;
      // At an image edge the missing neighbour is replaced by q itself, which is already seen and
      // so is skipped; the tests on x keep a step from wrapping into another row.
      for (const size_t v : {x > 0 ? q - 1 : q, x + 1 < w ? q + 1 : q, q >= w ? q - w : q, q + w < px.size() ? q + w : q})
        if (!seen[v] && sp.labels[v] == sp.labels[q]) seen[v] = 1, stack.push_back(v);
    }
  }
  for (uint8_t u : used)
    if (!u) std::abort();
  return 0;
}
