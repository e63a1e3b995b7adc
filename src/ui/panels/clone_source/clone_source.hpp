// The Clone Source panel: the five source buttons, the line naming the active source, the transform
// grid with its flip and reset buttons, and the overlay rows. The grid's fields and the flip buttons
// write the panel's pending update (one object a frame, a later write replacing an earlier one), which the panel sends as
// "cloneSource.set" after the grid; Reset Transform runs "cloneSource.resetTransform" at once; an
// overlay that differs from the engine's after its rows goes as "cloneSource.overlay" with all six
// values. Every value is read from the engine each frame. A control whose command cannot run now, as the
// menu bar judges it, is drawn disabled with the menu row's reason as its tooltip ("needs `{id}`" for a
// command the catalogue lacks); a failing command's text is the status message.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/startup_records.hpp"

namespace qv::doc {
struct Document;
}

namespace qv::ui {

struct AppState;

// "Clone source {n}: {x}, {y}" (no decimals, not translated) for a set slot, the translated "Clone
// source {n} ({key}-click with Clone Stamp to set)" with the Alt key's display text for an empty one;
// `n` counts from 1.
std::string clone_source_tooltip(const engine::CloneSource& slot, size_t n);
// "Source: {document} : {layer}" when the slot is set on a layer of `document`, "Source: set" when it
// is set otherwise, the translated "Source: not set ({key}-click with Clone Stamp)" when it is empty.
std::string clone_source_label(const engine::CloneSource& slot, const doc::Document* document);

// The five 30-point "stamp" buttons ("qv-clone-source.{index}"), the active one selected and the set
// ones dotted; a click runs "cloneSource.select" with the slot's index.
void clone_source_buttons(AppState& state);
// The grid's fields X, W, Y, H and A ("qv-clone-x", "-w", "-y", "-h", "-a") over the active slot; an
// edit replaces the update with its key ("offset" [x, y] only while the slot is set; the last edit in
// the order X, W, Y, H, A wins). The flip rows sit in its
// third row.
void clone_source_transform_grid(const engine::CloneSource& slot, std::optional<nlohmann::json>& update,
                                 AppState& state);

// Left to right, 22-point buttons: "arrow-left-right" ("Flip Horizontal", shown selected while the flag
// is on; a click sets the update to {"flipH": !flag}) and "rotate-cw" ("Reset Transform": runs
// "cloneSource.resetTransform" with {}, its failure to the status message as an error). Reported as
// "qv-clone-flip-h" and "qv-clone-reset".
void clone_flip_reset_row(bool flip_h, std::optional<nlohmann::json>& update, AppState& state);
// "scaling" ("Flip Vertical", selected while the flag is on; a click sets the update to {"flipV":
// !flag}). Reported as "qv-clone-flip-v".
void clone_flip_vertical_row(bool flip_v, std::optional<nlohmann::json>& update, AppState& state);
// "Show Overlay", then, indented, "Opacity:" with its field ("qv-clone-opacity") and the mode
// ("clone-overlay-mode": Normal, Darken, Lighten, Difference), then Clipped, Auto Hide and Invert.
void clone_overlay_rows(engine::CloneOverlay& overlay);
// The overlay as "cloneSource.overlay" takes it: all six keys.
nlohmann::json clone_overlay_params(const engine::CloneOverlay& overlay);

// The whole panel over the engine's clone sources and overlay.
void clone_source_panel(AppState& state);

}  // namespace qv::ui
