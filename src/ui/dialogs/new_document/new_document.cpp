#include "ui/dialogs/new_document/new_document.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "edit/color/profile_convert.hpp"
#include "i18n/i18n.hpp"
#include "ui/dialogs/form.hpp"
#include "ui/dialogs/option_rows.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/json_fields.hpp"
#include "ui/toolkit/labels.hpp"
#include "ui/toolkit/units.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

constexpr uint32_t kMaxSide = 300000;
constexpr float kCardWidth = 164, kCardGap = 8;
constexpr float kDetailsWidth = 260, kCompactDetailsWidth = 282, kColumnGap = 10;
// The caption column of the compact details, where each caption stands beside its control.
constexpr float kCompactCaption = 80;
// Below this height in points the details put each caption beside its control, so the dialog with its
// title and buttons stays within the window.
constexpr float kCompactBelow = 560;

// The widths of a row's number field and box: the column's, or the compact column's narrower ones. Set
// by the details column for the rows it draws.
struct RowWidths {
  float field = 110, gap = 8, combo = 120;
  bool compact = false;  // the captions stand beside the rows: no room for the orientation's caption
};
thread_local RowWidths row_widths;
constexpr size_t kMaxNameBytes = 255;

constexpr DocumentPreset kRecent[] = {{"Default Dorarezoz Size", 2100, 1500, 300}, {"HDTV 1080p", 1920, 1080, 72}};
constexpr DocumentPreset kPhoto[] = {{"Landscape, 6 x 4", 1800, 1200, 300},  {"Landscape, 7 x 5", 2100, 1500, 300},
                                     {"Landscape, 10 x 8", 3000, 2400, 300}, {"Portrait, 4 x 6", 1200, 1800, 300},
                                     {"Portrait, 5 x 7", 1500, 2100, 300},   {"Square, 5 x 5", 1500, 1500, 300}};
constexpr DocumentPreset kPrint[] = {{"Letter", 2550, 3300, 300}, {"Legal", 2550, 4200, 300},
                                     {"Tabloid", 3300, 5100, 300}, {"A4", 2480, 3508, 300},
                                     {"A3", 3508, 4961, 300},      {"A5", 1748, 2480, 300}};
constexpr DocumentPreset kArt[] = {{"Poster", 5400, 7200, 300},
                                   {"Postcard", 1800, 1200, 300},
                                   {"Comic Book", 1988, 3075, 300},
                                   {"Square, 12 x 12", 3600, 3600, 300}};
constexpr DocumentPreset kWeb[] = {{"Web Most Common", 1366, 768, 72},
                                   {"Web Minimum", 1024, 768, 72},
                                   {"Web Large", 1920, 1080, 72},
                                   {"MacBook Pro 16\"", 3456, 2234, 72},
                                   {"iMac 24\"", 4480, 2520, 72}};
constexpr DocumentPreset kMobile[] = {{"iPhone 16", 1179, 2556, 72},
                                      {"iPhone 16 Pro Max", 1320, 2868, 72},
                                      {"iPad Pro 13\"", 2064, 2752, 72},
                                      {"Android 1080p", 1080, 1920, 72},
                                      {"Apple Watch 45mm", 396, 484, 72}};
constexpr DocumentPreset kFilm[] = {{"HDTV 1080p", 1920, 1080, 72},
                                    {"HDTV 720p", 1280, 720, 72},
                                    {"UHD 4K", 3840, 2160, 72},
                                    {"DCI 4K", 4096, 2160, 72},
                                    {"UHD 8K", 7680, 4320, 72}};

constexpr std::string_view kCategories[] = {"Recent", "Photo", "Print", "Art & Illustration", "Web", "Mobile",
                                            "Film & Video"};

std::string shortest(double v) {
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

std::optional<double> number_at(const json& fields, const char* key) {
  if (!fields.is_object()) return std::nullopt;
  auto it = fields.find(key);
  if (it == fields.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

double sane_resolution(double r) { return std::isfinite(r) && r > 0 ? r : 72.0; }

ImU32 col(Rgba8 c) { return toolkit_colour(c); }

void heading(std::string_view text, Rgba8 colour) { sized_text(InterfaceFont::Proportional, 11, colour, text); }

void space(float points) { ImGui::Dummy(ImVec2(0, std::max(0.0f, points - ImGui::GetStyle().ItemSpacing.y))); }

raster::ColorMode mode_of(const json& fields) {
  const std::string mode = json_get_str_or(fields, "mode", "rgb");
  if (mode == "lab") return raster::ColorMode::Lab;
  if (mode == "gray") return raster::ColorMode::Grayscale;
  if (mode == "cmyk") return raster::ColorMode::Cmyk;
  return raster::ColorMode::Rgb;
}

// A size row: the value of `key` in the unit, and on the width row the unit box. A typed size is kept as
// typed (whole pixels), also outside 1..300000: the dialog names what is wrong and Create waits, where a
// silent clamp would make a document of another size than asked.
void size_row(json& fields, const char* key, std::string_view unit, double resolution, bool unit_box) {
  static const std::vector<StaticChoice> kUnits = [] {
    std::vector<StaticChoice> units;
    for (const LengthUnit& u : length_units()) units.emplace_back(u.id, u.label);
    return units;
  }();
  const double pixels = number_at(fields, key).value_or(std::string_view(key) == "width" ? 1920 : 1080);
  const float ppi = static_cast<float>(resolution);
  const double shown = pixels_to_unit(std::isfinite(pixels) ? static_cast<float>(pixels) : 0.0f, unit, ppi);
  const double max = pixels_to_unit(10.0f * kMaxSide, unit, ppi);
  float value = static_cast<float>(std::clamp(shown, 0.0, max));
  const std::string salt = std::string("nd-") + key;
  const ImVec2 row = ImGui::GetCursorScreenPos();
  const Response r =
      numeric_unit_field(value, ValueRange{0, static_cast<float>(max)}, "", row_widths.field, salt);
  // The field's box: the last item of the field is the empty row under it.
  note_widget_rect("qv-" + salt, r.rect);
  // Only an edit writes: a size shown in inches must not be rounded back into pixels every frame.
  if (r.changed && fields.is_object()) {
    const float px = std::isfinite(value) ? unit_to_pixels(value, unit, ppi) : value;
    fields[key] = std::isfinite(px) ? json(static_cast<int64_t>(std::llround(px))) : json(nullptr);
    fields.erase("__preset");
  }
  if (!unit_box) return;
  // The field leaves the cursor under itself: the unit box goes beside it by hand.
  ImGui::SetCursorScreenPos(ImVec2(row.x + row_widths.field + row_widths.gap, row.y));
  (void)param_combo("nd-unit", fields, "__unit", kUnits, row_widths.combo);
  note_last_item_rect("qv-nd-unit");
}

std::optional<uint32_t> untitled_number(std::string_view name) {
  const std::string prefix = i18n::tr_format("Untitled-{n}", {{"n", ""}});
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return std::nullopt;
  uint32_t n = 0;
  const char* end = name.data() + name.size();
  const auto [at, ec] = std::from_chars(name.data() + prefix.size(), end, n);
  if (ec != std::errc() || at != end) return std::nullopt;
  return n;
}

}  // namespace

std::span<const std::string_view> document_preset_categories() { return kCategories; }

std::span<const DocumentPreset> document_presets(std::string_view category) {
  if (category == "Photo") return kPhoto;
  if (category == "Print") return kPrint;
  if (category == "Art & Illustration") return kArt;
  if (category == "Web") return kWeb;
  if (category == "Mobile") return kMobile;
  if (category == "Film & Video") return kFilm;
  return kRecent;
}

void apply_document_preset_fields(json& fields, const DocumentPreset& p) {
  if (!fields.is_object()) return;
  fields["width"] = p.width;
  fields["height"] = p.height;
  fields["resolution"] = std::isfinite(p.resolution) ? json(static_cast<double>(p.resolution)) : json(nullptr);
  fields["__preset"] = std::string(p.name);
  fields["__unit"] = p.resolution >= 300 ? "in" : "px";
}

std::string preset_size_text(const DocumentPreset& p) {
  const std::string ppi = shortest(p.resolution);
  // Print-resolution presets are sized as the paper they are made for; screen ones in pixels.
  if (!(p.resolution >= 300))
    return i18n::tr_format("{w} x {h} px @ {r} ppi",
                           {{"w", std::to_string(p.width)}, {"h", std::to_string(p.height)}, {"r", ppi}});
  const auto inches = [&](uint32_t px) {
    const double tenths = std::round(static_cast<double>(pixels_to_unit(static_cast<float>(px), "in", p.resolution)) * 10) / 10;
    return std::abs(tenths - std::round(tenths)) <= 1e-9 ? fmt::format("{:.0f}", tenths) : fmt::format("{:.1f}", tenths);
  };
  return i18n::tr_format("{w} x {h} in @ {r} ppi", {{"w", inches(p.width)}, {"h", inches(p.height)}, {"r", ppi}});
}

std::string preset_column_heading(size_t count) {
  return i18n::tr_format("BLANK DOCUMENT PRESETS ({n})", {{"n", std::to_string(count)}});
}

void preset_card_row(std::span<const DocumentPreset> presets, std::string_view last_applied, const ThemePalette& pal,
                     json& fields) {
  constexpr float kW = kCardWidth, kH = 112;
  std::optional<DocumentPreset> clicked;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kCardGap, ImGui::GetStyle().ItemSpacing.y));
  for (size_t i = 0; i < presets.size() && i < 3; ++i) {
    const DocumentPreset& p = presets[i];
    if (i > 0) ImGui::SameLine();
    const ImVec2 a = ImGui::GetCursorScreenPos();
    // Keyed by the name: cards of different rows stand at the same index.
    ImGui::PushID(p.name.data(), p.name.data() + p.name.size());
    if (ImGui::InvisibleButton("nd-preset", ImVec2(kW, kH))) clicked = p;
    ImGui::PopID();
    note_last_item_rect("qv-nd-preset-" + std::string(p.name));
    const bool hovered = ImGui::IsItemHovered();
    const bool chosen = p.name == last_applied;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The cards take the menus' medium corner, not the smaller one of the controls.
    const float r = static_cast<float>(corner_radius_byte(pal.radius_menu));
    dl->AddRectFilled(a, ImVec2(a.x + kW, a.y + kH),
                      col(chosen ? pal.accent_wash : hovered ? pal.hover_fill : pal.control_fill), r);
    if (chosen) dl->AddRect(a, ImVec2(a.x + kW, a.y + kH), col(pal.accent), r, 0, 1.5f);
    // The page in the preset's proportions, its longer side 30 points.
    const float longest = static_cast<float>(std::max({p.width, p.height, 1u}));
    const float pw = 30 * static_cast<float>(p.width) / longest, ph = 30 * static_cast<float>(p.height) / longest;
    const ImVec2 c(a.x + kW / 2, a.y + 34);
    dl->AddRect(ImVec2(c.x - pw / 2, c.y - ph / 2), ImVec2(c.x + pw / 2, c.y + ph / 2), col(pal.text_secondary), 1, 0,
                1.2f);
    // Both lines centred on their points; a name too long for the card is cut with an ellipsis.
    const ElidedLabel name = elided_label_galley(i18n::tr(p.name), InterfaceFont::Medium, 12, pal.text, kW - 12);
    paint_elided_label(name, a.x + (kW - name.width) / 2, a.y + 72 - name.height / 2);
    const ElidedLabel size =
        elided_label_galley(preset_size_text(p), InterfaceFont::Proportional, 10.5f, pal.text_muted, kW - 12);
    paint_elided_label(size, a.x + (kW - size.width) / 2, a.y + 90 - size.height / 2);
  }
  ImGui::PopStyleVar();
  if (clicked) apply_document_preset_fields(fields, *clicked);
}

void new_document_width_row(json& fields, std::string_view unit, double resolution) {
  size_row(fields, "width", unit, resolution, true);
}

void new_document_height_row(json& fields, std::string_view unit, double resolution) {
  const ImVec2 row = ImGui::GetCursorScreenPos();
  size_row(fields, "height", unit, resolution, false);
  const ImVec2 below = ImGui::GetCursorScreenPos();
  // The orientation beside the field, read again so that an edit of this frame is seen.
  float x = row.x + row_widths.field + row_widths.gap;
  if (!row_widths.compact) {
    ImGui::SetCursorScreenPos(ImVec2(x, row.y + 5));
    small_muted_label(i18n::tr("Orientation"));
    x = ImGui::GetItemRectMax().x + 6;
  }
  const double w = number_at(fields, "width").value_or(1920), h = number_at(fields, "height").value_or(1080);
  const bool portrait = h > w;
  ImGui::SetCursorScreenPos(ImVec2(x, row.y));
  const bool to_portrait =
      icon_toggle_button("rectangle-vertical", 24, portrait, i18n::tr("Portrait")).clicked;
  note_last_item_rect("qv-nd-portrait");
  ImGui::SetCursorScreenPos(ImVec2(x + 26, row.y));
  const bool to_landscape =
      icon_toggle_button("rectangle-horizontal", 24, !portrait, i18n::tr("Landscape")).clicked;
  note_last_item_rect("qv-nd-landscape");
  ImGui::SetCursorScreenPos(below);
  // Only the toggle that is not chosen swaps the sides; the preset stays marked.
  if (((to_portrait && !portrait) || (to_landscape && portrait)) && fields.is_object()) {
    const auto side = [](double v) {
      return std::isfinite(v) ? static_cast<int64_t>(std::clamp(std::round(v), 1.0, double{kMaxSide}))
                              : int64_t{1};
    };
    fields["width"] = side(h);
    fields["height"] = side(w);
  }
}

void new_document_resolution_row(json& fields, double resolution) {
  static constexpr StaticChoice kResUnits[] = {{"in", "Pixels/Inch"}, {"cm", "Pixels/Centimeter"}};
  const std::string res_unit = json_get_str_or(fields, "__resUnit", "in");
  const bool cm = res_unit == "cm";
  const double ppi = sane_resolution(resolution);
  float value = static_cast<float>(std::clamp(cm ? ppi / 2.54 : ppi, 1.0, 30000.0));
  const ImVec2 row = ImGui::GetCursorScreenPos();
  const Response r = numeric_unit_field(value, ValueRange{1, 30000}, "", row_widths.field, "nd-resolution");
  note_widget_rect("qv-nd-resolution", r.rect);
  // Always kept in pixels per inch, whichever unit the box shows.
  if (r.changed && fields.is_object()) {
    const double stored = cm ? static_cast<double>(value) * 2.54 : static_cast<double>(value);
    fields["resolution"] = std::isfinite(stored) ? json(stored) : json(nullptr);
  }
  ImGui::SetCursorScreenPos(ImVec2(row.x + row_widths.field + row_widths.gap, row.y));
  std::string_view shown = res_unit;
  if (choice_combo_static("nd-resunit", shown, kResUnits, row_widths.combo) && fields.is_object())
    fields["__resUnit"] = std::string(shown);
  note_last_item_rect("qv-nd-resunit");
}

int64_t new_document_depth(const json& fields) {
  const auto it = fields.is_object() ? fields.find("depth") : fields.end();
  if (it == fields.end() || !it->is_number_integer()) return 8;
  if (it->is_number_unsigned()) return static_cast<int64_t>(std::min<uint64_t>(it->get<uint64_t>(), INT64_MAX));
  const int64_t depth = it->get<int64_t>();
  return depth >= 0 ? depth : 8;
}

void new_document_mode_row(json& fields) {
  static constexpr StaticChoice kModes[] = {
      {"gray", "Grayscale"}, {"rgb", "RGB Color"}, {"cmyk", "CMYK Color"}, {"lab", "Lab Color"}};
  static constexpr ValueChoice kDepths[] = {{8, "8 bit"}, {16, "16 bit"}, {32, "32 bit"}};
  const ImVec2 row = ImGui::GetCursorScreenPos();
  // RGB when the map names no mode, as the command takes it; a mode the dialog does not offer shows a dash.
  const std::string mode = json_get_str_or(fields, "mode", "rgb");
  std::string_view shown = mode;
  if (choice_combo_static("nd-mode", shown, kModes, row_widths.field) && fields.is_object())
    fields["mode"] = std::string(shown);
  note_last_item_rect("qv-nd-mode");
  ImGui::SetCursorScreenPos(ImVec2(row.x + row_widths.field + row_widths.gap, row.y));
  int64_t depth = new_document_depth(fields);
  if (choice_combo_value("nd-depth", depth, kDepths, row_widths.combo) && fields.is_object())
    fields["depth"] = depth;
  note_last_item_rect("qv-nd-depth");
}

void new_document_preset_column(std::span<const DocumentPreset> presets, const ThemePalette& pal,
                                std::string_view last_applied, json& fields, size_t per_row) {
  per_row = std::clamp<size_t>(per_row, 1, 3);
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(preset_column_width(per_row), 0));
  heading(preset_column_heading(presets.size()), pal.text_faint);
  note_last_item_rect("qv-nd-presets-heading");
  space(6);
  for (size_t i = 0; i < presets.size(); i += per_row) {
    preset_card_row(presets.subspan(i, std::min(per_row, presets.size() - i)), last_applied, pal, fields);
    space(8);
  }
  ImGui::EndGroup();
}

float preset_column_width(size_t per_row) {
  per_row = std::clamp<size_t>(per_row, 1, 3);
  return per_row == 3 ? 520.0f : static_cast<float>(per_row) * (kCardWidth + kCardGap) - kCardGap;
}

std::vector<std::pair<std::string, std::string>> new_document_profile_choices(const json& fields,
                                                                              const prefs::ColorSettings& colors) {
  const raster::ColorMode mode = mode_of(fields);
  std::vector<std::pair<std::string, std::string>> choices;
  const cms::SharedProfile working = edit::working_profile_for_mode(colors, mode);
  choices.emplace_back(
      "working",
      i18n::tr_format("Working: {name}", {{"name", working ? working->description : std::string()}}));
  for (auto& entry : edit::builtin_profiles_for_mode(mode)) choices.push_back(std::move(entry));
  return choices;
}

void new_document_details_column(Rgba8 text_faint, json& fields, const prefs::ColorSettings& colors,
                                 bool compact) {
  ImGui::BeginGroup();
  const float width = compact ? kCompactDetailsWidth : kDetailsWidth;
  row_widths = compact ? RowWidths{96, 6, 100, true} : RowWidths{};
  // The compact rows stand closer together.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x,
                                                        compact ? 4.0f : ImGui::GetStyle().ItemSpacing.y));
  ImGui::Dummy(ImVec2(width, 0));
  if (!compact) {
    heading(i18n::tr("PRESET DETAILS"), text_faint);
    space(4);
  }
  // The name: a buffer the toolkit edits; only an edit writes it. A longer name than the buffer holds
  // is shown cut but kept until edited; Create names what is wrong with it.
  std::array<char, kMaxNameBytes + 1> buffer{};
  json_get_str_or(fields, "name", i18n::tr("Untitled-1")).copy(buffer.data(), buffer.size() - 1);
  ImGui::SetNextItemWidth(250);
  // The name at 15 points: the window's font scaled for this one field.
  ImGui::SetWindowFontScale(15.0f / std::max(ImGui::GetFont()->FontSize, 1.0f));
  // The dialog opens with the caret in the name, its text selected, ready to be typed over.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  end_text_edit_changed_elsewhere("##nd-name", buffer.data());
  const bool edited = ImGui::InputText("##nd-name", buffer.data(), buffer.size());
  ImGui::SetWindowFontScale(1.0f);
  note_last_item_rect("qv-nd-name");
  if (edited && fields.is_object()) fields["name"] = std::string(buffer.data());
  space(compact ? 4 : 8);
  // Each row's caption: above its control, or in the compact form beside it.
  // Each is named "qv-nd-caption.{English caption}" for control clients.
  const auto caption = [&](std::string_view text, float gap_before) {
    space(compact ? 2 : gap_before);
    thread_local std::string salt;
    salt.assign("qv-nd-caption.").append(text);
    if (!compact) {
      small_muted_label(i18n::tr(text));
      note_last_item_rect(salt);
      return;
    }
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 5));
    small_muted_label(i18n::tr(text));
    note_last_item_rect(salt);
    ImGui::SetCursorScreenPos(ImVec2(at.x + kCompactCaption, at.y));
  };
  const double resolution = sane_resolution(number_at(fields, "resolution").value_or(72));
  const std::string unit = json_get_str_or(fields, "__unit", "px");
  caption("Width", 0);
  new_document_width_row(fields, unit, resolution);
  caption("Height", 0);
  new_document_height_row(fields, unit, resolution);
  caption("Resolution", 4);
  new_document_resolution_row(fields, resolution);
  caption("Color Mode", 4);
  new_document_mode_row(fields);
  // The compact caption column has room for the short name only.
  caption(compact ? "Background" : "Background Contents", 4);
  static const TextChoice kBackgrounds[] = {{"white", "White"},
                                            {"black", "Black"},
                                            {"backgroundColor", "Background Color"},
                                            {"transparent", "Transparent"}};
  const float combo = compact ? width - kCompactCaption : 240;
  std::string background = json_get_str_or(fields, "background", "white");
  if (choice_combo_str("nd-bg", background, kBackgrounds, combo) && fields.is_object())
    fields["background"] = background;
  note_last_item_rect("qv-nd-bg");
  caption("Color Profile", 4);
  const std::vector<TextChoice> profiles = new_document_profile_choices(fields, colors);
  std::string profile = json_get_str_or(fields, "profile", "working");
  if (std::none_of(profiles.begin(), profiles.end(), [&](const TextChoice& c) { return c.first == profile; })) {
    profile = "working";
    if (fields.is_object()) fields["profile"] = profile;
  }
  if (choice_combo_str("nd-profile", profile, profiles, combo) && fields.is_object())
    fields["profile"] = profile;
  note_last_item_rect("qv-nd-profile");
  // What keeps Create from making the document, under the rows it concerns.
  // A refusal of the command itself (a profile that went away, memory) stays until the next Create.
  std::optional<std::string> error = new_document_fields_error(fields);
  if (!error && fields.is_object())
    if (auto it = fields.find("__error"); it != fields.end() && it->is_string())
      error = it->get<std::string>();
  if (error) {
    space(4);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    message_line(theme_palette().error, *error);
    ImGui::PopTextWrapPos();
    note_last_item_rect("qv-nd-error");
  }
  ImGui::PopStyleVar();
  row_widths = RowWidths{};
  ImGui::EndGroup();
}

void new_document_category_tabs(json& fields, const ThemePalette& pal) {
  constexpr float kSize = 13, kSpacing = 18;
  const std::string category = json_get_str_or(fields, "__category", "Recent");
  const float left = ImGui::GetCursorScreenPos().x;
  const float right = left + ImGui::GetContentRegionAvail().x;
  float x = left;
  ImGui::BeginGroup();
  for (size_t i = 0; i < std::size(kCategories); ++i) {
    const std::string_view label = i18n::tr(kCategories[i]);
    const float w = sized_text_width(InterfaceFont::Proportional, kSize, label);
    // A row too narrow for every tab goes on under itself.
    if (i > 0 && x + kSpacing + w <= right) {
      ImGui::SameLine(0, kSpacing);
      x += kSpacing;
    } else {
      x = left;
    }
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::PushID(static_cast<int>(i));
    const bool clicked = ImGui::InvisibleButton("nd-category", ImVec2(std::max(w, 1.0f), kSize + 4));
    ImGui::PopID();
    note_last_item_rect("qv-nd-category-" + std::string(kCategories[i]));
    const bool current = kCategories[i] == category;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 colour = col(current ? pal.text : pal.text_secondary);
    dl->AddText(interface_font(InterfaceFont::Proportional), kSize, ImVec2(at.x, at.y + 1), colour,
                label.data(), label.data() + label.size());
    if (current)
      dl->AddLine(ImVec2(at.x, at.y + kSize + 4 + 3), ImVec2(at.x + w, at.y + kSize + 4 + 3), colour, 2);
    if (clicked && fields.is_object()) fields["__category"] = std::string(kCategories[i]);
    x += w;
  }
  ImGui::EndGroup();
}

void new_document_preset_browser(json& fields, const ThemePalette& pal) {
  ImGui::BeginGroup();
  new_document_category_tabs(fields, pal);
  space(6);
  separator_line();
  space(8);
  const std::string last = json_get_str_or(fields, "__preset", "");
  new_document_preset_column(document_presets(json_get_str_or(fields, "__category", "Recent")), pal, last,
                             fields);
  ImGui::EndGroup();
}

void new_document_dialog_body(AppState& state, json& fields) {
  const ThemePalette& pal = theme_palette();
  new_document_category_tabs(fields, pal);
  space(6);
  separator_line();
  space(8);
  // The two columns share the dialog's width: the details keep theirs, the presets get as many cards a
  // row as the rest holds (one at least).
  const bool compact = ImGui::GetIO().DisplaySize.y < kCompactBelow;
  const float details = compact ? kCompactDetailsWidth : kDetailsWidth;
  // The preset column's box holds its scroll bar beside the cards: the gap to the details is counted
  // from the box's edge, so the box never reaches over the details' captions.
  const float scrollbar = ImGui::GetStyle().ScrollbarSize;
  const float room = ImGui::GetContentRegionAvail().x - details - kColumnGap - scrollbar;
  const auto per_row =
      static_cast<size_t>(std::clamp(std::floor((room + kCardGap) / (kCardWidth + kCardGap)), 1.0f, 3.0f));
  const float presets = preset_column_width(per_row) + scrollbar;
  const ImVec2 top = ImGui::GetCursorScreenPos();
  // The details first, in their place on the right, so the presets beside them scroll within their
  // height instead of making the dialog taller than the window.
  ImGui::SetCursorScreenPos(ImVec2(top.x + presets + kColumnGap, top.y));
  new_document_details_column(pal.text_faint, fields, state.engine.color_settings, compact);
  const float height = std::max(ImGui::GetItemRectSize().y, 140.0f);
  ImGui::SetCursorScreenPos(top);
  // Its presets are the dialog's own for Tab.
  if (ImGui::BeginChild("nd-presets", ImVec2(presets, height), false, ImGuiWindowFlags_NavFlattened)) {
    const std::string last = json_get_str_or(fields, "__preset", "");
    new_document_preset_column(document_presets(json_get_str_or(fields, "__category", "Recent")), pal, last,
                               fields, per_row);
  }
  ImGui::EndChild();
  note_last_item_rect("qv-nd-presets");
  ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + height));
  ImGui::Dummy(ImVec2(presets + kColumnGap + details, 0));
}

std::optional<std::string> new_document_fields_error(const json& fields) {
  for (const auto& [key, label] : {std::pair{"width", "Width"}, std::pair{"height", "Height"}}) {
    // Absent is the default size; anything present must be a side in range.
    if (!fields.is_object() || !fields.contains(key)) continue;
    const std::optional<double> v = number_at(fields, key);
    if (v && std::round(*v) >= 1 && std::round(*v) <= kMaxSide) continue;
    return i18n::tr_format("{what} must be a whole number of pixels from 1 to 300000.",
                           {{"what", i18n::tr(label)}});
  }
  const json* name = fields.is_object() && fields.contains("name") ? &fields["name"] : nullptr;
  if (name && !name->is_string()) return std::string(i18n::tr("The document's name must be a text."));
  static const std::string kNone;
  const std::string& text = name ? name->get_ref<const std::string&>() : kNone;
  if (name && text.find_first_not_of(" \t") == std::string::npos)
    return std::string(i18n::tr("Enter a name for the document."));
  if (text.size() > kMaxNameBytes)
    return i18n::tr_format("The name is too long: at most {n} bytes.",
                           {{"n", std::to_string(kMaxNameBytes)}});
  if (text.find_first_of("/\\") != std::string::npos)
    return std::string(i18n::tr("A document's name cannot contain a slash or a backslash."));
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
    return std::string(i18n::tr("A document's name cannot contain control characters."));
  return std::nullopt;
}

uint32_t next_untitled_number(const AppState& state) {
  uint32_t highest = state.untitled_made;
  for (const engine::DocumentSlot& slot : state.engine.slots)
    if (slot.document)
      if (const auto n = untitled_number(slot.document->name)) highest = std::max(highest, *n);
  return highest == UINT32_MAX ? highest : highest + 1;
}

json new_document_dialog_fields(const AppState& state) {
  json fields = new_document_fields();
  fields["name"] = i18n::tr_format("Untitled-{n}", {{"n", std::to_string(next_untitled_number(state))}});
  return fields;
}

void note_new_document_made(AppState& state, const json& fields) {
  if (const auto n = untitled_number(json_get_str_or(fields, "name", "")))
    state.untitled_made = std::max(state.untitled_made, *n);
}

}  // namespace qv::ui
