/*
 * Shows a layer's artboard as editable rows and turns an edit into arguments for one command.
 * `artboard_section_rows` reads the values afresh from the layer on each call and never writes to
 * it; the fields edit local copies. It returns at most one change, which `artboard_section` runs
 * once the rows are drawn, putting a failure before the user.
 */
#include "ui/panels/properties/artboard_section.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "base/hash.hpp"
#include "color/color.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/overlays/artboard_marks.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/colour_fields.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;

// Half away from zero.
double whole(float v) { return std::isfinite(v) ? std::round(static_cast<double>(v)) : 0.0; }

void label(std::string_view english) {
  ImGui::AlignTextToFramePadding();
  sized_text(InterfaceFont::Proportional, 12, theme_palette().text_secondary, i18n::tr(english));
  ImGui::SameLine();
}

// `value` is edited in place, and the result says whether it changed in this frame. The salt
// serves both as the field's identity and as the name its rectangle is reported under.
bool pixel_field(std::string_view english, float& value, ValueRange range, const char* salt) {
  label(english);
  const Response r = numeric_unit_field(value, range, "px", 64, salt);
  note_widget_rect(salt, r.rect);
  return r.changed;
}

// Prefix "artboard-", id 7 and suffix "wh" give "artboard-7-wh", so widgets and edits of different
// layers keep apart.
std::string key_of(std::string_view prefix, uint64_t id, std::string_view suffix) {
  std::string k(prefix);
  k.append(std::to_string(id)).append("-").append(suffix);
  return k;
}

const std::vector<TextChoice>& preset_choices() {
  static const std::vector<TextChoice> choices = [] {
    std::vector<TextChoice> c{{"", "Custom"}};
    for (std::string_view n : artboard_preset_names()) c.emplace_back(std::string(n), std::string(n));
    return c;
  }();
  return choices;
}

}  // namespace

std::string artboard_background_key(const doc::ArtboardBackground& b) {
  // Relies on the order of the variant's alternatives. The custom colour must remain the one that
  // reaches the default, because the section reads that alternative whenever the answer is
  // "custom".
  switch (b.value.index()) {
    case 0: return "white";
    case 1: return "black";
    case 2: return "transparent";
    default: return "custom";
  }
}

std::string artboard_color_text(const std::array<float, 3>& rgb) {
  std::array<uint8_t, 3> bytes{};
  for (size_t i = 0; i < 3; ++i) {
    // A channel that is not finite becomes 0 and the rest are clamped, so the byte conversion
    // stays in range; 0.5 gives 127.5, which rounds to 128.
    const float c = std::isfinite(rgb[i]) ? std::clamp(rgb[i], 0.0f, 1.0f) : 0.0f;
    bytes[i] = static_cast<uint8_t>(std::lround(c * 255.0f));
  }
  return "#" + base::to_hex(bytes);
}

std::optional<json> artboard_section_rows(const doc::Layer& layer) {
  const doc::GroupContent* group = layer.group();
  if (!group || !group->artboard) return std::nullopt;
  const doc::Artboard& board = *group->artboard;
  const uint64_t id = layer.id;
  // One slot for all rows: if two controls report a change in the same call, the later row wins.
  std::optional<json> pending;
  sized_text(InterfaceFont::SemiBold, 12, theme_palette().text, i18n::tr("Artboard"));
  ImGui::Dummy(ImVec2(0, 4));

  label("Size");
  std::string preset = board.preset;
  // An empty preset id is never sent, so picking such an entry leaves the artboard as it is.
  if (choice_combo_str(key_of("artboard-", id, "preset"), preset, preset_choices(), 150) && !preset.empty())
    pending = json{{"layer", id}, {"preset", preset}};
  note_last_item_rect("qv-artboard.preset");

  const geom::Rect& r = board.rect;
  // Widened to 64 bits before subtracting so that distant edges cannot overflow, and an inverted
  // rectangle shows 0.
  float w = static_cast<float>(std::max<int64_t>(int64_t{r.x1} - r.x0, 0));
  float h = static_cast<float>(std::max<int64_t>(int64_t{r.y1} - r.y0, 0));
  bool size = pixel_field("W", w, {1, 300000}, "qv-artboard.w");
  ImGui::SameLine();
  // The field stands left of `||` so that it is drawn even when W has changed; the other way
  // round, H would vanish for that frame.
  size = pixel_field("H", h, {1, 300000}, "qv-artboard.h") || size;
  if (size) pending = json{{"layer", id}, {"width", whole(w)}, {"height", whole(h)}, {"coalesce", key_of("artboard-", id, "wh")}};

  float x = static_cast<float>(r.x0), y = static_cast<float>(r.y0);
  bool moved = pixel_field("X", x, {-300000, 300000}, "qv-artboard.x");
  ImGui::SameLine();
  moved = pixel_field("Y", y, {-300000, 300000}, "qv-artboard.y") || moved;
  if (moved) pending = json{{"layer", id}, {"x", whole(x)}, {"y", whole(y)}, {"coalesce", key_of("artboard-", id, "xy")}};

  ImGui::Dummy(ImVec2(0, 4));
  sized_text(InterfaceFont::Proportional, 12, theme_palette().text_secondary, i18n::tr("Artboard Background Color"));
  static const std::array<TextChoice, 4> kBackgrounds{TextChoice{"white", "White"}, TextChoice{"black", "Black"},
                                                      TextChoice{"transparent", "Transparent"},
                                                      TextChoice{"custom", "Other\u2026"}};
  std::string bg = artboard_background_key(board.background);
  // Taken before the combo can alter `bg`. Picking "custom" in this frame must not lead to the
  // colour read below while the layer still holds another alternative.
  const bool custom = bg == "custom";
  if (choice_combo_str(key_of("artboard-", id, "bg"), bg, kBackgrounds, 120))
    pending = json{{"layer", id}, {"background", bg}};
  note_last_item_rect("qv-artboard.bg");
  if (custom) {
    const auto& c = std::get<doc::ArtboardBackground::Custom>(board.background.value).color;
    const color::Rgb rgb = color::color_to_rgb(c);
    // Shown as the bytes the command would write, so an untouched button reads back what it shows.
    const std::string shown = artboard_color_text(rgb);
    float v[3];
    // Rounds as `artboard_color_text` does: 0.5 becomes 128 / 255, which converts back to 128 and
    // so matches `shown`.
    for (size_t i = 0; i < 3; ++i) v[i] = static_cast<float>(std::lround(std::clamp(std::isfinite(rgb[i]) ? rgb[i] : 0.0f, 0.0f, 1.0f) * 255.0f)) / 255.0f;
    ImGui::SameLine();
    const std::string button = "##" + key_of("artboard-", id, "color");
    if (colour_swatch_picker(button.c_str(), v)) {
      const std::string picked = artboard_color_text({v[0], v[1], v[2]});
      // Compared as text, so a picker change too small to alter a byte sends no command.
      if (picked != shown)
        pending = json{{"layer", id}, {"background", "custom"}, {"color", picked}, {"coalesce", key_of("artboard-", id, "color")}};
    }
    note_last_item_rect("qv-artboard.color");
  }
  return pending;
}

void artboard_section(AppState& state, const doc::Layer& layer) {
  const std::optional<json> change = artboard_section_rows(layer);
  if (!change) return;
  // The command may change the document, so it runs after the rows have finished reading `layer`,
  // which is not used again afterwards.
  const UiCommandOutcome done = run_ui_command(state, "layer.artboard.set", *change);
  if (!done) show_command_failure(state, done.error());
}

}  // namespace qv::ui
