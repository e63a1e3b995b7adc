// The brushes that lay prepared pixels down through a stroke's coverage: clone stamp, healing brush,
// spot healing brush and history brush.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "algo/inpaint.hpp"
#include "algo/poisson.hpp"
#include "base/numeric.hpp"
#include "color/display_convert.hpp"
#include "commands/paint/clone_source.hpp"
#include "commands/paint/retouch_commands.hpp"
#include "doc/tree.hpp"
#include "edit/pixels/target.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "paint/stroke_render.hpp"
#include "edit/params/param_errors.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;
using paint::PixelRegion;

namespace {

// Runs four brushes over one frame: parse the parameters, render the stroke's coverage, then let
// commit_stamp hand the resolved surface to a body that prepares pixels and lays them down with
// paint::stamp_region. The brushes differ in where those pixels come from: a mapped source, a
// Poisson heal of that source, a fill made from the surroundings, or an earlier document state.
// Clone stamp and healing brush share read_clone_run and finish_clone, while the other two answer
// through damage_result. Refusals of parameters or memory come before the edit starts, and the
// rectangle each body returns becomes the slot's dirty region once the edit has succeeded.
int32_t saturate_i32(double v) {
  return base::saturate_cast<int32_t>(v);
}

// Adds in 64 bits and stops at the 32-bit limits, so 2147483647 plus 2 stays 2147483647 instead of
// wrapping to a negative edge.
int32_t add_sat(int32_t a, int64_t b) {
  return saturate_i32(static_cast<double>(int64_t{a} + b));
}

// Moves each edge outwards by `by`: {0, 0, 10, 10} grown by 2 is {-2, -2, 12, 12}. An edge already
// at the integer limit stays there, so such a rectangle grows by less.
geom::Rect grown(const geom::Rect& r, int32_t by) {
  return {add_sat(r.x0, -by), add_sat(r.y0, -by), add_sat(r.x1, by), add_sat(r.y1, by)};
}

// The stroke's coverage over its dabs' rectangle, after checking that `floats_per_pixel` floats over
// that rectangle grown by `margin` fit in memory.
base::expected<paint::StrokeMask, CommandError> stroke_coverage(const StrokeParams& stroke, int32_t margin,
                                                                uint64_t floats_per_pixel,
                                                                std::string_view what) {
  // The layout comes first because it carries the memory check; the mask is rendered only after it
  // has passed. With 12 floats a pixel and no margin, a stroke of 100 by 100 asks for 480,000
  // bytes.
  auto layout = layout_stroke(stroke, margin, floats_per_pixel, what);
  if (!layout) return base::unexpected(layout.error());
  // A stroke that covers nothing is a success with an empty mask, so callers must cope with an
  // empty rectangle.
  if (layout->rect.empty()) return paint::StrokeMask{};
  paint::StrokeMask mask = paint::render_stroke_mask(stroke.brush, stroke.points);
  // The renderer's bounds are the same union of dab rectangles; keep the values over exactly it.
  if (mask.values.size() != mask.rect.area()) mask = paint::StrokeMask{};
  return mask;
}

// The edit every stamping brush makes: its target resolved in the working copy, `body` laying pixels
// down on it through the selection (copied first) and answering the rectangle written, as one step.
using StampBody = std::function<geom::Rect(raster::Surface& surface, bool preserve_transparency,
                                           const raster::Surface* selection)>;
CommandResult commit_stamp(Engine& engine, const json& params, std::optional<doc::LayerId> layer,
                           const std::string& label, geom::Rect& written, const StampBody& body) {
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    std::optional<raster::Surface> selection;
    if (d.selection) selection = *d.selection;
    auto target = edit::resolve_pixel_target(d, layer, params);
    if (!target) return edit_failure(target.error());
    // `written` belongs to the caller and is set only when the target could be resolved; callers
    // read it after checking that the commit succeeded.
    written = body(*target->surface, target->preserve_transparency, selection ? &*selection : nullptr);
    raster::drop_default_tiles(*target->surface);
    return edit_result(label);
  });
}

// Stores the rectangle in the slot and answers the same one as JSON. Call it after a successful
// commit, since it replaces the slot's previous dirty region.
json damage_result(Engine& engine, const geom::Rect& rect) {
  if (DocumentSlot* s = active_slot(engine)) s->dirty_region = rect;
  return json{{"damage", rect_to_damage_json(rect)}};
}

// The source pixels the mapping puts over `rect`: read straight when the mapping is a pure offset,
// else from the mapped rectangle (clipped to the canvas) and resampled.
PixelRegion sample_clone_source(const doc::Document& pristine, std::optional<doc::LayerId> layer,
                                SampleLayer sample, const raster::Surface& target, const geom::Rect& rect,
                                const CloneMapping& map) {
  auto read = [&](const geom::Rect& r) {
    return sample == SampleLayer::Current ? paint::read_pixel_region(target, r)
                                          : composite_for_sampling(pristine, layer, sample, r, target.format);
  };
  // An empty rectangle still reports the target's channel count, so later steps see a region of
  // the right layout without a read.
  if (rect.empty())
    return PixelRegion{{}, {}, static_cast<uint32_t>(raster::samples_per_pixel(target.format))};
  // Reads the shifted rectangle and then relabels it with the stroke's own, which lines the pixels
  // up without resampling. With an offset of (-40, 0), the stroke rectangle {100, 100, 150, 150}
  // is read from {60, 100, 110, 150}, and the pixel from (60, 100) is delivered as (100, 100).
  if (map.pure_offset()) {
    const auto [dx, dy] = map.integer_offset();
    PixelRegion r =
        read({add_sat(rect.x0, dx), add_sat(rect.y0, dy), add_sat(rect.x1, dx), add_sat(rect.y1, dy)});
    r.rect = rect;
    return r;
  }
  // A mapping that is no pure offset can put any corner outermost, so the bounds start at infinity
  // and take in all four.
  double lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
  for (const auto& [cx, cy] : {std::pair<double, double>{rect.x0, rect.y0},
                               {rect.x1, rect.y0},
                               {rect.x0, rect.y1},
                               {rect.x1, rect.y1}}) {
    const geom::Point q = map.apply({cx, cy});
    lo_x = std::min(lo_x, q.x), lo_y = std::min(lo_y, q.y), hi_x = std::max(hi_x, q.x),
    hi_y = std::max(hi_y, q.y);
  }
  // Two extra pixels on each side leave room for neighbours when resampling: mapped x values from
  // 10.3 to 20.6 give the range 8 to 23.
  geom::Rect rs{saturate_i32(std::floor(lo_x) - 2), saturate_i32(std::floor(lo_y) - 2),
                saturate_i32(std::ceil(hi_x) + 2), saturate_i32(std::ceil(hi_y) + 2)};
  // A small scale maps the stroke onto a huge source rectangle; only the canvas holds source pixels
  // worth reading, and what lies beyond counts as empty.
  rs = geom::rect_intersect(rs, grown(doc::canvas_rect(pristine), 2));
  const PixelRegion sampled = read(rs);
  const raster::PixelFormat f = target.format;
  return resample_clone_patch(sampled, rect, map, f.alpha, raster::channel_count(f.mode));
}

// The target with the box around the mask replaced by the Poisson heal of `source` into it.
PixelRegion heal_region(raster::PixelFormat format, const PixelRegion& source, const PixelRegion& target,
                        std::span<const uint8_t> mask) {
  // The mask holds one byte per pixel of target.rect, row by row, and only the value 1 marks a
  // pixel. Source must cover the box too, because both regions are cropped to it.
  const geom::Rect& t = target.rect;
  geom::Rect box;
  bool any = false;
  for (int32_t y = t.y0; y < t.y1; ++y)
    for (int32_t x = t.x0; x < t.x1; ++x) {
      if (mask[static_cast<size_t>(y - t.y0) * static_cast<size_t>(t.width()) +
               static_cast<size_t>(x - t.x0)] != 1)
        continue;
      // The right and bottom edges are exclusive, hence the + 1: a single marked pixel at (5, 7)
      // gives {5, 7, 6, 8}.
      box = any ? geom::Rect{std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x + 1),
                             std::max(box.y1, y + 1)}
                : geom::Rect{x, y, x + 1, y + 1};
      any = true;
    }
  // With nothing marked there is no box to solve, and the target goes back unchanged.
  if (!any) return target;
  // The ring of one pixel brings unmarked target pixels into the box as the border the heal has to
  // meet. At the edge of the target the clip removes that side of the ring.
  box = geom::rect_intersect(grown(box, 1), t);
  const PixelRegion s = paint::crop_region(source, box), tc = paint::crop_region(target, box);
  const auto bw = static_cast<uint32_t>(box.width()), bh = static_cast<uint32_t>(box.height());
  // The mask is repacked to the box's own width, since the rows of the full mask are as wide as
  // the target.
  std::vector<uint8_t> m(size_t{bw} * bh);
  for (uint32_t y = 0; y < bh; ++y)
    for (uint32_t x = 0; x < bw; ++x)
      m[size_t{y} * bw + x] =
          mask[static_cast<size_t>(box.y0 - t.y0 + int32_t(y)) * static_cast<size_t>(t.width()) +
               static_cast<size_t>(box.x0 - t.x0 + int32_t(x))];
  std::vector<float> healed = algo::poisson_heal(bw, bh, target.channels, s.samples, tc.samples, m);
  const uint32_t ch = target.channels, cc = raster::channel_count(format.mode);
  // The solution can overshoot the values it was built from. Float colour keeps values above 1 and
  // is only stopped at 0, while alpha and the other sample types are held to 0..1. Samples are
  // interleaved with alpha after the colour channels: with three colour channels and alpha, index
  // 7 gives 7 % 4 = 3 and is an alpha sample.
  for (size_t i = 0; i < healed.size(); ++i) {
    const bool alpha = format.alpha && i % ch == cc;
    if (format.sample == raster::SampleType::F32 && !alpha)
      healed[i] = std::max(healed[i], 0.0f);
    else
      healed[i] = std::clamp(healed[i], 0.0f, 1.0f);
  }
  // Pixels outside the box are the target's own; only the box's rows are overwritten.
  PixelRegion out = target;
  for (uint32_t y = 0; y < bh; ++y)
    std::copy_n(healed.data() + size_t{y} * bw * ch, size_t{bw} * ch, out.px(box.x0, box.y0 + int32_t(y)));
  return out;
}

// The clone and healing brushes' answer.
json clone_result_json(const geom::Rect& written, int32_t dx, int32_t dy, bool aligned, const json& params,
                       const paint::StrokePoint& first) {
  // "nextSource" stays null for an aligned stroke. Otherwise it repeats the "source" the caller
  // passed, or without a usable one is the first stroke point plus the offset: a stroke begun at
  // (100, 50) with offset (-40, 10) answers (60, 60). JSON has no infinities or NaN, so such a
  // coordinate is answered as null.
  json next = nullptr;
  if (!aligned) {
    auto coord = [](double v) { return std::isfinite(v) ? json(v) : json(nullptr); };
    const json* src = params.is_object() && params.contains("source") ? &params["source"] : nullptr;
    if (src && src->is_array() && src->size() >= 2 && (*src)[0].is_number() && (*src)[1].is_number())
      next = json::array({coord((*src)[0].get<double>()), coord((*src)[1].get<double>())});
    else
      next = json::array({coord(first.x + dx), coord(first.y + dy)});
  }
  return json{{"damage", rect_to_damage_json(written)},
              {"offset", {dx, dy}},
              {"aligned", aligned},
              {"nextSource", next}};
}

// What a clone or healing stroke needs, gathered before the edit starts. The resolved source is
// kept with it because finish_clone stores its anchor only after the commit.
struct CloneRun {
  StrokeParams stroke;
  SampleLayer sample = SampleLayer::Current;
  color::BlendMode mode = color::BlendMode::Normal;
  bool aligned = true;
  ResolvedCloneSource source;
};

// Checks run in the order stroke, sample layer, blend mode, flags, source, document, and the first
// refusal is the one reported.
base::expected<CloneRun, CommandError> read_clone_run(Engine& engine, const json& params,
                                                      std::string_view id) {
  CloneRun run;
  auto stroke = parse_stroke_params(engine, params, id);
  if (!stroke) return base::unexpected(stroke.error());
  run.stroke = std::move(*stroke);
  auto sample = parse_sample_layer(params, id);
  if (!sample) return base::unexpected(sample.error());
  run.sample = *sample;
  auto mode = parse_stroke_blend_mode(params, id);
  if (!mode) return base::unexpected(mode.error());
  run.mode = *mode;
  run.aligned = true;
  if (auto refused = read_flags({id, &params}, {{"aligned", &run.aligned}})) return base::unexpected(std::move(*refused));
  // The first point fixes the mapping for the whole stroke; front() relies on parse_stroke_params
  // giving at least one point.
  const paint::StrokePoint& first = run.stroke.points.front();
  auto source = clone_mapping_for_stroke(engine, params, first.x, first.y, id);
  if (!source) return base::unexpected(source.error());
  run.source = *source;
  // Both callers dereference active_slot right after a successful read, which rests on this check.
  if (!active_slot(engine)) return base::unexpected(CommandError::no_active_document());
  return run;
}

// The clone and healing brushes after their edit: the slot's anchor stored only now that the stroke
// went in, and the answer.
CommandResult finish_clone(Engine& engine, const CommandResult& done, const CloneRun& run,
                           const geom::Rect& written, const json& params) {
  // A failed edit leaves the clone anchor and the dirty region as they were.
  if (!done) return done;
  store_clone_anchor(engine, run.source);
  if (DocumentSlot* s = active_slot(engine)) s->dirty_region = written;
  const auto [dx, dy] = run.source.mapping.integer_offset();
  return CommandValue(clone_result_json(written, dx, dy, run.aligned, params, run.stroke.points.front()));
}

}  // namespace

CommandResult run_clone_stamp(Engine& engine, const json& params) {
  constexpr std::string_view id = "paint.cloneStamp";
  auto run = read_clone_run(engine, params, id);
  if (!run) return command_error(run.error());
  auto coverage = stroke_coverage(run->stroke, 0, 12, "Clone Stamp");
  if (!coverage) return command_error(coverage.error());
  // Holds the document from before the edit, which is what the composite sampling modes read. The
  // current-layer mode reads the working surface instead.
  const DocumentPtr pristine = active_slot(engine)->document;
  geom::Rect written;
  CommandResult done = commit_stamp(
      engine, params, run->stroke.layer, "Clone Stamp", written,
      [&](raster::Surface& surface, bool preserve, const raster::Surface* selection) {
        // The source is read in full before stamp_region writes, so where source and stroke
        // overlap the brush does not pick up its own paint.
        const PixelRegion source = sample_clone_source(*pristine, run->stroke.layer, run->sample, surface,
                                                       coverage->rect, run->source.mapping);
        return paint::stamp_region(surface, coverage->rect, coverage->values, run->stroke.brush.opacity,
                                   selection, preserve, source, run->mode);
      });
  return finish_clone(engine, done, *run, written, params);
}

// Works like the clone stamp but fits the sampled pixels to their surroundings with heal_region
// before laying them down. The margin of 2 passed to the memory check matches the padding added
// below.
CommandResult run_healing_brush(Engine& engine, const json& params) {
  constexpr std::string_view id = "paint.healingBrush";
  auto run = read_clone_run(engine, params, id);
  if (!run) return command_error(run.error());
  auto coverage = stroke_coverage(run->stroke, 2, 30, "Healing Brush");
  if (!coverage) return command_error(coverage.error());
  const DocumentPtr pristine = active_slot(engine)->document;
  geom::Rect written;
  CommandResult done = commit_stamp(
      engine, params, run->stroke.layer, "Healing Brush", written,
      [&](raster::Surface& surface, bool preserve, const raster::Surface* selection) {
        const geom::Rect& r = coverage->rect;
        const geom::Rect v = grown(r, 2);
        const size_t vw = static_cast<size_t>(v.width());
        std::vector<float> padded(v.area(), 0.0f);
        // Places the coverage inside a border of zeros two pixels wide, so the mask has unmarked
        // pixels around it for the heal to meet. For a coverage 3 wide the padded row is 7 wide,
        // and the first value lands at index 2 * 7 + 2 = 16.
        for (int64_t y = 0; y < r.height(); ++y)
          std::copy_n(coverage->values.data() + static_cast<size_t>(y * r.width()),
                      static_cast<size_t>(r.width()), padded.data() + static_cast<size_t>(y + 2) * vw + 2);
        const PixelRegion source =
            sample_clone_source(*pristine, run->stroke.layer, run->sample, surface, v, run->source.mapping);
        // Surroundings come from the same kind of sampling as the source, and over the same
        // rectangle, so both can be cropped with one box.
        const PixelRegion around =
            run->sample == SampleLayer::Current
                ? paint::read_pixel_region(surface, v)
                : composite_for_sampling(*pristine, run->stroke.layer, run->sample, v, surface.format);
        std::vector<uint8_t> mask(padded.size());
        // The faintest coverage counts as marked here; softness returns only through the weights
        // below.
        for (size_t i = 0; i < padded.size(); ++i) mask[i] = padded[i] > 0.0f ? 1 : 0;
        const PixelRegion healed = heal_region(surface.format, source, around, mask);
        // Doubling makes the healed pixels take full weight from half coverage on: 0.25 becomes
        // 0.5, while 0.5 and 0.8 both become 1. The soft edge is thus narrower than the brush's
        // own.
        for (float& w : padded) w = std::min(2.0f * w, 1.0f);
        return paint::stamp_region(surface, v, padded, run->stroke.brush.opacity, selection, preserve, healed,
                                   run->mode);
      });
  return finish_clone(engine, done, *run, written, params);
}

// Needs no source point: it fills the stroke from pixels around it, then heals that fill into
// place. A missing or non-string "type" means contentAware, and an unknown string is refused.
CommandResult run_spot_healing(Engine& engine, const json& params) {
  constexpr std::string_view id = "paint.spotHealing";
  auto stroke = parse_stroke_params(engine, params, id);
  if (!stroke) return command_error(stroke.error());
  enum class Kind { ContentAware, CreateTexture, ProximityMatch } kind = Kind::ContentAware;
  if (params.is_object() && params.contains("type") && params["type"].is_string()) {
    const std::string& s = params["type"].get_ref<const std::string&>();
    if (s == "createTexture")
      kind = Kind::CreateTexture;
    else if (s == "proximityMatch")
      kind = Kind::ProximityMatch;
    else if (s != "contentAware")
      return command_error(CommandError::invalid_params(
          id, fmt::format("unknown type `{}` (contentAware|createTexture|proximityMatch)", s)));
  }
  if (!active_slot(engine)) return command_error(CommandError::no_active_document());
  const float s = stroke->brush.size;
  // Context around the stroke grows with the brush: size 100 gives ceil(250) + 16 = 266 pixels,
  // and sizes below 8 are treated as 8, giving 36.
  const int32_t margin = saturate_i32(std::ceil(std::max(s, 8.0f) * 2.5) + 16);
  // r1 widens the area that is filled and r2, about half of it, the area that is healed. Size 100
  // gives 8 and 4; size 10 rounds to 1, is raised to 2, and leaves r2 at 1.
  const int32_t r1 = std::clamp(static_cast<int32_t>(std::round(0.08 * s)), 2, 12);
  const int32_t r2 = std::max(r1 / 2, 1);
  const int32_t patch = std::clamp(static_cast<int32_t>(std::round(0.12 * s)), 3, 9);
  const auto texture_radius = static_cast<uint32_t>(std::clamp(0.25f * s, 6.0f, 32.0f));
  const auto band = static_cast<uint32_t>(std::clamp(0.125f * s, 3.0f, 16.0f));
  // The context is clipped to the canvas, so only the coverage can exceed it.
  auto coverage = stroke_coverage(*stroke, 0, 1, "Spot Healing Brush");
  if (!coverage) return command_error(coverage.error());
  geom::Rect written;
  const geom::Rect canvas = doc::canvas_rect(*active_slot(engine)->document);
  CommandResult done = commit_stamp(
      engine, params, stroke->layer, "Spot Healing Brush", written,
      [&](raster::Surface& surface, bool preserve, const raster::Surface* selection) -> geom::Rect {
        const geom::Rect& r = coverage->rect;
        const geom::Rect c = r.empty() ? geom::Rect{} : geom::rect_intersect(grown(r, margin), canvas);
        if (c.empty()) return {};
        const PixelRegion p = paint::read_pixel_region(surface, c);
        const auto cw = static_cast<uint32_t>(c.width()), chh = static_cast<uint32_t>(c.height());
        std::vector<float> f(c.area(), 0.0f);
        std::vector<uint8_t> h0(c.area(), 0);
        bool any = false;
        // k is the part of the stroke on the canvas. Coverage is indexed from r and the context
        // arrays from c, so both offsets are worked out for each pixel. A stroke just off the
        // canvas can have context but an empty k, and then nothing is marked.
        const geom::Rect k = geom::rect_intersect(c, r);
        for (int32_t y = k.y0; y < k.y1; ++y)
          for (int32_t x = k.x0; x < k.x1; ++x) {
            const float v = coverage->values[static_cast<size_t>(y - r.y0) * static_cast<size_t>(r.width()) +
                                             static_cast<size_t>(x - r.x0)];
            const size_t i = static_cast<size_t>(y - c.y0) * cw + static_cast<size_t>(x - c.x0);
            f[i] = v;
            // Very faint coverage does not mark a pixel for replacement, yet its value stays in f
            // for the final weights.
            if (v > 0.04f) h0[i] = 1, any = true;
          }
        // Returning before any write leaves the surface alone and reports an empty rectangle.
        if (!any) return {};
        // The filled area reaches at least one pixel beyond the healed one, because r1 is at least
        // 2 and r2 is half of it. The heal therefore finds filled pixels, not the old blemish,
        // next to its own.
        const std::vector<uint8_t> h1 = algo::dilate_mask_square(cw, chh, h0, static_cast<uint32_t>(r1));
        const std::vector<uint8_t> h2 = algo::dilate_mask_square(cw, chh, h0, static_cast<uint32_t>(r2));
        const uint32_t ch = p.channels;
        std::optional<std::vector<float>> filled;
        if (kind == Kind::CreateTexture) {
          filled = algo::inpaint_region(cw, chh, ch, p.samples, h1, texture_radius, 0x5EED);
        } else {
          // Proximity matching that finds no offset falls through to the content-aware fill, and
          // if that gives nothing either, a Poisson blend is the last resort.
          if (kind == Kind::ProximityMatch)
            if (auto off = algo::find_proximity_offset(cw, chh, ch, p.samples, h1, band, margin)) {
              std::vector<float> out = p.samples;
              for (uint32_t y = 0; y < chh; ++y)
                for (uint32_t x = 0; x < cw; ++x) {
                  // Only marked pixels are replaced. One whose source falls outside the context
                  // keeps its value: in a context 200 wide, x = 190 with an offset of 20 would
                  // read column 210 and is skipped. Reading from `out` means that a source pixel
                  // already replaced is taken with its new value.
                  if (!h1[size_t{y} * cw + x]) continue;
                  const int64_t sx = int64_t{x} + off->first, sy = int64_t{y} + off->second;
                  if (sx < 0 || sy < 0 || sx >= cw || sy >= chh) continue;
                  std::copy_n(out.data() + (static_cast<size_t>(sy) * cw + static_cast<size_t>(sx)) * ch, ch,
                              out.data() + (size_t{y} * cw + x) * ch);
                }
              filled = std::move(out);
            }
          if (!filled) {
            const algo::InpaintParams ip{static_cast<size_t>(patch), 12, 3, 3, 96, 1};
            filled = algo::content_aware_inpaint(cw, chh, ch, p.samples, h1, ip, {});
          }
          if (!filled) filled = algo::poisson_blend(cw, chh, ch, p.samples, h1);
        }
        // The fill acts as the source and the untouched context as the target, healed over the
        // narrower mask.
        const PixelRegion healed = heal_region(surface.format, PixelRegion{std::move(*filled), c, ch}, p, h2);
        // Weights cover k alone and are doubled as in the healing brush; the healed region is
        // cropped to k so that both describe the same rectangle.
        std::vector<float> weights(k.area());
        for (int32_t y = k.y0; y < k.y1; ++y)
          for (int32_t x = k.x0; x < k.x1; ++x)
            weights[static_cast<size_t>(y - k.y0) * static_cast<size_t>(k.width()) +
                    static_cast<size_t>(x - k.x0)] =
                std::min(2.0f * f[static_cast<size_t>(y - c.y0) * cw + static_cast<size_t>(x - c.x0)], 1.0f);
        return paint::stamp_region(surface, k, weights, stroke->brush.opacity, selection, preserve,
                                   paint::crop_region(healed, k), color::BlendMode::Normal);
      });
  if (!done) return done;
  return CommandValue(damage_result(engine, written));
}

// Paints pixels of an earlier state back at the same coordinates, without offset or healing. The
// current document changes only through commit_stamp; the earlier state is just read.
CommandResult run_history_brush(Engine& engine, const json& params) {
  constexpr std::string_view id = "paint.historyBrush";
  auto stroke = parse_stroke_params(engine, params, id);
  if (!stroke) return command_error(stroke.error());
  auto mode = parse_stroke_blend_mode(params, id);
  if (!mode) return command_error(mode.error());
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const size_t n = slot->history.undo.size();
  const std::optional<uint64_t> state = json_index(CommandParams{{}, &params}.get("state"));
  // With n undo entries the valid states are 0 to n, where n is the current document: for n = 3,
  // states 0 to 2 are undo entries, 3 is the present and 4 is refused.
  if (state && *state > n)
    return command_error(
        edit::no_history_state_error(id, *state, n));
  // Without a usable "state" the oldest undo entry serves, or the current document when there is
  // no history yet.
  const DocumentPtr source_state = state
                                       ? (*state == n ? slot->document : slot->history.undo[*state].document)
                                       : (n > 0 ? slot->history.undo.front().document : slot->document);
  // The source is found in a private copy of that state without its locks: whether the layer may be
  // painted is a question about it now, which the current document's target answers below.
  doc::Document copy = *source_state;
  if (stroke->layer)
    if (doc::Layer* l = doc::find_layer(copy, *stroke->layer)) l->locks = {};
  // The layer has to resolve in the earlier state as well; one that cannot be found there is an
  // error, raised before the edit starts.
  auto from = edit::resolve_pixel_target(copy, stroke->layer, params);
  if (!from)
    return command_error(edit::missing_history_target_error());
  raster::Surface source = *from->surface;
  auto coverage = stroke_coverage(*stroke, 0, 12, "History Brush");
  if (!coverage) return command_error(coverage.error());
  geom::Rect written;
  CommandResult done = commit_stamp(
      engine, params, stroke->layer, "History Brush", written,
      [&](raster::Surface& surface, bool preserve, const raster::Surface* selection) {
        // The layer's format may differ between the two states, and the present one is known only
        // here, inside the edit. Converting first gives the stamped region the channel layout of
        // the surface.
        if (!(source.format == surface.format))
          source = color::convert_surface_format(source, surface.format);
        const PixelRegion from_region = paint::read_pixel_region(source, coverage->rect);
        return paint::stamp_region(surface, coverage->rect, coverage->values, stroke->brush.opacity,
                                   selection, preserve, from_region, *mode);
      });
  if (!done) return done;
  return CommandValue(damage_result(engine, written));
}

}  // namespace qv::commands
