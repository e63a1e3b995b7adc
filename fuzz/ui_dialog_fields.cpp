// The field maps of the Export As, Print, Save for Web and New Document dialogs from parsed JSON text,
// drawn with their bodies in a bare toolkit context over one editor with a document: whatever a client
// sets, every body draws, the numbers they write back are finite or null, and Export As keeps one
// preview record. The same map then opens as a command dialog under one marker of the dialog window's
// table (chosen by the text's hash, the marker's value the map's own when it has one) and is drawn in
// that window for a frame: it stays open, and every number it changed is finite.
#include <imgui.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/json_text.hpp"
#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "ui/dialogs/export_as/export_as.hpp"
#include "ui/dialogs/frame/dialog_frame.hpp"
#include "ui/dialogs/new_document/new_document.hpp"
#include "ui/dialogs/print/print_rows.hpp"
#include "ui/dialogs/save_for_web/web_rows.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui_fuzz_state.hpp"

using namespace qv;

namespace {

struct Harness : fuzz::UiFuzzState {
  ui::MemoryTextureStore textures;
  uint64_t dialog = 0;
};

Harness& harness() {
  static Harness h = [] {
    Harness out;
    static_cast<fuzz::UiFuzzState&>(out) = fuzz::new_ui_fuzz_state(1200, 800);
    engine::add_document(out.state->engine,
                         doc::new_document("F", 48, 32, raster::ColorMode::Rgb, raster::SampleType::U8));
    out.dialog = *ui::open_export_as(*out.state);
    return out;
  }();
  return h;
}

void finite_or_null(const nlohmann::json& fields, const char* key) {
  auto it = fields.find(key);
  if (it != fields.end() && it->is_number_float() && !std::isfinite(it->get<double>())) std::abort();
}

// Every non-finite number of `after` that `before` does not hold at the same place.
void changed_numbers_finite(const nlohmann::json& after, const nlohmann::json* before) {
  if (before && *before == after) return;
  if (after.is_number_float() && !std::isfinite(after.get<double>())) std::abort();
  if (after.is_object())
    for (auto it = after.begin(); it != after.end(); ++it) {
      const nlohmann::json* was =
          before && before->is_object() && before->contains(it.key()) ? &(*before)[it.key()] : nullptr;
      changed_numbers_finite(it.value(), was);
    }
  if (after.is_array())
    for (size_t i = 0; i < after.size(); ++i)
      changed_numbers_finite(after[i],
                             before && before->is_array() && i < before->size() ? &(*before)[i] : nullptr);
}

// The map under one marker in the dialog window for a frame, then closed again.
void draw_under_marker(Harness& h, const nlohmann::json& parsed, std::string_view text) {
  const std::span<const ui::CommandDialogArm> arms = ui::command_dialog_arms();
  if (arms.empty()) return;
  const ui::CommandDialogArm& arm = arms[std::hash<std::string_view>{}(text) % arms.size()];
  nlohmann::json fields = parsed;
  const std::string marker(arm.marker);
  if (!fields.contains(marker)) fields[marker] = true;
  const nlohmann::json before = fields;
  const uint64_t id = ui::push_dialog(*h.state, ui::DialogKind::Command, std::move(fields));
  ImGui::NewFrame();
  ui::draw_open_dialogs(*h.state, h.textures, false);
  ImGui::Render();
  auto it = std::find_if(h.state->dialogs.begin(), h.state->dialogs.end(),
                         [&](const ui::OpenDialog& d) { return d.id == id; });
  // No input came, so nothing confirmed or cancelled it.
  if (it == h.state->dialogs.end()) std::abort();
  changed_numbers_finite(it->fields, &before);
  h.state->dialogs.erase(it);
  // A frame without it lets go of what it kept (an export preview, a dialog's pictures).
  ImGui::NewFrame();
  ui::draw_open_dialogs(*h.state, h.textures, false);
  ImGui::Render();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = base::parse_json_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed || !parsed->is_object()) return 0;
  Harness& h = harness();
  nlohmann::json exported = *parsed, print = *parsed, web = *parsed, created = *parsed;
  exported["__export"] = true;
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(1200, 800));
  ImGui::Begin("fuzz", nullptr, ImGuiWindowFlags_NoDecoration);
  std::shared_ptr<const doc::Document> d = engine::active_slot(h.state->engine)->document;
  const ui::ThemePalette& pal = ui::theme_palette();
  ui::export_settings_column(exported, *d, pal.text, pal.text_secondary);
  ui::export_preview_column(exported, *d, *h.state, h.textures, h.dialog, pal.text_secondary, pal.separator);
  ui::print_printer_row(print, pal.text_secondary);
  ui::print_paper_row(print);
  ui::print_intent_row(print);
  ui::print_offset_rows(print);
  ui::print_marks_rows(print);
  ui::web_matte_row(web, pal.text_secondary);
  ui::web_metadata_row(web, pal.text_secondary);
  const ui::WebPreviewPane pane = [](float w, float hgt, const nlohmann::json*) {
    ImGui::Dummy(
        ImVec2(std::isfinite(w) ? std::max(w, 0.0f) : 0, std::isfinite(hgt) ? std::max(hgt, 0.0f) : 0));
  };
  if (ui::web_view(web) == ui::WebView::TwoUp)
    ui::web_two_up(pane, 300, 200, web);
  else
    ui::web_four_up(pane, ui::web_four_up_pane_size(300, 200), std::span<const nlohmann::json>(&web, 1));
  ui::new_document_dialog_body(*h.state, created);
  ImGui::End();
  ImGui::Render();
  for (const char* k : {"scale", "quality"}) finite_or_null(exported, k);
  for (const char* k : {"top", "left"}) finite_or_null(print, k);
  for (const char* k : {"width", "height", "resolution"}) finite_or_null(created, k);
  if (h.state->export_previews.size() != 1) std::abort();
  draw_under_marker(h, *parsed, std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
