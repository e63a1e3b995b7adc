// The Layer Style dialog's page: the field tables of the eleven pages, the rows over the page's
// parameter object, and the Blend If split sliders with their drag rules.
#include "ui/dialogs/layer_style/style_page.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "i18n/i18n.hpp"
#include "ui/dialogs/layer_style/layer_style.hpp"
#include "ui/dialogs/option_rows.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/named_rects.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

using K = LayerStyleFieldKind;

constexpr StaticChoice kBevelStyles[] = {
    {"inner", "Inner Bevel"}, {"outer", "Outer Bevel"}, {"emboss", "Emboss"}, {"pillow", "Pillow Emboss"}};
constexpr StaticChoice kDirections[] = {{"up", "Up"}, {"down", "Down"}};
constexpr StaticChoice kGradientStyles[] = {
    {"linear", "Linear"}, {"radial", "Radial"}, {"angle", "Angle"}, {"reflected", "Reflected"}, {"diamond", "Diamond"}};
constexpr StaticChoice kStrokePositions[] = {{"outside", "Outside"}, {"inside", "Inside"}, {"center", "Center"}};
constexpr StaticChoice kGlowSources[] = {{"edge", "Edge"}, {"center", "Center"}};

// The helpers fill LayerStyleField by position, so a change to the order of its members has to be
// made here as well.
constexpr LayerStyleField slider(std::string_view key, std::string_view label, float min, float max,
                                 std::string_view unit) {
  return {key, label, K::NumberSlider, min, max, unit, {}};
}
constexpr LayerStyleField row(std::string_view key, std::string_view label, K kind) { return {key, label, kind, 0, 0, {}, {}}; }
constexpr LayerStyleField choice(std::string_view key, std::string_view label, std::span<const StaticChoice> options) {
  return {key, label, K::OptionCombo, 0, 0, {}, options};
}

// Rows that several pages share. A page whose range differs builds its own row under the same key,
// as the stroke page does for "size".
constexpr LayerStyleField kBlend = row("blend", "Blend Mode", K::BlendModeCombo);
constexpr LayerStyleField kColor = row("color", "Color", K::ColorSwatch);
constexpr LayerStyleField kOpacity = slider("opacity", "Opacity", 0, 100, "%");
constexpr LayerStyleField kAngle = slider("angle", "Angle", -180, 180, "\u00b0");
constexpr LayerStyleField kSize = slider("size", "Size", 0, 250, "px");

constexpr LayerStyleField kBlendingOptions[] = {kBlend, kOpacity, slider("fillOpacity", "Fill Opacity", 0, 100, "%")};
constexpr LayerStyleField kSatin[] = {kBlend, kColor, kOpacity, kAngle, slider("distance", "Distance", 0, 250, "px"),
                                      kSize, row("invert", "Invert", K::CheckBox)};
constexpr LayerStyleField kBevelEmboss[] = {choice("style", "Style", kBevelStyles),
                                            slider("depth", "Depth", 1, 1000, "%"),
                                            choice("direction", "Direction", kDirections),
                                            kSize,
                                            slider("soften", "Soften", 0, 16, "px"),
                                            kAngle,
                                            slider("altitude", "Altitude", 0, 90, "\u00b0")};
constexpr LayerStyleField kPatternOverlay[] = {kBlend,  kOpacity, row("pattern", "Pattern", K::PatternCombo),
                                               kAngle,  slider("scale", "Scale", 1, 1000, "%"),
                                               row("link", "Link with Layer", K::CheckBox)};
constexpr LayerStyleField kGradientOverlay[] = {kBlend,
                                                kOpacity,
                                                row("from", "From", K::ColorSwatch),
                                                row("to", "To", K::ColorSwatch),
                                                row("reverse", "Reverse", K::CheckBox),
                                                choice("style", "Style", kGradientStyles),
                                                kAngle,
                                                slider("scale", "Scale", 10, 150, "%")};
constexpr LayerStyleField kColorOverlay[] = {kBlend, kColor, kOpacity};
// Size starts at 1 here, not 0 as in kSize. The minimum is also what slider_value falls back to,
// so a stroke without a stored size shows 1.
constexpr LayerStyleField kStroke[] = {slider("size", "Size", 1, 250, "px"), choice("position", "Position", kStrokePositions),
                                       kBlend, kOpacity, kColor};
constexpr LayerStyleField kInnerGlow[] = {kBlend, kOpacity, kColor, choice("source", "Source", kGlowSources),
                                          slider("choke", "Choke", 0, 100, "%"), kSize};
constexpr LayerStyleField kOuterGlow[] = {kBlend, kOpacity, kColor, slider("spread", "Spread", 0, 100, "%"), kSize,
                                          slider("range", "Range", 1, 100, "%")};
constexpr LayerStyleField kInnerShadow[] = {kBlend, kColor, kOpacity, kAngle, slider("distance", "Distance", 0, 300, "px"),
                                            slider("choke", "Choke", 0, 100, "%"), kSize};
constexpr LayerStyleField kDropShadow[] = {kBlend,
                                           kColor,
                                           kOpacity,
                                           kAngle,
                                           slider("distance", "Distance", 0, 300, "px"),
                                           slider("spread", "Spread", 0, 100, "%"),
                                           kSize,
                                           row("knocksOut", "Layer Knocks Out Drop Shadow", K::CheckBox)};

// A page's key with a view of its rows. The spans point at the constexpr arrays above, which live
// as long as the program, so they can be handed out by value.
struct PageTable {
  std::string_view page;
  std::span<const LayerStyleField> fields;
};
constexpr PageTable kPages[] = {
    {"blendingOptions", kBlendingOptions}, {"satin", kSatin},
    {"bevelEmboss", kBevelEmboss},         {"patternOverlay", kPatternOverlay},
    {"gradientOverlay", kGradientOverlay}, {"colorOverlay", kColorOverlay},
    {"stroke", kStroke},                   {"innerGlow", kInnerGlow},
    {"outerGlow", kOuterGlow},             {"innerShadow", kInnerShadow},
    {"dropShadow", kDropShadow},
};

ImVec2 v2(float x, float y) { return ImVec2(x, y); }

// The json library keeps signed and unsigned integers apart: a parsed 5 is unsigned, while one
// built from an int is signed, so both forms are tried. -1, 5.0 and "5" all give nullopt.
std::optional<uint64_t> non_negative_integer(const json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
  return std::nullopt;
}

// The slider's value: the entry when it is a number a float holds, else the row's minimum.
float slider_value(const json& params, const LayerStyleField& f) {
  const auto it = params.find(f.key);
  if (it == params.end() || !it->is_number()) return f.min;
  const double d = it->get<double>();
  // Tested before the cast, since converting a double beyond the range of float is undefined.
  if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(FLT_MAX)) return f.min;
  return static_cast<float>(d);
}

// Maps 0 to x0 and 255 to x1. On a bar from 7 to 293, the value 51 lies at 7 + 286 * 51 / 255 =
// 64.2.
float x_of(uint32_t v, float x0, float x1) { return x0 + (x1 - x0) * static_cast<float>(v) / 255.0f; }

// A joined pair reads as one number, "40", and a split one as "40 / 90".
std::string range_text(uint32_t a, uint32_t b) {
  return a == b ? std::to_string(a) : std::to_string(a) + " / " + std::to_string(b);
}

// One split slider over `values`; true when a drag changed them.
bool split_slider(ImGuiID id, BlendIfValues& values) {
  const ThemePalette& p = theme_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w = std::min(ImGui::GetContentRegionAvail().x, 300.0f);
  // Reserves 38 points of height in the layout; the bar, the handles and the two texts are then
  // drawn by hand inside that space.
  ImGui::ItemSize(v2(w, 38));
  // The bar is inset by 7 points at each end, because a handle at 0 or 255 reaches 5.5 points past
  // it. At a width of 300 the bar is 286 points long.
  const float x0 = at.x + 7, x1 = x0 + w - 14, top = at.y + 2, bottom = top + 11;
  dl->AddRectFilledMultiColor(v2(x0, top), v2(x1, bottom), IM_COL32(0, 0, 0, 255), IM_COL32_WHITE, IM_COL32_WHITE,
                              IM_COL32(0, 0, 0, 255));
  dl->AddRect(v2(x0, top), v2(x1, bottom), toolkit_colour(p.border), 0, 0, 1);
  // Takes in the inset and the handles below the bar, so that a press on a triangle counts as well
  // as one on the gradient.
  const ImRect hit(v2(x0 - 7, top), v2(x1 + 7, bottom + 12));
  bool changed = false;
  // ItemAdd returns false when the item is clipped. Input is skipped then, and the function goes
  // on with its drawing and returns false.
  if (ImGui::ItemAdd(hit, id)) {
    bool hovered = false, held = false;
    const bool started = ImGui::ButtonBehavior(hit, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
    const float px = ImGui::GetIO().MousePos.x;
    // The window's storage remembers the handle between frames. It is picked on the press and kept
    // for the whole drag; picking again each frame would let the drag jump to another handle as
    // the pointer passes it.
    ImGuiStorage* memory = ImGui::GetStateStorage();
    if (started && std::isfinite(px))
      memory->SetInt(id, 1 + static_cast<int>(blend_if_pick_handle(values, px, x0, x1, ImGui::GetIO().KeyAlt)));
    // The handle is stored plus one, so 0 can mean that nothing was picked: BlackLow, whose enum
    // value is 0, is stored as 1. The range test below keeps other numbers out of the cast.
    const int stored = memory->GetInt(id, 0);
    if (held && std::isfinite(px) && stored >= 1 && stored <= 6)
      changed = blend_if_drag(values, static_cast<BlendIfHandle>(stored - 1), px, x0, x1);
  }
  // Drawn after the drag step, so the handles already stand at the new values in this frame. The
  // first two are the black pair, the last two the white one.
  for (size_t i = 0; i < 4; ++i) {
    const float x = x_of(values[i], x0, x1);
    const ImVec2 tip(x, bottom + 1), right(x + 5.5f, bottom + 10), left(x - 5.5f, bottom + 10);
    dl->AddTriangleFilled(tip, right, left, i < 2 ? IM_COL32(10, 10, 10, 255) : IM_COL32(245, 245, 245, 255));
    dl->AddTriangle(tip, right, left, IM_COL32(120, 120, 120, 255), 1);
  }
  ImFont* font = interface_font(InterfaceFont::Proportional);
  const ImU32 text = toolkit_colour(p.text_secondary);
  const std::string low = range_text(values[0], values[1]), high = range_text(values[2], values[3]);
  const float line = font->CalcTextSizeA(11, FLT_MAX, 0, "0").y;
  // Puts the text's lower edge on the end of the 38 reserved points.
  const float ty = at.y + 38 - line;
  dl->AddText(font, 11, v2(x0, ty), text, low.c_str());
  const float hw = font->CalcTextSizeA(11, FLT_MAX, 0, high.c_str()).x;
  dl->AddText(font, 11, v2(x1 - hw, ty), text, high.c_str());
  return changed;
}

// Reads the channel list and the chosen channel from `fields`, finds that channel's entry in the
// "blendIf" array of `params`, and lets two split sliders edit the entry in place. Nothing is
// drawn when the array or the channel list is missing or empty of usable channels.
void blend_if_section(json& params, json& fields) {
  const ThemePalette& p = theme_palette();
  // Kept from frame to frame, with the names below: the section is drawn on every frame.
  static thread_local std::vector<std::pair<uint64_t, std::string>> channels;
  static thread_local std::string salt;
  // A null value, which blend_if_values reads as 0, 0, 255, 255; it stands in for a side the entry
  // does not hold.
  static const json kNoValues;
  // The vector outlives the call, so last frame's names have to go before the list is read again.
  channels.clear();
  if (auto list = fields.find("blendIfChannels"); list != fields.end() && list->is_array())
    for (const json& c : *list)
      if (c.is_array() && c.size() >= 2 && c[1].is_string())
        if (const auto index = non_negative_integer(c[0])) channels.emplace_back(*index, c[1].get<std::string>());
  const auto blend_if = params.find("blendIf");
  if (blend_if == params.end() || !blend_if->is_array() || channels.empty()) return;
  ImGui::Dummy(v2(0, 10));
  separator_line();
  ImGui::Dummy(v2(0, 4));
  // The first channel is the fallback. A stored choice is taken over only if the list still has
  // it, which matters when the list has changed since the choice was made.
  uint64_t current = channels.front().first;
  if (auto stored = fields.find("blendIfChannel"); stored != fields.end())
    if (const auto index = non_negative_integer(*stored))
      if (std::any_of(channels.begin(), channels.end(), [&](const auto& c) { return c.first == *index; })) current = *index;
  blend_if_channel_row(p.text_secondary, channels, current);
  // `params` refers to an object inside `fields`, and this line may add a key there. The reference
  // stays valid because the json library keeps object members in a std::map by default, where an
  // insertion moves no other member.
  fields["blendIfChannel"] = current;
  json* entry = nullptr;
  // Takes the first entry whose channel number matches; a later duplicate is neither shown nor
  // edited.
  for (json& e : *blend_if)
    if (e.is_object())
      if (auto ch = e.find("channel"); ch != e.end() && non_negative_integer(*ch) == current) {
        entry = &e;
        break;
      }
  // Without an entry for the channel the channel row stays on screen, so another one can be
  // chosen, but there are no sliders.
  if (!entry) return;
  static constexpr std::pair<std::string_view, std::string_view> kSides[] = {{"thisLayer", "This Layer:"},
                                                                              {"underlying", "Underlying Layer:"}};
  for (const auto& [key, label] : kSides) {
    const auto it = entry->find(key);
    BlendIfValues values = blend_if_values(it != entry->end() ? *it : kNoValues);
    ImGui::Dummy(v2(0, 4));
    const std::string_view text = i18n::tr(label);
    ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(p.text_secondary));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    // Seeds the hash so the two sides' IDs are not taken from their bare keys. The scope is closed
    // again before the slider is drawn, since the finished ID is passed in.
    ImGui::PushID("blendif");
    const ImGuiID id = ImGui::GetID(key.data(), key.data() + key.size());
    ImGui::PopID();
    const bool changed = split_slider(id, values);
    note_last_item_rect(join_id(salt, {"qv-blendif:", key}));
    // Written back on a change alone, so stored values that were merely clamped or sorted for
    // display stay as they were until a drag alters them.
    if (changed) (*entry)[std::string(key)] = json::array({values[0], values[1], values[2], values[3]});
  }
  sized_text(InterfaceFont::Proportional, 11, p.text_faint, i18n::tr("Alt-drag a slider to split it"));
}

}  // namespace

std::span<const LayerStyleField> layer_style_page_fields(std::string_view page) {
  for (const PageTable& t : kPages)
    if (t.page == page) return t.fields;
  // With an empty span layer_style_page draws its title line and no rows.
  return {};
}

json layer_style_page_params(const json& fields, std::string_view selected) {
  if (fields.is_object())
    if (auto it = fields.find("p:" + std::string(selected)); it != fields.end() && it->is_object()) return *it;
  // "blendingOptions" is a page key of its own and is used whole. For other selections the first
  // part of the split is the key that the page tables and the effect kinds are searched by.
  const std::string page = selected == "blendingOptions" ? std::string(selected) : split_effect_instance(selected).first;
  return default_effect_fields(page);
}

BlendIfValues blend_if_values(const json& range) {
  // Starts from the full range, so positions the array lacks keep these values. [300, -5, "x"]
  // reads as 255, 0, 0 with 255 left in the fourth place, and comes out sorted as 0, 0, 255, 255.
  BlendIfValues v{0, 0, 255, 255};
  if (range.is_array())
    for (size_t i = 0; i < 4 && i < range.size(); ++i) {
      const auto n = non_negative_integer(range[i]);
      v[i] = n ? static_cast<uint32_t>(std::min<uint64_t>(*n, 255)) : 0;
    }
  std::sort(v.begin(), v.end());
  return v;
}

BlendIfHandle blend_if_pick_handle(const BlendIfValues& v, float px, float x0, float x1, bool alt) {
  // A handle the press could take, with the value that gives its position on the bar.
  struct Candidate {
    BlendIfHandle handle;
    uint32_t value;
  };
  std::array<Candidate, 4> candidates{};
  size_t n = 0;
  // Adds one or two candidates for a pair, so between two and four are in use afterwards. `split`
  // is the handle an Alt-press takes from a joined pair: the high one for black and the low one
  // for white, the two that can move towards the middle.
  const auto pair = [&](uint32_t a, uint32_t b, BlendIfHandle lo, BlendIfHandle hi, BlendIfHandle both,
                        BlendIfHandle split) {
    if (a != b) {
      candidates[n++] = {lo, a};
      candidates[n++] = {hi, b};
    } else {
      candidates[n++] = {alt ? split : both, a};
    }
  };
  pair(v[0], v[1], BlendIfHandle::BlackLow, BlendIfHandle::BlackHigh, BlendIfHandle::BlackPair, BlendIfHandle::BlackHigh);
  pair(v[2], v[3], BlendIfHandle::WhiteLow, BlendIfHandle::WhiteHigh, BlendIfHandle::WhitePair, BlendIfHandle::WhiteLow);
  // Starting at the first and replacing it only for a strictly smaller distance puts black before
  // white. With all four values at 100 a press anywhere takes the black pair.
  size_t best = 0;
  for (size_t i = 1; i < n; ++i)
    if (std::fabs(x_of(candidates[i].value, x0, x1) - px) < std::fabs(x_of(candidates[best].value, x0, x1) - px)) best = i;
  return candidates[best].handle;
}

bool blend_if_drag(BlendIfValues& v, BlendIfHandle handle, float px, float x0, float x1) {
  // A bar without width would divide by zero and is read as its left end. A NaN becomes 0 on the
  // next line, because std::clamp would let it through.
  float t = x1 > x0 ? (px - x0) / (x1 - x0) : 0.0f;
  t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
  // Rounds to the nearest step: on a bar from 7 to 293 a pointer at 150 gives t = 0.5, then 127.5,
  // then 128.
  const auto value = static_cast<uint32_t>(std::clamp(std::round(255.0f * t), 0.0f, 255.0f));
  // The values are in order (they are read so), so every clamp below has its low bound under its high.
  std::sort(v.begin(), v.end());
  // Copied after the sort, so putting stored values in order does not count as a change by the
  // drag.
  const BlendIfValues before = v;
  // The four names refer to the elements of `v`, so the assignments below write straight into it.
  auto& [bl, bh, wl, wh] = v;
  switch (handle) {
    // A single handle stops at its neighbours. With 20, 50, 200, 240 and a pointer value of 120,
    // BlackLow stops at 50 while BlackHigh goes to 120.
    case BlendIfHandle::BlackLow: bl = std::min(value, bh); break;
    case BlendIfHandle::BlackHigh: bh = std::clamp(value, bl, wl); break;
    case BlendIfHandle::WhiteLow: wl = std::clamp(value, bh, wh); break;
    case BlendIfHandle::WhiteHigh: wh = std::max(value, wl); break;
    case BlendIfHandle::BlackPair: {
      // The gap is kept and the pair stops where its high value meets white low. With black at 20
      // and 50 and white low at 200 the gap is 30; a pointer value of 190 gives min(190, 170) =
      // 170, so the pair becomes 170 and 200.
      const uint32_t g = bh - bl;
      bl = std::min(value, wl - g);
      bh = bl + g;
      break;
    }
    case BlendIfHandle::WhitePair: {
      // The same for white, between black high and 255. A pair at 200 and 240 has a gap of 40; a
      // pointer value of 230 is held at 215, so the pair becomes 215 and 255.
      const uint32_t g = wh - wl;
      wl = std::clamp(value, bh, 255 - g);
      wh = wl + g;
      break;
    }
  }
  return v != before;
}

std::optional<LayerStyleColorPick> layer_style_page(const LayerStylePageColors& colors, std::string_view selected,
                                                    json& fields) {
  // The page writes into the map, so anything but an object is left alone and draws nothing.
  if (!fields.is_object()) return std::nullopt;
  const bool blending = selected == "blendingOptions";
  const std::string page = blending ? std::string(selected) : split_effect_instance(selected).first;
  std::string_view title;
  if (blending) title = "Blending Options";
  // The effect's name comes from the list the menu uses. A key it does not hold leaves the title
  // empty, and the empty text is not sent to the translator.
  for (const EffectKindRow& k : layer_style_effect_kinds())
    if (k.key == page) title = k.label;
  sized_text(InterfaceFont::SemiBold, 14, colors.text_primary, title.empty() ? std::string_view() : i18n::tr(title));
  ImGui::Dummy(v2(0, 6));

  // The page's values are edited where the fields keep them, and the names and the pattern list are
  // kept from frame to frame, so that a page drawn again unchanged allocates nothing.
  static thread_local std::string object_key, salt;
  (void)join_id(object_key, {"p:", selected});
  if (const auto it = fields.find(object_key); it == fields.end() || !it->is_object())
    fields[object_key] = layer_style_page_params(fields, selected);
  json& params = *fields.find(object_key);  // found, not indexed: indexing would copy the key
  // The list the entries were built from. It is compared by value each frame, and the entries are
  // rebuilt when it differs; a missing list counts as null and empties them.
  static thread_local std::optional<json> patterns_of;
  static thread_local std::vector<TextChoice> patterns;
  {
    const auto list = fields.find("patternList");
    static const json kNoList;
    const json& shown = list != fields.end() ? *list : kNoList;
    if (!patterns_of || *patterns_of != shown) {
      patterns = list != fields.end() ? pattern_list_entries(shown) : std::vector<TextChoice>{};
      patterns_of = shown;
    }
  }
  // Set when a swatch row reports a click and returned at the end, so the remaining rows are still
  // drawn in that frame.
  std::optional<LayerStyleColorPick> pick;
  for (const LayerStyleField& f : layer_style_page_fields(page)) {
    switch (f.kind) {
      case K::NumberSlider: {
        float value = slider_value(params, f);
        if (labeled_slider_row(i18n::tr(f.label), value, {f.min, f.max}, f.unit, {},
                               join_id(salt, {"qv-fx-", f.key}))
                .changed) {
          // The slider works in floats but whole numbers are stored: 12.6 is kept as 13. A value
          // that is not finite is stored as null, which slider_value reads as the row's minimum.
          const double whole = std::round(static_cast<double>(value));
          params[std::string(f.key)] = std::isfinite(whole) ? json(static_cast<int64_t>(whole)) : json();
        }
        break;
      }
      case K::ColorSwatch:
        if (layer_style_color_row(f.label, colors.text_secondary, params, f.key)) {
          // The pick gets its own copies of the keys, since object_key is reused by the next
          // frame. A colour that is not stored goes to effect_color_bytes as null.
          const auto it = params.find(f.key);
          pick = LayerStyleColorPick{object_key, std::string(f.key), effect_color_bytes(it != params.end() ? *it : json())};
        }
        break;
      case K::BlendModeCombo: layer_style_blend_row(f.label, colors.text_secondary, params, f.key, selected); break;
      case K::OptionCombo: layer_style_choice_row(f.label, colors.text_secondary, params, f.key, f.options, selected); break;
      case K::CheckBox: {
        const auto it = params.find(f.key);
        // Anything but a stored true shows as unchecked. It is replaced by a boolean only once the
        // box is clicked.
        bool on = it != params.end() && it->is_boolean() && it->get<bool>();
        const bool changed = translated_checkbox(on, i18n::tr(f.label)).changed;
        note_last_item_rect(join_id(salt, {"qv-fx-check:", f.key}));
        if (changed) params[std::string(f.key)] = on;
        break;
      }
      case K::PatternCombo: layer_style_pattern_row(f.label, colors.text_secondary, params, f.key, patterns, selected); break;
    }
    ImGui::Dummy(v2(0, 2));
  }
  // Drawn after the table's rows, and on this page alone, since the section needs the channel data
  // held in `fields`.
  if (blending) blend_if_section(params, fields);
  return pick;
}

}  // namespace qv::ui
