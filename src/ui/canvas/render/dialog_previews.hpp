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

// The live preview of the open adjustment dialog for slot `index`, brought up to date: made or reused
// while the slot is the document the dialog (the first opened whose "__adjust" names the kind) was
// opened on, over the layer it was opened on (`dialog_target`). Without such a dialog, or once its
// layer is gone, the record keeps its base but loses its result. Nothing for another slot.
AdjustDialogPreview* adjust_dialog_preview(AppState& state, size_t index);

// The preview's hashes (64-bit FNV-1a, bit 0 set): of the document id, the slot revision and the
// active layer id (8 bytes each, little-endian) and one byte, 1 when the slot targets a channel or the
// document is in Quick Mask; and of the kind's bytes, the parameters as compact JSON and one byte, 1
// when the preview is wanted. The result key: bit 59, the base hash's low 19 bits from bit 40, the
// adjustment hash's low 40 bits.
uint64_t preview_base_hash(uint64_t document_id, uint64_t revision, uint64_t active_layer, bool blocked);
uint64_t preview_adjustment_hash(std::string_view kind, const nlohmann::json& params, bool wanted);
uint64_t preview_result_key(uint64_t base_hash, uint64_t adjustment_hash);

// Whether a preview can be made of an adjustment on `target`: an Rgb or Grayscale document, a raster
// layer that is not clipped and blends over its full Blend If range, and whose pixels cover the canvas
// unless its default pixel is transparent.
bool preview_target_allowed(const doc::Document& document, doc::LayerId target);
// A copy of `document` with the placeholder preview layer (Invert, clipped, masked by the selection)
// directly above `target`; nothing when `preview_target_allowed` says no.
std::optional<doc::Document> build_preview_base(const doc::Document& document, doc::LayerId target);
// A copy of `document` whose layer `layer` holds the adjustment of `kind` read from `params` (missing
// keys at their defaults); nothing when they do not read, when a Grayscale document cannot take the
// adjustment, or when no layer has the id.
std::optional<doc::Document> set_preview_adjustment(const doc::Document& document, doc::LayerId layer,
                                                    std::string_view kind, const nlohmann::json& params);
// The pixels the preview can change: the target's stored content within the canvas, cut to the
// selection's stored bounds, grown by the largest effect reach; all zero when empty.
geom::Rect preview_dirty_rect(const doc::Document& document, doc::LayerId target);

struct AdjustProxyOffer {
  engine::DocumentPtr proxy;
  uint32_t factor = 2;
  bool needs_refresh = false;  // the GPU does not show this proxy yet
  uint64_t generation = 0;     // tell `adjust_proxy_on_gpu` once it does
  uint64_t key = 0;            // the adjustment hash it shows
  geom::Rect rect;             // the preview's dirty rectangle in proxy pixels
};
// The largest power of two from 2 to 64 not above 1 / scale.
uint32_t adjust_proxy_factor(float scale);
// The base reduced by `factor`, under other ids: the document's with bit 60 flipped, every layer's with
// bit 62 flipped, so its cached work on the canvas stays apart from the full-resolution base's.
doc::Document build_preview_proxy(const doc::Document& base, uint32_t factor);
// The adjustment dialog's preview reduced for a canvas showing `scale` device pixels per document
// pixel: offered while the full-resolution preview has a result, the scale is above 0 and at most 0.5,
// the base has more than 4,000,000 pixels and no layer carries an enabled layer effect or vector mask
// (a reduced copy would draw those at the wrong size). The reduced base is made once per base and
// factor; the adjustment is put into it once per setting.
std::optional<AdjustProxyOffer> adjust_proxy_request(AppState& state, size_t index, float scale);
// The GPU canvas now shows rebuild `generation` of the proxy.
void adjust_proxy_on_gpu(AppState& state, uint64_t generation);

// The visible part of the full-resolution preview's area of `document_key` shown under `display_key`
// that is not refreshed yet; it then counts as refreshed. None when everything visible is.
std::optional<geom::Rect> adjust_preview_refresh_rect(AppState& state, uint64_t document_key, uint64_t display_key,
                                                      const geom::Rect& visible);

// The command parameters of a dialog's fields: every field but the interface's markers (keys beginning
// "__"), and without "mapDocument" when it is -1 (no map document chosen).
nlohmann::json dialog_fields_to_params(const nlohmann::json& fields);
// Whether `params` is what dialog_fields_to_params(fields) gives, found without building it: a dialog
// drawn frame after frame keeps its parameters while its fields stand still.
bool dialog_params_current(const nlohmann::json& fields, const nlohmann::json& params);

// The command applied to `document` reduced by `factor` (its selection reduced with it), run through
// the dispatcher on a throw-away engine with the same catalogue and settings, `active_layer` active;
// none when the command fails or leaves no document. `view` is how a selection preview is shown.
// Refine Edge's brush strokes are scaled down with the document (`scale_refine_strokes`).
std::optional<engine::DocumentPtr> run_filter_preview(const engine::Engine& engine, const doc::Document& document,
                                                      std::optional<doc::LayerId> active_layer, std::string_view command,
                                                      const nlohmann::json& params, uint32_t factor,
                                                      std::optional<std::string_view> view);
// The reduced copy run_filter_preview starts from, and the run itself on such a copy (kept by a caller
// that previews the same document again with other parameters).
doc::Document reduce_for_filter_preview(const doc::Document& document, uint32_t factor);
std::optional<engine::DocumentPtr> run_filter_preview_reduced(const engine::Engine& engine,
                                                              doc::Document reduced,
                                                              std::optional<doc::LayerId> active_layer,
                                                              std::string_view command,
                                                              const nlohmann::json& params, uint32_t factor);

// A parameter object for a copy of the document reduced by `factor`: every top-level number under a
// pixel-measured key (`base::is_spatial_param`) divided by it, a positive one kept at 0.1 or more
// ("cellSize" at 1 or more) so that a small length still does something; zero stays zero and a
// negative offset keeps its direction; a quotient that is not finite becomes null. A factor below 2
// or parameters that are not an object change nothing.
void scale_spatial_params(nlohmann::json& params, uint32_t factor);

// The constraint lines of an Adaptive Wide Angle parameter object for a copy of the document reduced
// by `f` (2 or more): the points' first two numbers divided by f; what is not a number stays as it is.
void scale_wide_angle_constraints(nlohmann::json& params, double f);

}  // namespace qv::ui
