// The type tool's edit from raw event sequences against a text layer: the first bytes pick the text
// (any bytes, right-to-left and combining marks among the seeds) and whether it is box text, the rest
// are events: key presses with any modifiers, typed text, compositions, clipboard contents and canvas
// presses, drags and releases at any point. Whatever arrives, the caret and the anchor stay within the
// text, a composition's range lies inside it, and every command goes to the one document.
#include <imgui.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "commands/catalogue.hpp"
#include "doc/tree.hpp"
#include "edit/text_range.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/state/app_state.hpp"
#include "ui/tools/type_session.hpp"
#include "ui_canvas_gesture_input.hpp"

using namespace qv;

namespace {

std::string take_text(const uint8_t*& data, size_t& size) {
  const size_t n = std::min<size_t>(fuzz::take<uint8_t>(data, size) % 24, size);
  std::string out(reinterpret_cast<const char*>(data), n);
  data += n;
  size -= n;
  return out;
}

// The keys the edit reads, as the window reports them.
constexpr int32_t kKeys[] = {'\b',       127,        27,         '\r',      'a',        'c',
                             'v',        'x',        's',        'b',       0x4000004F, 0x40000050,
                             0x40000051, 0x40000052, 0x4000004A, 0x4000004D};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ImGuiContext* toolkit = ui::create_headless_context(800, 600);
  (void)toolkit;
  auto s = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
  s->background_jobs = false;
  engine::add_document(s->engine,
                       doc::new_document("f", 96, 64, raster::ColorMode::Rgb, raster::SampleType::U8));
  ui::sync_document_views(*s);
  s->ui.active_tool = static_cast<uint8_t>(ui::Tool::Type);
  s->ui.tool_options.type_size = 12;
  const uint8_t setup = fuzz::take<uint8_t>(data, size);
  nlohmann::json create{{"text", base::utf8_lossy(take_text(data, size))}, {"size", 12}};
  if (setup & 1) {
    create["box"] = {4, 4, 60, 40};
  } else {
    create["x"] = 4;
    create["y"] = 30;
  }
  if (!ui::run_ui_command(*s, "type.create", create)) return 0;
  const uint64_t doc_id = s->engine.slots[0].document->id;
  for (int i = 0; i < 40 && size > 0; ++i) {
    const uint8_t kind = fuzz::take<uint8_t>(data, size) % 5;
    std::vector<ui::InputEvent> events;
    if (kind == 0) {
      const uint8_t k = fuzz::take<uint8_t>(data, size);
      events.push_back(
          ui::WindowKeyEvent{kKeys[k % std::size(kKeys)], true, static_cast<uint8_t>(k >> 4), false});
    } else if (kind == 1 || kind == 2) {
      events.push_back(ui::TextEvent{take_text(data, size), kind == 2});
    } else if (kind == 3) {
      ImGui::SetClipboardText(take_text(data, size).c_str());
      events.push_back(ui::WindowKeyEvent{'v', true, ui::kModCtrl, false});
    } else {
      const fuzz::GestureEvent e = fuzz::take_gesture_event(data, size);
      ui::canvas_pointer_sample(*s, e.kind, 1, e.x, e.y, e.mods);
    }
    (void)ui::type_text_input(*s, events);
    if (s->engine.slots.size() != 1 || s->engine.slots[0].document->id != doc_id) std::abort();
    if (!s->text_edit) continue;
    const doc::Layer* l = doc::find_layer(*s->engine.slots[0].document, s->text_edit->layer);
    const auto* t = l ? std::get_if<doc::TextContent>(&l->content) : nullptr;
    if (!t) continue;  // the next input ends the edit
    const uint64_t count = edit::char_offset_of_byte(t->text, t->text.size());
    if (s->text_edit->caret > count || s->text_edit->anchor > count) std::abort();
    if (const auto& p = s->text_edit->preedit; p && (p->first > count || p->second > count - p->first))
      std::abort();
    ui::OverlayShapes shapes;
    ui::type_edit_overlay(*s, ui::CanvasMapping{{0, 0, 300, 200}, 1, {48, 32}, false}, i * 0.1, shapes);
  }
  return 0;
}
