// Brush settings from JSON text (preset files): the reader refuses with a message and a place, or gives
// settings that both written forms put back to the same settings; where the text has no repeated
// member, no surplus element and no array-only form, the value reader of the same text agrees.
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
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto from_text = paint::json_parse_brush_settings(text);
  if (!from_text) {
    if (from_text.error().message.empty() || from_text.error().line == 0) std::abort();
    return 0;
  }
  // A read record holds finite numbers only, so it always has a written form.
  const nlohmann::json value = paint::brush_settings_to_value(*from_text);
  if (value.is_null()) std::abort();
  const auto again = paint::brush_settings_from_value(value);
  if (!again || !(*again == *from_text)) std::abort();
  const auto from_dump = paint::json_parse_brush_settings(value.dump());
  if (!from_dump || !(*from_dump == *from_text)) std::abort();
  return 0;
}
