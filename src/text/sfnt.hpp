// Reading the tables of OpenType (sfnt) font files, single faces and collections ("ttcf"), with every
// offset and length checked against the data. Names are decoded by the rules of their platform; the
// vertical metrics come from "head" and "hhea".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qv::text {

// The number of faces in a font file: the count of a collection, 1 for a single face whose sfnt
// version is 0x00010000, "OTTO" or "true", 0 for anything else.
uint32_t sfnt_face_count(std::span<const uint8_t> data);

// The bytes of table `tag` ("name", "OS/2") of face `face` within the data; nothing when the face or
// table is missing or runs past the end.
std::optional<std::span<const uint8_t>> sfnt_table(std::span<const uint8_t> data, uint32_t face, std::string_view tag);

struct NameRecord {
  uint16_t platform = 0;
  uint16_t encoding = 0;
  uint16_t language = 0;
  uint16_t name_id = 0;
  std::optional<std::string> text;  // UTF-8; nothing when the platform's encoding is not decoded here
};

// Every record of a 'name' table, in record order. A table shorter than 6 bytes, or whose records do
// not fit, gives none; a record whose string runs past the table gives no text.
std::vector<NameRecord> sfnt_name_records(std::span<const uint8_t> name_table);

// The preferred record's text of a name id: Windows English (US), then any Windows record, then
// Macintosh Roman, then Unicode.
std::optional<std::string> sfnt_name(const std::vector<NameRecord>& records, uint16_t name_id);

// A face's ascender, descender (negative below the baseline) and line gap from "hhea", each in units
// of the em ("head" unitsPerEm).
struct FontVerticalMetrics {
  float ascent = 0, descent = 0, line_gap = 0;
  friend bool operator==(const FontVerticalMetrics&, const FontVerticalMetrics&) = default;
};
// Nothing when the face is missing, either table is missing or shorter than its fields (head 20
// bytes, hhea 10), or unitsPerEm is 0.
std::optional<FontVerticalMetrics> font_vertical_metrics(std::span<const uint8_t> data, uint32_t face_index);

}  // namespace qv::text
