// The preset libraries of the preferences: a value is read whole or refused with a message; what reads
// is written, read again and equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/json_text.hpp"
#include "presets/library_records.hpp"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto value = base::parse_json_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  auto read = presets::preset_libraries_from_value(*value);
  if (!read) {
    if (read.error().empty()) std::abort();
    return 0;
  }
  auto written = presets::preset_libraries_to_value(*read);
  if (!written) return 0;  // a text that is not UTF-8 is refused by the writer, never written
  auto again = presets::preset_libraries_from_value(*written);
  if (!again || !presets::PresetLibrariesCodec::equal(*again, *read)) std::abort();
  return 0;
}
