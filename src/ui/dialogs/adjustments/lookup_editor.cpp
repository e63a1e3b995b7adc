// The Color Lookup branch of the adjustment editor: the look list, a table file's path with Load, the
// interpolation and Dither. Each choice is one finished edit whose parameters name only what it
// changes ({"lut": id}, {"file": path}, {"tetrahedral": flag} or {"dither": flag}): the engine keeps
// the layer's other settings, and the table itself never passes through the parameters.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

#include "base/text.hpp"
#include "cms/looks.hpp"
#include "i18n/i18n.hpp"
#include "ui/dialogs/adjustments/adjust_editor.hpp"
#include "ui/dialogs/adjustments/editor_rows.hpp"
#include "ui/toolkit/choice_combo.hpp"

namespace qv::ui {

using nlohmann::json;

std::string lut_current_look(const AdjustEditorContext::LookupTable& table) {
  if (!table.loaded) return "none";
  for (const cms::BuiltinLook& look : cms::builtin_looks())
    if (look.title == table.name) return std::string(look.id);
  return "custom";
}

namespace adjust_rows {

namespace {

// The typed paths by layer: text outlives the toolkit's own temporary state, which keeps numbers only.
std::string& typed_path(ImGuiID key) {
  static std::unordered_map<ImGuiID, std::string> paths;
  return paths[key];
}

}  // namespace

AdjustEditResult lut_looks_panel(json& params, const AdjustEditorContext& context) {
  const ThemePalette& p = theme_palette();
  const uint64_t layer = context.layer ? context.layer : context.id;
  std::optional<json> request;

  // Look row.
  const std::string current = lut_current_look(context.lookup);
  std::vector<TextChoice> choices;
  choices.emplace_back("none", "Load 3D LUT\u2026");
  for (const cms::BuiltinLook& look : cms::builtin_looks()) choices.emplace_back(std::string(look.id), std::string(look.title));
  if (current == "custom")
    choices.emplace_back("custom", context.lookup.name + " (" + std::to_string(context.lookup.size) + "\u00b3)");
  colored_caption_label(p.text_secondary, i18n::tr("3D LUT File"));
  ImGui::SameLine();
  std::string picked = current;
  const std::string combo = "clrl-" + std::to_string(layer);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  note_widget_rect(adjust_salt(context.id, "look"), {at.x, at.y, at.x + 170, at.y + ImGui::GetFrameHeight()});
  if (choice_combo_str(combo, picked, choices, 170) && picked != current && picked != "custom")
    request = json{{"lut", picked}};

  // File row: the path stays typed after Load.
  const ImGuiID path_key = state_key(layer, "clrl-path");
  std::string& path = typed_path(path_key);
  ImGui::SetNextItemWidth(170);
  const std::string field = "##" + adjust_widget_salt(context.id, "path");
  ImGui::InputTextWithHint(field.c_str(), std::string(i18n::tr(".cube / .3dl / .look path")).c_str(), &path);
  note_last_item_rect(adjust_salt(context.id, "path"));
  ImGui::SameLine();
  const bool load = sized_button(i18n::tr("Load"), 60, p.control_fill, p.text, false).clicked;
  note_last_item_rect(adjust_salt(context.id, "load"));
  if (load) {
    const std::string_view trimmed = base::trim_unicode_space(path);
    if (!trimmed.empty()) request = json{{"file", std::string(trimmed)}};
  }
  ImGui::Dummy(ImVec2(0, 4));

  // Interpolation row.
  const auto interpolation = params.find("interpolation");
  bool tetrahedral = interpolation != params.end() && interpolation->is_string() && *interpolation == "tetrahedral";
  tetrahedral = flag_or(params, "tetrahedral", tetrahedral);
  for (const bool choice : {false, true}) {
    if (choice) ImGui::SameLine();
    const bool clicked = ImGui::RadioButton(std::string(i18n::tr(choice ? "Tetrahedral" : "Trilinear")).c_str(),
                                            tetrahedral == choice);
    note_last_item_rect(adjust_salt(context.id, choice ? "tetrahedral" : "trilinear"));
    if (clicked && tetrahedral != choice) {
      tetrahedral = choice;
      request = json{{"tetrahedral", choice}};
    }
  }

  bool dither = flag_or(params, "dither", false);
  const Response toggle = dark_palette() ? translated_checkbox(dither, i18n::tr("Dither"))
                                         : toggle_switch(dither, i18n::tr("Dither"));
  // The switch's own rectangle: in the light themes the last item drawn is its label, which does not
  // take clicks.
  note_widget_rect(adjust_salt(context.id, "dither"), toggle.rect);
  if (toggle.changed) request = json{{"dither", dither}};

  if (!request) return {};
  params = std::move(*request);
  return {true, true};
}

}  // namespace adjust_rows

}  // namespace qv::ui
