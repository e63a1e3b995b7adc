// Live previews of an adjustment layer being edited: the document as the edit would leave it, at full
// size for the displayed picture, and for large documents on the GPU canvas a reduced picture (the
// document's proxy with the edit applied) composited once per edit and drawn over the view in place
// of the document's own tiles.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "engine/engine.hpp"
#include "ui/canvas/render/gpu_canvas.hpp"
#include "ui/state/preview_records.hpp"

namespace qv::ui {

struct AppState;

// The key hash of a filter preview: f XOR (revision × 40503), wrapping, then h = h × 31 + v over the
// document's id and the layer's id + 1 (0 without a layer), then h = h × 31 + b over the bytes of the
// command id, the parameters as JSON and the view as JSON (null without one). Two dialogs with equal
// settings on two layers or documents are two pictures.
uint64_t filter_preview_hash(uint32_t factor, uint64_t revision, uint64_t document, std::optional<doc::LayerId> layer,
                             std::string_view command, const nlohmann::json& params,
                             std::optional<std::string_view> view);

// The display key of an edit: 1 + the base-31 hash (wrapping) of the parameters' compact JSON, the
// hash seeded with the layer's id, so equal parameters on two layers are two pictures.
uint64_t adjustment_edit_key(const PendingAdjustmentEdit& edit);

// `document` with the edit applied: a copy whose edited layer holds the parameters read over its
// current adjustment (parameters that do not read leave it as it is); none when the layer is not an
// adjustment layer of the document.
std::optional<engine::DocumentPtr> apply_adjustment_edit(const doc::Document& document, const PendingAdjustmentEdit& edit);

// The edit's full-size picture of slot `index` and its key, kept while document, revision and key
// hold; none without an edit for an adjustment layer of the slot's document.
std::optional<std::pair<engine::DocumentPtr, uint64_t>> adjustment_edit_preview(AppState& state, size_t index);

// The large-document preview of an adjustment edit on the GPU canvas: with a GPU canvas, no flip, an
// edit and a document of more than 5,000,000 pixels, the proxy at the document's proxy factor with
// the edit applied (for documents whose look a proxy keeps: no active effects, vector masks or layers
// drawn from geometry), composited and uploaded under the preview's texture key when the document, its
// revision, the factor, the layer or the parameters changed, and the callback that draws it over
// `rect` with `view`. None when the preview does not apply (the document's own path draws).
std::optional<CanvasViewCallback> refresh_adjustment_layer_preview(AppState& state, size_t index, const CanvasRect& rect,
                                                                   const CanvasView& view, bool flipped);

// The adjustment dialog's reduced preview on the GPU canvas (see adjust_proxy_request), refreshed
// under the proxy's own id when the dialog rebuilt it or the texture is missing ("gpu-adjust-proxy"
// or "adjust-proxy"), and the callback that draws it. `scale`: device pixels per document pixel.
std::optional<CanvasViewCallback> refresh_adjust_dialog_proxy(AppState& state, size_t index, const CanvasRect& rect,
                                                              const CanvasView& view, bool flipped, float scale);

// The open filter dialog's preview on the GPU canvas of the document it was opened on: the first dialog
// whose fields hold "__filter", when its "__preview" is true and "__command" a text, runs the command on
// the document reduced by its proxy factor with the dialog's layer active (once per key hash; nothing
// once that layer is gone, `dialog_target`), uploads the composite under the
// filter-preview key ("filter-preview") and draws it. None while the adjustment dialog shows its own preview, without a
// preview to show, or when the filter gave nothing (the document's own path draws).
std::optional<CanvasViewCallback> refresh_filter_preview(AppState& state, size_t index, const CanvasRect& rect,
                                                         const CanvasView& view, bool flipped);

}  // namespace qv::ui
