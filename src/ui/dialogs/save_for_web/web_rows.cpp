/*
 * Draws the parts of a web export dialog: view tabs, preview panes with captions, and the matte
 * and metadata rows. The view is kept as text under "__view" in the caller's fields, written by
 * the tabs and read back by `web_view`. The 2-Up and 4-Up layouts place panes through a callback,
 * where null settings mean the original, so the caller decides how a picture is obtained. The
 * caption, scale and time calculations stand apart from the drawing and need no window.
 */
#include "ui/dialogs/save_for_web/web_rows.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <nlohmann/json.hpp>

#include "i18n/i18n.hpp"
#include "ui/dialogs/option_rows.hpp"
#include "ui/dialogs/size/size_dialog.hpp"
#include "ui/toolkit/json_fields.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

constexpr StaticChoice kMetadata[] = {{"none", "None"},
                                      {"copyright", "Copyright"},
                                      {"copyrightAndContact", "Copyright and Contact Info"},
                                      {"all", "All"}};

// The copy gives "%s" the terminating zero that a string view need not have. Ends on the same
// line, so the control drawn next sits beside the label.
void label(std::string_view text, Rgba8 colour) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(toolkit_colour(colour)), "%s", std::string(i18n::tr(text)).c_str());
  ImGui::SameLine();
}

}  // namespace

// The table is static, so the span stays valid after the return and each call gives the same
// addresses, which the tabs rely on to recognise the first one.
std::span<const StaticChoice> save_for_web_view_choices() {
  static constexpr StaticChoice kViews[] = {
      {"original", "Original"}, {"optimized", "Optimized"}, {"2up", "2-Up"}, {"4up", "4-Up"}};
  return kViews;
}

void save_for_web_view_tabs(json& fields) {
  std::string view = json_get_str_or(fields, "__view", "2up");
  static thread_local std::string noted;  // kept: the tabs are drawn on every frame
  for (const StaticChoice& tab : save_for_web_view_choices()) {
    // Every tab but the first continues the line.
    if (&tab != save_for_web_view_choices().data()) ImGui::SameLine();
    if (selectable_tab(i18n::tr(tab.second), view == tab.first).clicked) view = std::string(tab.first);
    note_last_item_rect(noted.assign("qv-web-view.").append(tab.first));
  }
  // Written only when it differs: a text value is made again on every write.
  if (fields.is_object() && json_get_str_or(fields, "__view", "") != view) fields["__view"] = view;
}

// 56,600 bits a second are 7,075 bytes. 20,000 bytes hold two whole seconds and 5,850 bytes over,
// so they read 3; zero bytes read 0.
uint64_t web_transfer_seconds(uint64_t bytes) {
  // 8 × B / 56,600 rounded up, without overflowing for any byte count.
  const uint64_t whole = bytes / 7075, rest = bytes % 7075;
  return whole + (rest ? 1 : 0);
}

// Fills the upper and the lower line, reusing their storage. 20,000 bytes with 128 colours give "3
// sec @ 56.6 Kbps  ·  128 colors" below; the original shows its name and size instead and ignores
// the estimate.
void web_pane_captions_into(std::array<std::string, 2>& out, bool optimised, const WebEstimate& e,
                            std::string_view name, uint32_t width, uint32_t height) {
  const auto digits = [](std::array<char, 24>& buffer, uint64_t v) {
    return std::string_view(
        buffer.data(),
        static_cast<size_t>(std::to_chars(buffer.data(), buffer.data() + buffer.size(), v).ptr -
                            buffer.data()));
  };
  // Two buffers, because the views of width and height are both in use during one format call.
  std::array<char, 24> a{}, b{};
  if (!optimised) {
    out[0].assign(i18n::tr("Original"));
    i18n::tr_format_into(out[1], "{name}  \u00b7  {width} \u00d7 {height} px",
                         {{"name", name}, {"width", digits(a, width)}, {"height", digits(b, height)}});
    return;
  }
  // Without an encoding there is a dash above, and the lower line is cleared of the text of the
  // pane drawn before.
  if (e.state == WebEstimateState::NotReady) {
    out[0].assign("\u2014");
    out[1].clear();
    return;
  }
  i18n::tr_format_into(out[1], "{seconds} sec @ 56.6 Kbps",
                       {{"seconds", digits(a, web_transfer_seconds(e.bytes))}});
  if (e.state == WebEstimateState::ReadyWithColors)
    out[1]
        .append("  \u00b7  ")
        .append(i18n::tr_plural(i18n::current_language(), e.colors, "{n} color", "{n} colors"));
  out[0].clear();
  fmt::format_to(std::back_inserter(out[0]), "{}  {}", e.format,
                 byte_size_text(static_cast<double>(e.bytes)));
}

std::array<std::string, 2> web_pane_captions(bool optimised, const WebEstimate& e, std::string_view name, uint32_t width,
                                             uint32_t height) {
  std::array<std::string, 2> out;
  web_pane_captions_into(out, optimised, e, name, width, height);
  return out;
}

// Fits the image into the pane less 34 points for the captions, and never enlarges it. In a pane
// of 296 × 470, 1920 × 1080 gets min(296 / 1920, 436 / 1080, 1), about 0.154. The negated tests
// also catch NaN.
float web_pane_image_scale(float pane_w, float pane_h, float image_w, float image_h) {
  if (!(image_w > 0) || !(image_h > 0)) return 1.0f;
  return std::min({pane_w / image_w, (pane_h - 34) / image_h, 1.0f});
}

void web_preview_pane(float pane_w, float pane_h, uint32_t texture, float image_w, float image_h, Rgba8 caption1,
                      Rgba8 caption2, Rgba8 outline, bool optimised, const WebEstimate& estimate, std::string_view name,
                      uint32_t width, uint32_t height) {
  ImGui::BeginGroup();
  // Taken before the dummy item moves the cursor; the dummy reserves the picture's room, so the
  // captions land below it.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float picture_h = std::max(pane_h - 34, 0.0f);
  ImGui::Dummy(ImVec2(pane_w, picture_h));
  const RectF r{at.x, at.y, at.x + pane_w, at.y + picture_h};
  // Painted before the image, so it shows through transparent pixels and around a smaller picture.
  paint_checkerboard(r, 8);
  const float scale = web_pane_image_scale(pane_w, pane_h, image_w, image_h);
  const float w = image_w > 0 ? image_w * scale : 0, h = image_h > 0 ? image_h * scale : 0;
  // Centres the picture: 200 points wide in a pane of 296 leaves 48 on each side.
  const float x0 = r.x0 + (pane_w - w) * 0.5f, y0 = r.y0 + (picture_h - h) * 0.5f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (texture && w > 0 && h > 0)
    dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(texture)), ImVec2(x0, y0), ImVec2(x0 + w, y0 + h));
  dl->AddRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), toolkit_colour(outline), 0, 0, 1);
  static thread_local std::array<std::string, 2> lines;  // kept: the panes are drawn on every frame
  web_pane_captions_into(lines, optimised, estimate, name, width, height);
  sized_text(InterfaceFont::Proportional, 11.5f, caption1, lines[0]);
  sized_text(InterfaceFont::Proportional, 11, caption2, lines[1]);
  ImGui::EndGroup();
}

// A missing view counts as 2-Up, whereas any text not named here becomes 4-Up.
WebView web_view(const json& fields) {
  const std::string view = json_get_str_or(fields, "__view", "2up");
  if (view == "optimized") return WebView::Optimized;
  if (view == "original") return WebView::Original;
  if (view == "2up") return WebView::TwoUp;
  return WebView::FourUp;
}

// The original is on the left. Taking 4 points off each half leaves 8 for the gap between them.
void web_two_up(const WebPreviewPane& pane, float width, float height, const json& settings) {
  const float w = width * 0.5f - 4;
  pane(w, height, nullptr);
  ImGui::SameLine();
  pane(w, height, &settings);
}

std::array<float, 2> web_four_up_pane_size(float width, float height) { return {width * 0.5f - 4, height * 0.5f - 2}; }

// Fills the upper row with the original and the first variant, the lower with the next two. A pane
// drawn without `SameLine` starts a new row, and missing variants leave their places empty.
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
  // `copy` adds no terminator, so at most 63 characters are taken and the zeroed last byte ends
  // the text.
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

// PNG-24 shows the matte just when transparency is stored as false; a missing or non-boolean value
// hides it. Other formats show it whatever their transparency.
bool web_shows_matte(const json& fields) {
  if (json_get_str_or(fields, "format", "") != "png24") return true;
  const auto it = fields.is_object() ? fields.find("transparency") : fields.end();
  return it != fields.end() && it->is_boolean() && !it->get<bool>();
}

}  // namespace qv::ui
