// Gradient handle gestures from raw event sequences over a document holding a gradient fill layer: the
// first bytes pick the zoom, whether that layer is active and the tool's mode, the rest are events. A
// release sends at most one command, a press or drag none, and the overlay and the preview document
// come out of whatever the gesture holds.
#include <cstdlib>

#include "commands/catalogue.hpp"
#include "ui_canvas_gesture_input.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/canvas/gestures/gradient_handles.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto s = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
  s->background_jobs = false;
  engine::add_document(s->engine, doc::new_document("f", 64, 48, raster::ColorMode::Rgb, raster::SampleType::U8));
  ui::sync_document_views(*s);
  s->ui.active_tool = static_cast<uint8_t>(ui::Tool::Gradient);
  s->views[0].zoom = fuzz::take<float>(data, size);
  const uint8_t setup = fuzz::take<uint8_t>(data, size);
  s->ui.tool_options.gradient_classic = (setup & 1) != 0;
  if (setup & 2)
    (void)ui::run_ui_command(*s, "gradient.fill.create",
                             {{"from", {0, 24}}, {"to", {64, 24}}, {"stops", {{0, "#000000"}, {0.5, "#ff0000"}, {1, "#ffffff"}}}});
  for (int i = 0; i < 48 && size > 0; ++i) {
    const fuzz::GestureEvent e = fuzz::take_gesture_event(data, size);
    s->last_frame_time += e.flag ? 0.1 : 1.0;
    const size_t before = s->engine.command_log.size();
    (void)ui::gradient_handles_pointer(*s, e.kind, e.x, e.y, e.mods);
    const size_t sent = s->engine.command_log.size() - before;
    if (sent > (e.kind == 2 ? 1u : 0u)) std::abort();
    const ui::CanvasMapping map{{0, 0, 300, 200}, s->views[0].zoom, {32, 24}, false};
    (void)ui::draw_gradient_handles(*s, map);
    (void)ui::gradient_preview_document(*s, 0);
  }
  return 0;
}
