// The fill edit transaction.
#include "edit/pixels/fill_edit.hpp"

#include <algorithm>
#include <array>

#include "base/memory.hpp"
#include "edit/pixels/color.hpp"
#include "edit/pixels/target.hpp"
#include "raster/surface.hpp"

namespace qv::edit {

uint64_t fill_tile_bytes(const raster::PixelFormat& format, const geom::Rect& rect, bool whole_tiles_shared) {
  if (rect.empty()) return 0;
  const int64_t tx0 = rect.x0 >> raster::kTileShift, tx1 = (int64_t{rect.x1} - 1) >> raster::kTileShift;
  const int64_t ty0 = rect.y0 >> raster::kTileShift, ty1 = (int64_t{rect.y1} - 1) >> raster::kTileShift;
  const auto cols = static_cast<uint64_t>(tx1 - tx0 + 1), rows = static_cast<uint64_t>(ty1 - ty0 + 1);
  uint64_t tiles = cols * rows;
  if (whole_tiles_shared) {
    // Tiles wholly inside the rectangle take the one shared solid tile; only the border rows and
    // columns that the rectangle cuts get pixels of their own.
    const auto inner = [](int64_t lo, int64_t hi, int32_t a, int32_t b) {
      const int64_t first = (int64_t{a} + raster::kTileSize - 1) >> raster::kTileShift;
      const int64_t last = ((int64_t{b}) >> raster::kTileShift) - 1;
      return static_cast<uint64_t>(std::max<int64_t>(0, std::min(last, hi) - std::max(first, lo) + 1));
    };
    tiles -= inner(tx0, tx1, rect.x0, rect.x1) * inner(ty0, ty1, rect.y0, rect.y1);
  }
  return tiles * raster::tile_byte_size(format);
}

base::expected<void, engine::CommandError> fill_document(doc::Document& document, const FillRequest& request) {
  auto target = resolve_pixel_target(document, request.layer, request.params);
  if (!target) return base::unexpected(target.error());
  raster::Surface& surface = *target->surface;
  if (request.rect.empty()) return {};
  FillSettings settings = request.settings;
  settings.preserve_transparency = settings.preserve_transparency || target->preserve_transparency;

  raster::SharedTile solid;
  if (fill_can_share_solid_tile(surface.format, request.source, settings)) {
    const Rgba4& c = std::get<Rgba4>(request.source);
    std::array<float, 8> v{};
    const size_t k = encode_color_for_mode(surface.format.alpha, surface.format.mode, c[0], c[1], c[2], c[3], v);
    solid = raster::solid_tile(surface.format, std::span<const float>(v.data(), k));
  }
  // The selection is copied before the target's tiles are taken: a fill of the quick mask or of a
  // channel never aliases it, but the copy keeps that true whatever the target is.
  std::optional<raster::Surface> selection = document.selection;
  // Every tile the fill writes gets bytes of its own; a whole-canvas fill of a large document that
  // cannot share them is refused here rather than failing halfway as an allocation fault.
  const uint64_t need = fill_tile_bytes(surface.format, request.rect, solid && !selection);
  if (auto short_of = base::memory_shortfall("Fill", need))
    return base::unexpected(engine::CommandError::failed(*short_of));
  auto tiles = raster::take_tiles_in_rect(surface, request.rect);
  if (!tiles) return base::unexpected(engine::CommandError::failed("the fill area is too large"));
  auto filled = fill_tiles(std::move(*tiles), request.rect, selection ? &*selection : nullptr, solid,
                           surface.format, request.source, settings);
  for (auto& [key, tile] : filled) raster::insert_tile(surface, key, std::move(tile));
  return {};
}

engine::CommandResult apply_fill_edit(engine::Engine& engine, const FillRequest& request, nlohmann::json value) {
  return engine::commit_edit(
      engine, [&](doc::Document& d) -> base::expected<engine::EditResult, engine::CommandError> {
        if (auto r = fill_document(d, request); !r) return base::unexpected(r.error());
        return engine::edit_result("Fill", std::nullopt, std::move(value));
      });
}

}  // namespace qv::edit
