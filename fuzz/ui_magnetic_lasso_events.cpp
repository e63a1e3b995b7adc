// The Magnetic Lasso over any sequence of events: presses, drags, releases and pointer moves at any
// position (NaN, infinities and far points among them), double clicks, Enter, Escape, Backspace and
// Delete, the width, contrast, frequency and zoom changed between them, and the tool switched away, on
// one editor with a document that has edges to follow. Nothing crashes; the outline stays within the
// grey map with its anchors in order and its live segment starting at the last fixed point; and undoing
// every step brings the document back to the one each input started from.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "doc/document.hpp"
#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/gestures/magnetic_lasso.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/state/app_state.hpp"
#include "ui_canvas_events.hpp"

using namespace qv;

namespace {

ui::AppState& editor() {
  static std::unique_ptr<ui::AppState> state = [] {
    doc::Document d = doc::new_document("F", 64, 48, raster::ColorMode::Rgb, raster::SampleType::U8);
    raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
    (void)raster::fill_region(px, {0, 0, 64, 48}, std::vector<float>{1, 1, 1, 1});
    (void)raster::fill_region(px, {16, 12, 48, 36}, std::vector<float>{0, 0, 0, 1});
    d.layers.push_back(doc::new_layer("Layer 1", std::move(px)));
    return fuzz::canvas_editor(std::move(d));
  }();
  return *state;
}

void check_lasso(const ui::AppState& s) {
  const auto& l = s.canvas.tools.magnetic;
  if (!l) return;
  if (!l->gray_map || l->points.empty() || l->anchors.empty() || l->anchors[0] != 0 || l->live.empty())
    std::abort();
  const auto inside = [&](const algo::ScissorsPoint& p) {
    return p.x >= 0 && p.y >= 0 && uint64_t(p.x) < l->gray_map->width && uint64_t(p.y) < l->gray_map->height;
  };
  for (const algo::ScissorsPoint& p : l->points)
    if (!inside(p)) std::abort();
  for (const algo::ScissorsPoint& p : l->live)
    if (!inside(p)) std::abort();
  for (size_t i = 1; i < l->anchors.size(); ++i)
    if (l->anchors[i] <= l->anchors[i - 1]) std::abort();
  if (l->anchors.back() + 1 != l->points.size() || l->live.front() != l->points.back()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ui::AppState& s = editor();
  engine::DocumentSlot& slot = s.engine.slots[0];
  const std::shared_ptr<const doc::Document> start = slot.document;
  const size_t start_steps = slot.history.undo.size();
  s.canvas.tools.magnetic.reset();
  s.ui.active_tool = static_cast<uint8_t>(ui::Tool::MagneticLasso);
  s.ui.tool_options.magnetic_width = 10;
  s.ui.tool_options.magnetic_contrast = 10;
  s.ui.tool_options.magnetic_frequency = 57;
  s.views[0].zoom = 1;
  fuzz::each_canvas_event(data, size, 5000.0, [&](uint8_t op, uint8_t a, double x, double y) {
    switch (op % 14) {
      case 0:
      case 1:
      case 2:
        fuzz::canvas_pointer(s, uint8_t(op % 14), x, y);
        break;
      case 3:
      case 4:
        ui::magnetic_lasso_move(s, x, y, op % 14 == 4);
        break;
      case 5:
        (void)ui::magnetic_lasso_double_click(s);
        break;
      case 6: {
        static constexpr ui::Key kKeys[] = {ui::Key::Enter, ui::Key::Escape, ui::Key::Backspace,
                                            ui::Key::Delete};
        std::vector<ui::KeyEvent> keys{{kKeys[a % 4], {}, true}};
        (void)ui::magnetic_lasso_keys(s, keys);
        break;
      }
      case 7:
        s.ui.tool_options.magnetic_width = static_cast<float>(x);
        break;
      case 8:
        s.ui.tool_options.magnetic_contrast = static_cast<float>(x);
        break;
      case 9:
        s.ui.tool_options.magnetic_frequency = static_cast<float>(x);
        break;
      case 10:
        s.views[0].zoom = a == 0xff ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(x);
        break;
      case 11:
        s.ui.active_tool = static_cast<uint8_t>(a % 2 ? ui::Tool::MagneticLasso : ui::Tool::Lasso);
        break;
      case 12:
        ui::end_magnetic_lasso_off_tool(s);
        break;
      default:
        (void)ui::magnetic_lasso_json(s);
        break;
    }
    check_lasso(s);
    ui::OverlayShapes shapes;
    ui::magnetic_lasso_overlay(s, ui::CanvasMapping{{0, 0, 640, 480}, 1, {32, 24}}, shapes);
  });
  fuzz::undo_back_to(s, slot, start_steps);
  if (static_cast<bool>(slot.document->selection) != static_cast<bool>(start->selection)) std::abort();
  return 0;
}
