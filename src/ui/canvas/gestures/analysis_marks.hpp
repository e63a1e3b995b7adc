// The Ruler, Count and Note tools on the canvas: the marks they leave (the ruler's arms and crosses,
// the numbered count markers, the note icons) as shapes in screen points, and the pointer handler that
// turns presses, drags and releases into the commands that edit the ruler, the markers and the notes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/canvas/overlays/overlay_shapes.hpp"
#include "ui/canvas/view/view.hpp"
#include "ui/state/canvas_records.hpp"

struct ImDrawList;

namespace qv::ui {

struct AppState;

// A count marker's number: its text's bottom-left corner, its size in points and the group's colour.
struct CountLabel {
  ScreenPoint at{};
  float size = 8;
  Rgba8 colour;
  std::array<char, 24> text{};
  uint8_t length = 0;
  std::string_view view() const { return {text.data(), length}; }
};
// A note icon: its top-left corner (the note's position on screen), its colour and whether it is the
// selected note, which gets the wide white outline.
struct NoteIcon {
  ScreenPoint at{};
  Rgba8 colour;
  bool selected = false;
};
// One frame's analysis marks. The lists keep their storage from frame to frame: `shapes_used`,
// `labels_used` and `notes_used` say how much of each this frame filled.
struct AnalysisOverlay {
  OverlayShapes shapes;
  std::vector<CountLabel> labels;
  std::vector<NoteIcon> notes;
  size_t shapes_used = 0, labels_used = 0, notes_used = 0;
};

// An 8-bit colour of a document colour for painting: display RGB clamped to 0..1, times 255, truncated;
// opaque.
Rgba8 analysis_mark_colour(const std::array<float, 3>& rgb);

// The marks of the active document in painting order: the ruler (only while the Ruler tool is active),
// then under Extras the markers of the visible count groups (Show › Count) and the note icons (Show ›
// Notes). Without an active document the overlay is empty.
void analysis_overlay(const AppState& state, const CanvasMapping& map, AnalysisOverlay& out);
// Paints the overlay's count numbers and note icons (the shapes go through the canvas's overlay painter).
void paint_analysis_marks(ImDrawList* painter, const AnalysisOverlay& overlay);

// Without `shift`, `pointer`; with it, the point as far from `anchor` as `pointer` in the direction from
// `anchor` rounded to the nearest multiple of 45° (halves away from zero).
std::array<double, 2> constrain_to_45_degrees(std::array<double, 2> anchor, std::array<double, 2> pointer, bool shift);

// The pointer handler of the three analysis tools. True for every event while Ruler, Note or Count is
// the active tool (with or without a document), so no other tool sees it; false otherwise. The ruler
// follows the pointer live (one "image.analysis.rulerTool" per drag event); a ruler click without a
// drag clears the ruler; count markers and notes move at release.
bool analysis_tool_pointer(AppState& state, const CanvasPointerEvent& event, PointerModifiers mods);

}  // namespace qv::ui
