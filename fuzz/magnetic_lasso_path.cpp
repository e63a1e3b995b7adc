// The live wire over any image of up to 64 x 64 pixels with any anchor, trail, cursor, width and
// contrast (huge, infinite and NaN values included): it ends, the path ends at the snapped pixel
// inside the image, and a path of more than two points steps between 8-neighbours.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "algo/scissors.hpp"

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  template <typename T>
  T take() {
    T v{};
    if (n >= sizeof(T)) {
      std::memcpy(&v, p, sizeof(T));
      p += sizeof(T);
      n -= sizeof(T);
    } else {
      n = 0;
    }
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  const uint32_t w = in.take<uint8_t>() % 64 + 1, h = in.take<uint8_t>() % 64 + 1;
  const int32_t sx = in.take<int32_t>(), sy = in.take<int32_t>();
  const float cx = in.take<float>(), cy = in.take<float>(), width = in.take<float>(), contrast = in.take<float>();
  const size_t points = in.take<uint8_t>() % 16;
  std::vector<std::pair<float, float>> trail;
  for (size_t i = 0; i < points; ++i) {
    const float x = in.take<float>(), y = in.take<float>();
    trail.emplace_back(x, y);
  }
  std::vector<uint8_t> pixels(size_t{w} * h * 3, 0);
  for (size_t i = 0; i < pixels.size() && in.n; ++i) pixels[i] = in.take<uint8_t>();
  const qv::algo::LumaImage image = qv::algo::build_luma_image(pixels, w, h, 3);
  const auto path = qv::algo::magnetic_lasso_path(image, sx, sy, trail, cx, cy, width, contrast);
  if (path.empty()) std::abort();
  const auto& end = path.back();
  if (end.x < 0 || end.y < 0 || uint32_t(end.x) >= w || uint32_t(end.y) >= h) std::abort();
  if (path.size() > 2)
    for (size_t i = 1; i < path.size(); ++i)
      if (std::abs(path[i].x - path[i - 1].x) > 1 || std::abs(path[i].y - path[i - 1].y) > 1) std::abort();
  return 0;
}
