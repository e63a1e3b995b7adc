// The parameter synopsis parser: entries cut at top-level commas, each entry's kind decided by the
// first rule that fits its text.
#include "base/param_spec.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "base/text.hpp"

namespace qv::base {

namespace {

std::string_view trim(std::string_view s) { return base::trim_unicode_space(s); }

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A decimal float with an optional sign, "inf", "infinity" or "nan"; the whole text must read.
// Magnitudes beyond the f32 range become infinity, those below its smallest value zero.
std::optional<float> read_f32(std::string_view s) {
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-') || s.starts_with('+')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  float v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (end != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc()) return v;
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  const bool negative = s.starts_with('-');
  const bool tiny = s.find("e-") != std::string_view::npos || s.find("E-") != std::string_view::npos;
  const float magnitude = tiny ? 0.0f : std::numeric_limits<float>::infinity();
  return negative ? -magnitude : magnitude;
}

// A decimal integer with an optional sign; none for an empty text, a lone sign, any other character
// or a value outside the 64-bit range.
std::optional<int64_t> read_i64(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  else if (s.starts_with('-') && all_digits(s.substr(1))) {
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc() && end == s.data() + s.size()) return v;
    return std::nullopt;
  }
  if (!all_digits(s)) return std::nullopt;
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc() && end == s.data() + s.size()) return v;
  return std::nullopt;
}

// "int[" count "]" with the count's digits (an optional "+" before them) below 2^64.
std::optional<uint64_t> read_array_count(std::string_view spec) {
  if (spec.size() <= 4 || !spec.starts_with("int[") || !spec.ends_with(']')) return std::nullopt;
  std::string_view digits = spec.substr(4, spec.size() - 5);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (!all_digits(digits)) return std::nullopt;
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// Entries at the commas outside quotes and outside brackets and braces. An entry closed by a comma
// counts even when empty; the last one only when it holds more than white space.
std::vector<std::string_view> split_entries(std::string_view body) {
  std::vector<std::string_view> entries;
  bool quoted = false;
  int64_t depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '"') quoted = !quoted;
    else if (quoted) continue;
    else if (c == '[' || c == '{') ++depth;
    else if (c == ']' || c == '}') --depth;
    else if (c == ',' && depth == 0) {
      entries.push_back(body.substr(start, i - start));
      start = i + 1;
    }
  }
  if (std::string_view last = body.substr(start); !trim(last).empty()) entries.push_back(last);
  return entries;
}

// A parameter's name: letters, digits, "_", "-" and ".".
bool is_key_name(std::string_view k) {
  if (k.empty()) return false;
  for (char c : k)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-' || c == '.'))
      return false;
  return true;
}

std::string_view strip_quotes(std::string_view s) {
  while (s.starts_with('"')) s.remove_prefix(1);
  while (s.ends_with('"')) s.remove_suffix(1);
  return s;
}

SpecKind kind_of(std::string_view spec) {
  if (spec.starts_with('"')) {
    std::string_view text = spec.substr(1);
    text = text.substr(0, text.find('"'));
    SpecChoice choice;
    for (size_t at = 0;;) {
      const size_t bar = text.find('|', at);
      choice.choices.emplace_back(text.substr(at, bar == std::string_view::npos ? text.npos : bar - at));
      if (bar == std::string_view::npos) break;
      at = bar + 1;
    }
    return choice;
  }
  if (spec.size() >= 4 && spec.starts_with("bool")) {
    std::string_view rest = spec.substr(4);
    while (rest.starts_with('=')) rest.remove_prefix(1);
    return SpecBool{trim(rest) == "true"};
  }
  // "str" may carry a note after a space ("str (case-insensitive substring)").
  if (spec == "text" || spec == "str" || spec == "str?" || spec.starts_with("str ") || spec.starts_with("text ")) return SpecText{};
  if (spec == "json") return SpecJson{};
  if (spec == "doc") return SpecDoc{};
  if (spec.starts_with('{') || spec.starts_with('[')) return SpecJson{};
  if (const std::optional<uint64_t> n = read_array_count(spec)) return SpecIntArray{*n};
  const size_t eq = spec.find('=');
  const std::string_view head = spec.substr(0, eq);
  const std::string_view def = eq == std::string_view::npos ? std::string_view{} : trim(spec.substr(eq + 1));
  if (const size_t dots = head.find(".."); dots != std::string_view::npos) {
    SpecRange r;
    r.lo = read_f32(trim(head.substr(0, dots))).value_or(0.0f);
    r.hi = read_f32(trim(head.substr(dots + 2))).value_or(100.0f);
    r.def = read_f32(def).value_or(r.lo);
    return r;
  }
  return SpecInt{read_i64(def).value_or(0)};
}

// The object's entries: the text after its opening braces up to the brace that closes them. What
// follows is a note for readers ("(per-range [c,m,y,k] arrays: …)"), never fields.
std::string_view object_body(std::string_view text) {
  std::string_view body = trim(text);
  while (body.starts_with('{')) body.remove_prefix(1);
  bool quoted = false;
  int64_t depth = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '"')
      quoted = !quoted;
    else if (quoted)
      continue;
    else if (c == '[' || c == '{')
      ++depth;
    else if ((c == ']' || c == '}') && depth > 0)
      --depth;
    else if (c == '}')
      return body.substr(0, i);
  }
  return body;
}

}  // namespace

std::vector<SpecField> parse_param_spec(std::string_view text) {
  const std::string_view body = object_body(text);
  std::vector<SpecField> fields;
  for (std::string_view entry : split_entries(body)) {
    const size_t colon = entry.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = strip_quotes(trim(entry.substr(0, colon)));
    // An unquoted key may carry the "?" of a parameter the command can do without.
    const bool optional_key = key.ends_with('?');
    if (optional_key) key.remove_suffix(1);
    // Prose before a colon (", change: …", "…character keys: …") is no field.
    if (!is_key_name(key) || key == "layer") continue;
    const std::string_view spec = trim(entry.substr(colon + 1));
    // A "?" closing the type's first word marks a parameter the command can do without.
    const std::string_view word = spec.substr(0, spec.find(' '));
    fields.push_back({std::string(key), kind_of(spec), optional_key || word.ends_with('?')});
  }
  return fields;
}

bool is_spatial_param(std::string_view key) {
  // The filters' lengths, and the widths and feathers the selection and matting commands take in pixels.
  static constexpr std::string_view kSpatial[] = {
      "size",       "blur",         "speed",        "radius",        "height",        "distance", "cellSize",
      "vertical",   "maxRadius",    "horizontal",   "amplitudeMin",  "amplitudeMax",  "wavelengthMin",
      "wavelengthMax", "width",     "feather"};
  return std::find(std::begin(kSpatial), std::end(kSpatial), key) != std::end(kSpatial);
}

}  // namespace qv::base
