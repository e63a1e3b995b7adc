// The fill edit transaction.
#include "edit/pixels/fill_edit.hpp"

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

  // The selection is copied before the target's tiles change: a fill of the quick mask or of a
  // channel never aliases it, but the copy keeps that true whatever the target is.
  const std::optional<raster::Surface> selection = document.selection;
  if (auto short_of = fill_surface(surface, request.rect, selection ? &*selection : nullptr, request.source,
                                   settings, "Fill"))
    return base::unexpected(engine::CommandError::failed(*short_of));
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
