#include "ui/dialogs/layer_style/style_menu.hpp"

#include <imgui.h>

#include <optional>
#include <string>

#include "i18n/i18n.hpp"
#include "ui/dialogs/layer_style/layer_style.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

void layer_style_menu(AppState& state) {
  reserve_content_width(180);
  if (ImGui::MenuItem((std::string(i18n::tr("Blending Options…")) + "##blendingOptions").c_str()))
    (void)open_layer_style_dialog(state, std::nullopt);
  note_last_item_rect("qv-layer-style:blendingOptions");
  ImGui::Separator();
  for (const EffectKindRow& kind : layer_style_effect_kinds()) {
    const std::string key(kind.key);
    if (ImGui::MenuItem((std::string(kind.label) + "\u2026##" + key).c_str())) (void)open_layer_style_dialog(state, key);
    note_last_item_rect("qv-layer-style:" + key);
  }
}

}  // namespace qv::ui
