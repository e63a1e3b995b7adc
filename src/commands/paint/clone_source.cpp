// Resolving the clone source and resampling a transformed one.
#include "commands/paint/clone_source.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

std::optional<geom::Point> point_at(const json& params, std::string_view key) {
  const auto p = engine::point_param(params, key);
  if (!p) return std::nullopt;
  return geom::Point{(*p)[0], (*p)[1]};
}

size_t slot_index(const Engine& engine) {
  return std::min<size_t>(engine.active_clone_source, 4);
}

int32_t round_sat(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
}

}  // namespace

bool CloneSourceMapping::pure_offset() const {
  return std::abs(m[0] - 1) < 1e-12 && std::abs(m[1]) < 1e-12 && std::abs(m[2]) < 1e-12 &&
         std::abs(m[3] - 1) < 1e-12;
}

geom::Point CloneSourceMapping::apply(geom::Point p) const {
  const double dx = p.x - anchor.x, dy = p.y - anchor.y;
  return {source.x + m[0] * dx + m[1] * dy, source.y + m[2] * dx + m[3] * dy};
}

std::pair<int32_t, int32_t> CloneSourceMapping::integer_offset() const {
  return {round_sat(source.x - anchor.x), round_sat(source.y - anchor.y)};
}

base::expected<ResolvedCloneSource, CommandError> resolve_clone_source(const Engine& engine,
                                                                       const json& params, double first_x,
                                                                       double first_y, std::string_view id) {
  const CloneSourceSlot& slot = engine.clone_sources[slot_index(engine)];
  const json* aligned_v = CommandParams{{}, &params}.get("aligned");
  const bool aligned = aligned_v && aligned_v->is_boolean() ? aligned_v->get<bool>() : true;
  double sx = slot.width, sy = slot.height, rotation = slot.rotation;
  bool flip_h = slot.flip_h, flip_v = slot.flip_v;
  if (CommandParams{{}, &params}.get("scale") || CommandParams{{}, &params}.get("rotation") ||
      CommandParams{{}, &params}.get("flipH") || CommandParams{{}, &params}.get("flipV")) {
    sx = sy = 100;
    if (const json* s = CommandParams{{}, &params}.get("scale"); s && s->is_array()) {
      if (s->size() > 0 && (*s)[0].is_number()) sx = (*s)[0].get<double>();
      if (s->size() > 1 && (*s)[1].is_number()) sy = (*s)[1].get<double>();
    }
    const json* r = CommandParams{{}, &params}.get("rotation");
    rotation = r && r->is_number() ? r->get<double>() : 0.0;
    const json* fh = CommandParams{{}, &params}.get("flipH");
    const json* fv = CommandParams{{}, &params}.get("flipV");
    flip_h = fh && fh->is_boolean() && fh->get<bool>();
    flip_v = fv && fv->is_boolean() && fv->get<bool>();
  }
  // A destination offset is rotated by the angle, then divided by the scales: the inverse of the map
  // that scales the source and turns it the other way.
  const double ax = std::max(sx / 100.0, 0.001) * (flip_h ? -1 : 1);
  const double ay = std::max(sy / 100.0, 0.001) * (flip_v ? -1 : 1);
  const double t = rotation * 0.017453292519943295, c = std::cos(t), s = std::sin(t);
  ResolvedCloneSource out;
  out.mapping.m = {c / ax, -s / ax, s / ay, c / ay};
  const geom::Point first{first_x, first_y};
  out.mapping.anchor = point_at(params, "anchor").value_or(first);
  if (auto offset = point_at(params, "offset")) {
    out.mapping.source = {out.mapping.anchor.x + offset->x, out.mapping.anchor.y + offset->y};
  } else if (auto src = point_at(params, "source")) {
    out.mapping.source = *src;
  } else if (slot.source) {
    out.mapping.source = {slot.source->x, slot.source->y};
    out.mapping.anchor = aligned && slot.anchor ? geom::Point{slot.anchor->x, slot.anchor->y} : first;
    if (aligned) out.anchor_to_store = out.mapping.anchor;
  } else {
    return base::unexpected(CommandError::invalid_params(
        id, "missing `source` ([x,y]) or `offset` ([dx,dy]); or set one with cloneSource.set"));
  }
  return out;
}

void store_clone_anchor(Engine& engine, const ResolvedCloneSource& resolved) {
  if (!resolved.anchor_to_store) return;
  engine.clone_sources[slot_index(engine)].anchor =
      ClonePoint{resolved.anchor_to_store->x, resolved.anchor_to_store->y};
}

namespace {

// One destination row of the resampling; `premultiply` is a template argument so the channel loops of
// the common case carry no alpha test, and so is the channel count where it is a common one (0: any),
// so that the sums stay in registers.
template <bool kPremultiply, uint32_t kChannels>
void resample_row(const raster::PixelRegion& sampled, const CloneSourceMapping& mapping, int32_t y, int32_t x0,
                  int32_t x1, uint32_t alpha_index, float* o, float* spill) {
  const uint32_t ch = kChannels ? kChannels : sampled.channels;
  std::array<float, kChannels ? kChannels : 1> held{};
  float* const acc = kChannels ? held.data() : spill;
  const geom::Rect& s = sampled.rect;
  const size_t row_stride = static_cast<size_t>(s.width()) * ch;
  const auto add = [&](const float* p, float w) {
    if constexpr (kPremultiply) {
      const float a = p[alpha_index];
      for (uint32_t c = 0; c < ch; ++c) acc[c] += w * (c != alpha_index ? p[c] * a : p[c]);
    } else {
      for (uint32_t c = 0; c < ch; ++c) acc[c] += w * p[c];
    }
  };
  const auto add_checked = [&](int64_t x, int64_t yy, double w) {
    if (x < s.x0 || yy < s.y0 || x >= s.x1 || yy >= s.y1 || w == 0) return;
    add(sampled.px(static_cast<int32_t>(x), static_cast<int32_t>(yy)), static_cast<float>(w));
  };
  for (int32_t x = x0; x < x1; ++x, o += ch) {
    const geom::Point q = mapping.apply({x + 0.5, y + 0.5});
    const double qx = q.x - 0.5, qy = q.y - 0.5;
    if (!std::isfinite(qx) || !std::isfinite(qy)) continue;
    const double fx0 = std::floor(qx), fy0 = std::floor(qy);
    if (std::abs(fx0) > 4e9 || std::abs(fy0) > 4e9) continue;
    const auto ix = static_cast<int64_t>(fx0), iy = static_cast<int64_t>(fy0);
    const double fx = qx - fx0, fy = qy - fy0;
    for (uint32_t c = 0; c < ch; ++c) acc[c] = 0.0f;
    if (ix >= s.x0 && iy >= s.y0 && ix + 1 < s.x1 && iy + 1 < s.y1) {
      // All four taps inside: no bounds test per tap.
      const float* p00 = sampled.px(static_cast<int32_t>(ix), static_cast<int32_t>(iy));
      const float* p01 = p00 + row_stride;
      add(p00, static_cast<float>((1 - fx) * (1 - fy)));
      add(p00 + ch, static_cast<float>(fx * (1 - fy)));
      add(p01, static_cast<float>((1 - fx) * fy));
      add(p01 + ch, static_cast<float>(fx * fy));
    } else {
      add_checked(ix, iy, (1 - fx) * (1 - fy));
      add_checked(ix + 1, iy, fx * (1 - fy));
      add_checked(ix, iy + 1, (1 - fx) * fy);
      add_checked(ix + 1, iy + 1, fx * fy);
    }
    if constexpr (kPremultiply) {
      const float a = acc[alpha_index];
      for (uint32_t c = 0; c < ch; ++c) o[c] = c == alpha_index ? a : a > 1e-6f ? acc[c] / a : 0.0f;
    } else {
      for (uint32_t c = 0; c < ch; ++c) o[c] = acc[c];
    }
  }
}

// A mapping that moves every pixel by whole pixels with nothing to blend: no turn or scale, and an
// anchor and source on whole coordinates small enough that each position is computed exactly, so
// every sample lands on one source pixel with weight 1.
std::optional<std::pair<int32_t, int32_t>> whole_pixel_shift(const CloneSourceMapping& m) {
  if (!(m.m[0] == 1 && m.m[1] == 0 && m.m[2] == 0 && m.m[3] == 1)) return std::nullopt;
  constexpr double kExact = 1 << 30;
  for (double v : {m.anchor.x, m.anchor.y, m.source.x, m.source.y})
    if (!(std::abs(v) < kExact) || v != std::floor(v)) return std::nullopt;
  return std::pair{static_cast<int32_t>(m.source.x - m.anchor.x), static_cast<int32_t>(m.source.y - m.anchor.y)};
}

}  // namespace

raster::PixelRegion resample_clone_source(const raster::PixelRegion& sampled, const geom::Rect& rect,
                                          const CloneSourceMapping& mapping, bool has_alpha,
                                          uint32_t color_channels) {
  raster::PixelRegion out{{}, rect, sampled.channels};
  out.samples.assign(rect.area() * sampled.channels, 0.0f);
  if (rect.empty()) return out;
  // Without alpha a whole-pixel shift is a copy of the rows that overlap the buffer: the bilinear sum
  // of one tap at weight 1 and three at weight 0 is that tap's sample.
  if (const auto shift = whole_pixel_shift(mapping); shift && !has_alpha) {
    const int64_t dx = shift->first, dy = shift->second;
    const geom::Rect& s = sampled.rect;
    const int64_t x0 = std::max<int64_t>(rect.x0, int64_t{s.x0} - dx), x1 = std::min<int64_t>(rect.x1, int64_t{s.x1} - dx);
    const int64_t y0 = std::max<int64_t>(rect.y0, int64_t{s.y0} - dy), y1 = std::min<int64_t>(rect.y1, int64_t{s.y1} - dy);
    for (int64_t y = y0; x0 < x1 && y < y1; ++y)
      std::memcpy(out.px(static_cast<int32_t>(x0), static_cast<int32_t>(y)),
                  sampled.px(static_cast<int32_t>(x0 + dx), static_cast<int32_t>(y + dy)),
                  static_cast<size_t>(x1 - x0) * sampled.channels * sizeof(float));
    return out;
  }
  // One accumulator for the whole call; every pixel reuses it.
  std::vector<float> acc(sampled.channels);
  for (int32_t y = rect.y0; y < rect.y1; ++y) {
    float* row = out.px(rect.x0, y);
    const auto run = [&]<bool kAlpha, uint32_t kChannels>() {
      resample_row<kAlpha, kChannels>(sampled, mapping, y, rect.x0, rect.x1, color_channels, row, acc.data());
    };
    // Grey with alpha, RGB without and with, CMYK with.
    switch (sampled.channels * 2 + (has_alpha ? 1 : 0)) {
      case 2 * 2 + 1: run.template operator()<true, 2>(); break;
      case 3 * 2: run.template operator()<false, 3>(); break;
      case 4 * 2 + 1: run.template operator()<true, 4>(); break;
      case 5 * 2 + 1: run.template operator()<true, 5>(); break;
      default:
        if (has_alpha) run.template operator()<true, 0>();
        else run.template operator()<false, 0>();
    }
  }
  return out;
}

}  // namespace qv::commands
