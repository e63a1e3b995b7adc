// The recovery record reader on arbitrary text: a record or an error text, never a crash; a record
// that reads writes text that reads back to the same record and writes the same text again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "format/recovery.hpp"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto info = format::recovery_info_from_json_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!info) {
    if (info.error().empty()) __builtin_trap();
    return 0;
  }
  const std::string text = format::write_recovery_info_json(*info);
  const auto again = format::recovery_info_from_json_text(text);
  if (!again || !(*again == *info) || format::write_recovery_info_json(*again) != text) __builtin_trap();
  return 0;
}
