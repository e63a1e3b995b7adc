// What the open adjustment and filter dialogs give the canvas while they are open: the adjustment
// dialog's live-preview record (the full-resolution preview document and the reduced proxy a zoomed-out
// canvas draws instead), the parameters of a dialog's fields, and the filter preview run on a reduced
// copy of the document through the same catalogue command the dialog's OK runs. None of these change
// the document.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "engine/engine.hpp"
#include "geom/geom.hpp"
#include "ui/state/preview_records.hpp"

namespace qv::ui {

struct AppState;

// The record of the open adjustment dialog for slot `index`: present while a dialog with "__adjust"
// is open, the slot is the active document and the record belongs to its document. With no such
// dialog open the record is dropped.
AdjustDialogPreview* adjust_dialog_preview(AppState& state, size_t index);

struct AdjustProxyOffer {
  engine::DocumentPtr proxy;
  uint32_t factor = 2;
  bool needs_refresh = false;  // the GPU does not show this proxy yet
  uint64_t generation = 0;     // tell `adjust_proxy_on_gpu` once it does
};
// The largest power of two from 2 to 64 not above 1 / scale.
uint32_t adjust_proxy_factor(float scale);
// A reduced adjustment preview for a canvas showing `scale` device pixels per document pixel: offered
// while an adjustment dialog's preview is on ("__preview" true, or missing or not a flag), the scale is
// at most 0.5, the document has more than 4,000,000 pixels and no layer carries an enabled layer
// effect or vector mask (a reduced copy would draw those at the wrong size). Built once per
// revision, factor, command and parameters.
std::optional<AdjustProxyOffer> adjust_proxy_request(AppState& state, size_t index, float scale);
// The GPU canvas now shows rebuild `generation` of the proxy.
void adjust_proxy_on_gpu(AppState& state, uint64_t generation);

// The visible part of the full-resolution preview's area of `document_key` shown under `display_key`
// that is not refreshed yet; it then counts as refreshed. None when everything visible is.
std::optional<geom::Rect> adjust_preview_refresh_rect(AppState& state, uint64_t document_key, uint64_t display_key,
                                                      const geom::Rect& visible);

// A copy of `document` in which the layer `layer` has the adjustment of `kind` read from `params` as
// its content: what an adjustment dialog's live preview shows on its reserved preview layer. Refused
// with the parameters' error text when they do not read, or "no preview layer" when no layer has the
// id; the document itself is never changed.
base::expected<doc::Document, std::string> build_adjust_preview(const doc::Document& document, doc::LayerId layer,
                                                                std::string_view kind, const nlohmann::json& params);

// The command parameters of a dialog's fields: every field but the interface's markers (keys beginning
// "__"), and without "mapDocument" when it is -1 (no map document chosen).
nlohmann::json dialog_fields_to_params(const nlohmann::json& fields);

// The command applied to `document` reduced by `factor` (its selection reduced with it), run through
// the dispatcher on a throw-away engine with the same catalogue and settings, `active_layer` active;
// none when the command fails or leaves no document. `view` is how a selection preview is shown.
std::optional<engine::DocumentPtr> run_filter_preview(const engine::Engine& engine, const doc::Document& document,
                                                      std::optional<doc::LayerId> active_layer, std::string_view command,
                                                      const nlohmann::json& params, uint32_t factor,
                                                      std::optional<std::string_view> view);

}  // namespace qv::ui
