// One stored preset element of a group file: refused with a message and a place, or written back as a
// compact element that reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/pretty_json_writer.hpp"
#include "paint/brush_preset.hpp"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto preset = paint::json_parse_stored_preset(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!preset) {
    if (preset.error().message.empty() || preset.error().line == 0) std::abort();
    return 0;
  }
  auto w = base::PrettyJsonWriter::compact();
  paint::write_stored_presets_json(w, {&*preset, 1});
  auto text = std::move(w).finish();
  if (!text) std::abort();  // a read preset holds finite numbers only
  const auto again = paint::json_parse_stored_preset(*text);
  if (!again || !(*again == *preset)) std::abort();
  return 0;
}
