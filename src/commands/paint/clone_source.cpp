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

bool CloneMapping::pure_offset() const {
  return std::abs(m[0] - 1) < 1e-12 && std::abs(m[1]) < 1e-12 && std::abs(m[2]) < 1e-12 &&
         std::abs(m[3] - 1) < 1e-12;
}

geom::Point CloneMapping::apply(geom::Point p) const {
  const double dx = p.x - anchor.x, dy = p.y - anchor.y;
  return {source.x + m[0] * dx + m[1] * dy, source.y + m[2] * dx + m[3] * dy};
}

std::pair<int32_t, int32_t> CloneMapping::integer_offset() const {
  return {round_sat(source.x - anchor.x), round_sat(source.y - anchor.y)};
}

base::expected<ResolvedCloneSource, CommandError> clone_mapping_for_stroke(const Engine& engine,
                                                                           const json& params, double first_x,
                                                                           double first_y,
                                                                           std::string_view id) {
  const CloneSource& slot = engine.clone_sources[slot_index(engine)];
  const CommandParams args{id, &params};
  double sx = slot.width, sy = slot.height, rotation = slot.rotation;
  bool aligned = true, flip_h = slot.flip_h, flip_v = slot.flip_v;
  // A stroke that gives any of its own transform takes none of the slot's.
  if (args.get("scale") || args.get("rotation") || args.get("flipH") || args.get("flipV")) {
    sx = sy = 100;
    if (const json* s = args.get("scale"); s && s->is_array()) {
      if (s->size() > 0 && (*s)[0].is_number()) sx = (*s)[0].get<double>();
      if (s->size() > 1 && (*s)[1].is_number()) sy = (*s)[1].get<double>();
    }
    const json* r = args.get("rotation");
    rotation = r && r->is_number() ? r->get<double>() : 0.0;
    flip_h = flip_v = false;
  }
  if (auto refused = read_flags(args, {{"aligned", &aligned}, {"flipH", &flip_h}, {"flipV", &flip_v}}))
    return base::unexpected(std::move(*refused));
  ResolvedCloneSource out;
  out.mapping.m = clone_transform_matrix(sx, sy, rotation, flip_h, flip_v);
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

// One destination row of the resampling. Each of the four taps is a pointer, to the source pixel or
// to `zero` where it falls outside the buffer; with alpha the taps are premultiplied into `scratch`
// (four pixels), then blended as two lerps along x and one along y, in floats, so the result is the
// same whichever loop runs. `kPremultiply` and the common channel counts (0: any) are template
// arguments so that the channel loops carry no alpha test and unroll.
template <bool kPremultiply, uint32_t kChannels>
void resample_row(const raster::PixelRegion& sampled, const CloneMapping& mapping, int32_t y, int32_t x0,
                  int32_t x1, uint32_t alpha_index, float* o, const float* zero, float* scratch) {
  const uint32_t ch = kChannels ? kChannels : sampled.channels;
  const geom::Rect& s = sampled.rect;
  const size_t row_stride = static_cast<size_t>(s.width()) * ch;
  const auto tap = [&](int64_t x, int64_t yy) -> const float* {
    if (x < s.x0 || yy < s.y0 || x >= s.x1 || yy >= s.y1) return zero;
    return sampled.px(static_cast<int32_t>(x), static_cast<int32_t>(yy));
  };
  for (int32_t x = x0; x < x1; ++x, o += ch) {
    const geom::Point q = mapping.apply({x + 0.5, y + 0.5});
    const double u = q.x - 0.5, v = q.y - 0.5;
    const double fu = std::floor(u), fv = std::floor(v);
    // Past the buffer by more than any rectangle reaches, or not a number: all four taps are outside.
    if (!(std::abs(fu) <= 4e9) || !(std::abs(fv) <= 4e9)) {
      for (uint32_t c = 0; c < ch; ++c) o[c] = 0.0f;
      continue;
    }
    const auto i = static_cast<int64_t>(fu), j = static_cast<int64_t>(fv);
    const auto fx = static_cast<float>(u - fu), fy = static_cast<float>(v - fv);
    const float *p00, *p10, *p01, *p11;
    if (i >= s.x0 && j >= s.y0 && i + 1 < s.x1 && j + 1 < s.y1) {
      p00 = sampled.px(static_cast<int32_t>(i), static_cast<int32_t>(j));
      p10 = p00 + ch;
      p01 = p00 + row_stride;
      p11 = p01 + ch;
    } else {
      p00 = tap(i, j);
      p10 = tap(i + 1, j);
      p01 = tap(i, j + 1);
      p11 = tap(i + 1, j + 1);
    }
    if constexpr (kPremultiply) {
      const float* taps[4] = {p00, p10, p01, p11};
      for (size_t t = 0; t < 4; ++t) {
        float* d = scratch + t * ch;
        const float a = taps[t][alpha_index];
        for (uint32_t c = 0; c < ch; ++c) d[c] = c != alpha_index ? taps[t][c] * a : taps[t][c];
      }
      p00 = scratch;
      p10 = scratch + ch;
      p01 = scratch + 2 * ch;
      p11 = scratch + 3 * ch;
    }
    for (uint32_t c = 0; c < ch; ++c) {
      const float top = p00[c] + (p10[c] - p00[c]) * fx;
      const float bottom = p01[c] + (p11[c] - p01[c]) * fx;
      o[c] = top + (bottom - top) * fy;
    }
    if constexpr (kPremultiply) {
      const float a = o[alpha_index];
      for (uint32_t c = 0; c < ch; ++c)
        if (c != alpha_index) o[c] = a > 1e-6f ? o[c] / a : 0.0f;
    }
  }
}

// A mapping that moves every pixel by whole pixels with nothing to blend: no turn or scale, and an
// anchor and source on whole coordinates small enough that each position is computed exactly, so
// every sample lands on one source pixel with weight 1.
std::optional<std::pair<int32_t, int32_t>> whole_pixel_shift(const CloneMapping& m) {
  if (!(m.m[0] == 1 && m.m[1] == 0 && m.m[2] == 0 && m.m[3] == 1)) return std::nullopt;
  constexpr double kExact = 1 << 30;
  for (double v : {m.anchor.x, m.anchor.y, m.source.x, m.source.y})
    if (!(std::abs(v) < kExact) || v != std::floor(v)) return std::nullopt;
  return std::pair{static_cast<int32_t>(m.source.x - m.anchor.x), static_cast<int32_t>(m.source.y - m.anchor.y)};
}

}  // namespace

raster::PixelRegion resample_clone_patch(const raster::PixelRegion& sampled, const geom::Rect& rect,
                                         const CloneMapping& mapping, bool has_alpha,
                                         uint32_t color_channels) {
  raster::PixelRegion out{{}, rect, sampled.channels};
  out.samples.assign(rect.area() * sampled.channels, 0.0f);
  if (rect.empty()) return out;
  // Without alpha a whole-pixel shift is a copy of the rows that overlap the buffer: lerps at the
  // fraction 0 give the first tap's sample.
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
  // One zero pixel for the taps outside the buffer and four premultiplied taps, for the whole call.
  const std::vector<float> zero(sampled.channels, 0.0f);
  std::vector<float> scratch(size_t{4} * sampled.channels);
  for (int32_t y = rect.y0; y < rect.y1; ++y) {
    float* row = out.px(rect.x0, y);
    const auto run = [&]<bool kAlpha, uint32_t kChannels>() {
      resample_row<kAlpha, kChannels>(sampled, mapping, y, rect.x0, rect.x1, color_channels, row, zero.data(),
                                      scratch.data());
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
