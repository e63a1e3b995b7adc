// "ui.set", "ui.dialog.*", "ui.window.*", the job and file methods and an unknown one, with parameters
// from parsed JSON text, through the request dispatcher on one editor with a document (and no file
// services): each answer is an ok reply or an error with a message, and the view stays in range.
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
#include "ui/shell/control_requests.hpp"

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
  const ui::CanvasView& v = s.views[0];
  if (std::isfinite(v.zoom) && (v.zoom < 0.01f || v.zoom > 64.0f)) std::abort();
  if (s.ui.dock_width < 250 || s.ui.dock_width > 520) std::abort();
  // Dialogs opened by the input go again, so the state does not grow run after run.
  s.dialogs.clear();
  return 0;
}
