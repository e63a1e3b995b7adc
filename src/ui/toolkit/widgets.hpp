// The interface's own controls, drawn in the current window with the current palette: buttons,
// checkboxes and switches, tabs, headings and separators, the value slider and numeric field, frames,
// the transparency checkerboard and popup placement. The geometry they share is here as plain
// functions; the toolkit stays inside widgets.cpp.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/value_entry.hpp"

struct ImDrawList;

namespace qv::ui {

// 8-bit RGBA with premultiplied alpha.
struct Rgba8 {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Rgba8&, const Rgba8&) = default;
};
constexpr Rgba8 rgb(uint32_t hex) {
  return {static_cast<uint8_t>(hex >> 16), static_cast<uint8_t>(hex >> 8), static_cast<uint8_t>(hex), 255};
}

// The palette roles the widgets read, 8-bit premultiplied; the values are the first theme's. The first
// group are the widgets' own names for roles of the theme table (`handle_fill` is `window`,
// `control_fill` `control`, `hover_fill` `control_hover`, `accent_wash` `accent_faint`, `primary_fill`
// and `primary_text` the primary button's, `corner_radius` `radius_widget`); the rest are the table's.
struct ThemePalette {
  Rgba8 handle_fill = rgb(0x1a1a1c);
  Rgba8 control_fill = rgb(0x232326);
  Rgba8 control_border = rgb(0x343439);
  Rgba8 hover_fill = rgb(0x2c2c30);
  Rgba8 text = rgb(0xf3efe8);
  Rgba8 text_secondary = rgb(0x96969e);
  Rgba8 text_muted = rgb(0xc4c4cc);
  Rgba8 accent = rgb(0xea993f);
  Rgba8 accent_wash = {0x2a, 0x1c, 0x0b, 0x2e};
  Rgba8 separator = rgb(0x26262a);
  Rgba8 primary_fill = rgb(0xf3efe8);
  Rgba8 primary_text = rgb(0x141314);
  Rgba8 canvas = rgb(0x282828);
  float corner_radius = 6.0f;
  bool bevel_style = false;
  bool rounded_style = true;

  Rgba8 panel = rgb(0x141415);
  Rgba8 background_deepest = rgb(0x0e0e0f);
  Rgba8 border_strong = rgb(0x2e2e32);
  Rgba8 background_sunken = rgb(0x111112);
  Rgba8 border = rgb(0x28282c);
  Rgba8 control_active = rgb(0x38383e);
  Rgba8 text_faint = rgb(0x606068);
  Rgba8 accent_soft = {0x6e, 0x48, 0x1e, 120};
  Rgba8 accent_text = rgb(0xf6c894);
  Rgba8 shadow = {0, 0, 0, 140};
  Rgba8 error = rgb(0xf06060);
  Rgba8 warning = rgb(0xf0be5a);
  float radius_menu = 8.0f;
  float radius_window = 12.0f;
  Rgba8 chrome_fill = rgb(0x141415);
  Rgba8 chrome_highlight = rgb(0x2c2c30);
  uint8_t index = 0;
  bool classic = false;
  bool compact_text = true;
  friend bool operator==(const ThemePalette&, const ThemePalette&) = default;
};

// A palette colour as the toolkit's packed straight-alpha colour (the toolkit blends straight alpha).
uint32_t toolkit_colour(Rgba8 c);

// The palette in force (the built-in dark one until a theme is applied), and applying another.
const ThemePalette& theme_palette();
void set_theme_palette(const ThemePalette& palette);

// Each premultiplied channel (alpha too) times f, rounded and kept within 0…255.
Rgba8 scale_color(Rgba8 c, float f);
// The palette radius as the toolkit's per-corner byte.
uint8_t corner_radius_byte(float radius);
// A button's size for a label of the given width: max(label + 28, minimum) wide (a minimum that is no
// number counts as none), 28 high in the rounded style, else 30.
std::array<float, 2> button_size(float label_width, float min_width, bool rounded);

struct RectF {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const RectF&, const RectF&) = default;
};
// The columns and rows of `cell`-sized cells that cover the rectangle (0 for a NaN size).
std::array<int32_t, 2> checkerboard_cell_counts(RectF rect, float cell);
// The dark cells of a checkerboard over the rectangle (the top-left cell is light), clipped to it,
// each handed to `f` in rows from the top: drawing them this way keeps a frame from building a list.
template <typename F>
void for_each_checkerboard_dark_cell(RectF r, float s, F&& f) {
  const auto [cols, rows] = checkerboard_cell_counts(r, s);
  if (cols <= 0 || rows <= 0) return;
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < cols; ++x) {
      if (((x + y) & 1) == 0) continue;
      const float x0 = r.x0 + static_cast<float>(x) * s, y0 = r.y0 + static_cast<float>(y) * s;
      f(RectF{x0, y0, std::min(x0 + s, r.x1), std::min(y0 + s, r.y1)});
    }
}
std::vector<RectF> checkerboard_dark_cells(RectF rect, float cell);
// Thirteen opaque colours around the hue circle at saturation 0.85, value 1; the last repeats the first.
std::vector<Rgba8> hue_ramp_colors();
// The left edge of a popup under an anchor: kept 32 points inside the screen's right edge, never past
// its left edge.
float anchored_popup_x(float anchor_left, float screen_left, float screen_right, float popup_width);
// Its top: under the anchor when it fits above the screen's bottom, else over the anchor when it fits
// below the screen's top (a menu opened from a panel's bottom bar), else as low as it fits.
float anchored_popup_y(float anchor_top, float anchor_bottom, float screen_top, float screen_bottom,
                       float popup_height);

// What a widget did this frame.
struct Response {
  RectF rect;
  uint32_t id = 0;
  bool enabled = true, hovered = false, pressed = false, clicked = false, dragged = false, drag_started = false,
       changed = false;
  int key_steps = 0;  // the arrow keys' steps a ringed slider took this frame (each of its own key step)
};

// The toolkit's input settings every context of the interface works with, set once it is made: a
// single click (a press and release without moving) in a number field puts the caret in it, as a
// double click did, so typed digits are the field's and not the window's shortcuts; a drag still scrubs.
void configure_toolkit_input();

// An item id made from data (`size` bytes under `seed`) rather than through the window's id stack, for a
// row of a list keyed by what it shows. The toolkit keeps an item active only while each frame says the
// item is still there, which its own ids say when they are made; an id made from data would lose a press
// held into the next frame, and the click with it. This id says so.
uint32_t kept_item_id(const void* data, size_t size, uint32_t seed);

// The rectangle of the item drawn last in the current window.
RectF last_item_rect();

// The press, hover and hold of an item `rect` (already added as `id`) that pieces drawn after it lie
// on (a row's eye, a tab's cross), as the toolkit's button gives them with overlap allowed: it takes
// the pointer only when no other item had it in the last frame, which keeps those pieces first. A
// pointer that was outside `rect` in the last frame had none of its pieces under it, whatever it was
// over there (another row's eye, a tab's cross): a quick move onto the item and its press polled in one
// frame is the item's press, not lost. True when the item was clicked.
bool overlapped_item_button(RectF rect, uint32_t id, bool& hovered, bool& held);
// Drops the toolkit's kept edit state of the text field `id` (caret, selection, undo) when no field is
// being edited with it, so that the field's next focus from code starts afresh with its text selected.
void forget_text_edit_state(uint32_t id);

// Widgets draw into the current window of the toolkit; labels come translated. A button is never
// taller than `max_height` (a bar lower than the theme's buttons).
Response sized_button(std::string_view label, float min_width, Rgba8 fill, Rgba8 text, bool primary,
                      float max_height = 1e9f);
Response secondary_button(std::string_view label, float min_width);
Response translated_checkbox(bool& value, std::string_view label);
Response toggle_switch(bool& value, std::string_view label);
Response selectable_tab(std::string_view label, bool selected);
void section_heading(std::string_view text);
// A plain label in the palette's secondary text colour, for captions beside a value.
void muted_label(std::string_view text);
// A caption at 12 points in `colour`, shown as given (not translated): the free-transform bar's "X:",
// "Y:", "W:", "H:", "A:" and the texts its caller has translated itself.
void colored_caption_label(Rgba8 colour, std::string_view text);
// A wide menu entry with the translated text, at least 180 × 22 points, shown disabled unless
// `enabled`, its tooltip then `why` (`menu_walk`'s GreyedReason); true when it was clicked (or run by the
// menu's key walk, `menu_walk`) while enabled.
bool menu_row_button(std::string_view text, bool enabled, const std::function<std::string()>& why = {});
// A section heading of a settings column: a space of 4 points, then `text` (already translated) in the
// semibold face at 12 points in `colour`.
void dialog_section_heading(Rgba8 colour, std::string_view text);
// The width a wrapped line of text has from the cursor: to the nearest of the text wrap position pushed
// (if any), the window's content edge as the window now is and the screen's right edge less the window's
// padding (a window wider than the screen, or one pushed past it); at least 1 point. A line wrapped there
// is read whole: none of it lies past the dialog or the screen, however narrow the window or large the
// interface's scale.
float message_wrap_width();
// A message in `colour` (a dialog's refusal, a lost target, a field's error, a status line) in the
// current font, wrapped at message_wrap_width on as many lines as it needs.
void message_line(Rgba8 colour, std::string_view text);
// An explanatory note in the medium face at 11.5 points in `colour`, wrapped at message_wrap_width as
// the window's messages are.
void note_label(Rgba8 colour, std::string_view text);
// The caption of option rows and adjustment editors ("Tone:", "Input:"): the English text translated,
// a plain 12-point label in the palette's secondary text colour.
void caption_label(std::string_view english);
// A labelled pixel field: the one-character caption ("W", "H", "X", "Y") translated in 12-point text in
// `colour`, then a 64-point field of `value` in "px" over `range`; true when the value changed.
bool pixel_field_row(Rgba8 colour, std::string_view caption, float& value, ValueRange range);
void separator_line();
void vertical_separator(float height);
// True inside a window that takes its size from what it holds (a floating panel window). A body there
// must not size a list by what is left of the window, nor push its footer to the window's bottom: that
// feeds the window's size back into its content, and it grows every frame.
bool window_sizes_to_content();
// Keeps the current floating window on the screen between the heights `top` and `bottom`: one that
// reaches past `bottom` or the screen's right edge moves up or left by as much, never above `top` or
// past the left edge, from the next frame on (the window is drawn where it was this frame). Called
// before the window's End; its size limit (SetNextWindowSizeConstraints) keeps it to the room there,
// so a taller body scrolls inside it.
void keep_window_inside(float top, float bottom);
// The height a floating window may take between `top` and `bottom`: at least a point, no limit when
// either is no number.
float window_room(float top, float bottom);
// After a frame's windows were drawn: some window of this frame was only measured (a new one, or a
// pop-up opened again, is hidden in its first frame), is still fitting its size to its contents, or a
// pop-up opened or closed since the last look. The next frame shows a different picture without any
// input: the window loop draws it before it sleeps.
bool toolkit_windows_settling();
// The height of a panel's scrolling list over a footer `footer` points tall pinned at the bottom of the
// `available` points left: all but the footer's, never less than one point (a child of height 0 takes the
// whole room and pushes the footer out of its group); a room that is no number is none.
float list_height_over_footer(float available, float footer);
void paint_widget_frame(RectF rect, Rgba8 fill, bool raised);
void paint_checkerboard(RectF rect, float cell);
// A straight-alpha colour of 0…1 components (NaN as 0, the rest clamped) as premultiplied bytes.
Rgba8 premultiplied_rgba8(const std::array<float, 4>& straight);
// A horizontal ramp over `rect`: the samples spread evenly from its left to its right edge (at least
// two), each sample's colour along a vertical edge, blended across the strips between them.
void paint_ramp_mesh(RectF rect, std::span<const Rgba8> samples);
// A crosshair through (x, y) with arms of `arm` points: a dark wide stroke under a light thin one, so
// it shows on any picture. Drawn where a crosshair pointer is wanted: the toolkit has none.
void draw_crosshair(ImDrawList* dl, float x, float y, float arm);
// Opens (toggled by clicks on the anchor) a popup placed under the anchor (over it when there is no room
// below); true while it is open, and then the caller draws its contents and calls end_anchored_popup.
bool place_anchored_popup(const Response& anchor, std::string_view id);
void end_anchored_popup();
// Widens the current window's content to at least `width` points from the row's start, without moving
// the cursor: the least width of a menu that sizes itself to its entries.
void reserve_content_width(float width);
// Runs `body` with the current window's content `width` points wide from the cursor, at least and at
// most: what the body measures as its available width is that, whatever the window's own. A template,
// so that a body capturing more than a few references is not copied to the heap every frame.
struct ContentWidthScope {
  float content = 0, work = 0;  // the window's own right edges, given back at the end
};
ContentWidthScope begin_fixed_content_width(float width);
void end_fixed_content_width(const ContentWidthScope& scope);
template <class Body>
void fixed_content_width(float width, Body&& body) {
  const ContentWidthScope scope = begin_fixed_content_width(width);
  body();
  end_fixed_content_width(scope);
}

// Where this frame drew the widgets whose salt begins "qv-", so that the control port can name them to
// a client that clicks them as a user would. Only such salts are kept; the shell empties the list as
// each frame starts and hands it to the application state when the frame is drawn.
void note_widget_rect(std::string_view salt, RectF rect);
// The last item drawn in the current window, under `salt`.
void note_last_item_rect(std::string_view salt);
// The part of `rect` that the current window shows: `rect` within the window's clip rectangle (which
// its scrolled-over parents narrow too); an empty rectangle (x1 <= x0 or y1 <= y0) when none of it shows.
RectF shown_part(RectF rect);
// A list row's rectangle noted as `note_widget_rect` does, but only the part of it in view, and nothing
// when it is scrolled out of view: a row half under its panel's footer is named by its shown half, where
// a click reaches it, never by a middle that lies on the footer.
void note_shown_rect(std::string_view salt, RectF rect);

// A text field holds the keyboard: it is the active item and the toolkit's edit state is the field's.
// Asked after a window's fields were drawn, it tells whether a Return was kept by one (a text of
// several lines) or ended the typing.
bool text_field_has_focus();
// Who holds the keys as the last frame left the toolkit: a text field or a modal window of the toolkit's
// own takes what is typed; an item held under the pointer (a button, a slider, a session's canvas)
// keeps the plain navigation keys from the shortcuts and leaves the rest. Read before a frame begins: the
// toolkit's own flag is worked out as a frame begins, so it still counts the item a frame let go of (a
// Return polled with a drag's release would be taken as typed, a Ctrl+Z typed straight after a rename
// field's Return would be left to the closed field) and misses a field a frame clicked into.
enum class ToolkitKeyHolder : uint8_t { None, HeldItem, Text };
ToolkitKeyHolder toolkit_key_holder();
// A control asked for the keyboard as the last frame drew it (a field that opens for typing: a Layers
// row's rename field on a double click): the toolkit gives it the focus as the next frame draws it, so
// what is typed before then reaches no field.
bool keyboard_focus_asked();
// Lets go of the keyboard the current window's active text field holds: for a field its caller closes
// by itself (its own Return or Escape), which the toolkit would otherwise see as active for a frame more.
void end_text_field_typing();
// Called right after a field that is the only one of its window (the status bar's zoom): a Tab pressed
// while the field takes the typing ends it there, what was typed kept, instead of the toolkit's walk
// going round to the same field and carrying its edit on (so a later Escape undid the Tab's value too).
void end_typing_on_tab(bool tab_pressed);
// Ends the typing in the text field `label` of the current window when its text was changed elsewhere
// (a client set the field) since the field last showed it: the toolkit would otherwise keep the typed
// text and write it back over the new one. Called before the field is drawn with `text`.
void end_text_edit_changed_elsewhere(std::string_view label, const char* text);
// Made right before the text field `label` of the current window, a window that holds the keys, and
// ended right after it: a click outside the window leaves the field its caret and its selection, so
// what is typed next, even in the click's own frame, still reaches it. The rest of the frame sees the
// click.
class CaretHeldInWindow {
 public:
  explicit CaretHeldInWindow(std::string_view label);
  ~CaretHeldInWindow();
  CaretHeldInWindow(const CaretHeldInWindow&) = delete;
  CaretHeldInWindow& operator=(const CaretHeldInWindow&) = delete;

 private:
  bool hidden_ = false;
  std::array<bool, 5> clicked_{}, down_{};
};
// A key the toolkit saw go down this frame (a repeat is not a press). Enter is either Enter key.
enum class ToolkitKey : uint8_t { Enter, Escape, Tab };
bool toolkit_key_pressed(ToolkitKey key);
// The rest of this frame sees no key down and no typed text: what the keyboard did before a window
// took it over (a Return that chose a menu row opening a dialog) is not that window's to act on.
void forget_frame_keys();
// A pop-up (a drop-down list, a context menu, a modal pop-up such as the file browser) is open: while
// one is, Escape and Enter are its own, and no window under it closes or confirms on them.
bool toolkit_popup_open();
// How far the pointer moved this frame while the last item is held, to drag or pan by. Nothing in the
// press's own frame: the pointer's jump to the press point (a slow frame holding a quick move and its
// press, or a click sent where the pointer was not) is no drag.
std::array<float, 2> held_item_drag();
// Where the pointer went this frame while the last item is held: each of the frame's moves in order,
// ending where the pointer is (its place alone when it did not move), for controls whose result
// depends on the way the pointer took and not only on where it ended (a brush, a handle that wraps
// round a ring). A slow frame holds many moves, and the toolkit sees only the last. Nothing in the
// press's own frame, as for held_item_drag.
std::span<const std::array<float, 2>> held_item_path();
// Hands the toolkit the pointer's moves of the frame (in points, in order), once a frame after the
// toolkit's frame has begun. A button held through them counts as dragged as far as the farthest of
// them from its press, as if each had had a frame of its own: a number field scrubbed out and back in
// one slow frame stays a scrub, not a click that puts the caret in it.
void take_frame_pointer_moves(std::span<const std::array<float, 2>> moves);
const std::map<std::string, RectF, std::less<>>& noted_widget_rects();
void forget_noted_widget_rects();

// While the last item is hovered, enabled or not, the tooltip "needs `{id}`" (translated): the reason a
// control whose command is not registered yet is shown greyed; and that text alone.
void needs_command_tooltip(std::string_view id);
std::string needs_command_text(std::string_view id);

// A label in a face of the atlas at a size in points, laid out like any item; and the width it takes.
void sized_text(InterfaceFont face, float size, Rgba8 colour, std::string_view text);
// The same wrapped at message_wrap_width on as many lines as it needs, for a hint a panel's width cuts.
void wrapped_sized_text(InterfaceFont face, float size, Rgba8 colour, std::string_view text);
float sized_text_width(InterfaceFont face, float size, std::string_view text);

// A text laid out on one row no wider than max(limit, 1) points: cut after any whole character and
// ended with U+2026 when the whole text is wider. A text that fits comes back unchanged. `width` is
// the painted text's; `row_width` the row's, which a cut text fills up to the limit. Without a toolkit
// context nothing is measured and the text stays whole.
struct ElidedLabel {
  std::string text;
  InterfaceFont face = InterfaceFont::Proportional;
  float size = 12, width = 0, row_width = 0, height = 0;
  Rgba8 colour;
  bool elided = false;
};
ElidedLabel elided_label_galley(std::string_view text, InterfaceFont face, float size, Rgba8 colour, float limit);
// The same label into `out`, whose text keeps its storage: for rows drawn on every frame.
void elided_label_galley_into(ElidedLabel& out, std::string_view text, InterfaceFont face, float size,
                              Rgba8 colour, float limit);
// Paints the label with its top-left corner at (x, y) into the current window.
void paint_elided_label(const ElidedLabel& label, float x, float y);
// The same label slanted as italics: the interface's faces have no italic, so the glyphs lean by a
// fifth of their height above the baseline.
void paint_slanted_label(const ElidedLabel& label, float x, float y);

// Items placed leftwards from a right edge, each centred vertically on the row, so the first placed
// stands rightmost: `place` moves the cursor to where the next item of that size goes, `space` leaves
// a gap.
struct RightToLeftRow {
  float right = 0, top = 0, bottom = 0;
  void place(float width, float height);
  void space(float width) { right -= width; }
};

// A label centred in a box of the given width and 18 high (or of both sizes), taken from the layout.
Response fixed_width_label(float width, std::string_view label);
Response sized_label(float width, float height, std::string_view label);
// Two columns side by side, each a child region of half the width less the spacing.
void two_columns(const std::function<void()>& left, const std::function<void()>& right);
// Draws a texture whose pixels are premultiplied (the toolkit's own images are straight alpha).
void premultiplied_image(uint32_t texture_id, RectF rect);

// A text field of `rows` lines `width` points wide that edits `text` in place with no length limit;
// `changed` when the text changed this frame. A read-only field shows the text and takes no edit.
Response multiline_text_field(std::string& text, float width, float rows, std::string_view salt, bool read_only);

// A one-line text field over `rect` that edits `text` in place with no length limit, in the
// proportional face at `font_size` points; its identity is made from `id` alone. `focused` while it
// has the keyboard, `lost_focus` in the frame it gave it up, `changed` when the text changed.
struct TextFieldResponse {
  RectF rect;
  bool changed = false, focused = false, lost_focus = false;
};
TextFieldResponse line_text_field(std::string& text, RectF rect, std::string_view id, float font_size);

// The line a window shows in place of a body that is not built into this program yet: "not available
// yet" (translated), in the secondary text colour.
void not_available_yet_line();


// A frame around content: the margin between its border and the content and the one around the
// border, the corner radius, a shadow offset under it (none at 0) and the fill and stroke.
struct FrameStyle {
  float inner_margin = 12, outer_margin = 0, corner_radius = 8;
  float shadow_offset = 0;
  Rgba8 shadow{0, 0, 0, 0};
  Rgba8 fill, stroke;
  float stroke_width = 1;
};
// The frame of a window's body in the palette's colours: its panel fill, border and window radius.
FrameStyle window_frame_style(const ThemePalette& palette);
// Runs `content` once inside a frame of `style` at the cursor, then paints the frame's background and
// border behind it and takes its space from the layout; the frame's rectangle and whether the pointer
// is over it.
Response framed(const FrameStyle& style, const std::function<void()>& content);

// The slider's identity is the value's address unless a salt is given (see numeric_unit_field).
Response value_slider(float& value, ValueRange range, std::span<const Rgba8> stops = {}, std::string_view salt = {});
// The field's identity is the value's address unless a salt is given; a field over a value made afresh
// each frame needs the salt, or a drag would lose its widget between frames.
Response numeric_unit_field(float& value, ValueRange range, std::string_view unit, float width,
                            std::string_view salt = {});
// With a salt the row's slider is noted under it and its field under the salt and "-field".
Response labeled_slider_row(std::string_view label, float& value, ValueRange range, std::string_view unit,
                            std::span<const Rgba8> stops = {}, std::string_view salt = {});
// The same row without a unit, where a double click anywhere on the row sets the value to 0 (also when
// the first click of it moved the slider). `changed` is set when the value moved or was reset and never
// cleared, so one flag can gather a set of rows. The double click is remembered from its press to its
// release under the salt (the label without one).
void slider_row_reset_zero(bool& changed, std::string_view label, float& value, ValueRange range,
                           std::span<const Rgba8> stops = {}, std::string_view salt = {});

// The toolkit's temporary memory of the current context, shared by all its windows (a panel remembers
// the same wherever the dock draws it) and gone with the context: numbers under text keys.
void id_map_insert_f32(std::string_view key, float value);
std::optional<float> id_map_get_f32(std::string_view key);
std::optional<float> id_map_take_f32(std::string_view key);
// Flags in the same memory (kept as 0 or 1).
void id_map_insert_bool(std::string_view key, bool value);
std::optional<bool> id_map_get_bool(std::string_view key);

}  // namespace qv::ui
