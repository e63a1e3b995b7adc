// The type tool's edit on the canvas: making new text where the tool is clicked or dragged, editing a
// text layer in place (the caret at the pressed character, the keys, typed and composed text, the
// clipboard, the kerning keys, the box handles of paragraph text), the caret, selection and
// composition drawn over the canvas, and the three ends of an edit: commit, cancel and discard.
//
// The edit (`AppState::text_edit`) holds no text: every change is a "type.edit" through the
// interface's command entry carrying the edit's coalesce key, so a whole edit is one undo step, and
// the text is read back from the layer. An edit belongs to the document it began on: it never sends
// a command to another one.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/document.hpp"
#include "doc/text_content.hpp"
#include "geom/geom.hpp"
#include "text/layout.hpp"
#include "ui/canvas/overlays/overlay_shapes.hpp"
#include "ui/canvas/view/view.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

// The most characters one text layer takes from typing or pasting: laying out and drawing a longer
// text on every keystroke would hold the window for seconds.
inline constexpr uint64_t kMaxTypedCharacters = 262'144;

// A text layer of the active document laid out at the document's resolution.
struct TypeLayerLayout {
  std::shared_ptr<const text::TextLayout> layout;
  geom::Affine transform;
  std::string text;
  std::optional<doc::TextShape::Box> box;  // paragraph text
};

// The layout of text layer `layer` of the active document, from the state's small cache (a key is the
// document id, the slot's revision and the layer id); nothing without an active document or when the
// id names no text layer.
std::optional<TypeLayerLayout> type_layout_for_layer(AppState& state, uint64_t layer);
// The character index nearest to document point (x, y) of the layer's text; 0 without a layout. A
// transform that cannot be inverted (|det| < 1e-12) is taken as none.
uint64_t type_caret_at_point(AppState& state, uint64_t layer, double x, double y);
// The topmost text layer of the active document whose own visibility flag is on and that holds the
// point: within its drawn pixels' bounds, else within its laid-out text, both grown by 6 screen
// points. Nothing when none does.
std::optional<uint64_t> type_layer_at_point(AppState& state, double x, double y);
// Whether the text layer's stored pixels are what its text draws now: their content bounds agree
// with a fresh drawing within 1 pixel on every edge. False for a layer without pixels; true when the
// text cannot be drawn at all (a redraw would be refused too). Takes the fonts lock.
bool text_pixels_are_current(const doc::Document& document, const doc::Layer& layer);

// A press and release of the type tool that the edit did not take: point text at the press, or box
// text over the rectangle when the gesture moved at least 4 screen points both ways. The new layer
// starts with a placeholder, selected, that the first typed character replaces.
void type_tool_create(AppState& state, std::array<double, 2> press, std::array<double, 2> release);
// The type tool's press, drag and release on the canvas (document pixels): a press on a text layer
// opens an edit with the caret at the pressed character; during an edit a press in its layer moves
// the caret (Shift extends the selection), a drag selects or resizes the box by a handle, and a press
// elsewhere commits. True when the event was the edit's.
bool type_pointer(AppState& state, const CanvasPointerEvent& event, const KeyMods& mods);
// Selects the word around the caret (a double click).
void type_select_word(AppState& state);
// A triple click: selects the paragraph around the caret (the text between two line breaks).
void type_select_paragraph(AppState& state);
// A drag of the press that began the selection reached caret position `at`: the caret follows it, or,
// after a double or triple click, the selection covers the clicked unit and every unit up to `at`.
void extend_selection_to(AppState& state, uint64_t at);

// The frame's keys, typed text and compositions, while an edit runs: they edit its text and are taken
// out of `events`, so no shortcut or widget sees them (a chord with Ctrl that the edit does not use,
// Ctrl+S say, and the modifier keys stay). True when an edit still runs afterwards.
bool type_text_input(AppState& state, std::vector<InputEvent>& events);
// Replaces the selection with `text` ("\r\n" and "\r" become "\n").
void insert_type_text(AppState& state, std::string_view text);
// Replaces the composition (or, without one, the selection) with `text`; unless `commit`, the text is
// the new composition.
void apply_ime_text(AppState& state, std::string_view text, bool commit);
// Adds `by` thousandths of an em to the kerning between the characters before and at `index`; its own
// undo step. Nothing at the ends of the text or next to a line break.
void adjust_kern_pair(AppState& state, uint64_t layer, uint64_t index, double by);
// The start (or the end) of the laid-out line the caret at character `index` is drawn on (at a soft wrap
// the line after it), the end being the last place still drawn on that line; the index without a layout.
uint64_t type_line_edge(AppState& state, uint64_t layer, uint64_t index, bool end);
// The start of the previous word (backward) or the end of the next one (forward) from `index`.
uint64_t type_word_boundary(std::string_view text, uint64_t index, bool forward);

// The frame's upkeep of the edit: switching to another tool commits it, and an edit whose layer is
// gone from its document ends without a command.
void type_session_upkeep(AppState& state);
// Ends the edit and keeps its edits: a text layer it made and left blank (only Unicode white space) is
// deleted (a step of its own), one it made with text is named after its first non-blank line, trimmed
// and cut to 40 characters, in the edit's undo step; an edit of an existing layer just ends.
void end_type_edit(AppState& state);
// Ends the edit and takes it back: one "edit.undo" while the document's latest step carries the edit's
// coalesce key (every command of the edit does); otherwise nothing is undone.
void cancel_type_edit(AppState& state);

// What the canvas draws over the edited layer: the box and its eight handles (paragraph text) or the
// baselines (point text), the composition's underline, the selection's highlight and, without one,
// the blinking caret. Sets `state.text_input_rect` to the caret's screen box for the input method.
void type_edit_overlay(AppState& state, const CanvasMapping& map, double time_s, OverlayShapes& out);
// Without an edit, with the Move or the type tool: the mark of the active layer's box text that does
// not fit its box, at the box's bottom-right corner (the edit's overlay draws it too). Adds to `out`.
void type_overflow_overlay(AppState& state, const CanvasMapping& map, OverlayShapes& out);

}  // namespace qv::ui
