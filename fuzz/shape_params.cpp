// Live-shape, fill and stroke parameters from arbitrary JSON: a value or a message, never a crash;
// printed fills and strokes read back, and every live shape gives an outline.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "commands/vector/shape_commands.hpp"
#include "vector/live_shape.hpp"
#include "vector/paint_json.hpp"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto v = nlohmann::json::parse(data, data + size, nullptr, false);
  if (v.is_discarded()) return 0;
  static constexpr std::string_view kKinds[] = {"rect", "roundedRect", "ellipse", "polygon", "star", "line", "bogus"};
  for (std::string_view kind : kKinds) {
    auto live = commands::live_shape_from_json("shape.create", kind, v, std::nullopt);
    if (!live) continue;
    (void)vector::live_shape_path(*live);
    auto edited = commands::live_shape_from_json("shape.edit", kind, v, *live);
    if (!edited) __builtin_trap();  // a shape that read once has every value an edit can fall back to
  }
  const color::Color fg{};
  auto fill = vector::fill_from_json(v.is_object() && v.contains("fill") ? v["fill"] : v);
  if (fill && *fill && !vector::fill_from_json(vector::fill_to_json(**fill))) __builtin_trap();
  auto stroke = vector::stroke_from_json(v.is_object() && v.contains("stroke") ? v["stroke"] : v, std::nullopt, fg);
  if (stroke && *stroke && !vector::stroke_from_json(vector::stroke_to_json(**stroke), std::nullopt, fg)) __builtin_trap();
  return 0;
}
