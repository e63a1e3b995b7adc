/*
 * Decides whether a tool press on the active layer has to wait for that layer to be rasterized,
 * and if so puts up a dialog that carries the press in its fields. A press passes three gates in
 * order: the tool, what the active layer holds, and the dialogs already open; a new prompt is
 * pushed only when all three let it through. One static table gives each kind its marker text,
 * command and message, and the pointers handed out lead into it, so they stay valid for the whole
 * run. Layers are only read here; the writes go to the dialog stack and the status line.
 */
#include "ui/canvas/gestures/rasterize_prompt.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/dialog_target.hpp"
#include "ui/state/tool_options.hpp"

namespace qv::ui {

namespace {

// kind_of picks rows by position, so a row moved here without the same change there would pair a
// layer with another kind's command and message.
constexpr std::array<RasterizeKind, 4> kKinds{{
    {"type", "layer.rasterize.type",
     "This type layer must be rasterized before proceeding. Its text will no longer be editable. Rasterize the type?"},
    {"shape", "layer.rasterize.shape",
     "This shape layer must be rasterized before proceeding. It will no longer be editable as a shape. Rasterize "
     "the shape?"},
    {"smartObject", "layer.rasterize.smartObject",
     "This Smart Object must be rasterized before proceeding. Its contents will no longer be editable. Rasterize "
     "the Smart Object?"},
    {"fill", "layer.rasterize.fillContent",
     "This fill layer must be rasterized before proceeding. Its fill content will no longer be editable. Rasterize "
     "the layer?"},
}};

// Null means there is nothing to ask for. The switch has no default, so a compiler that warns
// about unhandled enumerators points here when a layer kind is added; the last return covers a
// value outside the enumeration.
const RasterizeKind* kind_of(doc::LayerKind content) {
  switch (content) {
    case doc::LayerKind::Text: return &kKinds[0];
    case doc::LayerKind::Shape: return &kKinds[1];
    case doc::LayerKind::Smart: return &kKinds[2];
    case doc::LayerKind::Fill: return &kKinds[3];
    case doc::LayerKind::Raster:
    case doc::LayerKind::Group:
    case doc::LayerKind::Adjustment: return nullptr;
  }
  return nullptr;
}

}  // namespace

std::span<const RasterizeKind> rasterize_kinds() { return kKinds; }

// The comparison is exact and case-sensitive: "shape" finds its row, "Shape" finds none.
const RasterizeKind* find_rasterize_kind(std::string_view kind) {
  for (const RasterizeKind& k : kKinds)
    if (k.kind == kind) return &k;
  return nullptr;
}

bool tool_asks_to_rasterize(Tool tool, const ToolOptions& options) {
  switch (tool) {
    case Tool::Brush: case Tool::Pencil: case Tool::Eraser: case Tool::BackgroundEraser: case Tool::MagicEraser:
    case Tool::PaintBucket: case Tool::SpotHealing: case Tool::Healing: case Tool::CloneStamp:
    case Tool::HistoryBrush: case Tool::Blur: case Tool::Sharpen: case Tool::Smudge: case Tool::Dodge:
    case Tool::Burn: case Tool::Sponge:
      return true;
    case Tool::Gradient: return options.gradient_classic;
    // A tool added to the enumeration does not ask until it is listed above.
    default: return false;
  }
}

std::optional<RasterizeNeed> rasterize_need(const AppState& state) {
  // A channel, the quick mask or a layer mask is painted as it is, whatever the layer holds.
  if (active_edit_target_kind(state) != EditTargetKind::Pixels) return std::nullopt;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  // The order matters: the document and the layer id are dereferenced on the next line, so each is
  // tested first.
  if (!slot || !slot->document || !slot->active_layer_id) return std::nullopt;
  const doc::Layer* layer = doc::find_layer(*slot->document, *slot->active_layer_id);
  // A locked layer refuses the edit itself, with its own message: rasterizing it first would not help.
  if (!layer || layer->locks.locks_pixels()) return std::nullopt;
  const RasterizeKind* kind = kind_of(doc::layer_kind(layer->content));
  if (!kind) return std::nullopt;
  return RasterizeNeed{kind, layer->id};
}

uint64_t open_rasterize_prompt(AppState& state, const RasterizeKind& kind, uint64_t layer, Tool tool, double x, double y,
                               float pressure) {
  // JSON has no NaN or infinity. Null keeps the place in the array, so a press at (12.5, NaN) with
  // pressure 1 is stored as [12.5, null, 1.0].
  const auto number = [](double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(); };
  nlohmann::json fields{{"__rasterize", kind.kind},
                        {"__command", kind.command},
                        {"__label", "VESKA"},
                        {"message", kind.message},
                        {"layer", layer},
                        {"tool", tool_info(static_cast<uint8_t>(tool)).name},
                        {"at", {number(x), number(y), number(pressure)}}};
  return push_dialog(state, DialogKind::Command, std::move(fields));
}

bool offer_rasterize_prompt(AppState& state, Tool tool, double x, double y, float pressure) {
  if (!tool_asks_to_rasterize(tool, state.ui.tool_options)) return false;
  const std::optional<RasterizeNeed> need = rasterize_need(state);
  if (!need) return false;
  // The whole stack is searched, whatever layer or tool the open prompt was made for. The new
  // press is swallowed and the prompt keeps the press it was opened with.
  if (std::any_of(state.dialogs.begin(), state.dialogs.end(),
                  [](const OpenDialog& d) { return d.kind == DialogKind::Command && is_rasterize_prompt(d.fields); }))
    return true;
  // A dialog open on this layer (Warp Text on the type, Layer Style on the shape) works on it as it is:
  // rasterizing it under the dialog would leave the dialog nothing to apply to. The press waits for
  // that dialog to be answered, and says so.
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  // Only a dialog on the very layer to be rasterized holds the press; one on another layer does
  // not stop the prompt.
  if (const OpenDialog* holding = slot && slot->document ? dialog_on_layer(state, slot->document->id, need->layer) : nullptr) {
    const std::string title = dialog_title(*holding);
    show_tool_hint(state, i18n::phrase("“{dialog}” is open on this layer: press OK or Cancel there first.",
                                       {{"dialog", i18n::phrase(title)}}),
                   true);
    // Taken but not stored: after answering that dialog the user has to press again.
    return true;
  }
  (void)open_rasterize_prompt(state, *need->kind, need->layer, tool, x, y, pressure);
  return true;
}

// Only the key's presence counts, not its value.
bool is_rasterize_prompt(const nlohmann::json& fields) { return fields.is_object() && fields.contains("__rasterize"); }

}  // namespace qv::ui
