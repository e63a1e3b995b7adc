// Hand-made ICC bytes for parser and tag-reader tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cms/error.hpp"

namespace qv::cms::testing {

// Builds ICC profiles as big-endian bytes in memory. Small helpers append integers and fixed-point
// numbers to a vector, and the tag builders use them to make payloads. IccFixture gathers payloads
// through chained tag() calls, and bytes() then lays out header, tag table and data in one pass
// without changing the fixture.
inline void put_u16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}
inline void put_u32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}
inline void put_s15(std::vector<uint8_t>& v, double x) {
  // Scales to 16.16 fixed point and truncates toward zero. The step through int32_t gives
  // negatives their two's complement form: -0.5 becomes -32768, stored as FF FF 80 00.
  put_u32(v, uint32_t(int32_t(x * 65536.0)));
}
inline void set_u32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int k = 0; k < 4; ++k) v[at + k] = uint8_t(x >> (24 - 8 * k));
}
inline std::vector<uint8_t> chars(std::string_view s) {
  return {s.begin(), s.end()};
}

inline std::vector<uint8_t> xyz_tag(double x, double y, double z, std::string_view type = "XYZ ") {
  auto v = chars(type);
  put_u32(v, 0);
  put_s15(v, x), put_s15(v, y), put_s15(v, z);
  return v;
}

inline std::vector<uint8_t> curv_tag(std::vector<uint16_t> samples) {
  auto v = chars("curv");
  put_u32(v, 0);
  put_u32(v, uint32_t(samples.size()));
  for (auto s : samples) put_u16(v, s);
  return v;
}

// A profile with the given header fields and tags laid out one after the other (4-byte aligned).
struct IccFixture {
  std::string device_class = "mntr";
  std::string space = "RGB ";
  std::string pcs = "XYZ ";
  uint32_t intent = 0;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> tags;

  // Tags keep call order. Names need exactly four characters, since bytes() counts 12 bytes per
  // table entry.
  IccFixture& tag(std::string name, std::vector<uint8_t> data) {
    tags.emplace_back(std::move(name), std::move(data));
    return *this;
  }

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> v(128, 0);
    v[8] = 2, v[9] = 0x10;
    auto put4 = [&](size_t at, std::string_view s) {
      for (int k = 0; k < 4; ++k) v[at + k] = uint8_t(s[k]);
    };
    put4(12, device_class);
    put4(16, space);
    put4(20, pcs);
    put4(36, "acsp");
    set_u32(v, 64, intent);
    put_u32(v, uint32_t(tags.size()));
    // Tag data starts after the 128-byte header, the 4-byte count and the table, so at 156 for two
    // tags.
    size_t data = 132 + 12 * tags.size();
    std::vector<uint8_t> area;
    for (const auto& [name, bytes] : tags) {
      for (char c : name) v.push_back(uint8_t(c));
      put_u32(v, uint32_t(data + area.size()));
      put_u32(v, uint32_t(bytes.size()));
      area.insert(area.end(), bytes.begin(), bytes.end());
      // Pads after the size was recorded: a one-sample curv tag is listed as 14 bytes but takes up
      // 16.
      area.resize((area.size() + 3) / 4 * 4, 0);
    }
    v.insert(v.end(), area.begin(), area.end());
    set_u32(v, 0, uint32_t(v.size()));
    return v;
  }
};

}  // namespace qv::cms::testing
