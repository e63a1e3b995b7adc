// Paths read from arbitrary JSON: never a crash, a failure always has a message, and a path read back
// from its own written form is equal to it (non-finite coordinates excepted: they write as null).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "vector/path_json.hpp"

namespace {

bool finite(const qv::vector::Path& p) {
  for (const auto& sp : p.subpaths)
    for (const auto& k : sp.knots)
      for (const auto& pt : {k.anchor, k.in_ctrl, k.out_ctrl})
        if (!std::isfinite(pt.x) || !std::isfinite(pt.y)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto v = nlohmann::json::parse(data, data + size, nullptr, false);
  if (v.is_discarded()) return 0;
  auto path = qv::vector::path_from_json(v);
  if (!path) {
    if (path.error().empty()) __builtin_trap();
    return 0;
  }
  const nlohmann::json written = qv::vector::path_to_json(*path);
  auto again = qv::vector::path_from_json(written);
  if (!again) __builtin_trap();
  if (finite(*path) && !(*again == *path)) __builtin_trap();
  if (qv::vector::path_to_json(*again) != written && finite(*path)) __builtin_trap();
  return 0;
}
