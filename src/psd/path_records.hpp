// Vector geometry as stored in PSD files: runs of 26-byte path records (selector and 24 data bytes),
// converted to and from canvas-relative subpaths, and the vector-mask payload built from them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace qv::psd {

struct PathRecord {
  uint16_t selector = 0;
  std::array<uint8_t, 24> data{};
  friend bool operator==(const PathRecord&, const PathRecord&) = default;
};

struct PsdPoint {
  double x = 0, y = 0;  // canvas-relative: 1.0 is the full width or height
  friend bool operator==(const PsdPoint&, const PsdPoint&) = default;
};

struct PsdKnot {
  PsdPoint in_ctrl, anchor, out_ctrl;
  bool smooth = false;  // the linked knot selectors
  friend bool operator==(const PsdKnot&, const PsdKnot&) = default;
};

struct PsdSubpath {
  std::vector<PsdKnot> knots;
  int16_t operation = -1;  // -1 when the subpath had no length record
  bool closed = false;
  friend bool operator==(const PsdSubpath&, const PsdSubpath&) = default;
};

struct PsdVectorMask {
  uint32_t version = 3;
  uint32_t flags = 0;
  std::vector<PathRecord> records;
};

// A fill rule record, an initial fill record, then per subpath a length record and at most 65535 knots.
std::vector<PathRecord> path_records_from_subpaths(std::span<const PsdSubpath> subpaths,
                                                   uint8_t initial_fill);
// Never fails; fill rule, clipboard and unknown records are passed over.
std::vector<PsdSubpath> subpaths_from_path_records(std::span<const PathRecord> records);
std::vector<uint8_t> serialize_path_records(std::span<const PathRecord> records);
std::vector<uint8_t> vector_mask_payload(const PsdVectorMask& mask);

}  // namespace qv::psd
