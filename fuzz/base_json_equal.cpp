// Strict JSON equality must be reflexive on anything the parser accepts and never crash.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "base/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto v = nlohmann::json::parse(data, data + size, nullptr, false);
  if (v.is_discarded()) return 0;
  if (!qv::base::json_strict_equal(v, v)) __builtin_trap();
  return 0;
}
