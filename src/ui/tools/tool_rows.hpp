// The options bar's rows that other tools' handlers draw: the Background and Magic Eraser, the
// analysis tools (Ruler, Note, Count) and the slice tools. Each takes the tool it is handed and says
// whether it drew that tool's options; the bar tries the next handler when it did not. Controls whose
// command the catalogue does not hold are drawn disabled with "needs `{id}`" as their tooltip.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "doc/document.hpp"
#include "ui/state/app_state.hpp"
#include "ui/tools/options_bar.hpp"

namespace qv::ui {

// Tools 15 and 16: the sampling buttons ("qv-bg-sampling.0" … ".2"), limits ("qv-bg-limits"),
// tolerance ("qv-bg-tolerance") and "Protect Foreground Color" ("qv-bg-protect"); the Magic Eraser's
// tolerance ("qv-magic-tolerance"), its three boxes and opacity ("qv-magic-opacity").
bool eraser_tool_options(AppState& state, uint8_t tool, const OptionsBarColours& colours);

// Tools 9 (Ruler), 10 (Note) and 11 (Count); without an open active document the row is empty and the
// tool still counts as handled. The Ruler's readout cells are "qv-ruler.{x,y,w,h,a,l1,l2}", its box
// "qv-ruler-scale", its buttons "qv-ruler-straighten" and "qv-ruler-clear"; the Note row's
// "qv-note-author", "qv-note-color", "qv-note-clear", "qv-note-panel"; the Count row's "qv-count-total",
// "qv-count-group", "qv-count-eye", "qv-count-color", "qv-count-delete", "qv-count-new",
// "qv-count-clear", "qv-count-marker-size" and "qv-count-label-size".
bool measurement_panels(AppState& state, uint8_t tool, const OptionsBarColours& colours);

// What the Ruler row's seven cells (X, Y, W, H, A, L1, L2) show of the document's ruler: with
// `use_scale` and a positive pixel length, every length in the scale's units, the angle never scaled;
// nothing without a ruler, and nothing in a cell whose value is not a number (L2 without a second arm).
std::array<std::optional<double>, 7> ruler_cell_values(const doc::Measurement& measurement, bool use_scale);

// The ruler readout cell's text: two decimals ("12.50", "-3.00"); nothing for no value.
// Written into `out` (at least 32 bytes); its length.
size_t ruler_cell_text(std::optional<double> value, char* out, size_t size);

// The selected entry of the active document's slice table by its id; an auto slice has none, and with
// `promote` it is made a user slice first ("slice.promote" {"number"}), whose answer's "slice" is the id.
std::optional<uint32_t> selected_slice_id(AppState& state, bool promote);

// Tools 42 (Slice: "qv-slice-style", "qv-slice-from-guides") and 43 (Slice Select: "qv-slice-promote",
// "qv-slice-divide", "qv-slice-delete", "qv-slice-hide-auto", "qv-slice-options"); "qv-slice-locked"
// while the slices are locked.
bool slice_tool_options(AppState& state, uint8_t tool, const OptionsBarColours& colours);

}  // namespace qv::ui
