// The picker of the colour popups: the toolkit's saturation square and hue bar, then the number rows
// as the Color Picker dialog shows them (H in degrees, S and B in per cent, R, G and B from 0 to 255,
// then the colour's six hex digits), never the toolkit's own rows, which read hue, saturation and
// brightness from 0 to 255. Every colour popup draws these rows, so their fields have the same ids in
// each: "qv-colour-field.h", ".s", ".b", ".r", ".g", ".bl" and ".hex".
#pragma once

namespace qv::ui {

// Edits `rgb` (0..1 each) under `id`; true in each frame the colour changed. The picker and its rows are
// one item afterwards, so the caller can tell a drag's first and later frames by the item's state.
bool colour_picker_with_fields(const char* id, float rgb[3]);
// A square swatch of `rgb` a line high that opens that picker in a popup below it; true in each frame
// the colour changed. The swatch is the last item afterwards.
bool colour_swatch_picker(const char* id, float rgb[3]);

}  // namespace qv::ui
