// "ui.set", "ui.dialog.*", "ui.window.*", the job and file methods and an unknown one, with parameters
// from parsed JSON text, through the request dispatcher on one editor with a document (and no file
// services): each answer is an ok reply or an error with a message, and the view stays in range. The
// same parameters then go to "prefs.set" and the frame's preference step runs over what they left
// (with the window's scale facts read from the input): the interface's zoom stays a finite positive
// factor, the theme one of the five, and the preferences still write a value that reads back.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/json_text.hpp"
#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "prefs/prefs_json.hpp"
#include "prefs/prefs_read.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/shell/control_requests.hpp"
#include "ui/shell/prefs_frame.hpp"
#include "ui/toolkit/theme.hpp"

using namespace qv;

namespace {

ui::AppState& editor() {
  static std::unique_ptr<ui::AppState> state = [] {
    auto s = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
    s->background_jobs = false;
    engine::add_document(s->engine, doc::new_document("F", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8));
    s->views.resize(1);
    return s;
  }();
  return *state;
}

void check(const ui::ControlOutcome& out) {
  const auto* now = std::get_if<ui::ReplyNow>(&out);
  if (!now) return;
  const nlohmann::json& r = now->reply;
  if (!r.is_object() || !r.contains("ok")) std::abort();
  if (!r["ok"].get<bool>() && (!r.contains("error") || !r["error"].is_string() || r["error"].get<std::string>().empty()))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = base::parse_json_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  ui::AppState& s = editor();
  for (const char* method : {"ui.set", "ui.dialog.open", "ui.dialog.set", "ui.dialog.cancel", "ui.window.close",
                             "jobs.cancel", "app.open", "app.save", "no.such"})
    check(ui::execute_control_request(s, ui::ControlRequest{nullptr, method, *parsed}, {}));
  // Preference edits from the same input, then the frame's step over them.
  const prefs::Preferences before = s.engine.preferences;
  (void)ui::run_ui_command(s, "prefs.set", *parsed);
  ui::FrameInput input;
  if (parsed->is_object()) {
    if (const auto it = parsed->find("pixelsPerPoint"); it != parsed->end() && it->is_number())
      input.native_scale = it->get<float>();
    if (const auto it = parsed->find("monitor"); it != parsed->end() && it->is_array() && it->size() == 2 &&
                                                 (*it)[0].is_number() && (*it)[1].is_number())
      input.monitor_pixels = std::array<float, 2>{(*it)[0].get<float>(), (*it)[1].get<float>()};
  }
  ui::FrameRequests requests;
  ui::sync_preferences_frame(s, input, requests);
  if (!std::isfinite(s.ui.ui_zoom) || s.ui.ui_zoom <= 0) std::abort();
  if (s.ui.theme >= ui::kThemeCount) std::abort();
  if (!prefs::preferences_from_value(prefs::preferences_to_value(s.engine.preferences))) std::abort();
  s.engine.preferences = before;
  const ui::CanvasView& v = s.views[0];
  if (std::isfinite(v.zoom) && (v.zoom < 0.01f || v.zoom > 64.0f)) std::abort();
  if (s.ui.dock_width < 250 || s.ui.dock_width > 520) std::abort();
  // Dialogs opened by the input go again, so the state does not grow run after run.
  s.dialogs.clear();
  return 0;
}
