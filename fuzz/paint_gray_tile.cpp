// Grey tiles in JSON text from preset files: the text reader refuses with a message and a place, or gives
// a well-formed tile that the writer puts back to the same tile; where the text has no repeated member
// and no surplus array element, the value reader of the same text agrees with it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json_text.hpp"
#include "paint/gray_tile_json.hpp"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto nodes = base::parse_json_nodes(text);
  if (!nodes) return 0;
  const auto from_text = paint::gray_tile_from_json_text(*nodes);
  const auto from_value = paint::gray_tile_from_value(base::parse_json_text(text).value());
  if (!from_text) {
    if (from_text.error().message.empty() || from_text.error().line == 0) std::abort();
    // Only what a parsed value cannot show may fail from text alone.
    const std::string& m = from_text.error().message;
    if (from_value && m.rfind("duplicate field", 0) != 0 && m != "trailing characters") std::abort();
    return 0;
  }
  if (!from_text->valid()) std::abort();
  if (!from_value || !(*from_value == *from_text)) std::abort();
  std::string written;
  paint::gray_tile_to_json_text(written, "tile", *from_text);
  auto back = base::parse_json_nodes(written);
  if (!back || back->members.size() != 1) std::abort();
  const auto again = paint::gray_tile_from_json_text(back->members[0].value);
  if (!again || !(*again == *from_text)) std::abort();
  return 0;
}
