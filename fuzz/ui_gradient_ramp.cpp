// The gradient editor's ramp from raw floats (stops, opacity stops and midpoints of any value, NaN and
// infinities included, a ramp of any size and a pointer anywhere): a hit names a marker that exists,
// and a drag's parameters hold the held index and a location within 0..1 (0.05..0.95 for a midpoint).
#include <cmath>
#include <cstdlib>

#include "fuzz_take.hpp"
#include "ui/panels/properties/gradient_editor.hpp"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vector::Fill::Gradient g;
  const uint8_t counts = fuzz::take<uint8_t>(data, size);
  for (int i = 0; i < (counts & 7); ++i) g.stops.push_back({fuzz::take<float>(data, size), color::Color{}});
  for (int i = 0; i < ((counts >> 3) & 3); ++i)
    g.opacity_stops.push_back({fuzz::take<float>(data, size), fuzz::take<float>(data, size)});
  for (int i = 0; i < ((counts >> 5) & 7); ++i) g.midpoints.push_back(fuzz::take<float>(data, size));
  ui::RectF widget;
  widget.x0 = fuzz::take<float>(data, size);
  widget.y0 = fuzz::take<float>(data, size);
  widget.x1 = widget.x0 + fuzz::take<float>(data, size);
  widget.y1 = widget.y0 + 58;
  const ui::RectF ramp = ui::gradient_ramp_rect(widget);
  const ui::GradientDisplayLists lists = ui::gradient_display_lists(g);
  while (size > 0) {
    const float px = fuzz::take<float>(data, size), py = fuzz::take<float>(data, size);
    if (const auto hit = ui::gradient_stop_hit(ramp, lists, px, py)) {
      const size_t n = hit->kind == 0 ? lists.stops.size() : hit->kind == 1 ? lists.opacity.size() : lists.stops.size() - 1;
      if (hit->index >= n) std::abort();
    }
    const ui::GradientHandle held{fuzz::take<uint8_t>(data, size) % 3u, fuzz::take<uint8_t>(data, size)};
    const nlohmann::json p = ui::gradient_drag_params(held, ramp, lists, g, 1, px, py);
    if (p["index"] != held.index || p["layer"] != 1) std::abort();
    if (p.contains("location")) {
      const double l = p["location"].get<double>();
      const bool midpoint = held.kind == 2;
      if (!std::isfinite(l) || l < (midpoint ? 0.05f : 0.0) || l > (midpoint ? 0.95f : 1.0)) std::abort();
    }
  }
  return 0;
}
