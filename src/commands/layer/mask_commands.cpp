// Layer mask commands. They touch alpha and mask samples only, on the stored bytes: a colour sample is
// never decoded and encoded again, so CMYK, Lab and 16-bit layers keep their colours exactly.
#include "commands/layer/mask_commands.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>
#include <vector>

#include "algo/segment/subject.hpp"
#include "base/memory.hpp"
#include "base/numeric.hpp"
#include "commands/layer/layer_commands.hpp"
#include "doc/tree.hpp"
#include "edit/selection/pixel_sources.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "raster/pixel_format.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

using engine::EditOutcome;
using engine::edit_failure;

// The tile of a mask of `mask`'s format and default holding `values` over `part` (a tile's own pixels);
// empty when it would hold only the default.
raster::SharedTile mask_tile(const raster::Surface& mask, const geom::Rect& part,
                             std::span<const float> values) {
  raster::Surface m{mask.format, mask.default_pixel, {}};
  if (!raster::write_region(m, part, values)) return {};
  raster::drop_default_tiles(m);
  const auto at = m.tiles.find(raster::TileKey{0, 0});
  return at == m.tiles.end() ? raster::SharedTile{} : at->second;
}

// One stored alpha sample as a normalised value and back.
float load_alpha(raster::SampleType sample, const uint8_t* at) {
  return raster::decode_sample({at, raster::bytes_per_sample(sample)}, sample, 0);
}

void store_alpha(raster::SampleType sample, uint8_t* at, float v) {
  switch (sample) {
    case raster::SampleType::U8:
      *at = raster::encode_u8(v);
      break;
    case raster::SampleType::U16: {
      const uint16_t q = raster::encode_u16(v);
      std::memcpy(at, &q, 2);
      break;
    }
    case raster::SampleType::F32:
      std::memcpy(at, &v, 4);
      break;
  }
}

// The layer's pixels for a mask command: a pixel layer that is not locked.
base::expected<raster::Surface*, CommandError> unlocked_pixels(doc::Layer& layer) {
  return ensure_layer_unlocked(layer, json::object());
}

// A mask value with the mask's density applied: v acts as 1 - (1 - v) * density; a density outside 0..1
// is taken as clamped, NaN leaves the value as it is (as doc::read_mask_region reads it).
float mask_level(const doc::Mask& mask, float v) {
  return mask.density < 1.0f ? 1.0f - (1.0f - v) * std::max(mask.density, 0.0f) : v;
}

// The first sample of the pixel at `at` of a mask surface's tile bytes.
float mask_sample(const raster::Surface& mask, const uint8_t* at) {
  return raster::decode_sample({at, raster::bytes_per_sample(mask.format.sample)}, mask.format.sample, 0);
}

// What one group of a layer's tile and its mask's tile becomes: kept as it is (the mask reveals all of
// it), the layer's transparent default (the mask hides all of it), or computed pixel by pixel.
enum class MaskedTile : uint8_t { Keep, Clear, Compute };

MaskedTile masked_tile_kind(const doc::Mask& mask, const raster::TilePartGroup& g, bool clear_is_default) {
  const raster::SharedTile& pixels = g.sources[0];
  const raster::SharedTile& levels = g.sources[1];
  if (!pixels && clear_is_default) return MaskedTile::Keep;  // transparent stays transparent
  std::optional<float> uniform;
  if (!levels)
    uniform = mask_sample(mask.surface, mask.surface.default_pixel.data());
  else if (raster::tile_is_uniform(levels, raster::bytes_per_pixel(mask.surface.format)))
    uniform = mask_sample(mask.surface, levels->data());
  if (!uniform) return MaskedTile::Compute;
  const float m = mask_level(mask, *uniform);
  if (m >= 1.0f) return MaskedTile::Keep;
  if (m <= 0.0f && clear_is_default) return MaskedTile::Clear;
  return MaskedTile::Compute;
}

// The group's layer tile with every alpha sample of its part multiplied by the mask's value there; empty
// when the result holds only the default pixel. Colour samples keep their stored bytes.
base::expected<raster::SharedTile, std::string> masked_tile(const raster::Surface& surface,
                                                            const doc::Mask& mask,
                                                            const raster::TilePartGroup& g) {
  const raster::PixelFormat format = surface.format;
  const size_t bpp = raster::bytes_per_pixel(format);
  const size_t alpha_at = bpp - raster::bytes_per_sample(format.sample);
  raster::Surface one = raster::group_tile_surface(surface, g, 0);
  auto bytes = raster::read_region_raw(one, g.part);
  if (!bytes) return base::unexpected(bytes.error().message);
  const raster::Surface levels = raster::group_tile_surface(mask.surface, g, 1);
  const size_t n = static_cast<size_t>(g.part.area());
  const raster::PixelFormat gray8{raster::ColorMode::Grayscale, raster::SampleType::U8, false};
  if (format.sample == raster::SampleType::U8 && mask.surface.format == gray8 && !(mask.density < 1.0f)) {
    // 8-bit pixels under an 8-bit mask at full density: round(a * m / 255) in integers. A product of two
    // bytes never lies on a tie, so this is what the float formula gives, in a loop the compiler vectorises.
    auto m = raster::read_region_raw(levels, g.part);
    if (!m) return base::unexpected(m.error().message);
    for (size_t i = 0; i < n; ++i) {
      uint8_t& alpha = (*bytes)[i * bpp + alpha_at];
      const uint32_t t = uint32_t{alpha} * (*m)[i] + 128;
      alpha = static_cast<uint8_t>((t + (t >> 8)) >> 8);
    }
  } else {
    auto values = raster::read_region(levels, g.part);
    if (!values) return base::unexpected(values.error().message);
    const size_t spp = raster::samples_per_pixel(mask.surface.format);
    for (size_t i = 0; i < n; ++i) {
      const float m = mask_level(mask, (*values)[i * spp]);
      if (m >= 1.0f) continue;
      uint8_t* alpha = bytes->data() + i * bpp + alpha_at;
      store_alpha(format.sample, alpha, load_alpha(format.sample, alpha) * m);
    }
  }
  if (auto w = raster::write_region_raw(one, g.part, *bytes); !w) return base::unexpected(w.error().message);
  raster::drop_default_tiles(one);
  const auto at = one.tiles.find(raster::TileKey{0, 0});
  return at == one.tiles.end() ? raster::SharedTile{} : at->second;
}

}  // namespace

std::optional<std::string> multiply_alpha_by_mask(raster::Surface& surface, const doc::Mask& mask,
                                                  const geom::Rect& rect, std::string_view what) {
  const raster::PixelFormat format = surface.format;
  if (!mask.enabled || !format.alpha || rect.empty()) return std::nullopt;
  const size_t alpha_at = raster::bytes_per_pixel(format) - raster::bytes_per_sample(format.sample);
  const bool clear_is_default = surface.default_pixel.size() > alpha_at &&
                                load_alpha(format.sample, surface.default_pixel.data() + alpha_at) == 0.0f;
  // Keys whose layer tile and mask tile are the same shared pair (and the same part) have the same
  // result, so each group is looked at once: a mask that reveals or hides the whole group's tile keeps or
  // clears it without a copy, and only mixed groups are computed, each into one tile shared by its keys.
  const raster::Surface* inputs[] = {&surface, &mask.surface};
  std::vector<raster::TilePartGroup> groups = raster::group_tile_parts(inputs, rect);
  std::vector<MaskedTile> kinds(groups.size());
  tbb::parallel_for(size_t{0}, groups.size(),
                    [&](size_t k) { kinds[k] = masked_tile_kind(mask, groups[k], clear_is_default); });
  std::vector<raster::TilePartGroup> computed, cleared;
  for (size_t k = 0; k < groups.size(); ++k) {
    if (kinds[k] == MaskedTile::Compute) computed.push_back(std::move(groups[k]));
    if (kinds[k] == MaskedTile::Clear) cleared.push_back(std::move(groups[k]));
  }
  if (auto short_of = base::memory_shortfall(what, raster::group_result_bytes(computed, format)))
    return short_of;
  std::vector<raster::SharedTile> made(computed.size());
  std::atomic<bool> failed{false};
  tbb::parallel_for(size_t{0}, computed.size(), [&](size_t k) {
    auto tile = masked_tile(surface, mask, computed[k]);
    if (!tile) return failed.store(true);
    made[k] = std::move(*tile);
  });
  if (failed.load()) return std::string(what) + ": a tile could not be read";
  for (size_t k = 0; k < computed.size(); ++k) raster::store_group_result(surface, computed[k], made[k]);
  for (const raster::TilePartGroup& g : cleared) raster::store_group_result(surface, g, {});
  return std::nullopt;
}

Availability require_pixel_layer_with_mask(const Engine& engine) {
  if (auto refused = require_active_pixel_layer(engine)) return refused;
  if (!(*active_layer(engine))->mask) return "the layer has no layer mask";
  return std::nullopt;
}

Availability require_layer_and_selection(const Engine& engine) {
  if (auto refused = require_active_layer(engine)) return refused;
  if (!active_slot(engine)->document->selection) return "no selection";
  return std::nullopt;
}

CommandResult apply_layer_mask(Engine& engine, const json& params) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    doc::Layer* layer = doc::find_layer(d, *id);
    if (!layer) return edit_failure(CommandError::no_such_layer(*id));
    if (!layer->mask) return edit_failure(CommandError::failed("the layer has no layer mask"));
    const doc::Mask mask = std::move(*layer->mask);
    layer->mask.reset();
    auto pixels = unlocked_pixels(*layer);
    if (!pixels) return edit_failure(pixels.error());
    if (auto refused = multiply_alpha_by_mask(**pixels, mask, raster::surface_content_bounds(**pixels),
                                              "Apply Layer Mask"))
      return edit_failure(CommandError::failed(std::move(*refused)));
    return edit_result("Apply Layer Mask");
  });
}

CommandResult mask_from_transparency(Engine& engine, const json& params) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  CommandResult done = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    doc::Layer* layer = doc::find_layer(d, *id);
    if (!layer) return edit_failure(CommandError::no_such_layer(*id));
    auto pixels = unlocked_pixels(*layer);
    if (!pixels) return edit_failure(pixels.error());
    raster::Surface& surface = **pixels;
    doc::Mask mask = doc::new_hide_all_mask();
    const geom::Rect rect = geom::rect_intersect(raster::surface_content_bounds(surface), doc::canvas_rect(d));
    if (!rect.empty() && surface.format.alpha) {
      const raster::PixelFormat format = surface.format;
      const size_t bpp = raster::bytes_per_pixel(format);
      const size_t bps = raster::bytes_per_sample(format.sample);
      // Keys sharing a stored tile and its part share both results, so the edit needs a pixel tile and a
      // mask tile per group, not per key: estimated before any tile is made.
      const std::vector<raster::TilePartGroup> groups = raster::group_tile_parts(surface, rect);
      const uint64_t bytes = base::checked_add(raster::group_result_bytes(groups, format),
                                               raster::group_result_bytes(groups, mask.surface.format))
                                 .value_or(UINT64_MAX);
      if (auto short_of = base::memory_shortfall("From Transparency", bytes))
        return edit_failure(CommandError::failed(*short_of));
      // The alpha goes into the mask as it is, then the pixels become opaque with their colour bytes kept.
      struct Made {
        raster::SharedTile pixels, mask;
        bool opaque_already = true;
      };
      std::vector<Made> made(groups.size());
      std::atomic<bool> failed{false};
      tbb::parallel_for(size_t{0}, groups.size(), [&](size_t k) {
        const raster::TilePartGroup& g = groups[k];
        raster::Surface one = raster::group_tile_surface(surface, g);
        auto bytes = raster::read_region_raw(one, g.part);
        if (!bytes) return failed.store(true);
        const size_t n = static_cast<size_t>(g.part.area());
        std::vector<float> alphas(n);
        for (size_t j = 0; j < n; ++j) {
          uint8_t* alpha = bytes->data() + j * bpp + (bpp - bps);
          alphas[j] = load_alpha(format.sample, alpha);
          if (alphas[j] != 1.0f) made[k].opaque_already = false;
          store_alpha(format.sample, alpha, 1.0f);
        }
        if (!made[k].opaque_already) {
          if (!raster::write_region_raw(one, g.part, *bytes)) return failed.store(true);
          made[k].pixels = one.tiles.at(raster::TileKey{0, 0});
        }
        made[k].mask = mask_tile(mask.surface, g.part, alphas);
      });
      if (failed.load())
        return edit_failure(CommandError::failed("From Transparency: a tile could not be read"));
      for (size_t k = 0; k < groups.size(); ++k) {
        if (!made[k].opaque_already) raster::store_group_result(surface, groups[k], made[k].pixels);
        if (made[k].mask) raster::store_group_result(mask.surface, groups[k], made[k].mask);
      }
      raster::drop_default_tiles(surface);
    }
    layer->mask = std::move(mask);
    return edit_result("From Transparency");
  });
  target_new_mask(engine, done, true, *id);
  return done;
}

CommandResult hide_selection_mask(Engine& engine, const json& params) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  CommandResult done = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    if (!d.selection) return edit_failure(CommandError::failed("no selection"));
    doc::Mask mask = doc::new_white_mask();
    const geom::Rect canvas = doc::canvas_rect(d);
    // The selection inverted over the canvas, a tile at a time; outside the canvas the mask reveals. Keys
    // that share a selection tile share its mask tile, so the estimate counts a tile per group.
    const raster::Surface& selection = *d.selection;
    const std::vector<raster::TilePartGroup> groups = raster::group_tile_parts(selection, canvas);
    if (auto short_of =
            base::memory_shortfall("Add Layer Mask", raster::group_result_bytes(groups, mask.surface.format)))
      return edit_failure(CommandError::failed(*short_of));
    std::vector<raster::SharedTile> made(groups.size());
    std::atomic<bool> failed{false};
    tbb::parallel_for(size_t{0}, groups.size(), [&](size_t k) {
      auto values = raster::read_region(raster::group_tile_surface(selection, groups[k]), groups[k].part);
      if (!values) return failed.store(true);
      for (float& v : *values) v = 1.0f - v;
      made[k] = mask_tile(mask.surface, groups[k].part, *values);
    });
    if (failed.load())
      return edit_failure(CommandError::failed("Add Layer Mask: a selection tile could not be read"));
    for (size_t k = 0; k < groups.size(); ++k)
      if (made[k]) raster::store_group_result(mask.surface, groups[k], made[k]);
    doc::promote_background_layer(d.layers, *id);
    doc::Layer* layer = doc::find_layer(d, *id);
    if (!layer) return edit_failure(CommandError::no_such_layer(*id));
    layer->mask = std::move(mask);
    d.selection.reset();
    return edit_result("Add Layer Mask");
  });
  target_new_mask(engine, done, true, *id);
  return done;
}

CommandResult mask_all_objects(Engine& engine, const json& params) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const DocumentPtr held = slot->document;
  if (!doc::find_layer(*held, *id)) return command_error(CommandError::no_such_layer(*id));
  const geom::Rect canvas = doc::canvas_rect(*held);
  // The found mask and its values as the mask's floats: refused before the analysis when they cannot be held.
  if (auto short_of = base::memory_shortfall("Mask All Objects", canvas.area() * 6))
    return command_error(CommandError::failed(*short_of));
  const auto source = edit::segmentation_source(*held, *id, false);
  const std::optional<algo::RegionMask> found = algo::select_subject(*source, canvas);
  if (!found) return command_error(CommandError::failed("no objects were found"));
  const geom::Rect r = found->rect;
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    doc::Mask mask = doc::new_hide_all_mask();
    if (!r.empty()) {
      std::vector<float> values(found->coverage.size());
      for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(found->coverage[i]) / 255.0f;
      if (auto w = raster::write_region(mask.surface, r, values); !w)
        return edit_failure(CommandError::failed(w.error().message));
      raster::drop_default_tiles(mask.surface);
    }
    doc::Layer* layer = doc::find_layer(d, *id);
    if (!layer) return edit_failure(CommandError::no_such_layer(*id));
    layer->mask = std::move(mask);
    return edit_result("Mask All Objects", std::nullopt, json{{"bounds", {r.x0, r.y0, r.width(), r.height()}}});
  });
}

}  // namespace qv::commands
