// The Pen and Path Selection tools over any sequence of events: presses, drags and releases at any
// position (NaN, infinities and far points among them), Enter, Escape and Backspace, the pen kinds and
// modes and the zoom changed between them, on one editor with a document. Nothing crashes; the pen
// path stays within its knot cap with every anchor finite and in range; a refused point never enters
// the document; and undoing every step brings the document back to the one each input started from.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "doc/document.hpp"
#include "engine/dispatch.hpp"
#include "ui/canvas/gestures/pen_tool.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "ui_canvas_events.hpp"

using namespace qv;

namespace {

ui::AppState& editor() {
  static std::unique_ptr<ui::AppState> state = [] {
    doc::Document d = doc::new_document("F", 64, 48, raster::ColorMode::Rgb, raster::SampleType::U8);
    d.layers.push_back(doc::new_layer(
        "Layer 1", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true})));
    return fuzz::canvas_editor(std::move(d));
  }();
  return *state;
}

void check_pen(const ui::AppState& s) {
  const auto& path = s.canvas.tools.pen.path;
  if (!path) return;
  if (path->size() > ui::kMaxPenKnots) std::abort();
  for (const ui::PenKnot& k : *path)
    if (!std::isfinite(k.anchor.x) || !std::isfinite(k.anchor.y) ||
        std::abs(k.anchor.x) > ui::kMaxPenCoordinate || std::abs(k.anchor.y) > ui::kMaxPenCoordinate)
      std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ui::AppState& s = editor();
  engine::DocumentSlot& slot = s.engine.slots[0];
  const std::shared_ptr<const doc::Document> start = slot.document;
  const size_t start_steps = slot.history.undo.size();
  s.canvas.tools.pen = {};
  s.ui.tool_options.pen_kind = "standard";
  s.ui.tool_options.vector_mode = "path";
  s.ui.active_tool = static_cast<uint8_t>(ui::Tool::Pen);
  s.vector_mask_target = false;
  s.views[0].zoom = 1;
  static constexpr const char* kKinds[] = {"standard",      "curvature",      "add-anchor",
                                           "delete-anchor", "convert-anchor", "x"};
  fuzz::each_canvas_event(data, size, ui::kMaxPenCoordinate, [&](uint8_t op, uint8_t a, double x, double y) {
    switch (op % 12) {
      case 0:
      case 1:
      case 2:
        fuzz::canvas_pointer(s, uint8_t(op % 12), x, y);
        break;
      case 3:
      case 4:
      case 5: {
        std::vector<ui::KeyEvent> keys{{op % 12 == 3   ? ui::Key::Enter
                                        : op % 12 == 4 ? ui::Key::Escape
                                                       : ui::Key::Backspace,
                                        {},
                                        true}};
        (void)ui::pen_path_keys(s, keys);
        break;
      }
      case 6:
        s.ui.tool_options.pen_kind = kKinds[a % 6];
        break;
      case 7:
        s.ui.tool_options.vector_mode = a % 2 ? "shape" : "path";
        break;
      case 8:
        s.ui.active_tool = static_cast<uint8_t>(a % 3 == 0   ? ui::Tool::PathSelection
                                                : a % 3 == 1 ? ui::Tool::Pen
                                                             : ui::Tool::Brush);
        break;
      case 9:
        s.views[0].zoom = a == 0xff ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(x);
        break;
      case 10:
        s.vector_mask_target = a % 2;
        break;
      default:
        ui::end_pen_path_off_tool(s);
        break;
    }
    check_pen(s);
    ui::OverlayShapes shapes;
    ui::vector_tool_overlay(s, ui::CanvasMapping{{0, 0, 640, 480}, 1, {32, 24}}, shapes);
  });
  fuzz::undo_back_to(s, slot, start_steps);
  if (slot.document->work_path != start->work_path || slot.document->layers.size() != start->layers.size())
    std::abort();
  return 0;
}
