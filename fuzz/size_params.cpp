// Canvas and layer size edits of any numbers (NaN, infinities, huge, negative; any bounds and sides):
// a "image.canvasSize" answer has whole, finite sides of at least 1, the edited side as asked and a
// size that differs from the document's; an "edit.transform" answer keeps the bounds as its frame,
// scales from their top-left corner to finite sides of at least 1, and moves a side by half a pixel or
// more. Both write JSON that serialises.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "ui/panels/properties/document_props.hpp"
#include "ui/panels/properties/layer_props_ui.hpp"

using namespace qv;

namespace {

template <class T>
T take(const uint8_t*& p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  p += sizeof v;
  return v;
}

void check_canvas(uint32_t w, uint32_t h, bool width_edited, float v, bool linked) {
  const auto params = ui::canvas_size_params(w, h, width_edited, v, linked);
  const uint32_t side = width_edited ? w : h, other = width_edited ? h : w;
  const double edited = std::fmax(std::round(static_cast<double>(v)), 1.0);
  if (!params) {
    // None only for a value that is no number, a linked side of 0 to scale by, or a size that stays.
    if (!std::isfinite(v) || (linked && side == 0)) return;
    if (edited != side || other == 0) std::abort();
    return;
  }
  const nlohmann::json& p = *params;
  if (!p["width"].is_number_float() || !p["height"].is_number_float() || p["anchor"] != "center") std::abort();
  const double nw = p["width"].get<double>(), nh = p["height"].get<double>();
  for (double s : {nw, nh})
    if (!std::isfinite(s) || s < 1 || s != std::floor(s)) std::abort();
  if (nw == w && nh == h) std::abort();
  if ((width_edited ? nw : nh) != edited) std::abort();
  if (!linked && (width_edited ? nh != std::fmax(h, 1.0) : nw != std::fmax(w, 1.0))) std::abort();
  (void)p.dump();
}

void check_transform(const geom::Rect& b, bool we, float nw, bool he, float nh, bool linked) {
  const auto params = ui::size_edit_params(7, b, we, nw, he, nh, linked);
  if (!params) return;
  if (b.empty() || (we && !std::isfinite(nw)) || (he && !std::isfinite(nh))) std::abort();
  const nlohmann::json& p = *params;
  if (p["layer"] != 7 || p["rect"] != nlohmann::json{b.x0, b.y0, b.x1, b.y1}) std::abort();
  const nlohmann::json& q = p["quad"];
  if (!q.is_array() || q.size() != 4) std::abort();
  for (const nlohmann::json& corner : q)
    for (const nlohmann::json& c : corner)
      if (!c.is_number() || !std::isfinite(c.get<double>())) std::abort();
  if (q[0][0].get<double>() != b.x0 || q[0][1].get<double>() != b.y0) std::abort();
  const double W = q[1][0].get<double>() - b.x0, H = q[3][1].get<double>() - b.y0;
  if (!(W >= 1 - 1e-6) || !(H >= 1 - 1e-6)) std::abort();
  if (std::fabs(W - static_cast<double>(b.width())) < 0.5 - 1e-6 && std::fabs(H - static_cast<double>(b.height())) < 0.5 - 1e-6)
    std::abort();
  (void)p.dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kNeed = 4 + 4 + 4 + 1 + 16 + 4 + 4;
  if (size < kNeed) return 0;
  const uint8_t* p = data;
  const auto w = take<uint32_t>(p), h = take<uint32_t>(p);
  const auto v = take<float>(p);
  const auto flags = take<uint8_t>(p);
  geom::Rect b;
  b.x0 = take<int32_t>(p);
  b.y0 = take<int32_t>(p);
  b.x1 = take<int32_t>(p);
  b.y1 = take<int32_t>(p);
  const auto nw = take<float>(p), nh = take<float>(p);
  check_canvas(w, h, flags & 1, v, flags & 2);
  check_transform(b, flags & 4, nw, flags & 8, nh, flags & 16);
  return 0;
}
