/*
 * Draws two colour editors, a saturation/brightness square with a hue strip and a set of three
 * sliders, and converts between the engine's float foreground and HSV taken over linear light. In
 * a frame, a panel derives an HSV value from the foreground, lets the widgets edit it, and writes
 * the foreground back only after an edit. The way back goes through 8-bit channels, where many HSV
 * values end in the same bytes, so the chosen hue, or the sliders' whole value, is kept in the
 * toolkit's id map and read again in the next frame.
 */
#include "ui/panels/color/color.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "color/color.hpp"
#include "i18n/i18n.hpp"
#include "ui/panels/swatches/swatches.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/shaded_grid.hpp"

namespace qv::ui {

namespace {

constexpr float kEyedropperSide = 22;
// The marker room of 7 covers the hue triangle, which reaches 6 points past the strip's right
// edge.
constexpr float kFieldSide = 120, kStripWidth = 14, kSwatchBlock = 34, kFieldSpacing = 8, kHueMarkerRoom = 7;
constexpr std::string_view kHueKey = "color-panel.field.hue";
// In the order h, s, v, a: remembered_hsb and remember_hsb both pair these keys with array slots
// by index.
constexpr std::array<std::string_view, 4> kHsbKeys = {"color-panel.sliders.h", "color-panel.sliders.s",
                                                      "color-panel.sliders.v", "color-panel.sliders.a"};

// NaN is replaced before the clamp, since std::clamp would pass it through and converting it to an
// integer is undefined. Rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and 1 gives 255.5, cut to
// 255.
uint8_t unit_byte(float c) {
  const float v = std::isnan(c) ? 0.0f : std::clamp(c, 0.0f, 1.0f);
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

Rgba8 opaque(const Rgb8& c) {
  return {c[0], c[1], c[2], 255};
}
Rgba8 opaque_hsb(float h, float s, float v) {
  return opaque(hsb_to_bytes({h, s, v, 1}));
}

// A straight-alpha colour as the palette's premultiplied bytes: channels truncated, then premultiplied
// when translucent.
Rgba8 fill_colour(const std::array<float, 4>& c) {
  // Unlike unit_byte this cuts the fraction off: 0.5 gives 127, not 128.
  const auto trunc = [](float v) {
    return static_cast<uint32_t>(std::isnan(v) ? 0.0f : std::clamp(v * 255.0f, 0.0f, 255.0f));
  };
  const uint32_t a = trunc(c[3]);
  const auto pm = [&](uint32_t v) {
    if (a == 255) return static_cast<uint8_t>(v);
    // Integer form of v * a / 255 rounded to nearest. With v = 200 and a = 127, t is 25528, t >> 8
    // is 99, and 25627 >> 8 gives 100, where the exact quotient is 99.6.
    const uint32_t t = v * a + 128;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
  };
  return {pm(trunc(c[0])), pm(trunc(c[1])), pm(trunc(c[2])), static_cast<uint8_t>(a)};
}

// Dividing by 255 survives the trip back: unit_byte returns the same byte, which
// slider_start_value needs in order to recognise a foreground that the sliders wrote.
std::array<float, 4> color_of(const Rgb8& b) {
  return {static_cast<float>(b[0]) / 255.0f, static_cast<float>(b[1]) / 255.0f,
          static_cast<float>(b[2]) / 255.0f, 1.0f};
}

// All or nothing: if one of the four keys is absent there is no remembered value, so a partial
// entry is never mixed with defaults.
std::optional<HsbValue> remembered_hsb() {
  std::array<float, 4> v{};
  for (size_t i = 0; i < kHsbKeys.size(); ++i) {
    const std::optional<float> f = id_map_get_f32(kHsbKeys[i]);
    if (!f) return std::nullopt;
    v[i] = *f;
  }
  return HsbValue{v[0], v[1], v[2], v[3]};
}

void remember_hsb(const HsbValue& hsb) {
  const std::array<float, 4> v{hsb.h, hsb.s, hsb.v, hsb.a};
  for (size_t i = 0; i < kHsbKeys.size(); ++i) id_map_insert_f32(kHsbKeys[i], v[i]);
}

// Whether the item drawn last is held by the primary button this frame (a click counts as a one-frame
// drag), with the pointer's place known.
bool held_with_pointer() {
  // Both calls describe the moment of asking, and the first refers to the last submitted item, so
  // callers ask straight after their button.
  return ImGui::IsItemActive() && ImGui::IsMousePosValid();
}

}  // namespace

Rgb8 color_bytes(const std::array<float, 4>& c) {
  return {unit_byte(c[0]), unit_byte(c[1]), unit_byte(c[2])};
}

// The colour is reduced to bytes first, so two foregrounds with the same bytes give the same hue,
// saturation and brightness. A grey comes out with hue 0 and saturation 0, which is why the panels
// look up a remembered hue.
HsbValue hsb_from_color(const std::array<float, 4>& c) {
  const Rgb8 b = color_bytes(c);
  const auto linear = [](uint8_t v) { return color::srgb_decode(static_cast<float>(v) / 255.0f); };
  HsbValue out;
  ImGui::ColorConvertRGBtoHSV(linear(b[0]), linear(b[1]), linear(b[2]), out.h, out.s, out.v);
  out.a = std::isnan(c[3]) ? 0.0f : std::clamp(c[3], 0.0f, 1.0f);
  return out;
}

// Alpha is not used. The conversion wraps the hue, so 1 gives the same red as 0.
Rgb8 hsb_to_bytes(const HsbValue& hsb) {
  float r = 0, g = 0, b = 0;
  ImGui::ColorConvertHSVtoRGB(hsb.h, hsb.s, hsb.v, r, g, b);
  return {unit_byte(color::srgb_encode(r)), unit_byte(color::srgb_encode(g)),
          unit_byte(color::srgb_encode(b))};
}

std::string hex_text(const Rgb8& rgb) {
  // Seven characters and the terminator: {255, 128, 0} becomes #FF8000.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", rgb[0], rgb[1], rgb[2]);
  return text;
}

// Swatches, square and strip are laid out left to right. The widgets change hsb first, and the
// foreground is derived from it once at the end, so the caller finds the edited value in hsb in
// the same frame.
void color_field(float side, float strip_width, std::array<float, 4>& foreground,
                 const std::array<float, 4>& background, HsbValue& hsb, std::string_view hue_key) {
  const ThemePalette& p = theme_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float available = ImGui::GetContentRegionAvail().x;
  const std::array<float, 4> shown = foreground;  // the foreground swatch shows the colour before a pick
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kFieldSpacing, ImGui::GetStyle().ItemSpacing.y));

  // The swatches take no input.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Reserves the column in the layout; the two swatches are then painted over it from the position
  // read before.
  ImGui::Dummy(ImVec2(kSwatchBlock, side));
  dl->AddRectFilled(ImVec2(at.x + 10, at.y + 10), ImVec2(at.x + 32, at.y + 32),
                    toolkit_colour(fill_colour(background)), 2);
  dl->AddRect(ImVec2(at.x + 10, at.y + 10), ImVec2(at.x + 32, at.y + 32), toolkit_colour(p.control_border), 2,
              0, 1);
  dl->AddRectFilled(ImVec2(at.x, at.y), ImVec2(at.x + 22, at.y + 22), toolkit_colour(fill_colour(shown)), 2);
  dl->AddRect(ImVec2(at.x, at.y), ImVec2(at.x + 22, at.y + 22), IM_COL32(210, 210, 210, 255), 2, 0, 1);

  // The square: saturation across, brightness up, at the current hue.
  ImGui::SameLine();
  const ImVec2 sq = ImGui::GetCursorScreenPos();
  // The hue marker stands right of the strip: the square leaves it room inside the area.
  const float sw =
      std::max(available - kSwatchBlock - strip_width - 2 * kFieldSpacing - kHueMarkerRoom, 1.0f);
  // With 240 points available, the square gets 240 - 34 - 14 - 16 - 7 = 169. The lower bound of 1
  // keeps the button's size and the later division by sw away from zero.
  ImGui::InvisibleButton("##color-field.square", ImVec2(sw, side));
  const bool square_held = held_with_pointer();
  note_widget_rect("qv-color-field", {sq.x, sq.y, sq.x + sw, sq.y + side});
  // 16 × 16 cells: each of the 17 × 17 corner colours is worked out once.
  constexpr int kCells = 16;
  // Row by row from the top, where brightness is 1, down to 0; the loops fill all 289 entries.
  std::array<uint32_t, (kCells + 1) * (kCells + 1)> corners;
  for (int j = 0; j <= kCells; ++j)
    for (int i = 0; i <= kCells; ++i)
      corners[j * (kCells + 1) + i] = toolkit_colour(
          opaque_hsb(hsb.h, static_cast<float>(i) / kCells, 1 - static_cast<float>(j) / kCells));
  paint_shaded_grid({sq.x, sq.y, sq.x + sw, sq.y + side}, kCells, kCells, corners);
  dl->AddRect(sq, ImVec2(sq.x + sw, sq.y + side), toolkit_colour(p.border), 0, 0, 1);
  if (square_held) {
    const ImVec2 m = ImGui::GetIO().MousePos;
    // A drag may leave the square while the button stays down, so the position is clamped to its
    // edges. A pointer a quarter across and a quarter down gives saturation 0.25 and brightness
    // 0.75.
    hsb.s = std::clamp((m.x - sq.x) / sw, 0.0f, 1.0f);
    hsb.v = 1 - std::clamp((m.y - sq.y) / side, 0.0f, 1.0f);
  }
  // Computed after the edit, so the marker follows the pointer without a frame's delay.
  const ImVec2 marker(sq.x + hsb.s * sw, sq.y + (1 - hsb.v) * side);
  dl->AddCircle(marker, 5, IM_COL32(255, 255, 255, 255), 0, 1.5f);
  dl->AddCircle(marker, 6.5f, IM_COL32(0, 0, 0, 160), 0, 1);

  // The hue strip: red at both ends, through magenta, blue, cyan, green and yellow going down.
  ImGui::SameLine();
  const ImVec2 st = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##color-field.hue", ImVec2(strip_width, side));
  const bool strip_held = held_with_pointer();
  note_widget_rect("qv-color-hue", {st.x, st.y, st.x + strip_width, st.y + side});
  // Four bands for each sixth of the hue circle, so the pure colours fall exactly on band edges: j
  // = 8 gives hue 1 - 8/24 = 2/3, blue.
  constexpr int kBands = 24;
  std::array<uint32_t, 2 * (kBands + 1)> band_corners;
  for (int j = 0; j <= kBands; ++j)
    band_corners[2 * j] = band_corners[2 * j + 1] =
        toolkit_colour(opaque_hsb(1 - static_cast<float>(j) / kBands, 1, 1));
  paint_shaded_grid({st.x, st.y, st.x + strip_width, st.y + side}, 1, kBands, band_corners);
  // The cap of 0.9999 keeps the hue just above 0 at the bottom end; halfway down gives 0.5.
  if (strip_held) hsb.h = 1 - std::min(std::max((ImGui::GetIO().MousePos.y - st.y) / side, 0.0f), 0.9999f);
  const float right = st.x + strip_width, hy = st.y + (1 - hsb.h) * side;
  dl->AddTriangleFilled(ImVec2(right + 1, hy), ImVec2(right + 6, hy - 4), ImVec2(right + 6, hy + 4),
                        toolkit_colour(p.text));
  ImGui::PopStyleVar();

  // Dragging the square stores the hue too, so that it is there when the drag reaches a grey or
  // black edge and the bytes no longer carry it.
  if (square_held || strip_held) {
    foreground = color_of(hsb_to_bytes(hsb));
    id_map_insert_f32(hue_key, hsb.h);
  }
}

void color_value_row(AppState& state, const Rgb8& rgb) {
  const ThemePalette& p = theme_palette();
  const float top = ImGui::GetCursorScreenPos().y,
              right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  sized_text(InterfaceFont::Proportional, 12, p.text, hex_text(rgb));
  note_last_item_rect("qv-color-hex");
  ImGui::SameLine();
  // Formatted in place: a steady frame makes no string.
  std::array<char, 32> channels{};
  std::snprintf(channels.data(), channels.size(), "R %u  G %u  B %u", unsigned{rgb[0]}, unsigned{rgb[1]},
                unsigned{rgb[2]});
  sized_text(InterfaceFont::Proportional, 11, p.text_muted, std::string_view(channels.data()));
  // The eyedropper keeps to the row's right end, centred on the texts' line.
  ImGui::SameLine();
  // In a narrow panel the button follows the texts instead of overlapping them.
  const float x = std::max(ImGui::GetCursorScreenPos().x, right - kEyedropperSide);
  ImGui::SetCursorScreenPos(ImVec2(x, top + (ImGui::GetTextLineHeight() - kEyedropperSide) / 2));
  eyedropper_options(state);
}

void color_readout_row(AppState& state, const Rgb8& rgb) {
  const ThemePalette& p = theme_palette();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(26, 26));
  ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + 26, at.y + 26), toolkit_colour(opaque(rgb)), 6);
  note_last_item_rect("qv-color-swatch");
  ImGui::SameLine();
  // Formatted in place: a steady frame makes no string.
  std::array<char, 24> channels_text{};
  std::snprintf(channels_text.data(), channels_text.size(), "RGB %u %u %u", unsigned{rgb[0]},
                unsigned{rgb[1]}, unsigned{rgb[2]});
  const std::string_view channels(channels_text.data());
  // 13 is half the swatch's height, so the texts sit around its middle.
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y + 13 - 7));
  sized_text(InterfaceFont::Proportional, 12.5f, p.text, hex_text(rgb));
  note_last_item_rect("qv-color-hex");
  ImGui::SameLine();
  sized_text(InterfaceFont::Proportional, 11.5f, p.text_muted, channels);
  note_last_item_rect("qv-color-channels");
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y + (26 - kEyedropperSide) / 2));
  eyedropper_options(state);
  // Returns to the left edge under the swatch; the empty item makes the window count the moved
  // cursor in its content size.
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 26));
  ImGui::Dummy(ImVec2(0, 0));
}

// Compares bytes, not floats, because several values share one colour: a remembered hue 0.6 with
// brightness 0 still gives black and is kept. Once the foreground is changed elsewhere to other
// bytes, the memory no longer applies.
HsbValue slider_start_value(const std::optional<HsbValue>& remembered,
                            const std::array<float, 4>& foreground) {
  if (remembered && hsb_to_bytes(*remembered) == color_bytes(foreground)) return *remembered;
  return hsb_from_color(foreground);
}

HsbValue color_sliders_value(const std::array<float, 4>& foreground) {
  return slider_start_value(remembered_hsb(), foreground);
}

void color_field_panel(AppState& state) {
  std::array<float, 4>& fg = state.engine.foreground_color;
  HsbValue hsb = hsb_from_color(fg);
  // On the square's grey, black or white edge the colour has no hue of its own: the one chosen stays.
  if (hsb.s < 0.01f || hsb.v < 0.01f)
    if (const std::optional<float> hue = id_map_get_f32(kHueKey)) hsb.h = *hue;
  if (ImGui::BeginChild("color-field", ImVec2(0, kFieldSide), false,
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
    color_field(kFieldSide, kStripWidth, fg, state.engine.background_color, hsb, kHueKey);
  ImGui::EndChild();
  ImGui::Dummy(ImVec2(0, 6));
  // Uses hsb rather than the foreground read at the start, so the texts show an edit made in this
  // frame.
  color_value_row(state, hsb_to_bytes(hsb));
}

void color_slider_panel(AppState& state) {
  std::array<float, 4>& fg = state.engine.foreground_color;
  const HsbValue start = color_sliders_value(fg);
  const auto [h, s, v, a] = start;
  float hue = h * 360, saturation = s * 100, brightness = v * 100;
  // The same thirteen colours every frame: made once.
  static const std::vector<Rgba8> hue_track = hue_ramp_colors();
  // At brightness 0 both ends of the saturation track would be black; the floor of 0.2 keeps its
  // colours visible.
  const float v_floor = std::max(v, 0.2f);
  const std::array<Rgba8, 2> saturation_track = {opaque_hsb(h, 0, v_floor), opaque_hsb(h, 1, v_floor)};
  const std::array<Rgba8, 2> brightness_track = {Rgba8{0, 0, 0, 255},
                                                 opaque_hsb(h, std::clamp(s, 0.0f, 1.0f), 1)};
  bool changed =
      labeled_slider_row(i18n::tr("Hue"), hue, {0, 360}, "\u00b0", hue_track, "qv-color-hue-slider").changed;
  // The |= evaluates its right side regardless, so the remaining rows are still drawn after an
  // earlier one has changed; a short-circuiting || would drop them for that frame.
  changed |= labeled_slider_row(i18n::tr("Saturation"), saturation, {0, 100}, "%", saturation_track,
                                "qv-color-saturation")
                 .changed;
  changed |= labeled_slider_row(i18n::tr("Brightness"), brightness, {0, 100}, "%", brightness_track,
                                "qv-color-brightness")
                 .changed;
  // Scaling to degrees and percent and back can shift the last float digits, so a difference from
  // start does not by itself prove an edit.
  const HsbValue value{hue / 360, saturation / 100, brightness / 100, 1};
  // Only an edit writes: an idle frame leaves a translucent or off-grid foreground exactly as it is.
  if (changed && value != start) {
    fg = color_of(hsb_to_bytes(value));
    remember_hsb(value);
  }
  color_readout_row(state, hsb_to_bytes(value));
}

}  // namespace qv::ui
