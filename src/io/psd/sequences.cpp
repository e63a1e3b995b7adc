/*
 * Cuts stored sequences into points, colours and channel planes, with each index bounded by the
 * size of its input. Points and colours are copied out, while planes are views, so the caller must
 * keep those bytes alive.
 */
#include "io/psd/sequences.hpp"

#include <algorithm>

namespace qv::io {

std::vector<geom::Point> zip_point_list(std::span<const double> xs, std::span<const double> ys) {
  const size_t n = std::min(xs.size(), ys.size());
  std::vector<geom::Point> out(n);
  for (size_t k = 0; k < n; ++k) out[k] = {xs[k], ys[k]};
  return out;
}

std::vector<std::array<uint8_t, 3>> planar_color_table(std::span<const uint8_t> data, uint32_t first,
                                                       uint32_t last) {
  std::vector<std::array<uint8_t, 3>> out;
  // The 64-bit index keeps i + 512 from wrapping. With 768 bytes, index 255 reads its blue at 767
  // and index 256 ends the loop.
  for (uint64_t i = first; i < last && i + 512 < data.size(); ++i)
    out.push_back({data[i], data[i + 256], data[i + 512]});
  return out;
}

std::vector<std::optional<std::span<const uint8_t>>> split_channel_planes(std::span<const uint8_t> data,
                                                                          uint64_t plane_size, uint32_t first,
                                                                          uint32_t last) {
  std::vector<std::optional<std::span<const uint8_t>>> out;
  // Without this test, last - first would wrap to a huge reserve.
  if (last <= first) return out;
  out.reserve(last - first);
  for (uint64_t i = first; i < last; ++i) {
    // start = i * size; the plane fits when start <= data.size() - size, tested without overflow.
    const bool fits =
        plane_size <= data.size() && (plane_size == 0 || i <= (data.size() - plane_size) / plane_size);
    // An absent plane keeps its slot, so element k is plane first + k. With 10 bytes and size 4,
    // planes 0 and 1 fit and plane 2 is absent.
    out.push_back(fits ? std::optional(data.subspan(i * plane_size, plane_size)) : std::nullopt);
  }
  return out;
}

}  // namespace qv::io
