// The Info panel: the composite colour under the pointer, the pointer's pixel, the selection's size and
// the document's size. The colour is asked of the engine only when the pointer reaches another pixel or
// the document changes; the answer is kept in the application state.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "geom/geom.hpp"
#include "prefs/preferences.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::doc {
struct Document;
}

namespace qv::ui {

struct AppState;

using InfoPixel = std::array<int32_t, 2>;
using InfoColor = std::array<float, 4>;  // straight-alpha display RGBA, 0…1

// The pixel under a pointer in document coordinates: each coordinate floored and saturated to i32 (not
// a number: 0); none without a pointer or outside 0 ≤ x < width, 0 ≤ y < height.
std::optional<InfoPixel> info_pointer_pixel(const std::optional<std::array<double, 2>>& pointer,
                                            uint32_t width, uint32_t height);

// The composite colour at the active document's pixel: the cached sample while the pixel and the slot's
// revision are the cached ones, else "document.pixel" read from the engine (read-only; no log, no
// history) and cached. A failed read, or an answer that is not at least four numbers, gives none and
// leaves the cache as it was.
std::optional<InfoColor> info_sample(AppState& state, const InfoPixel& pixel);

// The bounds of the document's selection on the canvas, or none without a selection or when it
// selects nothing there. A selection whose default pixel is selected covers the whole canvas.
std::optional<geom::Rect> info_selection_bounds(const doc::Document& document);

struct InfoTextStyle {
  Rgba8 primary, secondary;
};
// One axis in the rulers' unit: the document's resolution, the unit settings and the extent along it.
struct InfoAxis {
  double resolution = 72;
  prefs::UnitsAndRulers units;
  uint32_t extent = 0;
};

// A length of `pixels` along an axis in its unit, as the readouts show it: the number alone, with the
// unit's own count of decimals (pixels 0, inches 2, cm 2, mm 1, points 1, picas 2, percent of the
// extent 1). A resolution or extent of 0 counts as 0.000001, so nothing divides by zero.
std::string info_length_text(double pixels, const InfoAxis& axis);

// The plain split of a sample into cyan, magenta, yellow and black percentages, each rounded half away
// from zero: k = 1 − max(r, g, b) (a channel that is not a number is left out of the maximum), and black
// has no colour in it. No colour profile is involved.
std::array<int, 4> info_cmyk_percent(const InfoColor& sample);

// One readout as the panel shows it: its label ("R:", "K:", …, never translated), its value text and
// the salt its place is noted under.
struct InfoReadout {
  std::string_view label;
  std::string value;
  std::string_view salt;
};
// R, G, B, then C, M, Y, K for a sample; "—" for each without one.
std::array<InfoReadout, 7> info_color_texts(const std::optional<InfoColor>& sample);
// X, Y of the pointer's pixel, then W, H of the selection, in each axis's unit.
std::array<InfoReadout, 4> info_geometry_texts(const std::optional<InfoPixel>& pixel, const InfoAxis& x,
                                               const InfoAxis& y, const std::optional<geom::Rect>& selection);

// The colour readouts in the two columns the caller opened: R, G, B (0…255) on the left, C, M, Y, K on
// the right; "—" for each without a sample. Each value's place is noted under "qv-info-r" … "qv-info-k".
void info_color_columns(const InfoTextStyle& style, const std::optional<InfoColor>& sample);
// The position readouts in the two columns the caller opened: the pointer's X and Y on the left, the
// selection's W and H on the right, in the rulers' unit; "—" for what is not there. Noted under
// "qv-info-x", "qv-info-y", "qv-info-w" and "qv-info-h".
void info_geometry_columns(const InfoTextStyle& style, const std::optional<InfoPixel>& pixel,
                           const InfoAxis& x, const InfoAxis& y, const std::optional<geom::Rect>& selection);

// "Doc: {w} × {h} px" in the interface's language.
std::string info_document_line(uint32_t width, uint32_t height);

// What the Info panel reads out, for the control port's snapshot: the pointer in document coordinates,
// its pixel, the cached sample when it is that pixel's at the slot's current revision, the colour and
// position readouts as the panel shows them under "readouts" ({"r": "255", …, "k": "100%", "x": "—", …};
// the ink's Y is "ink-y"), and the document
// line; null without an active document. Reads nothing from the engine.
nlohmann::json info_readouts_json(const AppState& state);

// The body of the Info tab over the active document; nothing without one.
void info_panel(AppState& state);

}  // namespace qv::ui
