// The preset path language over any text: a parse either fails with a message or gives closed subpaths
// of finite points, combined or subtracted, each with a knot; no input reaches a record as inf or nan.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "presets/preset_path.hpp"

using namespace qv;

namespace {

bool finite(const vector::Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto path = presets::parse_preset_path(text);
  if (!path) {
    if (path.error().empty()) std::abort();
    return 0;
  }
  if (path->subpaths.empty()) std::abort();
  for (const vector::Subpath& s : path->subpaths) {
    if (!s.closed || s.knots.empty()) std::abort();
    if (s.op != vector::SubpathOp::Combine && s.op != vector::SubpathOp::Subtract) std::abort();
    for (const vector::Knot& k : s.knots)
      if (!finite(k.anchor) || !finite(k.in_ctrl) || !finite(k.out_ctrl)) std::abort();
  }
  return 0;
}
