// Character and paragraph style readers on arbitrary JSON: never crash, and a style that reads back
// writes to JSON that reads again to the same style (no value the writer turns into null).
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "base/json.hpp"
#include "doc/style_sheets.hpp"

using namespace qv::doc;

namespace {

template <typename Style, typename Read, typename Write>
void round_trip(const nlohmann::json& v, Read read, Write write) {
  auto first = read(v);
  if (!first) {
    if (first.error().empty()) __builtin_trap();
    return;
  }
  const nlohmann::json written = write(*first);
  auto again = read(written);
  if (!again || !(*again == *first)) __builtin_trap();
  if (!qv::base::json_strict_equal(write(*again), written)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto v = nlohmann::json::parse(data, data + size, nullptr, false);
  if (v.is_discarded()) return 0;
  round_trip<CharStyle>(v, char_style_from_value, char_style_to_value);
  round_trip<ParagraphStyle>(v, paragraph_style_from_value, paragraph_style_to_value);
  // The same input as an attribute map over default styles: an error text or a style, never a crash.
  if (v.is_object()) {
    const StyleAttrs attrs = style_attrs_from_object(v);
    if (auto c = apply_char_attrs(CharStyle{}, attrs)) round_trip<CharStyle>(char_style_to_value(*c), char_style_from_value, char_style_to_value);
    if (auto p = apply_paragraph_attrs(ParagraphStyle{}, attrs))
      round_trip<ParagraphStyle>(paragraph_style_to_value(*p), paragraph_style_from_value, paragraph_style_to_value);
    (void)style_attribute_differences(attrs, char_style_attrs(CharStyle{}));
  }
  return 0;
}
