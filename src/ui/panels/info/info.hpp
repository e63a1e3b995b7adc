// The Info panel: the colour under the pointer (the document's own channels in its mode and depth, and
// the composite's display RGB), the pointer's pixel, the selection's size and the document's size. The
// composite colour is asked of the engine only when the pointer reaches another pixel or the document
// changes; the answer is kept in the application state.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>

#include "geom/geom.hpp"
#include "prefs/preferences.hpp"
#include "raster/pixel_format.hpp"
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

// The colour a document holds at a pixel, in the mode of its layers (Grayscale for Bitmap and Duotone,
// Rgb for Indexed and Multichannel) at its depth: normalised samples as the layers store them (grey,
// R G B, ink 0…1 for C M Y K, L / 100 and (a + 128) / 255, (b + 128) / 255 for Lab).
struct InfoChannels {
  raster::ColorMode mode = raster::ColorMode::Rgb;
  raster::SampleType depth = raster::SampleType::U8;
  std::array<float, 4> values{};
  // Read from the one layer that shows at the pixel as it stores it, not converted from the composite.
  bool stored = false;
};

// Whether the first colour readout is the document's own channels: every document but an 8-bit one of
// RGB layers, whose R, G, B the plain readout already is.
bool info_reads_document_channels(const doc::Document& document);

// The document's colour at `pixel` (inside it), read without compositing: the stored samples of the
// topmost layer that shows there when it hides everything below and nothing changes its pixels (a plain
// opaque pixel; layers transparent there are looked through), else the composite `sample` converted into
// the document's mode through the document's own profiles; none without either.
std::optional<InfoChannels> info_document_channels(const doc::Document& document, const InfoPixel& pixel,
                                                   const std::optional<InfoColor>& sample);

// One readout as the panel shows it: its label ("R:", "K:", …, never translated), its value text and
// the salt its place is noted under.
struct InfoReadout {
  std::string_view label;
  std::string value;
  std::string_view salt;
};
// R, G, B, then C, M, Y, K for a sample; "—" for each without one.
std::array<InfoReadout, 7> info_color_texts(const std::optional<InfoColor>& sample);
// Readouts as the panel lays them out: the first `left` of the first `count` in the left column.
struct InfoColorReadouts {
  std::array<InfoReadout, 7> cells;
  size_t count = 0, left = 0;
  std::span<const InfoReadout> shown() const { return {cells.data(), count}; }
};

// The document's own channels as read out, "—" for each without a reading: C, M, Y, K ink per cent
// ("qv-info-c", "-m", "-ink-y", "-k"), L, a, b ("qv-info-lab-l", "-lab-a", "-lab-b"), grey as K ink per
// cent ("qv-info-gray"), or R, G, B ("qv-info-doc-r", "-doc-g", "-doc-b"), all in the left column. At 8
// bits inks and L a b are whole numbers and R G B 0…255; at 16 bits R G B are levels 0…32768 as the
// program's other 16-bit values read, at 32 bits numbers to four decimals; inks and L a b get one decimal
// at 16 and 32 bits.
InfoColorReadouts info_channel_texts(raster::ColorMode mode, raster::SampleType depth,
                                     const std::optional<InfoChannels>& channels);

// The colour readouts of a document: R, G, B | C, M, Y, K for an 8-bit RGB document; otherwise the
// document's own channels | the composite's R, G, B (0…255).
InfoColorReadouts info_color_readouts(const doc::Document& document, const std::optional<InfoColor>& sample,
                                      const std::optional<InfoChannels>& channels);
// X, Y of the pointer's pixel, then W, H of the selection, in each axis's unit.
std::array<InfoReadout, 4> info_geometry_texts(const std::optional<InfoPixel>& pixel, const InfoAxis& x,
                                               const InfoAxis& y, const std::optional<geom::Rect>& selection);

// The colour readouts in the two columns the caller opened, each value's place noted under its salt.
void info_color_columns(const InfoTextStyle& style, const InfoColorReadouts& readouts);
// The position readouts in the two columns the caller opened: the pointer's X and Y on the left, the
// selection's W and H on the right, in the rulers' unit; "—" for what is not there. Noted under
// "qv-info-x", "qv-info-y", "qv-info-w" and "qv-info-h".
void info_geometry_columns(const InfoTextStyle& style, const std::optional<InfoPixel>& pixel,
                           const InfoAxis& x, const InfoAxis& y, const std::optional<geom::Rect>& selection);

// "Doc: {w} × {h} px" in the interface's language.
std::string info_document_line(uint32_t width, uint32_t height);

// What the Info panel reads out, for the control port's snapshot: the pointer in document coordinates,
// its pixel, the cached sample when it is that pixel's at the slot's current revision, the document's own
// colour there under "channels" ({"mode", "depth", "values", "stored"} or null), the colour and position
// readouts as the panel shows them under "readouts" keyed by their salts without "qv-info-" ({"r": "255",
// …, "k": "100%", "x": "—", …}; the ink's Y is "ink-y"), and the document line; null without an active
// document. Reads nothing from the engine.
nlohmann::json info_readouts_json(const AppState& state);

// The body of the Info tab over the active document; nothing without one.
void info_panel(AppState& state);

}  // namespace qv::ui
