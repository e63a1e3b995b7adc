// The paint bucket: flood fill from the seed over the target's 8-bit picture, then the fill colour or the
// placed pattern composited through the region's coverage, the opacity and the selection, tile by tile.
#include "commands/paint/bucket_command.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "algo/region_mask.hpp"
#include "base/memory.hpp"
#include "compose/coverage.hpp"
#include "compose/pattern.hpp"
#include "doc/tree.hpp"
#include "edit/pixels/fill_pass.hpp"
#include "edit/pixels/target.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/json_args.hpp"
#include "engine/params.hpp"
#include "edit/params/param_errors.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Fills the area around a seed pixel in one edit. Parameters are read first and a pattern is
// rendered over the whole canvas before the edit starts, so a refusal there leaves the document
// untouched. Inside commit_edit the target surface is resolved, flood filled into a region mask
// and cut into tile-sized pieces. A plain colour without a selection may take the byte route; the
// rest goes through apply_bucket_fill and write_region. The local `filled` carries the outcome out
// of the edit into the JSON answer.
constexpr std::string_view kId = "paint.bucket";

// A missing or non-numeric value and NaN give 0, and flooring sends 12.7 to 12 and -0.5 to -1
// rather than to 0. The clamp works in double because float cannot hold 2147483647 exactly, and it
// keeps the cast in range for huge values and infinities.
int32_t seed_coordinate(const json* v) {
  const std::optional<double> d = json_number(v);
  if (!d) return 0;
  const float f = std::floor(static_cast<float>(*d));
  if (std::isnan(f)) return 0;
  return static_cast<int32_t>(std::clamp<double>(f, -2147483648.0, 2147483647.0));
}

// The pattern laid over the canvas: its placement by "scale" (percent, 1..1000), "angle" and "phase",
// from the document's origin.
base::expected<compose::RgbaBuffer, CommandError> placed_pattern(const Engine& engine, const CommandParams& p,
                                                                 const geom::Rect& canvas) {
  const json* name = p.get("pattern");
  std::optional<doc::Pattern> pattern =
      find_pattern(engine, name && name->is_string() ? name->get_ref<const std::string&>() : std::string());
  if (!pattern)
    return base::unexpected(
        p.invalid(fmt::format("no pattern \"{}\" (see pattern.list)",
                              name && name->is_string() ? name->get_ref<const std::string&>() : "")));
  if (pattern->width == 0 || pattern->height == 0) return base::unexpected(edit::empty_pattern_error(p.id));
  // Four floats a pixel: a canvas of 1000 by 1000 needs 16,000,000 bytes, checked before
  // render_fill produces them.
  if (auto short_of = base::memory_shortfall("Paint Bucket", canvas.area() * 4 * sizeof(float)))
    return base::unexpected(CommandError::failed(*short_of));
  vector::Fill::Pattern fill = pattern_fill_settings_from_params(p.value ? *p.value : json());
  fill.id = pattern->id;
  fill.name = pattern->name;
  // The pattern alone in its cache: an id shared with a document pattern cannot pick the other.
  std::vector<doc::Pattern> one{*pattern};
  const compose::PatternCache cache = compose::new_pattern_cache(one);
  return compose::render_fill(vector::Fill(fill), canvas, canvas, &cache);
}

}  // namespace

CommandResult run_paint_bucket(Engine& engine, const json& params) {
  const CommandParams p{kId, &params};
  const auto read_colour = read_color_arg(p, "color", engine.foreground_color);
  if (!read_colour) return command_error(read_colour.error());
  const std::array<float, 4> color = *read_colour;
  const int32_t x = seed_coordinate(p.get("x")), y = seed_coordinate(p.get("y"));
  const float tolerance = static_cast<float>(json_number(p.get("tolerance")).value_or(32.0));
  bool contiguous = true, anti_alias = true;
  if (auto refused = read_flags(p, {{"contiguous", &contiguous}, {"antiAlias", &anti_alias}}))
    return command_error(std::move(*refused));
  // Above 100 % the source alpha would exceed 1 and the composite would store values beyond full paint.
  const double opacity_pct = json_number(p.get("opacity")).value_or(100.0);
  // std::clamp would hand NaN through, so it becomes 0 first; 50 gives 0.5 and 250 gives 1.
  const float opacity =
      static_cast<float>(std::isnan(opacity_pct) ? 0.0 : std::clamp(opacity_pct / 100.0, 0.0, 1.0));
  // "contents" wins as soon as the key is present, whatever its value, and "source" is then not
  // consulted. Anything but the string "pattern" means a colour fill.
  const json* contents =
      params.is_object() && params.contains("contents") ? p.get("contents") : p.get("source");
  const bool pattern_fill =
      contents && contents->is_string() && contents->get_ref<const std::string&>() == "pattern";
  const DocumentSlot* slot = active_slot(engine);
  std::optional<compose::RgbaBuffer> pattern;
  if (pattern_fill) {
    // Without a document the pattern is still looked up, over an empty rectangle, so a pattern
    // error is reported ahead of the missing document.
    auto placed = placed_pattern(engine, p, slot ? doc::canvas_rect(*slot->document) : geom::Rect{});
    if (!placed) return command_error(placed.error());
    pattern = std::move(*placed);
  }
  if (!slot) return command_error(CommandError::no_active_document());
  const std::optional<doc::LayerId> layer = slot->active_layer_id;
  bool filled = false;
  CommandResult done = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    const std::optional<raster::Surface> selection = d.selection;
    auto target = edit::resolve_pixel_target(d, layer, params);
    if (!target) return edit_failure(target.error());
    raster::Surface& surface = *target->surface;
    const geom::Rect canvas = doc::canvas_rect(d);
    // A seed off the canvas is no error: the command succeeds and answers filled false, as it does
    // when the flood fill yields no region.
    if (!canvas.contains(x, y)) return edit_result("Paint Bucket");
    if (auto short_of = base::memory_shortfall("Paint Bucket", canvas.area() * 6))
      return edit_failure(CommandError::failed(*short_of));
    const std::optional<algo::RegionMask> region =
        algo::flood_fill_surface(surface, canvas, x, y, tolerance, contiguous, anti_alias);
    if (!region) return edit_result("Paint Bucket");
    filled = true;
    std::vector<geom::Rect> pieces;
    const geom::Rect& m = region->rect;
    // The mask rounds the region's corner down to a tile boundary, negative values included, which
    // needs a power-of-two tile size: with tiles of 256, 300 would give 256 and -10 would give
    // -256. Counting in 64 bits keeps the last step past m.x1 or m.y1 from overflowing.
    for (int64_t ty = int64_t{m.y0} & ~int64_t{raster::kTileSize - 1}; ty < m.y1; ty += raster::kTileSize)
      for (int64_t tx = int64_t{m.x0} & ~int64_t{raster::kTileSize - 1}; tx < m.x1; tx += raster::kTileSize) {
        const geom::Rect cell{static_cast<int32_t>(tx), static_cast<int32_t>(ty),
                              static_cast<int32_t>(tx + raster::kTileSize),
                              static_cast<int32_t>(ty + raster::kTileSize)};
        pieces.push_back(geom::rect_intersect(cell, m));
      }
    // The byte route takes neither a pattern nor a selection; when it answers false, the general
    // route below does the fill.
    if (!pattern && !selection && edit::paint_bucket_bytes(surface, *region, opacity, color, false)) {
      raster::drop_default_tiles(surface);
      return edit_result("Paint Bucket");
    }
    edit::FillImage source;
    if (pattern) {
      source.pixels = std::span<const float>(pattern->pixels.data(), pattern->pixels.size());
      source.x0 = pattern->rect.x0, source.y0 = pattern->rect.y0, source.width = pattern->rect.width();
    } else {
      source.solid = color;
    }
    const std::vector<edit::BucketPiece> painted =
        edit::apply_bucket_fill(pieces, *region, opacity, selection ? &*selection : nullptr, surface,
                                color::BlendMode::Normal, source, false);
    // The pieces come back as values and are written here; one failed write fails the whole edit.
    for (const edit::BucketPiece& piece : painted)
      if (auto w = raster::write_region(surface, piece.rect, piece.values); !w)
        return edit_failure(CommandError::failed(w.error().message));
    raster::drop_default_tiles(surface);
    return edit_result("Paint Bucket");
  });
  if (!done) return done;
  // Unlike the stroke commands, which store their damaged rectangle, a fill clears the slot's
  // dirty region.
  if (DocumentSlot* s = active_slot(engine)) s->dirty_region.reset();
  return CommandValue(json{{"filled", filled}});
}

}  // namespace qv::commands
