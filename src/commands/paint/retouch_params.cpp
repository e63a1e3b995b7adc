// Reading a retouch stroke, its sampling parameters, the sampling composite and availability.
#include "commands/paint/retouch_params.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/memory.hpp"
#include "base/messages.hpp"
#include "commands/paint/stroke_params.hpp"
#include "compose/composite.hpp"
#include "doc/tree.hpp"
#include "edit/pixels/color.hpp"
#include "edit/pixels/target.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "paint/dab_mask.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Turns a command's JSON into a checked stroke, measures the area its dabs will cover and builds
// the layer composite that sampling tools read. A stroke is parsed first, with its points and size
// bounded; those bounds are what let layout_stroke compute its rectangle and memory need without
// overflow, and the memory check comes before the caller reads any pixels. Failures travel back as
// errors for the caller to return. No state is kept between calls, and neither the engine nor the
// document passed in is changed.
constexpr float kMaxRetouchSize = 5000;

// Empty when json_number yields nothing, so each caller supplies its own default.
std::optional<float> number(const json& params, std::string_view key) {
  const std::optional<double> v = json_number(CommandParams{{}, &params}.get(key));
  return v ? std::optional<float>(static_cast<float>(*v)) : std::nullopt;
}

// The rectangle of every dab of the stroke, in 64 bits so that no edge wraps.
struct WideRect {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

}  // namespace

base::expected<StrokeParams, CommandError> parse_stroke_params(const Engine& engine, const json& params,
                                                               std::string_view id) {
  const json* points = CommandParams{{}, &params}.get("points");
  if (!points) return base::unexpected(CommandError::invalid_params(id, "missing `points`"));
  StrokeParams out;
  if (points->is_array())
    for (const json& e : *points) {
      // A malformed entry is dropped, not refused: [[10,20],[5],["a",1],[30,40,0.5]] leaves two
      // points, with pressures 1.0 and 0.5. If nothing is left, or `points` is not an array, the
      // stroke is refused as empty.
      if (!e.is_array() || e.size() < 2 || !e[0].is_number() || !e[1].is_number()) continue;
      paint::StrokePoint p;
      p.x = e[0].get<double>();
      p.y = e[1].get<double>();
      p.pressure = e.size() > 2 && e[2].is_number() ? static_cast<float>(e[2].get<double>()) : 1.0f;
      out.points.push_back(p);
    }
  if (out.points.empty()) return base::unexpected(CommandError::invalid_params(id, "`points` is empty"));
  // Points far off the canvas would have the stroke walk place its dabs across millions of pixels.
  if (auto checked = check_stroke_points(out.points, id); !checked) return base::unexpected(checked.error());

  // Starts from a copy of the current tool's brush, so settings the command does not mention keep
  // the tool's values and the tool itself is not altered.
  paint::BrushSettings b = engine.tool_settings.settings;
  b.size = std::max(number(params, "size").value_or(b.size), 1.0f);
  // std::max passes a NaN first argument through, and the negated comparison then refuses it along
  // with sizes that are too large.
  if (!(b.size <= kMaxRetouchSize))
    return base::unexpected(CommandError::invalid_params(id, "`size` must be at most 5000 px"));
  auto percent = [&](std::string_view key, float def, float low) {
    const float v = number(params, key).value_or(def);
    return (std::isnan(v) ? low : std::clamp(v, low, 100.0f)) / 100.0f;
  };
  // The brush stores a fraction while `percent` works in 0..100, so a tool hardness of 0.8 goes in
  // as 80 and comes out as 0.8. Opacity and flow default to 100 instead of the tool's values.
  b.hardness = percent("hardness", b.hardness * 100.0f, 0.0f);
  b.opacity = percent("opacity", 100.0f, 1.0f);
  b.flow = percent("flow", 100.0f, 1.0f);
  const float spacing = number(params, "spacing").value_or(25.0f);
  // Spacing may exceed the brush size: 250 becomes 2.5.
  b.spacing = (std::isnan(spacing) ? 1.0f : std::clamp(spacing, 1.0f, 1000.0f)) / 100.0f;
  b.erase = false;
  out.brush = std::move(b);

  const edit::PixelTarget target = edit::parse_pixel_target(params);
  // Returns before a layer is looked up, so a stroke on a channel or the quick mask does not fail
  // for want of a suitable layer.
  if (target.kind == edit::PixelTarget::Kind::AlphaChannel ||
      target.kind == edit::PixelTarget::Kind::QuickMask)
    return out;
  auto layer = layer_arg_or_active(engine, params);
  if (!layer) return base::unexpected(layer.error());
  out.layer = *layer;
  return out;
}

base::expected<SampleLayer, CommandError> parse_sample_layer(const json& params, std::string_view id) {
  const json* v = CommandParams{{}, &params}.get("sampleLayer");
  // A missing or non-string value means the current layer; only an unknown string is refused.
  if (!v || !v->is_string()) return SampleLayer::Current;
  const std::string& s = v->get_ref<const std::string&>();
  if (s == "current") return SampleLayer::Current;
  if (s == "currentAndBelow") return SampleLayer::CurrentAndBelow;
  if (s == "all") return SampleLayer::All;
  return base::unexpected(CommandError::invalid_params(
      id, fmt::format("unknown sampleLayer `{}` (current|currentAndBelow|all)", s)));
}

base::expected<color::BlendMode, CommandError> parse_stroke_blend_mode(const json& params,
                                                                       std::string_view id) {
  const json* v = CommandParams{{}, &params}.get("mode");
  if (!v || !v->is_string()) return color::BlendMode::Normal;
  const std::string& s = v->get_ref<const std::string&>();
  if (auto m = color::parse_blend_mode(s)) return *m;
  return base::unexpected(CommandError::invalid_params(id, fmt::format("unknown blend mode `{}`", s)));
}

paint::PixelRegion composite_for_sampling(const doc::Document& document, std::optional<doc::LayerId> layer,
                                          SampleLayer sample, const geom::Rect& rect,
                                          raster::PixelFormat format) {
  paint::PixelRegion out;
  out.channels = static_cast<uint32_t>(raster::samples_per_pixel(format));
  if (rect.empty()) return out;
  out.rect = rect;
  const doc::Document* source = &document;
  doc::Document hidden;
  // For the other two values, or without a layer id, the whole document is composited.
  if (sample == SampleLayer::CurrentAndBelow && layer) {
    const std::vector<doc::LayerEntry> entries = doc::collect_layer_paths(document);
    auto at = std::find_if(entries.begin(), entries.end(),
                           [&](const doc::LayerEntry& e) { return e.layer->id == *layer; });
    // The entries after the layer count as lying above it. If it is not found or is the last,
    // there is nothing to hide and the copy is spared.
    if (at != entries.end() && at + 1 != entries.end()) {
      std::vector<doc::LayerId> above;
      for (auto it = at + 1; it != entries.end(); ++it) above.push_back(it->layer->id);
      // Layers are hidden in a copy, which is why ids are collected: the entries point into the
      // caller's document.
      hidden = document;
      for (doc::LayerId id : above)
        if (doc::Layer* l = doc::find_layer(hidden, id)) l->visible = false;
      source = &hidden;
    }
  }
  const compose::RgbaBuffer composite = compose::composite_region(*source, rect);
  const size_t n = rect.area();
  out.samples.resize(n * out.channels);
  for (size_t i = 0; i < n; ++i) {
    const float* px = composite.px(i);
    edit::encode_color_for_mode(format.alpha, format.mode, px[0], px[1], px[2], px[3],
                                std::span(out.samples.data() + i * out.channels, out.channels));
  }
  return out;
}

Availability retouch_available(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return std::string("no document open");
  const ChannelTarget& t = slot->channel_view.target_channel;
  // Checked in order: quick mask, then alpha channel, then layer. An empty result means available,
  // so the first two allow painting whatever layer is active.
  if (t.kind == ChannelTarget::Kind::None && slot->document->quick_mask) return std::nullopt;
  if (t.kind == ChannelTarget::Kind::Alpha && t.index < slot->document->channels.size()) return std::nullopt;
  auto layer = active_layer(engine);
  if (!layer) return std::move(layer.error());
  // A layer without pixels of its own still qualifies if it has a mask to paint on.
  if (doc::layer_kind((*layer)->content) == doc::LayerKind::Raster || (*layer)->mask) return std::nullopt;
  return base::compose(base::msg::kNotPixelLayer, {{"what", layer_kind_display_name(**layer)}});
}

base::expected<StrokeLayout, CommandError> layout_stroke(const StrokeParams& stroke, int32_t margin,
                                                         uint64_t floats_per_pixel, std::string_view what) {
  StrokeLayout out;
  out.dabs = paint::compute_stroke_dabs(stroke.points, stroke.brush);
  out.tip = paint::prepare_brush_tip(stroke.brush);
  const bool sampled = out.tip.main_tip != nullptr;
  WideRect r;
  bool first = true;
  for (const paint::Dab& d : out.dabs) {
    const geom::Rect dr = paint::dab_rect(d, sampled);
    if (dr.empty()) continue;
    // The first dab sets the rectangle. Merging it with the zero rectangle would stretch a stroke
    // at 500..520 back to 0..520.
    if (first) {
      r = {dr.x0, dr.y0, dr.x1, dr.y1};
      first = false;
    } else {
      r = {std::min<int64_t>(r.x0, dr.x0), std::min<int64_t>(r.y0, dr.y0), std::max<int64_t>(r.x1, dr.x1),
           std::max<int64_t>(r.y1, dr.y1)};
    }
  }
  if (r.empty()) return out;
  // The points lie within +-1000000 and the size within 5000 px, so the grown edges stay far inside
  // 32 bits; the area is what may not fit.
  const uint64_t area = static_cast<uint64_t>(r.x1 - r.x0 + 2 * int64_t{margin}) *
                        static_cast<uint64_t>(r.y1 - r.y0 + 2 * int64_t{margin});
  if (auto short_of = base::memory_shortfall(what, area * floats_per_pixel * sizeof(float)))
    return base::unexpected(CommandError::failed(*short_of));
  // The margin is left out here; the caller adds it when reading.
  out.rect = geom::Rect{static_cast<int32_t>(r.x0), static_cast<int32_t>(r.y0), static_cast<int32_t>(r.x1),
                        static_cast<int32_t>(r.y1)};
  return out;
}

json rect_to_damage_json(const geom::Rect& rect) {
  return json::array(
      {rect.x0, rect.y0, std::max<int64_t>(rect.width(), 0), std::max<int64_t>(rect.height(), 0)});
}

}  // namespace qv::commands
