// Brush resize gestures from raw event sequences: the first bytes pick the tool, the zoom and the
// mirror, the rest are events. At most one "tools.setBrush" per event, and the brush's size stays
// within 1..5000 whatever the points.
#include <cstdlib>

#include "commands/catalogue.hpp"
#include "ui_canvas_gesture_input.hpp"
#include "ui/canvas/gestures/brush_resize.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/state/app_state.hpp"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto state = [] {
    auto s = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
    s->background_jobs = false;
    engine::add_document(s->engine, doc::new_document("f", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8));
    ui::sync_document_views(*s);
    return s;
  }();
  ui::AppState& s = *state;
  s.engine.tool_settings.settings.size = 20;
  s.engine.tool_settings.settings.hardness = 0.5f;
  s.canvas.brush_resize = {};
  s.engine.command_log.clear();
  s.ui.active_tool = static_cast<uint8_t>(fuzz::take<uint8_t>(data, size) % ui::kToolCount);
  s.views[0].zoom = fuzz::take<float>(data, size);
  s.ui.menu_choice.flip_horizontal = (fuzz::take<uint8_t>(data, size) & 1) != 0;
  for (int i = 0; i < 64 && size > 0; ++i) {
    const fuzz::GestureEvent e = fuzz::take_gesture_event(data, size);
    const size_t before = s.engine.command_log.size();
    (void)ui::brush_resize_event(s, e.kind, e.x, e.y, e.mods, e.flag);
    if (s.engine.command_log.size() > before + 1) std::abort();
    const float brush = s.engine.tool_settings.settings.size;
    if (!(brush >= 1 && brush <= 5000)) std::abort();
    const ui::CanvasMapping map{{0, 0, 300, 200}, s.views[0].zoom, {32, 32}, s.ui.menu_choice.flip_horizontal};
    (void)ui::brush_resize_overlay(s, map, std::nullopt);
  }
  return 0;
}
