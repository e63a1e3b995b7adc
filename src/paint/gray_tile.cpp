// Grey tiles, tip pyramids and base64.
#include "paint/gray_tile.hpp"

#include <algorithm>

#include "base/fault.hpp"

namespace qv::paint {
namespace {

// Turns float coverage into 16-bit tiles, builds the float pyramid a tip is sampled from, and
// carries raw bytes to and from base64 text. The encoder indexes this alphabet by six-bit value,
// while the decoder works out the same order from character ranges, so the two must change
// together. The text functions see plain bytes; how a sample is split into bytes is up to the
// caller.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

GrayTile gray_tile_from_f32(uint32_t width, uint32_t height, std::span<const float> values) {
  // The product is taken in 64 bits, so large sides cannot wrap round to a small count that
  // happens to match.
  if (values.size() != uint64_t{width} * height) throw base::InternalFault("GrayTile size mismatch");
  GrayTile t{width, height, std::vector<uint16_t>(values.size())};
  for (size_t i = 0; i < values.size(); ++i) {
    const float v = values[i] > 0 ? std::min(values[i], 1.0f) : 0.0f;  // NaN counts as 0
    // Adding 0.5 before the truncating cast rounds to nearest: 0.5 gives 32768, and 1 gives
    // 65535.5, which still truncates to 65535.
    t.data[i] = static_cast<uint16_t>(v * 65535.0f + 0.5f);
  }
  return t;
}

TipMipChain build_tip_mipmaps(const GrayTile& tile) {
  TipMipChain chain;
  TipLevel level{tile.width, tile.height, std::vector<float>(tile.data.size())};
  for (size_t i = 0; i < tile.data.size(); ++i) level.values[i] = static_cast<float>(tile.data[i]) / 65535.0f;
  chain.push_back(std::move(level));
  // A side of 5 goes 5, 3, 2, 1; a side already at 1 stays there while the other shrinks.
  while (chain.back().width > 1 || chain.back().height > 1) {
    const TipLevel& cur = chain.back();
    TipLevel next{cur.width - cur.width / 2, cur.height - cur.height / 2, {}};
    next.values.resize(next.width * next.height);
    for (uint64_t y = 0; y < next.height; ++y)
      for (uint64_t x = 0; x < next.width; ++x) {
        float sum = 0;
        int n = 0;
        // With an odd side the last texel has fewer sources: at width 5, x = 2 reads column 4
        // alone. Dividing by the count really summed keeps such edges from darkening.
        for (uint64_t sy = 2 * y; sy < std::min(2 * y + 2, cur.height); ++sy)
          for (uint64_t sx = 2 * x; sx < std::min(2 * x + 2, cur.width); ++sx) {
            sum += cur.values[sy * cur.width + sx];
            ++n;
          }
        next.values[y * next.width + x] = sum / static_cast<float>(n);
      }
    // `cur` refers into `chain` and this push may reallocate it, so the next level has to be
    // complete by now.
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
    // Missing bytes count as zero bits: a lone 0xff gives "/w==".
    out += kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out += n > 1 ? kAlphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=';
    out += n > 2 ? kAlphabet[b2 & 63] : '=';
  }
  return out;
}

std::optional<std::vector<uint8_t>> base64_decode(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') compact += c;
  if (compact.size() % 4 != 0) return std::nullopt;
  const auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::vector<uint8_t> out;
  out.reserve(compact.size() / 4 * 3);
  for (size_t i = 0; i < compact.size(); i += 4) {
    const bool last = i + 4 == compact.size();
    // Only the last group may end in one or two "="; anywhere else the sign reaches `value`, gets
    // -1 and fails the whole text.
    const size_t pad = last ? (compact[i + 3] == '=') + (compact[i + 2] == '=' && compact[i + 3] == '=') : 0;
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) {
      const int v = k >= 4 - pad ? 0 : value(compact[i + k]);
      if (v < 0) return std::nullopt;
      group = group << 6 | static_cast<uint32_t>(v);
    }
    out.push_back(static_cast<uint8_t>(group >> 16));
    if (pad < 2) out.push_back(static_cast<uint8_t>(group >> 8 & 0xff));
    if (pad < 1) out.push_back(static_cast<uint8_t>(group & 0xff));
  }
  return out;
}

}  // namespace qv::paint
