// Pattern records as PAT files, pattern blocks and brush files store them: version, mode, name, id,
// optional palette and the pixel planes in a "virtual memory array list". Pixels stay raw planes of the
// record's own mode and depth.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "psd/stream.hpp"

namespace qv::psd {

struct PsdPattern {
  std::string name;
  std::string id;
  std::vector<std::vector<uint8_t>> planes;     // raw rows at `depth`, one per colour plane
  std::optional<std::vector<uint8_t>> palette;  // Indexed: 256 RGB triples
  std::optional<std::vector<uint8_t>> alpha;
  uint32_t mode = 3;
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t depth = 8;
  friend bool operator==(const PsdPattern&, const PsdPattern&) = default;
};

inline constexpr uint32_t kMaxPatternSide = 30000;

uint32_t required_planes(uint32_t mode);
PsdResult<PsdPattern> read_pattern(PsdCursor& c);
// Width and height from a rectangle, negative ones as 0; 30001 or more is refused.
struct PatternSize {
  PsdRect rect;
  uint32_t width = 0, height = 0;
};
PsdResult<PatternSize> read_pattern_rect(PsdCursor& c);
PsdResult<std::vector<PsdPattern>> read_pat_file(std::span<const uint8_t> bytes);
PsdResult<std::vector<PsdPattern>> read_pattern_block(std::span<const uint8_t> payload);
PsdStatus write_pattern(const PsdPattern& pattern, PsdWriter& out);
PsdStatus write_pattern_channel(const PsdPattern& pattern, std::span<const uint8_t> plane,
                                const PsdRect& rect, PsdWriter& out);
PsdResult<std::vector<uint8_t>> write_pattern_block(std::span<const PsdPattern> patterns);

}  // namespace qv::psd
