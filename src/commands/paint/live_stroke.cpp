// Live strokes: the preview painted while the brush or pencil is dragged.
#include "commands/paint/live_stroke.hpp"

#include "commands/paint/stroke_params.hpp"
#include "edit/pixels/target.hpp"
#include "engine/catalogue.hpp"
#include "engine/commit.hpp"
#include "engine/copies.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"

namespace qv::commands {

using namespace engine;
using namespace edit;
namespace {

// Puts back the base's values of every colour channel but `component` over `rect`.
raster::RasterResult<void> keep_other_components(const raster::Surface& base, raster::Surface& target,
                                                 const geom::Rect& rect, uint32_t component) {
  // Both regions are read over the same rectangle, so one index addresses the same sample in each;
  // this relies on the two surfaces sharing a format.
  auto before = raster::read_region(base, rect);
  if (!before) return base::unexpected(before.error());
  auto after = raster::read_region(target, rect);
  if (!after) return base::unexpected(after.error());
  const size_t spp = raster::samples_per_pixel(target.format),
               colours = raster::channel_count(target.format.mode);
  // Steps pixel by pixel and leaves samples from `colours` up to `spp` as painted. With 4 samples,
  // 3 of them colours, and component 1, samples 0 and 2 return to the base while 1 and 3 keep the
  // stroke.
  for (size_t p = 0; p < after->size(); p += spp)
    for (size_t c = 0; c < colours; ++c)
      if (c != component) (*after)[p + c] = (*before)[p + c];
  return raster::write_region(target, rect, *after);
}

// Resolved anew for each use from the stroke's own document, so `LiveStroke` holds no pointer to a
// surface.
base::expected<ResolvedPixelTarget, CommandError> resolve_target(LiveStroke& s) {
  return resolve_pixel_target(*s.document, s.layer, s.params);
}

}  // namespace

// Checks the parameters, settles brush and target, clones the document, then paints the first
// points through `extend_live_stroke`. The drag continues with further calls to that function on
// the returned state.
base::expected<LiveStroke, CommandError> begin_live_stroke(const Engine& engine, std::string_view id,
                                                           const nlohmann::json& params) {
  if (auto refusal = require_paint_target(engine)) return base::unexpected(CommandError::failed(*refusal));
  auto points = read_stroke_points(params, id);
  if (!points) return base::unexpected(points.error());
  // Starts as an error only because the type needs a value; each branch below replaces it or
  // returns.
  base::expected<paint::BrushSettings, CommandError> brush = base::unexpected(CommandError{});
  const bool pencil = id == "paint.pencil";
  if (id == "paint.stroke") {
    brush = resolve_stroke_brush(engine, params, id);
    if (brush) apply_stroke_mode(*brush, params);
  } else if (pencil) {
    brush = pencil_brush(engine, params);
  } else {
    return base::unexpected(
        CommandError::invalid_params(id, "live strokes are `paint.stroke` or `paint.pencil`"));
  }
  if (!brush) return base::unexpected(brush.error());
  const auto auto_erase = pencil ? auto_erase_param(params) : ParamResult<bool>(false);
  if (!auto_erase) return base::unexpected(auto_erase.error());
  // Without a "target" the stroke paints what the channel view targets, as the command will.
  nlohmann::json effective = params;
  if (const DocumentSlot* slot = active_slot(engine);
      slot && !(params.is_object() && params.contains("target")))
    set_default_target(*slot, effective);
  auto where = resolve_stroke_target(engine, effective, std::move(*brush));
  if (!where) return base::unexpected(where.error());

  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return base::unexpected(CommandError::no_active_document());
  LiveStroke s;
  s.params = std::move(effective);
  s.id = std::string(id);
  s.layer = where->layer;
  // The preview paints into this clone, so the open document keeps its pixels during the drag.
  s.document = std::make_shared<doc::Document>(clone_document(*slot->document));
  if (s.document->selection) s.selection = *s.document->selection;
  auto target = resolve_target(s);
  if (!target) return base::unexpected(target.error());
  s.transparency_locked = target->preserve_transparency;
  // A single colour channel is singled out only when the stroke goes to layer pixels; for another
  // kind of target `component` stays empty and nothing is put back.
  if (const ChannelTarget& t = active_slot(engine)->channel_view.target_channel;
      t.kind == ChannelTarget::Kind::Component &&
      parse_pixel_target(s.params).kind == PixelTarget::Kind::LayerPixels)
    s.component = t.index;
  // Must come before the renderer is made, which takes the brush as it stands after this call.
  settle_stroke_brush(where->brush, *target, *auto_erase, points->front(), engine.background_color);
  s.stroke = paint::new_stroke_renderer(where->brush, target->surface->format, where->zoom);
  s.stroke.clip = doc::canvas_rect(*s.document);
  // Copied before the first point is painted: later previews are composited from these pixels and
  // taken back to them.
  s.base = *target->surface;
  auto first = extend_live_stroke(s, *points);
  if (!first) return base::unexpected(first.error());
  return s;
}

// Feeds new points, withdraws the last provisional end, composites again and returns the area a
// viewer must redraw. The points are checked before the renderer sees them.
base::expected<geom::Rect, CommandError> extend_live_stroke(LiveStroke& s,
                                                            std::span<const paint::StrokePoint> points) {
  if (auto checked = check_stroke_points(points, s.id); !checked) return base::unexpected(checked.error());
  paint::feed_and_render(s.stroke, points);
  auto target = resolve_target(s);
  if (!target) return base::unexpected(target.error());
  raster::Surface& surface = *target->surface;
  const raster::Surface* selection = s.selection ? &*s.selection : nullptr;

  // Empty on the first call, when there is nothing to withdraw.
  const geom::Rect restored = std::exchange(s.provisional, geom::Rect{});
  if (!restored.empty()) {
    // Takes back the previous preview of the stroke's end; the stroke's own cells there are painted again.
    // Stored bytes, not floats: the base's bytes come back exactly and no sample is decoded twice.
    auto pixels = raster::read_region_raw(s.base, restored);
    if (!pixels) return base::unexpected(CommandError::failed(pixels.error().message));
    if (auto w = raster::write_region_raw(surface, restored, *pixels); !w)
      return base::unexpected(CommandError::failed(w.error().message));
    // Without this mark, cells of the stroke already settled inside the rectangle would stay at
    // the base's pixels just written.
    paint::mark_dirty_rect(s.stroke, restored);
  }
  const paint::LiveComposite shown =
      paint::composite_live_stroke(s.stroke, s.base, surface, selection, s.transparency_locked);
  s.provisional = shown.provisional;
  // Includes `restored`, since paint may have vanished there with nothing new on top. Spans in x
  // of 10 to 20 restored, 18 to 30 painted and 28 to 35 provisional give 10 to 35.
  const geom::Rect changed = geom::rect_union(geom::rect_union(restored, shown.painted), s.provisional);
  // Runs after compositing, which is not told about the component, and covers the whole changed
  // area, provisional end included.
  if (s.component && !changed.empty()) {
    if (auto r = keep_other_components(s.base, surface, changed, *s.component); !r)
      return base::unexpected(CommandError::failed(r.error().message));
  }
  return changed;
}

}  // namespace qv::commands
