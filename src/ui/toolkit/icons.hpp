// The interface's line icons: 121 named drawings in the 24 × 24 stroke form, built into the program as
// SVG text, drawn white and tinted at draw time; the two square icon buttons built on them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "ui/toolkit/widgets.hpp"
#include "vector/path.hpp"

namespace qv::ui {

// The names the table holds, in name order.
std::span<const std::string_view> icon_names();
bool icon_exists(std::string_view name);

// What the toolkit draws: the source address "bytes://icons/{name}.svg", the SVG bytes (the "square"
// icon's for a name the table lacks), the size in points and the tint.
struct IconImage {
  std::string source;
  std::string_view svg;
  float size = 0;
  Rgba8 tint;
};
IconImage icon_image(std::string_view name, float size, Rgba8 tint);

// The drawing of an icon's SVG text as one path in its 24 × 24 view box: paths (every command, arcs
// included), circles, ellipses, rectangles with rounded corners, lines, polylines and polygons.
// Malformed or oversized drawings are refused with a text.
base::expected<vector::Path, std::string> parse_icon_svg(std::string_view svg);
// The icon stroked at its stroke width with round caps and joins, as px × px coverage bytes.
base::expected<std::vector<uint8_t>, std::string> render_icon_alpha(std::string_view svg, uint32_t px);

// The side of the icon inside a button of `size` points: round(size × 0.52).
float icon_side(float size);

struct IconButtonLook {
  bool fill = false, outline = false;
  Rgba8 fill_colour, outline_colour, tint;
};
// The colours of a plain icon button (`toggle` false) or a toggle button by state.
IconButtonLook icon_button_look(const ThemePalette& palette, bool toggle, bool selected, bool hovered);

// Draws the icon, tinted, into the current window at (x, y), `side` points square.
void paint_icon(std::string_view name, float x, float y, float side, Rgba8 tint);
// Frees the icon textures. The window calls it while its context still exists: texture names are
// the context's, and a later window makes its own.
void release_icon_textures();

// Square icon buttons in the current window; the tooltip is translated. The plain button always
// attaches it, the toggle button only when it is not empty.
Response icon_button(std::string_view name, float size, bool selected, std::string_view tooltip);
Response icon_toggle_button(std::string_view name, float size, bool selected, std::string_view tooltip);

// An icon button whose job cannot be done now: drawn faint, without fill or outline, and taking no
// click (its response never reports one); hovering shows the tooltip (translated inside) with the
// reason (already translated) under it. Every control that is shown without its command uses it.
Response unavailable_icon_button(std::string_view name, float size, std::string_view tooltip, std::string_view reason);
// The same with its whole tooltip (already translated) made by `tooltip_text` only while the pointer is
// over it, so that a frame showing the button greyed builds no text.
Response unavailable_icon_button(std::string_view name, float size, const std::function<std::string()>& tooltip_text);

// The small cross that ends the title row of a panel or dialog in a window of its own: a 20-point
// toggle button with the icon "x" and the tooltip "Close". A click sets `close`; nothing clears it.
// Its place is noted under "qv-close.{window id}" for the control port.
void panel_close_button(bool& close);

// The title row of a panel in a window of its own: the title (already translated) as strong 12-point
// text in the palette's text colour with `panel_close_button` at the row's right end, then a separator
// line and 4 points of space. True when the cross was clicked in this frame.
bool panel_header(std::string_view title);

}  // namespace qv::ui
