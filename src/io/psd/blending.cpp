/*
 * Converts Blend If ranges and excluded-channel masks to and from big-endian bytes, keeping no
 * state between calls. The readers work out how many whole units fit before they index, so the
 * helpers below them check no lengths. The writers append to a local PsdWriter and move its buffer
 * out as the result.
 */
#include "io/psd/blending.hpp"

#include <algorithm>

#include "psd/resources.hpp"
#include "psd/stream.hpp"

namespace qv::io {

namespace {

constexpr size_t kRecordSize = 8;

doc::BlendRange range_at(std::span<const uint8_t> r) {
  return {{r[0], r[1]}, {r[2], r[3]}};
}

void write_range(psd::PsdWriter& w, const doc::BlendRange& range) {
  for (const uint8_t v : {range.black[0], range.black[1], range.white[0], range.white[1]}) w.write_u8(v);
}

}  // namespace

doc::BlendIf blend_ranges_from_bytes(std::span<const uint8_t> bytes) {
  doc::BlendIf out;
  // Integer division drops the tail: 20 bytes give 2 records, and the last 4 bytes are not read.
  const size_t n = bytes.size() / kRecordSize;
  out.ranges.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const auto r = bytes.subspan(i * kRecordSize, kRecordSize);
    out.ranges.push_back({range_at(r.first(4)), range_at(r.subspan(4))});
  }
  while (!out.ranges.empty() && out.ranges.back() == doc::BlendIfChannel{}) out.ranges.pop_back();
  return out;
}

std::vector<uint8_t> blend_ranges_to_bytes(const doc::BlendIf& blend_if, uint32_t channels) {
  if (doc::blend_if_is_default(blend_if)) return psd::default_blending_ranges(channels);
  // With 3 channels, a list of 2 gives 4 records, the last two neutral, while a list of 6 gives 6.
  const size_t count = std::max<size_t>(size_t(channels) + 1, blend_if.ranges.size());
  psd::PsdWriter w;
  for (size_t i = 0; i < count; ++i) {
    const doc::BlendIfChannel entry = i < blend_if.ranges.size() ? blend_if.ranges[i] : doc::BlendIfChannel{};
    write_range(w, entry.this_layer);
    write_range(w, entry.underlying);
  }
  return std::move(w.bytes());
}

std::optional<std::vector<uint8_t>> channel_restrictions_bytes(uint32_t excluded_channels) {
  if (excluded_channels == 0) return std::nullopt;
  psd::PsdWriter w;
  for (uint32_t k = 0; k < 32; ++k)
    if (excluded_channels & (uint32_t(1) << k)) w.write_u32(k);
  return std::move(w.bytes());
}

uint32_t channel_restrictions_from_bytes(std::span<const uint8_t> bytes) {
  uint32_t mask = 0;
  for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    const uint32_t k = (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) |
                       (uint32_t(bytes[at + 2]) << 8) | uint32_t(bytes[at + 3]);
    // The test also keeps the shift defined, as a 32-bit value cannot be shifted by 32 or more. A
    // repeated index sets the same bit again.
    if (k < 32) mask |= uint32_t(1) << k;
  }
  return mask;
}

}  // namespace qv::io
