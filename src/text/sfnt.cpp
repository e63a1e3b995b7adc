// sfnt table directory and naming table.
#include "text/sfnt.hpp"

#include <unicode/ucnv.h>

#include "base/text.hpp"

namespace qv::text {

namespace {

// Finds tables in an OpenType font file and turns its naming and metrics tables into usable
// values. sfnt_table goes through face_offset to the face's directory, walks the records and hands
// back a view into the caller's bytes, which must outlive it; font_vertical_metrics builds on
// that. Naming takes two steps: sfnt_name_records decodes a table already cut out, and sfnt_name
// picks from the result. The big-endian readers be32 and be16 check nothing, so a size test or
// fits must come before each read.
uint32_t be32(std::span<const uint8_t> d, size_t at) {
  return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
}
uint16_t be16(std::span<const uint8_t> d, size_t at) { return uint16_t(d[at] << 8 | d[at + 1]); }

// Subtracting instead of adding off and len keeps a huge length from wrapping round. With 100
// bytes, off 90 and len 20 compares 20 with 10 and fails; the first test keeps the subtraction
// from going below zero.
bool fits(std::span<const uint8_t> d, uint64_t off, uint64_t len) { return off <= d.size() && len <= d.size() - off; }

bool is_single_face(std::span<const uint8_t> d, size_t at) {
  if (!fits(d, at, 4)) return false;
  const uint32_t v = be32(d, at);
  return v == 0x00010000u || v == 0x4F54544Fu /* OTTO */ || v == 0x74727565u /* true */;
}

bool is_collection(std::span<const uint8_t> d) { return d.size() >= 12 && be32(d, 0) == 0x74746366u; /* ttcf */ }

// Offset of the face's table directory, or nothing.
std::optional<size_t> face_offset(std::span<const uint8_t> d, uint32_t face) {
  if (is_collection(d)) {
    const uint64_t count = be32(d, 8);
    // The offset array follows the 12-byte header with 4 bytes a face, and all of it must fit
    // before one entry is read.
    if (face >= count || !fits(d, 12, 4 * count)) return std::nullopt;
    const size_t off = be32(d, 12 + 4 * size_t(face));
    if (!is_single_face(d, off)) return std::nullopt;
    return off;
  }
  if (face != 0 || !is_single_face(d, 0)) return std::nullopt;
  return 0;
}

std::optional<std::string> utf16be(std::span<const uint8_t> s) {
  if (s.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < s.size(); i += 2) {
    char32_t u = be16(s, i);
    if (u >= 0xD800 && u < 0xDC00) {
      // The low half occupies bytes i + 2 and i + 3. The pair D83D DE00 gives 0x10000 + 0xF400 +
      // 0x200 = 0x1F600; a half without its partner rejects the whole string.
      if (i + 3 >= s.size()) return std::nullopt;
      const char32_t lo = be16(s, i + 2);
      if (lo < 0xDC00 || lo >= 0xE000) return std::nullopt;
      u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
      i += 2;
    } else if (u >= 0xDC00 && u < 0xE000) {
      return std::nullopt;
    }
    base::append_utf8(out, u);
  }
  return out;
}

std::optional<std::string> mac_roman(std::span<const uint8_t> s) {
  bool ascii = true;
  for (uint8_t b : s) ascii = ascii && b < 0x80;
  if (ascii) return std::string(s.begin(), s.end());
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open("macintosh", &status);
  if (U_FAILURE(status)) return std::nullopt;
  // Room for three UTF-8 bytes per Mac Roman byte, plus one for the terminator ICU writes; the
  // resize below cuts it to what was converted.
  std::string out(s.size() * 3 + 1, '\0');
  UConverter* utf8 = ucnv_open("UTF-8", &status);
  if (U_FAILURE(status)) {
    ucnv_close(conv);
    return std::nullopt;
  }
  char* target = out.data();
  const char* source = reinterpret_cast<const char*>(s.data());
  // The whole string goes through in one flushing call, which lets ICU use its own pivot buffer in
  // place of the four null arguments.
  ucnv_convertEx(utf8, conv, &target, out.data() + out.size(), &source, source + s.size(), nullptr, nullptr,
                 nullptr, nullptr, true, true, &status);
  ucnv_close(conv);
  ucnv_close(utf8);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(size_t(target - out.data()));
  return out;
}

}  // namespace

uint32_t sfnt_face_count(std::span<const uint8_t> data) {
  if (is_collection(data)) return be32(data, 8);
  return is_single_face(data, 0) ? 1 : 0;
}

std::optional<std::span<const uint8_t>> sfnt_table(std::span<const uint8_t> data, uint32_t face,
                                                   std::string_view tag) {
  if (tag.size() != 4) return std::nullopt;
  const std::optional<size_t> base = face_offset(data, face);
  if (!base || !fits(data, *base, 12)) return std::nullopt;
  const uint64_t count = be16(data, *base + 4);
  if (!fits(data, *base + 12, 16 * count)) return std::nullopt;
  const uint32_t want = uint32_t(uint8_t(tag[0])) << 24 | uint32_t(uint8_t(tag[1])) << 16 |
                        uint32_t(uint8_t(tag[2])) << 8 | uint8_t(tag[3]);
  for (size_t i = 0; i < count; ++i) {
    const size_t rec = *base + 12 + 16 * i;
    if (be32(data, rec) != want) continue;
    const uint64_t off = be32(data, rec + 8), len = be32(data, rec + 12);
    // Table offsets count from the start of the data, even inside a collection. The first record
    // with the tag decides: when its range does not fit, no later one is tried.
    if (!fits(data, off, len)) return std::nullopt;
    return data.subspan(size_t(off), size_t(len));
  }
  return std::nullopt;
}

std::optional<FontVerticalMetrics> font_vertical_metrics(std::span<const uint8_t> data, uint32_t face_index) {
  const auto head = sfnt_table(data, face_index, "head");
  const auto hhea = sfnt_table(data, face_index, "hhea");
  if (!head || !hhea || head->size() < 20 || hhea->size() < 10) return std::nullopt;
  const uint16_t units_per_em = be16(*head, 18);
  if (units_per_em == 0) return std::nullopt;
  // The fields are signed, so the 16 bits are reinterpreted before dividing: 0xFF38 at 1000 units
  // per em is -200, or -0.2 em.
  const auto em = [&](size_t at) { return float(int16_t(be16(*hhea, at))) / float(units_per_em); };
  return FontVerticalMetrics{em(4), em(6), em(8)};
}

std::vector<NameRecord> sfnt_name_records(std::span<const uint8_t> t) {
  std::vector<NameRecord> out;
  if (t.size() < 6) return out;
  const uint64_t count = be16(t, 2);
  const uint64_t storage = be16(t, 4);
  if (!fits(t, 6, 12 * count)) return out;
  out.reserve(size_t(count));
  for (size_t i = 0; i < count; ++i) {
    const size_t r = 6 + 12 * i;
    NameRecord rec{be16(t, r), be16(t, r + 2), be16(t, r + 4), be16(t, r + 6), std::nullopt};
    // String offsets count from the storage area, not from the table's start; the 64-bit sum
    // cannot wrap.
    const uint64_t len = be16(t, r + 8), off = storage + be16(t, r + 10);
    if (fits(t, off, len)) {
      const auto bytes = t.subspan(size_t(off), size_t(len));
      // Windows and Unicode platform names are UTF-16BE whatever their encoding id.
      if (rec.platform == 0 || rec.platform == 3)
        rec.text = utf16be(bytes);
      else if (rec.platform == 1 && rec.encoding == 0)
        rec.text = mac_roman(bytes);
    }
    out.push_back(std::move(rec));
  }
  return out;
}

std::optional<std::string> sfnt_name(const std::vector<NameRecord>& records, uint16_t name_id) {
  // Records without text or with an empty one never match, so a string that failed to decode falls
  // through to the next preference; among equals the first in record order wins.
  const auto find = [&](auto&& pred) -> const NameRecord* {
    for (const NameRecord& r : records)
      if (r.name_id == name_id && r.text && !r.text->empty() && pred(r)) return &r;
    return nullptr;
  };
  const NameRecord* r = find([](const NameRecord& n) { return n.platform == 3 && n.language == 0x409; });
  if (!r) r = find([](const NameRecord& n) { return n.platform == 3; });
  if (!r) r = find([](const NameRecord& n) { return n.platform == 1 && n.language == 0; });
  if (!r) r = find([](const NameRecord&) { return true; });
  if (!r) return std::nullopt;
  return r->text;
}

}  // namespace qv::text
