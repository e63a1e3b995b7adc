// The Layer Style dialog's field map from parsed JSON text (what "ui.dialog.set" lets a client store),
// with both columns drawn in a bare toolkit context and the pointer pressed and released where the
// input's first bytes say: whatever the map holds, the list shows at most ten rows of a kind, the
// counts it writes stay within 1..10, the page writes its parameters back as an object and the Blend
// If values it writes are four integers in order within 0..255. The map's plan, run on a 64 × 64
// document (on its layer when the third byte says so, else on whatever layer the map names), previews
// a document of that size whose composite holds finite values only.
#include <imgui.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/json_text.hpp"
#include "commands/catalogue.hpp"
#include "compose/composite.hpp"
#include "doc/document.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "ui/dialogs/layer_style/effect_list.hpp"
#include "ui/dialogs/layer_style/layer_style.hpp"
#include "ui/dialogs/layer_style/style_page.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/toolkit/widgets.hpp"

using namespace qv;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void check_blend_if(const nlohmann::json& range) {
  if (!range.is_array()) return;
  check(range.size() == 4);
  uint64_t last = 0;
  for (const nlohmann::json& v : range) {
    check(v.is_number_unsigned() && v.get<uint64_t>() <= 255 && v.get<uint64_t>() >= last);
    last = v.get<uint64_t>();
  }
}

// A 64 × 64 RGB document with one layer, partly painted so effects have an edge to work from.
const doc::Document& preview_document() {
  static const doc::Document d = [] {
    doc::Document d = doc::new_document("fuzz", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8);
    raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
    check(raster::fill_region(s, {16, 16, 48, 40}, std::vector<float>{0.8f, 0.3f, 0.1f, 1.0f}).has_value());
    d.layers.push_back(doc::new_layer("shape", std::move(s)));
    return d;
  }();
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ImGuiContext* ctx = ui::create_headless_context(1200, 900);
  (void)ctx;
  if (size < 3) return 0;
  const float px = data[0] * 2.5f, py = data[1] * 3.5f;
  const bool alt = (data[2] & 1) != 0;
  auto parsed = base::parse_json_text(std::string_view(reinterpret_cast<const char*>(data + 3), size - 3));
  if (!parsed || !parsed->is_object()) return 0;
  nlohmann::json fields = std::move(*parsed);
  const nlohmann::json before = fields;
  for (int frame = 0; frame < 4; ++frame) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = ImVec2(px + static_cast<float>(frame), py);
    io.MouseDown[0] = frame == 1 || frame == 2;
    io.KeyAlt = alt;
    ui::forget_noted_widget_rects();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(560, 900));
    ImGui::Begin("fuzz", nullptr, ImGuiWindowFlags_NoDecoration);
    const auto sel = fields.find("selected");
    const std::string selected = sel != fields.end() && sel->is_string() ? sel->get<std::string>() : "dropShadow";
    ImGui::BeginChild("list", ImVec2(ui::kEffectListWidth, 880));
    ui::layer_style_effect_list(ui::layer_style_list_colors(ui::theme_palette()), selected, fields);
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("page", ImVec2(ui::kStylePageWidth, 880));
    (void)ui::layer_style_page({ui::theme_palette().text, ui::theme_palette().text_secondary}, selected, fields);
    ImGui::EndChild();
    ImGui::End();
    ImGui::Render();

    check(fields.is_object());
    for (const ui::EffectKindRow& k : ui::layer_style_effect_kinds()) {
      size_t rows = 0;
      const std::string prefix = "qv-fx-row:" + std::string(k.key);
      for (const auto& [salt, r] : ui::noted_widget_rects())
        if (salt == prefix || salt.starts_with(prefix + "#")) ++rows;
      check(rows >= 1 && rows <= ui::kMaxEffectInstances);
      const std::string count = "n:" + std::string(k.key);
      if (auto it = fields.find(count); it != fields.end() && (!before.contains(count) || before[count] != *it))
        check(it->is_number_unsigned() && it->get<uint64_t>() >= 1 && it->get<uint64_t>() <= ui::kMaxEffectInstances);
    }
    const auto page = fields.find("p:" + selected);
    check(page != fields.end() && page->is_object());
    if (selected == "blendingOptions")
      if (auto bi = page->find("blendIf"); bi != page->end() && bi->is_array() && before.contains("p:blendingOptions") &&
                                           before["p:blendingOptions"].is_object() &&
                                           before["p:blendingOptions"].contains("blendIf"))
        for (size_t i = 0; i < bi->size(); ++i) {
          const nlohmann::json& old = before["p:blendingOptions"]["blendIf"];
          const nlohmann::json& e = (*bi)[i];
          if (!e.is_object()) continue;
          for (const char* side : {"thisLayer", "underlying"})
            if (e.contains(side) && !(old.is_array() && i < old.size() && old[i].is_object() && old[i].contains(side) &&
                                      old[i][side] == e[side]))
              check_blend_if(e[side]);
        }
  }
  {
    static const engine::Engine engine = commands::new_full_engine();
    const doc::Document& document = preview_document();
    nlohmann::json on_layer = fields;
    if (data[2] & 2) on_layer["layer"] = document.layers[0].id;
    if (auto shown = ui::layer_style_preview(document, {}, engine.catalogue, on_layer)) {
      check(shown->width == 64 && shown->height == 64);
      const compose::RgbaBuffer px = compose::composite_document(*shown);
      check(px.pixels.size() == size_t{64} * 64 * 4);
      for (float v : px.pixels) check(std::isfinite(v));
    }
  }
  // The plan of whatever the map holds: every command names the layer, and one in place keeps what it
  // does not name or removes its effect, and never adds.
  const ui::LayerStylePlan plan = ui::layer_style_plan(fields);
  for (const auto& [id, params] : plan.effects) {
    check(params.is_object() && params.contains("layer"));
    check(!(params.contains("instance") && params.contains("add")));
    if (params.contains("instance")) check(params.value("keep", false) || params.value("remove", false));
  }
  return 0;
}
