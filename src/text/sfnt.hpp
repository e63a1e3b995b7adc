// Reading the tables of OpenType (sfnt) font files, single faces and collections ("ttcf"), with every
// offset and length checked against the data. Names are decoded by the rules of their platform.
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

}  // namespace qv::text
