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


// One tile's part of a rectangle with its stored bytes; empty bytes when nothing in it changed.
struct Part {
  geom::Rect rect;
  std::vector<uint8_t> bytes;
};

std::vector<Part> tile_parts(const geom::Rect& rect) {
  std::vector<Part> parts;
  for (const raster::TileKey key : raster::tile_keys_of(rect))
    parts.push_back({geom::rect_intersect(raster::tile_area(key), rect), {}});
  return parts;
}

// Runs `edit` (stored bytes of the part, its rectangle; true when it changed them) on every tile part of
// `rect` in parallel, then writes the changed parts back and drops tiles left at the default pixel.
template <typename Edit>
void edit_tile_parts(raster::Surface& surface, const geom::Rect& rect, const Edit& edit) {
  std::vector<Part> parts = tile_parts(rect);
  tbb::parallel_for(size_t{0}, parts.size(), [&](size_t k) {
    Part& part = parts[k];
    auto bytes = raster::read_region_raw(surface, part.rect);
    if (bytes && edit(*bytes, part.rect)) part.bytes = std::move(*bytes);
  });
  for (const Part& part : parts)
    if (!part.bytes.empty()) (void)raster::write_region_raw(surface, part.rect, part.bytes);
  raster::drop_default_tiles(surface);
}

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

// The common case, 8-bit pixels under an 8-bit grey mask, straight on the tiles: one table look-up per
// pixel, (mask byte, alpha byte) to the alpha the general path computes. False when it does not apply,
// with nothing changed.
bool multiply_alpha_u8(raster::Surface& surface, const doc::Mask& mask, const geom::Rect& rect) {
  const raster::PixelFormat gray8{raster::ColorMode::Grayscale, raster::SampleType::U8, false};
  if (surface.format.sample != raster::SampleType::U8 || !(mask.surface.format == gray8)) return false;
  std::vector<float> level(256);
  for (size_t b = 0; b < 256; ++b) level[b] = raster::decode_u8(static_cast<uint8_t>(b));
  if (mask.density < 1.0f)
    for (float& v : level) v = 1.0f - (1.0f - v) * std::max(mask.density, 0.0f);
  const bool full_density = !(mask.density < 1.0f);
  std::vector<uint8_t> table(256 * 256);
  for (size_t b = 0; b < 256; ++b)
    for (size_t a = 0; a < 256; ++a)
      table[b * 256 + a] = raster::encode_u8(raster::decode_u8(static_cast<uint8_t>(a)) * level[b]);

  auto taken = raster::take_tiles_in_rect(surface, rect);
  if (!taken) return false;
  const size_t bpp = raster::bytes_per_pixel(surface.format);
  const uint8_t mask_default = mask.surface.default_pixel.empty() ? 255 : mask.surface.default_pixel[0];
  const std::vector<uint8_t>& fill = surface.default_pixel;
  std::vector<char> keep(taken->size(), 1);
  tbb::parallel_for(size_t{0}, taken->size(), [&](size_t k) {
    auto& [key, tile] = (*taken)[k];
    const geom::Rect area = raster::tile_area(key);
    const geom::Rect part = geom::rect_intersect(area, rect);
    auto found = mask.surface.tiles.find(key);
    const uint8_t* levels = found == mask.surface.tiles.end() ? nullptr : found->second->data();
    if (levels || level[mask_default] < 1.0f) {
      uint8_t* bytes = raster::unshare_tile(tile).data();
      const size_t x0 = static_cast<size_t>(part.x0 - area.x0), n = static_cast<size_t>(part.width());
      for (int32_t y = part.y0; y < part.y1; ++y) {
        const size_t row = static_cast<size_t>(y - area.y0) * raster::kTileSize + x0;
        uint8_t* alpha = bytes + row * bpp + bpp - 1;
        const uint8_t* m = levels ? levels + row : nullptr;
        if (m && full_density) {
          // round(a * m / 255) in integers: a product of two bytes never lies on a tie, so this is
          // what the float formula of the table gives, in a loop the compiler vectorises.
          for (size_t i = 0; i < n; ++i) {
            const uint32_t t = uint32_t{alpha[i * bpp]} * m[i] + 128;
            alpha[i * bpp] = static_cast<uint8_t>((t + (t >> 8)) >> 8);
          }
        } else {
          for (size_t i = 0; i < n; ++i)
            alpha[i * bpp] = table[size_t{m ? m[i] : mask_default} * 256 + alpha[i * bpp]];
        }
      }
    }
    // A tile left holding only the default pixel goes, as it would under drop_default_tiles.
    const uint8_t* data = tile->data();
    keep[k] = !(std::memcmp(data, fill.data(), bpp) == 0 && raster::tile_is_uniform(tile, bpp));
  });
  for (size_t k = 0; k < taken->size(); ++k)
    if (keep[k]) raster::insert_tile(surface, (*taken)[k].first, std::move((*taken)[k].second));
  return true;
}

}  // namespace

void multiply_alpha_by_mask(raster::Surface& surface, const doc::Mask& mask, const geom::Rect& rect) {
  const raster::PixelFormat format = surface.format;
  if (!mask.enabled || !format.alpha || rect.empty()) return;
  if (multiply_alpha_u8(surface, mask, rect)) return;
  const size_t bpp = raster::bytes_per_pixel(format);
  const size_t bps = raster::bytes_per_sample(format.sample);
  const size_t alpha_at = bpp - bps;
  edit_tile_parts(surface, rect, [&](std::vector<uint8_t>& bytes, const geom::Rect& part) {
    std::vector<float> values;
    doc::read_mask_region(mask, part, values);
    bool changed = false;
    for (size_t j = 0; j < values.size(); ++j) {
      const float m = values[j];
      if (m >= 1.0f) continue;
      uint8_t* alpha = bytes.data() + j * bpp + alpha_at;
      store_alpha(format.sample, alpha, load_alpha(format.sample, alpha) * m);
      changed = true;
    }
    return changed;
  });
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
    multiply_alpha_by_mask(**pixels, mask, raster::surface_content_bounds(**pixels));
    return edit_result("Apply Layer Mask");
  });
}

CommandResult mask_from_transparency(Engine& engine, const json& params) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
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
}

CommandResult hide_selection_mask(Engine& engine, const json& params) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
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
