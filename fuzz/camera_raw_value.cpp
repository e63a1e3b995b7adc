// Raw Develop settings over any JSON: an error text or a record, never a crash; whatever reads is
// written as a value that reads back to an equal record.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "algo/camera_raw_json.hpp"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto v = nlohmann::json::parse(data, data + size, nullptr, false);
  if (v.is_discarded()) return 0;
  auto first = algo::camera_raw_from_value(v);
  if (!first) {
    if (first.error().empty()) __builtin_trap();
    return 0;
  }
  const nlohmann::json written = algo::camera_raw_to_value(*first);
  if (!written.is_object() || written.size() != 50) __builtin_trap();
  auto again = algo::camera_raw_from_value(written);
  if (!again || !algo::CameraRawCodec::equal(*again, *first)) __builtin_trap();
  return 0;
}
