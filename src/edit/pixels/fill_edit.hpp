// The fill edit transaction: the target surface that a pixel command names, painted over a rectangle
// from a solid colour or an image through fill_surface, and committed as one undo step "Fill".
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "doc/document.hpp"
#include "edit/pixels/fill_pass.hpp"
#include "engine/commit.hpp"

namespace qv::edit {

struct FillRequest {
  std::optional<doc::LayerId> layer;  // for the layer pixels and layer mask targets
  nlohmann::json params;              // read for "target" (resolve_pixel_target)
  geom::Rect rect;                    // document pixels, already clamped to the canvas
  FillSource source;
  FillSettings settings;
};

// Paints `document`'s target surface. The target's errors come back unchanged and leave the surface as
// it was; a fill whose tiles need more memory than the system can give fails with the estimate
// ("Fill needs about …"). The transparency lock of layer pixels keeps alpha as preserve_transparency does.
base::expected<void, engine::CommandError> fill_document(doc::Document& document, const FillRequest& request);

// Runs fill_document on a copy of the active document and commits it under "Fill" with `value` as the
// command's result; NoActiveDocument without one.
engine::CommandResult apply_fill_edit(engine::Engine& engine, const FillRequest& request, nlohmann::json value);

}  // namespace qv::edit
