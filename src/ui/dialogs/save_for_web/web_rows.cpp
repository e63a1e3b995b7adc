#include "ui/dialogs/save_for_web/web_rows.hpp"

#include <imgui.h>

#include <array>
#include <nlohmann/json.hpp>

#include "i18n/i18n.hpp"
#include "ui/dialogs/option_rows.hpp"
#include "ui/toolkit/json_fields.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

constexpr StaticChoice kMetadata[] = {{"none", "None"},
                                      {"copyright", "Copyright"},
                                      {"copyrightAndContact", "Copyright and Contact Info"},
                                      {"all", "All"}};

void label(std::string_view text, Rgba8 colour) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(toolkit_colour(colour)), "%s", std::string(i18n::tr(text)).c_str());
  ImGui::SameLine();
}

}  // namespace

WebView web_view(const json& fields) {
  const std::string view = json_get_str_or(fields, "__view", "2up");
  if (view == "optimized") return WebView::Optimized;
  if (view == "original") return WebView::Original;
  if (view == "2up") return WebView::TwoUp;
  return WebView::FourUp;
}

void web_two_up(const WebPreviewPane& pane, float width, float height, const json& settings) {
  const float w = width * 0.5f - 4;
  pane(w, height, nullptr);
  ImGui::SameLine();
  pane(w, height, &settings);
}

std::array<float, 2> web_four_up_pane_size(float width, float height) { return {width * 0.5f - 4, height * 0.5f - 2}; }

void web_four_up(const WebPreviewPane& pane, std::array<float, 2> size, std::span<const json> variants) {
  pane(size[0], size[1], nullptr);
  if (!variants.empty()) {
    ImGui::SameLine();
    pane(size[0], size[1], &variants[0]);
  }
  if (variants.size() > 1) pane(size[0], size[1], &variants[1]);
  if (variants.size() > 2) {
    ImGui::SameLine();
    pane(size[0], size[1], &variants[2]);
  }
}

std::span<const StaticChoice> web_metadata_choices() { return kMetadata; }

void web_matte_row(json& fields, Rgba8 label_colour) {
  label("Matte", label_colour);
  std::array<char, 64> buffer{};
  json_get_str_or(fields, "matte", "#ffffff").copy(buffer.data(), buffer.size() - 1);
  ImGui::SetNextItemWidth(80);
  if (ImGui::InputText("##web-matte", buffer.data(), buffer.size()) && fields.is_object())
    fields["matte"] = std::string(buffer.data());
  note_last_item_rect("qv-web-matte");
}

void web_metadata_row(json& fields, Rgba8 label_colour) {
  label("Metadata", label_colour);
  (void)param_combo("web-meta", fields, "metadata", kMetadata, 160);
}

bool web_shows_matte(const json& fields) {
  if (json_get_str_or(fields, "format", "") != "png24") return true;
  const auto it = fields.is_object() ? fields.find("transparency") : fields.end();
  return it != fields.end() && it->is_boolean() && !it->get<bool>();
}

}  // namespace qv::ui
