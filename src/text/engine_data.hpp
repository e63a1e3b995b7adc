// EngineData: the PostScript-like dictionary language in which PSD type layers keep their text, runs and
// styles (and the document's "Txt2" block its resources). Values, the parser with its positioned error
// texts, the writer, and the few tree operations the PSD text code uses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"

namespace qv::text {

struct EngineDataEntry;

struct EngineDataValue {
  enum class Kind : uint8_t { Dict, Array, String, Integer, Real, Bool, Name };
  Kind kind = Kind::Dict;
  std::vector<EngineDataEntry> entries;  // Dict: in order, duplicate keys kept
  std::vector<EngineDataValue> items;    // Array
  std::string text;                      // String (decoded to UTF-8) and Name (without its slash)
  int64_t integer = 0;
  double real = 0;
  bool boolean = false;

  static EngineDataValue dict();
  static EngineDataValue array();
  static EngineDataValue array(std::vector<EngineDataValue> items);
  static EngineDataValue string(std::string text);
  static EngineDataValue name(std::string text);
  static EngineDataValue of_integer(int64_t v);
  static EngineDataValue of_real(double v);
  static EngineDataValue of_bool(bool v);
  friend bool operator==(const EngineDataValue&, const EngineDataValue&);
};

struct EngineDataEntry {
  std::string key;
  EngineDataValue value;
  friend bool operator==(const EngineDataEntry&, const EngineDataEntry&) = default;
};

// Nesting below the top value deeper than this is refused.
inline constexpr uint32_t kEngineDataMaxDepth = 64;

// One value from `pos` (advanced past it); bytes after it are not read. Errors are "<message> at byte
// <offset>".
base::expected<EngineDataValue, std::string> parse_engine_data_value(std::span<const uint8_t> bytes, size_t& pos,
                                                                    uint32_t depth);
base::expected<EngineDataValue, std::string> parse_engine_data(std::span<const uint8_t> bytes);
// A dictionary body without its brackets (the "Txt2" block); nothing on any error or a non-dictionary.
std::optional<EngineDataValue> parse_engine_data_body(std::span<const uint8_t> bytes);
// The name after the slash at `pos` up to the next delimiter, as UTF-8 (invalid bytes replaced).
std::string parse_engine_data_name(std::span<const uint8_t> bytes, size_t& pos);
// String bytes (escapes removed): UTF-16BE after a FE FF mark, else ISO 8859-1.
std::string decode_engine_data_string(std::span<const uint8_t> raw);

// LF LF, the value at depth 0, LF.
std::vector<uint8_t> write_engine_data(const EngineDataValue& value);
void write_engine_data_value(const EngineDataValue& value, uint32_t depth, std::vector<uint8_t>& out);
// A real as EngineData writes it: "12.0", ".5", "-.25", "1000000000000000.", "0.0" for non-finite.
std::string engine_data_real_text(double v);

// A dictionary with "EngineDict" and "ResourceDict", both empty.
EngineDataValue new_engine_data_document();
// Replaces the first entry with `key` in place or appends one; a target that is not a dictionary is left
// unchanged.
void engine_data_set(EngineDataValue& target, std::string_view key, EngineDataValue value);
// Follows the keys through nested dictionaries (first entry of each key); an empty path is the value.
const EngineDataValue* engine_data_get_path(const EngineDataValue& value, std::span<const std::string_view> path);

}  // namespace qv::text
