// The fill edit transaction.
#include "edit/pixels/fill_edit.hpp"

#include <array>

#include "edit/pixels/color.hpp"
#include "edit/pixels/target.hpp"
#include "raster/surface.hpp"

namespace qv::edit {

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
