// The Glyphs window's grid: every character of a list of code points as a square cell, a click picks
// one, a double click asks for it to be inserted into the text being edited. Only the rows in view are
// laid out and painted; the rest of the grid is reserved height, so tens of thousands of glyphs scroll
// at the cost of the visible rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doc/text_style.hpp"
#include "gpu/gl/texture.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

struct AppState;

inline constexpr float kGlyphGridMaxHeight = 260;

// The face the Glyphs window shows: the first run's family and style of the text layer in focus (the
// type edit's layer, else the active layer), "Inter" and "Regular" (translated) without one; a run
// without a style name is "Italic" or "Regular" by its slant.
struct GlyphFace {
  std::string family, face;
  friend bool operator==(const GlyphFace&, const GlyphFace&) = default;
};
GlyphFace glyph_panel_face(const AppState& state);

// The character style a face is found and drawn with: the default style in `family`, with the weight
// and slant the face's name gives.
doc::CharStyle char_style_for_face(std::string_view family, std::string_view face);

// The characters the face maps to glyphs, ascending, computed once per family and face name; empty for
// a family the font collection does not know, and while the font list is still being built.
std::span<const char32_t> glyph_face_coverage(const GlyphFace& face);
inline constexpr float kGlyphDefaultCell = 32;

// The grid's geometry and what a frame of it picked. `selected` is the application state's selected
// glyph (a cell is selected when its first character is the cell's code point).
struct GlyphGrid {
  std::span<const char32_t> glyphs;
  float cell = kGlyphDefaultCell;
  uint32_t texture_px = 26;  // the glyph image's side in pixels
  float row_width = 0;
  size_t columns = 1, rows = 0;
  std::optional<std::string> selected;
  std::optional<std::string> clicked, inserted;
  std::optional<char32_t> hovered;  // the code point of the cell under the pointer this frame
  // Why a glyph cannot be inserted now, as the menus judge the insertion; empty while it can. The cells
  // then draw faint and say it under the pointer; a click still picks the glyph.
  std::string_view insert_refusal;
  // The face the cells draw their glyphs in, as textures of the window (`state` keeps them for the
  // frame); without them, or in a frame without a window, the interface font draws them.
  const GlyphFace* face = nullptr;
  AppState* state = nullptr;
};

// The geometry for a cell size setting (above 0, else 32 points; no number counts as the default), the
// available width (less 12 points for the row; at least one column) and the display's pixels per point.
GlyphGrid glyph_grid_layout(std::span<const char32_t> glyphs, float cell_setting, float available_width,
                            float pixels_per_point);

// The rows from `first` up to but not including `last` that show a view from `top` to `bottom` points
// below the content's top, rows `row_height` apart: one row more than the view touches, and as many as
// that ending at the last row when the view passes the grid's end.
struct GlyphRowSpan {
  size_t first = 0, last = 0;
  friend bool operator==(const GlyphRowSpan&, const GlyphRowSpan&) = default;
};
GlyphRowSpan glyph_visible_rows(float top, float bottom, float row_height, size_t rows);

// "U+" and the code point in upper-case hexadecimal, at least four digits.
std::string glyph_code_label(char32_t cp);
// The status line under the grid: "U+00E9  ·  312 glyphs" while a cell is under the pointer, else
// "312 glyphs" ("glyphs" for every count, never translated).
std::string glyph_status_text(std::optional<char32_t> hovered, size_t count);

// Reserves the whole grid's height in the current window and draws the rows `visible` shows (screen
// rectangle).
void glyph_rows_viewport(RectF visible, GlyphGrid& grid);
// The rows from `first` up to but not including `last`, from the cursor down.
void glyph_grid_rows(size_t first, size_t last, GlyphGrid& grid);

// The glyph image of one character of the face at `pixels` a side: white with its coverage as alpha,
// rendered by the text engine once per family, face, character and size and kept in the window's
// preview cache as "glyph-{character}-{pixels}". None in a frame without a window, or when the font
// list is still being built.
gpu::gl::TextureHandle glyph_texture(AppState& state, const GlyphFace& face, char32_t code_point,
                                     uint32_t pixels);

// The code points the interface font can draw, in order.
std::span<const char32_t> interface_font_glyphs();

inline constexpr size_t kGlyphRecentMax = 12;
// A glyph inserted: it moves to the front of the recent list (once), which keeps the newest twelve.
void remember_recent_glyph(std::vector<std::string>& recent, const std::string& glyph);

// The range filters of the window by English name, in the order its "Show:" list offers them.
std::span<const std::string_view> glyph_categories();

// What the host does with a frame's pick: a clicked glyph becomes the selected glyph; an inserted one
// too, and "type.insertText" puts it in place of the selection of the text being edited, or without
// one at the end of the active type layer's text, and it joins the recent glyphs. A refused insertion
// says where glyphs go (as an error); without the command the status line says what it needs.
void take_glyph_pick(AppState& state, const GlyphGrid& grid);

// The host's frame of the Glyphs window: the header; the family and style of its face and the "Show:"
// range filter; the recently inserted glyphs; the grid of the face's characters in the range, in a
// scroll area at most 260 points high; the status row with the selected code and the count, and the
// cell size slider. A clicked glyph becomes the selected glyph, an inserted one too, and without a text
// being edited the status line says where glyphs go. True when the cross was clicked.
bool glyphs_window(AppState& state);

}  // namespace qv::ui
