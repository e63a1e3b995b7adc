// Brush settings from a parsed value (command parameters): read, write both forms (the value and its
// text), read each back: equal. A refused value has a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/json_text.hpp"
#include "paint/brush_settings_json.hpp"
#include "paint/brush_state.hpp"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = base::parse_json_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  const auto first = paint::brush_settings_from_value(*parsed);
  if (!first) {
    if (first.error().empty()) std::abort();
    return 0;
  }
  const nlohmann::json value = paint::brush_settings_to_value(*first);
  if (value.is_null()) std::abort();
  const auto from_value = paint::brush_settings_from_value(value);
  if (!from_value || !(*from_value == *first)) std::abort();
  const auto from_text = paint::json_parse_brush_settings(value.dump());
  if (!from_text || !(*from_text == *first)) std::abort();
  return 0;
}
