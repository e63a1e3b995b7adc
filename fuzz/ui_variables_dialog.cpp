// The Variables dialog's body over field maps from outside JSON (what a control client may set with
// ui.dialog.set): random models, pages and "__cur", drawn for two frames with the pointer at a place the
// input picks. Every frame draws, the model stays {"defs": [...], "dataSets": [...]}, "__cur" names a
// set that exists (or 0 with none).
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "base/json_text.hpp"
#include "ui/dialogs/variables/variables_dialog.hpp"
#include "ui/shell/imgui_ui.hpp"

using namespace qv;

namespace {

ImGuiContext* context() {
  static ImGuiContext* ctx = ui::create_headless_context(900, 700);
  return ctx;
}

const std::vector<ui::VariableLayer> kLayers{{"Background", 1}, {"Title", 2}};

void check(const nlohmann::json& fields) {
  if (!fields.is_object()) std::abort();
  const auto model = fields.find("__variables");
  if (model == fields.end()) return;  // the page said there is nothing to draw yet
  if (!model->is_object() || !(*model)["defs"].is_array() || !(*model)["dataSets"].is_array()) std::abort();
  const size_t sets = (*model)["dataSets"].size();
  if (const auto cur = fields.find("__cur"); cur != fields.end()) {
    if (!cur->is_number_unsigned()) std::abort();
    if (sets > 0 && cur->get<uint64_t>() >= sets) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  auto parsed = base::parse_json_text(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
  if (!parsed || !parsed->is_object()) return 0;
  (void)context();
  nlohmann::json fields = *parsed;
  const bool no_document = (data[0] & 1) != 0;
  ImGuiIO& io = ImGui::GetIO();
  for (int frame = 0; frame < 2; ++frame) {
    io.MousePos = ImVec2(static_cast<float>(data[0]) * 3.5f, static_cast<float>(data[1]) * 2.7f);
    io.MouseDown[0] = frame == 0;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 700));
    ImGui::Begin("fuzz", nullptr, ImGuiWindowFlags_NoDecoration);
    ui::variables_dialog_body(fields, no_document ? nullptr : &kLayers);
    ImGui::End();
    ImGui::Render();
    if (!no_document) check(fields);
  }
  return 0;
}
