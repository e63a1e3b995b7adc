// Hand-made font files for the text tests: sfnt faces carrying only the tables a test needs, and
// collection files made of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.hpp"

namespace qv::text::sfnt_fixture {

inline void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
inline void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xFFFF);
}

struct Name {
  uint16_t platform, encoding, language, id;
  std::string ascii;  // UTF-8; stored as UTF-16BE on platforms 0 and 3, as bytes on platform 1
};

inline std::vector<uint8_t> name_table(const std::vector<Name>& names) {
  std::vector<uint8_t> head, storage;
  put16(head, 0);
  put16(head, uint32_t(names.size()));
  put16(head, uint32_t(6 + 12 * names.size()));
  for (const Name& n : names) {
    std::vector<uint8_t> text;
    if (n.platform == 1) {
      text.assign(n.ascii.begin(), n.ascii.end());
    } else {
      for (size_t i = 0; i < n.ascii.size();) put16(text, uint32_t(base::utf8_next(n.ascii, i)));  // BMP only
    }
    put16(head, n.platform);
    put16(head, n.encoding);
    put16(head, n.language);
    put16(head, n.id);
    put16(head, uint32_t(text.size()));
    put16(head, uint32_t(storage.size()));
    storage.insert(storage.end(), text.begin(), text.end());
  }
  head.insert(head.end(), storage.begin(), storage.end());
  return head;
}

using Tables = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// One face with its table directory at `base` within the final file (table offsets are absolute).
inline std::vector<uint8_t> face(const Tables& tables, uint32_t base = 0) {
  std::vector<uint8_t> out;
  put32(out, 0x00010000);
  put16(out, uint32_t(tables.size()));
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  uint32_t offset = base + 12 + 16 * uint32_t(tables.size());
  std::vector<uint8_t> body;
  for (const auto& [tag, bytes] : tables) {
    for (char c : tag) out.push_back(uint8_t(c));
    put32(out, 0);
    put32(out, offset + uint32_t(body.size()));
    put32(out, uint32_t(bytes.size()));
    body.insert(body.end(), bytes.begin(), bytes.end());
    while (body.size() % 4) body.push_back(0);
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline std::vector<uint8_t> collection(const std::vector<Tables>& faces) {
  std::vector<uint8_t> out{'t', 't', 'c', 'f'};
  put32(out, 0x00010000);
  put32(out, uint32_t(faces.size()));
  uint32_t at = 12 + 4 * uint32_t(faces.size());
  std::vector<uint8_t> body;
  for (const Tables& t : faces) {
    put32(out, at + uint32_t(body.size()));
    const std::vector<uint8_t> f = face(t, at + uint32_t(body.size()));
    body.insert(body.end(), f.begin(), f.end());
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace qv::text::sfnt_fixture
