// Grey tiles, tip pyramids and base64.
#include "paint/gray_tile.hpp"

#include <algorithm>

#include "base/fault.hpp"

namespace qv::paint {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

GrayTile gray_tile_from_f32(uint32_t width, uint32_t height, std::span<const float> values) {
  if (values.size() != uint64_t{width} * height) throw base::InternalFault("GrayTile size mismatch");
  GrayTile t{width, height, std::vector<uint16_t>(values.size())};
  for (size_t i = 0; i < values.size(); ++i) {
    const float v = values[i] > 0 ? std::min(values[i], 1.0f) : 0.0f;  // NaN counts as 0
    t.data[i] = static_cast<uint16_t>(v * 65535.0f + 0.5f);
  }
  return t;
}

TipMipChain build_tip_mipmaps(const GrayTile& tile) {
  TipMipChain chain;
  TipLevel level{tile.width, tile.height, std::vector<float>(tile.data.size())};
  for (size_t i = 0; i < tile.data.size(); ++i) level.values[i] = static_cast<float>(tile.data[i]) / 65535.0f;
  chain.push_back(std::move(level));
  while (chain.back().width > 1 || chain.back().height > 1) {
    const TipLevel& cur = chain.back();
    TipLevel next{cur.width - cur.width / 2, cur.height - cur.height / 2, {}};
    next.values.resize(next.width * next.height);
    for (uint64_t y = 0; y < next.height; ++y)
      for (uint64_t x = 0; x < next.width; ++x) {
        float sum = 0;
        int n = 0;
        for (uint64_t sy = 2 * y; sy < std::min(2 * y + 2, cur.height); ++sy)
          for (uint64_t sx = 2 * x; sx < std::min(2 * x + 2, cur.width); ++sx) {
            sum += cur.values[sy * cur.width + sx];
            ++n;
          }
        next.values[y * next.width + x] = sum / static_cast<float>(n);
      }
    chain.push_back(std::move(next));
  }
  return chain;
}

std::string base64_encode(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    const uint32_t b0 = bytes[i], b1 = n > 1 ? bytes[i + 1] : 0, b2 = n > 2 ? bytes[i + 2] : 0;
    out += kAlphabet[b0 >> 2];
    out += kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out += n > 1 ? kAlphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=';
    out += n > 2 ? kAlphabet[b2 & 63] : '=';
  }
  return out;
}

}  // namespace qv::paint
