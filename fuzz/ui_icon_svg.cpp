// Icon drawings from arbitrary text: a drawing either is refused with a text or strokes into coverage
// bytes of the asked size, every point of its path finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/toolkit/icons.hpp"

using namespace qv::ui;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto path = parse_icon_svg(text);
  if (!path) {
    if (path.error().empty()) __builtin_trap();
    return 0;
  }
  for (const auto& sp : path->subpaths)
    for (const auto& k : sp.knots)
      if (!std::isfinite(k.anchor.x) || !std::isfinite(k.anchor.y)) __builtin_trap();
  auto alpha = render_icon_alpha(text, 16);
  if (!alpha || alpha->size() != 256) __builtin_trap();
  return 0;
}
