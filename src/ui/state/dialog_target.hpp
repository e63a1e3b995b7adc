// What an open dialog works on: the document, and the layer in it, that were active as it opened. The
// canvas and the panels stay usable under a dialog, so the user may activate another tab or layer, or
// delete, close or rasterize the dialog's own; its preview and its OK still act where it was opened,
// and once that is gone or no longer the kind of layer it works on, the dialog says so and its OK runs
// nothing anywhere else. Also the dialog's title, which the window and the messages about it share.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "doc/layer.hpp"

namespace qv::engine {
struct Engine;
struct DocumentSlot;
}

namespace qv::ui {

struct AppState;
struct OpenDialog;
enum class DialogKind : uint8_t;

// The marker a dialog keeps its target under: {"document": id, "name": the document's name, "layer":
// id or null, "layerName", "content": the layer's kind name ("raster", "text", …)}. A marker key, so
// it never reaches a command.
inline constexpr std::string_view kDialogTargetKey = "__target";

// What a dialog's preview and OK need of its target.
enum class DialogNeed : uint8_t {
  None,      // no document: Preferences, the Color Picker, Batch and the forms over files, New Document
  Document,  // the document: Image Size, Save for Web, Print, Color Range, the prompts, …
  Layer,     // the layer too, still of its kind: the adjustments, the filters, Warp Text, Fill, Layer Style
};
// From the kind and the markers; a form or a plain command dialog needs a document unless its command
// is always available.
DialogNeed dialog_need(const engine::Engine& engine, DialogKind kind, const nlohmann::json& fields);

// The active document and its active layer written into `fields` as the target; nothing without an
// active document, or when the fields hold a target already. Every dialog pushed is bound so.
void bind_dialog_target(const engine::Engine& engine, nlohmann::json& fields);
// The target's layer becomes `layer` of the target's document (a dialog opened for a layer that is not
// the active one, as a smart filter's); nothing when that document has no such layer.
void bind_dialog_layer(const engine::Engine& engine, nlohmann::json& fields, doc::LayerId layer);

// How a target was lost.
enum class TargetLoss : uint8_t { None, DocumentClosed, LayerDeleted, LayerRasterized, LayerChanged };

// Where a dialog acts now: the target's slot and, for a dialog that works on a layer, its layer. A
// dialog with no target (opened without a document, or needing none) acts on the active document and
// layer as they are. With a loss, `slot` and `layer` say nothing.
struct DialogTarget {
  std::optional<size_t> slot;
  std::optional<doc::LayerId> layer;
  TargetLoss loss = TargetLoss::None;
};
DialogTarget dialog_target(const AppState& state, DialogKind kind, const nlohmann::json& fields);

// The slot of `dialog_target`'s document, null when there is none (lost, or no document at all): what a
// dialog's body shows of its document.
const engine::DocumentSlot* dialog_target_slot(const AppState& state, DialogKind kind, const nlohmann::json& fields);

// What the dialog says of a lost target, in the interface's language ("The layer “Red” was deleted: this
// dialog has nothing to apply to."), into `out`, which keeps its storage; empty for no loss.
std::string_view target_loss_text(const nlohmann::json& fields, TargetLoss loss, std::string& out);
// The dialog's lost target worded, or empty while it has its target.
std::string_view dialog_target_problem(const AppState& state, const OpenDialog& dialog, std::string& out);

// Where the dialog applies, said while that is not what the user has active ("Applies to the layer “Red”
// of “Poster”.", or "Applies to “Poster”." for a dialog on the document), into `out`; empty while its
// target is the active document and layer, and for a dialog whose target is lost or that needs none.
std::string_view dialog_target_note(const AppState& state, const OpenDialog& dialog, std::string& out);

// Makes the dialog's target the active document, and its layer the active layer when the dialog works on
// one, for the OK about to run: what the preview showed is where it lands. The reason, and nothing
// changed, when the target is lost.
base::expected<void, std::string> enter_dialog_target(AppState& state, const OpenDialog& dialog);

// An open dialog working on layer `layer` of the document with id `document` (a rasterize prompt
// works on none: it is the change such a dialog holds back); null when there is none.
const OpenDialog* dialog_on_layer(const AppState& state, uint64_t document, doc::LayerId layer);

// Whether the canvas of slot `index` serves the picks that `dialog` takes on the canvas (Color Range's
// samples, Refine Edge's brush, Blur Gallery's pins): it shows the dialog's own document, which is
// still there with its layer. Otherwise a press there is held, and the reason for the status line is
// written into `out` ("“Refine Edge” works on “Poster”: switch to its tab to use the canvas for it.", or
// the lost target's words); empty when the canvas serves it. A dialog that needs no document takes any.
std::string_view canvas_pick_held(const AppState& state, const OpenDialog& dialog, size_t index, std::string& out);

// The untranslated title of a dialog: a command dialog's "__label" (else its "__command", else
// "Command") without trailing "…"; "System Info" or "About VESKA"; the kind's name for the others.
std::string dialog_title(const OpenDialog& dialog);
// The same into `out`, which keeps its storage (the dialogs are drawn every frame).
void dialog_title(const OpenDialog& dialog, std::string& out);

}  // namespace qv::ui
