// Path records: 8.24 fixed-point coordinates, vertical first.
#include "psd/path_records.hpp"

#include <algorithm>
#include <cmath>

#include "psd/stream.hpp"

namespace qv::psd {

namespace {

// Being a power of two, it makes the division in get_point exact, so a coordinate that was read
// converts back to the same 32 bits.
constexpr double kOne = 16777216.0;  // 2^24
// The knot count is stored in 16 bits.
constexpr size_t kMaxKnots = 65535;
// The count in a length record comes from the file, so it may reserve only this much up front;
// longer subpaths grow as knots arrive.
constexpr size_t kReserveKnots = 4096;

// Turns 0.5 into 8388608. Values outside about -128 to 128 are clamped before the cast, which is
// undefined for a double that does not fit.
int32_t to_fixed(double c) {
  if (std::isnan(c)) return 0;
  const double v = std::round(c * kOne);  // halves away from zero
  if (v <= -2147483648.0) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return int32_t(v);
}

void put32(uint8_t* p, int32_t v) {
  const auto u = uint32_t(v);
  p[0] = uint8_t(u >> 24), p[1] = uint8_t(u >> 16), p[2] = uint8_t(u >> 8), p[3] = uint8_t(u);
}

int32_t get32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}

void put_point(uint8_t* p, const PsdPoint& pt) {
  put32(p, to_fixed(pt.y));
  put32(p + 4, to_fixed(pt.x));
}

PsdPoint get_point(const uint8_t* p) {
  return {get32(p + 4) / kOne, get32(p) / kOne};
}

}  // namespace

// Emits a selector 6 record, a selector 8 record with the initial fill, then for each subpath a
// length record followed by its knots.
std::vector<PathRecord> path_records_from_subpaths(std::span<const PsdSubpath> subpaths,
                                                   uint8_t initial_fill) {
  std::vector<PathRecord> out;
  out.push_back({6, {}});
  PathRecord initial{8, {}};
  initial.data[1] = initial_fill;
  out.push_back(initial);
  for (const auto& sp : subpaths) {
    // Knots past the limit are dropped, so the stored count and the knot records that follow
    // agree.
    const size_t count = std::min(sp.knots.size(), kMaxKnots);
    PathRecord len{uint16_t(sp.closed ? 0 : 3), {}};
    len.data[0] = uint8_t(count >> 8), len.data[1] = uint8_t(count);
    // The operation is a signed 16-bit value, so -1 is stored as FF FF and read back through
    // int16_t.
    len.data[2] = uint8_t(uint16_t(sp.operation) >> 8), len.data[3] = uint8_t(sp.operation);
    len.data[5] = 1;
    out.push_back(len);
    for (size_t i = 0; i < count; ++i) {
      const PsdKnot& k = sp.knots[i];
      // Closed subpaths use 1 for smooth and 2 for corner knots, open ones 4 and 5.
      PathRecord r{uint16_t(sp.closed ? (k.smooth ? 1 : 2) : (k.smooth ? 4 : 5)), {}};
      put_point(r.data.data(), k.in_ctrl);
      put_point(r.data.data() + 8, k.anchor);
      put_point(r.data.data() + 16, k.out_ctrl);
      out.push_back(r);
    }
  }
  return out;
}

std::vector<PsdSubpath> subpaths_from_path_records(std::span<const PathRecord> records) {
  std::vector<PsdSubpath> out;
  uint32_t expected = 0;
  for (const auto& r : records) {
    // Selectors above 5, such as the two leading records, carry no knots and are skipped.
    if (r.selector > 5) continue;
    if (r.selector == 0 || r.selector == 3) {
      PsdSubpath sp;
      sp.closed = r.selector == 0;
      sp.operation = int16_t(uint16_t(r.data[2] << 8 | r.data[3]));
      expected = uint32_t(r.data[0] << 8 | r.data[1]);
      sp.knots.reserve(std::min<size_t>(expected, kReserveKnots));
      out.push_back(std::move(sp));
      continue;
    }
    const bool closed = r.selector <= 2;
    // A knot that no length record announced joins the last subpath if both are open or both
    // closed; otherwise it starts a new one with operation -1. While announced knots are
    // outstanding, the length record alone decides.
    if (expected == 0 && (out.empty() || out.back().closed != closed)) out.push_back({{}, -1, closed});
    if (expected > 0) --expected;
    const uint8_t* d = r.data.data();
    out.back().knots.push_back(
        {get_point(d), get_point(d + 8), get_point(d + 16), r.selector == 1 || r.selector == 4});
  }
  return out;
}

std::vector<uint8_t> serialize_path_records(std::span<const PathRecord> records) {
  PsdWriter w;
  // Each record takes 26 bytes: a 2-byte selector and three points of 8 bytes.
  w.bytes().reserve(records.size() * 26);
  for (const auto& r : records) {
    w.write_u16(r.selector);
    w.write_bytes(r.data);
  }
  return std::move(w.bytes());
}

// Two 4-byte fields precede the records, so three records give 8 + 78 = 86 bytes.
std::vector<uint8_t> vector_mask_payload(const PsdVectorMask& mask) {
  PsdWriter w;
  w.write_u32(mask.version);
  w.write_u32(mask.flags);
  w.write_bytes(serialize_path_records(mask.records));
  return std::move(w.bytes());
}

}  // namespace qv::psd
