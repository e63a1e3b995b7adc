// What the canvas tools' event-sequence targets share: one editor holding a document, its first layer
// active and snapping off, and the coordinates an input's bytes stand for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "engine/engine.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/state/app_state.hpp"

namespace qv::fuzz {

inline std::unique_ptr<ui::AppState> canvas_editor(doc::Document d) {
  auto s = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
  s->background_jobs = false;
  const doc::LayerId id = d.layers.at(0).id;
  engine::add_document(s->engine, std::move(d));
  s->engine.slots[0].active_layer_id = id;
  s->engine.slots[0].selected_layers = {id};
  s->ui.view_flags.snap = false;
  ui::sync_document_views(*s);
  return s;
}

// A coordinate from two bytes: mostly small numbers around the document, a few special values (`far`
// plus the second byte for 0xfb).
inline double canvas_coordinate(uint8_t a, uint8_t b, double far) {
  switch (a) {
    case 0xff:
      return std::numeric_limits<double>::quiet_NaN();
    case 0xfe:
      return std::numeric_limits<double>::infinity();
    case 0xfd:
      return -1e30;
    case 0xfc:
      return 1e30;
    case 0xfb:
      return far + b;
    default:
      return (static_cast<int>(a) - 64) + b / 256.0;
  }
}

// Every step the input committed undone, back to the document it started from; a refused undo is a fault.
inline void undo_back_to(ui::AppState& s, const engine::DocumentSlot& slot, size_t start_steps) {
  while (slot.history.undo.size() > start_steps)
    if (!engine::execute_command(s.engine, "edit.undo", nlohmann::json::object(), true)) std::abort();
}

// Calls `step(op, a, x, y)` for each event of the input, three bytes each and at most 512: the
// operation byte, the first coordinate byte, and the two coordinates the bytes stand for.
template <class Step>
void each_canvas_event(const uint8_t* data, size_t size, double far, Step step) {
  for (size_t i = 0; i + 3 <= size && i < 3 * 512; i += 3) {
    const uint8_t op = data[i], a = data[i + 1], b = data[i + 2];
    step(op, a, canvas_coordinate(a, b, far), canvas_coordinate(b, a, far));
  }
}

// A press, drag or release (`phase` 0, 1 or 2) at (x, y) through the canvas's one pointer entry.
inline void canvas_pointer(ui::AppState& s, uint8_t phase, double x, double y) {
  using Phase = ui::CanvasPointerEvent::Phase;
  ui::handle_canvas_pointer(s,
                            {phase == 0   ? Phase::Press
                             : phase == 1 ? Phase::Drag
                                          : Phase::Release,
                             1, x, y},
                            {});
}

}  // namespace qv::fuzz
