/*
 * Draws the texture, size and tip-shape controls and turns what the user enters into the numbers a
 * brush stores. The widgets edit a local copy of each value; when one reports a change, a plain
 * function such as stored_brush_size or dial_roundness rounds and limits the copy before it
 * reaches the brush, so drawing alone alters nothing. The texture swatch takes a longer path: the
 * settings are written as a text key, the key is hashed, and the hash selects a cached picture.
 * The dial carries one flag from frame to frame, set on the press and read for the rest of the
 * drag.
 */
#include "ui/panels/brushes/brush_page_controls.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/hash.hpp"
#include "i18n/i18n.hpp"
#include "paint/procedural.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/named_rects.hpp"
#include "ui/toolkit/widget_state.hpp"
#include "ui/tools/brush_previews.hpp"

namespace qv::ui {

namespace {

// A name's position is the number the source box uses for it, so paper is 2. The lookups below and
// the numbers in texture_source_choices depend on this order.
constexpr std::array<std::string_view, 4> kStyleNames = {"noise", "canvas", "paper", "dots"};

// Whole numbers, halves away from zero, within lo…hi.
float whole_within(float v, float lo, float hi) { return std::clamp(std::round(v), lo, hi); }

}  // namespace

// The numbers are positions in kStyleNames, not in this list, which is why Paper can come first
// and still carry 2.
std::vector<std::pair<uint8_t, std::string_view>> texture_source_choices(bool custom) {
  std::vector<std::pair<uint8_t, std::string_view>> out = {{2, "Paper"}, {1, "Canvas"}, {0, "Noise"}, {3, "Dots"}};
  if (custom) out.emplace_back(kCustomTextureSource, i18n::tr("Custom"));
  return out;
}

std::optional<uint8_t> texture_source_value(const paint::Texture& texture) {
  // A tile takes precedence: the procedural style stored beside it is ignored while the tile
  // exists.
  if (texture.pattern.tile) return kCustomTextureSource;
  for (size_t i = 0; i < kStyleNames.size(); ++i)
    if (texture.pattern.procedural.style == kStyleNames[i]) return static_cast<uint8_t>(i);
  return std::nullopt;
}

void pick_texture_source(paint::Texture& texture, uint8_t value) {
  // The same test stops 254, the value for an unknown style, which would index past the table.
  if (value >= kStyleNames.size()) return;  // "Custom" keeps the pattern it has
  // Decides which size to keep: a procedural paper of size 300 switched to dots stays at 300,
  // while a custom tile gives 128 whatever size is stored beside it.
  const bool procedural = !texture.pattern.tile;
  paint::ProceduralPattern p;
  p.style = std::string(kStyleNames[value]);
  p.size = procedural ? texture.pattern.procedural.size : 128;
  p.seed = 1;
  texture.pattern.procedural = std::move(p);
  // Without this reset the tile would still take precedence and the new style would have no
  // effect.
  texture.pattern.tile.reset();
}

void texture_source_column(paint::Texture& texture) {
  const std::optional<uint8_t> value = texture_source_value(texture);
  // An empty value compares unequal to the custom number, so an unknown style does not bring up
  // the Custom row.
  const auto choices = texture_source_choices(value == kCustomTextureSource);
  // A style the table lacks shows "—" and matches no row: 254 stands for it, as no choice has it.
  uint8_t current = value.value_or(254);
  if (choice_combo<uint8_t, std::string_view>("brush-texture-source", current, choices, 110))
    pick_texture_source(texture, current);
  ImGui::Dummy(ImVec2(0, 4));
  (void)translated_checkbox(texture.invert, i18n::tr("Invert"));
}

// The upper limit is raised to at least 1 because std::clamp needs its bounds in order. With a
// maximum of 5000, 12.5 is stored as 13, 0.2 as 1 and 7000 as 5000.
float stored_brush_size(float entered, float current, float maximum) {
  if (std::isnan(entered)) return current;
  return whole_within(entered, 1, std::max(1.0f, maximum));
}

std::optional<float> sampled_tip_size(const paint::TipShape& tip) {
  if (!tip.sampled) return std::nullopt;
  return static_cast<float>(std::max(tip.sampled->width, tip.sampled->height));
}

void brush_size_row(float& size, float maximum, float field_width, std::string_view field_salt,
                    const std::function<void(RightToLeftRow&)>& after_field) {
  const ThemePalette& p = theme_palette();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float right = start.x + ImGui::GetContentRegionAvail().x, row = 24;
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (row - ImGui::GetTextLineHeight()) / 2));
  ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(p.text_secondary));
  ImGui::TextUnformatted(std::string(i18n::tr("Size")).c_str());
  ImGui::PopStyleColor();
  RightToLeftRow r{right, start.y, start.y + row};
  r.place(field_width, row);
  // The field edits a copy, so a fractional size already in the brush survives until the user
  // changes it.
  float shown = size;
  if (numeric_unit_field(shown, ValueRange{1, maximum}, "px", field_width, field_salt).changed)
    size = stored_brush_size(shown, size, maximum);
  if (after_field) after_field(r);
  // The items above were placed at absolute positions. The cursor returns to the left edge under
  // the row, and the empty item makes ImGui count that position in the layout.
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + row));
  ImGui::Dummy(ImVec2(0, 0));
}

void brush_size_field(float& size, float maximum, std::optional<float> sampled, std::string_view salt) {
  ImGui::PushID(salt.data(), salt.data() + salt.size());
  thread_local std::string field;
  // Only a sampled tip has a size to restore; the others pass no callback, which would cost a copy
  // of this closure every frame.
  const auto restore_button = [&](RightToLeftRow& r) {
    r.space(ImGui::GetStyle().ItemSpacing.x);
    r.place(22, 22);
    const Response restore = icon_toggle_button("undo-2", 22, false, "Restore original size");
    thread_local std::string id;
    note_widget_rect(join_id(id, {"qv-", salt, "-restore"}), restore.rect);
    // The button exists only when `sampled` holds a value, so reading it is valid here. The limit
    // still applies: a 3000-pixel tip under a maximum of 2500 is restored as 2500.
    if (restore.clicked) size = stored_brush_size(*sampled, size, maximum);
  };
  const std::string_view field_salt = join_id(field, {salt, "-field"});
  if (sampled) brush_size_row(size, maximum, 74, field_salt, restore_button);
  else brush_size_row(size, maximum, 74, field_salt);
  ImGui::PopID();
}

void brush_size_log_slider(float& size, float maximum, std::string_view salt) {
  // Equal distances on the slider multiply the size by equal factors. With a maximum of 5000 the
  // end is about 8.52, and the middle, about 4.26, stands for 71 pixels.
  const float top = std::log(std::max(maximum, 1.0f));
  // A size below 1 (or no number) sits at the slider's start, ln 1; the first change stores at least 1.
  float t = std::isfinite(size) && size >= 1 ? std::log(size) : 0.0f;
  thread_local std::string id;
  id.assign("qv-").append(salt);
  // Kept to measure how far an arrow press really moved the size. If a press takes 10 to 10.1,
  // rounding stores 10 again; that move of 0 is less than the one step pressed, so the size
  // becomes 11.
  const float before = size;
  const Response r = value_slider(t, ValueRange{0, top}, {}, id);
  note_widget_rect(id, r.rect);
  if (r.changed) size = stored_brush_size(std::exp(t), size, maximum);
  // An arrow's step is a hundredth of the slider's logarithm, under a pixel for a small brush, which the
  // whole size would round away: each press moves the size a pixel at least.
  if (r.key_steps != 0 && std::isfinite(before) && std::fabs(size - before) < static_cast<float>(std::abs(r.key_steps)))
    size = stored_brush_size(std::max(before, 1.0f) + static_cast<float>(r.key_steps), size, maximum);
}

// Values beyond the range stop at its end and do not wrap: 190 becomes 180, not -170.
float stored_tip_angle(float entered, float current) {
  if (std::isnan(entered)) return current;
  return whole_within(entered, -180, 180);
}

float stored_tip_roundness(float percent, float current) {
  if (std::isnan(percent)) return current;
  // Rounds in percent before dividing, so 37.4 is stored as 0.37. The lower limit keeps an entered
  // 0 from storing a tip with no width.
  return std::clamp(std::round(percent) / 100.0f, 0.01f, 1.0f);
}

void tip_angle_roundness_column(float& angle, float& roundness) {
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(0, 10));
  const auto row = [](std::string_view caption, float& shown, ValueRange range, std::string_view unit,
                      std::string_view salt) {
    (void)sized_label(72, 24, i18n::tr(caption));
    ImGui::SameLine();
    return numeric_unit_field(shown, range, unit, 70, salt).changed;
  };
  float a = angle;
  if (row("Angle:", a, {-180, 180}, "\u00b0", "brush-tip-angle")) angle = stored_tip_angle(a, angle);
  ImGui::Dummy(ImVec2(0, 6));
  // Only the shown number is rounded: 0.456 appears as 46 and stays 0.456 until an edit. A
  // roundness that is no number appears as 100.
  float percent = std::isfinite(roundness) ? std::round(roundness * 100.0f) : 100.0f;
  if (row("Roundness:", percent, {1, 100}, "%", "brush-tip-roundness")) roundness = stored_tip_roundness(percent, roundness);
  ImGui::EndGroup();
}

namespace {

// The shortest text that reads back as the same float; no number is null, as JSON has none.
void append_float(std::string& out, float v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // Long enough for the shortest form of any float, so the conversion cannot run out of room and
  // its error code is not read.
  char text[32];
  const char* end = std::to_chars(text, text + sizeof text, v).ptr;
  out.append(text, static_cast<size_t>(end - text));
}

void append_u64(std::string& out, uint64_t v) {
  // The largest 64-bit value has 20 digits, so this buffer also always suffices.
  char text[24];
  const char* end = std::to_chars(text, text + sizeof text, v).ptr;
  out.append(text, static_cast<size_t>(end - text));
}

}  // namespace

namespace {

// The key written into `key`, whose storage is reused.
void write_texture_swatch_key(const paint::Texture& texture, std::string& key) {
  std::array<uint64_t, 4> head{};
  if (const paint::GrayTile* tile = texture.pattern.tile.get()) {
    const size_t n = tile->data.size();
    // Below 512 samples the division would give 0 and the loop would never advance, hence the
    // separate case. A tile of 65536 samples has a stride of 128 and reads 512 of them; one of
    // 1000 reads them all.
    const size_t stride = n < 512 ? 1 : n / 512;
    uint32_t sum = 0;  // wraps, as the fingerprint only needs to change
    for (size_t i = 0; i < n; i += stride) sum += tile->data[i];
    head = {tile->width, tile->height, n, sum};
  } else {
    const paint::ProceduralPattern& p = texture.pattern.procedural;
    const auto style = std::find(kStyleNames.begin(), kStyleNames.end(), p.style);
    // A style outside the table gives 4, the table's length.
    head = {static_cast<uint64_t>(style - kStyleNames.begin()), p.size, p.seed, 0};
  }
  // Paper of size 128 and seed 1 with no adjustments gives [[2,128,1,0],false,0,0].
  key.assign("[[");
  for (size_t i = 0; i < head.size(); ++i) {
    if (i) key += ',';
    append_u64(key, head[i]);
  }
  key += texture.invert ? "],true," : "],false,";
  append_float(key, texture.brightness);
  key += ',';
  append_float(key, texture.contrast);
  key += ']';
}

}  // namespace

std::string texture_swatch_key(const paint::Texture& texture) {
  std::string key;
  write_texture_swatch_key(texture, key);
  return key;
}

uint64_t texture_swatch_hash(std::string_view key) {
  base::SipHasher13 h(0, 0);
  h.write_u64(key.size());
  h.write(key.data(), key.size());
  return h.finish();
}

PreviewImage texture_swatch_image(const paint::Texture& texture) {
  constexpr uint32_t kSide = 56;
  const paint::Pattern& pattern = texture.pattern;
  // The source grid: the generated pattern, the tile's samples, or one mid-grey value for a tile whose
  // samples do not match its sides.
  paint::FloatTile source;
  if (const paint::GrayTile* tile = pattern.tile.get()) {
    // The loop in the swatch indexes by the sides, so they must agree with the sample count. The
    // product is formed in size_t so that large sides do not wrap.
    if (tile->width > 0 && tile->height > 0 && tile->data.size() == size_t{tile->width} * tile->height) {
      source = {tile->width, tile->height, std::vector<float>(tile->data.size())};
      // Maps 16-bit samples to 0…1, the scale the brightness and contrast step works on.
      for (size_t i = 0; i < tile->data.size(); ++i) source.samples[i] = tile->data[i] / 65535.0f;
    }
  } else {
    // The stored size is limited before generating, so an extreme value cannot demand a huge grid
    // for a 56-pixel picture.
    source = paint::procedural_texture(pattern.procedural.style, std::clamp<uint32_t>(pattern.procedural.size, 4, 1024),
                                       pattern.procedural.seed);
  }
  if (source.width == 0 || source.height == 0 || source.samples.size() != size_t{source.width} * source.height)
    source = {1, 1, {0.5f}};
  const auto within = [](float v) { return std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f; };
  const float brightness = within(texture.brightness), contrast = within(texture.contrast);
  // Every byte starts at 255, which leaves alpha opaque; the loop writes only the three colour
  // bytes.
  PreviewImage image{kSide, kSide, std::vector<uint8_t>(size_t{kSide} * kSide * 4, 255)};
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x) {
      // The remainders repeat a small pattern across the swatch, while a pattern larger than 56
      // shows only its top-left part.
      const float v = source.samples[size_t{y % source.height} * source.width + x % source.width];
      // Contrast scales the distance from mid grey, then brightness shifts the result. A sample of
      // 0.75 with contrast 0.5 and brightness 0.1 gives 0.25 × 1.5 + 0.5 + 0.1 = 0.975; contrast
      // -1 flattens everything to mid grey plus brightness.
      float p = std::clamp((v - 0.5f) * (contrast + 1) + 0.5f + brightness, 0.0f, 1.0f);
      // std::clamp passes NaN through, and converting NaN to an integer is undefined.
      if (std::isnan(p)) p = 0.5f;
      // Inverts the adjusted value, so brightness acts before the flip: 0.975 becomes 0.025,
      // stored as grey 6.
      if (texture.invert) p = 1 - p;
      const auto g = static_cast<uint8_t>(std::clamp(std::round(p * 255), 0.0f, 255.0f));
      uint8_t* px = image.rgba.data() + (size_t{y} * kSide + x) * 4;
      px[0] = px[1] = px[2] = g;
    }
  return image;
}

void texture_pattern_row(AppState& state, paint::Texture& texture) {
  constexpr float kSwatch = 56;
  // The key is written into storage kept between frames: a steady page makes no strings.
  thread_local std::string key;
  write_texture_swatch_key(texture, key);
  const uint64_t hash = texture_swatch_hash(key);
  ImGui::BeginGroup();
  // Reserves the swatch's space in the layout. The next line reads this item's rectangle, so no
  // other item may come between them.
  ImGui::Dummy(ImVec2(kSwatch, kSwatch));
  const RectF r = last_item_rect();
  note_widget_rect("qv-brush-texture-swatch", r);
  if (auto tex = cached_preview_texture(
          state.widget_memory, "texture-swatch", hash, [&] { return texture_swatch_image(texture); },
          upload_window_texture)) {
    // The draw list records only the texture's id and is rendered after this function returns, so
    // the frame holds on to the texture itself.
    state.frame_keep.push_back(tex);
    premultiplied_image(tex->id(), r);
  }
  ImGui::GetWindowDrawList()->AddRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1),
                                      toolkit_colour(theme_palette().control_border), 0, 0, 1);
  ImGui::SameLine(0, 8);
  ImGui::BeginGroup();
  texture_source_column(texture);
  ImGui::EndGroup();
  ImGui::EndGroup();
}

std::optional<float> dial_angle(float right, float up) {
  // Near the centre a tiny movement would swing the direction wildly, so no angle is given. The
  // caller then leaves the angle as it was.
  if (!std::isfinite(right) || !std::isfinite(up) || !(std::hypot(right, up) > 1)) return std::nullopt;
  return std::clamp(std::round(std::atan2(up, right) * 57.29578f), -180.0f, 180.0f);
}

float dial_roundness(float right, float up, float angle) {
  // Projects the pointer onto the short axis, so only its distance from the long axis counts, on
  // either side. At angle 0 a pointer 17 points up gives 17 / 34 = 0.5 however far right it is.
  const float a = std::isfinite(angle) ? angle * 0.017453292f : 0;
  // The short axis runs at the angle plus 90 degrees.
  const float across = std::fabs(-std::sin(a) * right + std::cos(a) * up) / kDialAxis;
  return std::isfinite(across) ? std::clamp(across, 0.01f, 1.0f) : 1.0f;
}

bool dial_on_dot(float right, float up, float angle, float roundness) {
  const float a = std::isfinite(angle) ? angle * 0.017453292f : 0;
  const float reach = kDialAxis * std::clamp(std::isfinite(roundness) ? roundness : 1.0f, 0.0f, 1.0f);
  const float nx = -std::sin(a), ny = std::cos(a);
  // Tests both ends of the short axis. At angle 0 and roundness 0.5 the dots lie 17 points above
  // and below the centre, so a press at (5, 20) is about 5.8 points away and counts.
  for (const float side : {1.0f, -1.0f})
    if (std::hypot(right - side * reach * nx, up - side * reach * ny) <= kDialDotReach) return true;
  return false;
}

void angle_roundness_editor(float& angle, float& roundness) {
  const ThemePalette& p = theme_palette();
  ImGui::BeginGroup();
  ImGui::PushID("brush-angle-dial");
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##dial", ImVec2(84, 84));
  note_last_item_rect("qv-brush-angle-dial");
  const ImVec2 c(origin.x + 42, origin.y + 42);
  const ImGuiID drag_id = ImGui::GetID("dot-drag");
  ImGuiStorage* memory = ImGui::GetStateStorage();
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  // Screen y grows downward; it is flipped here so that angles run counter-clockwise.
  const float right = mouse.x - c.x, up = c.y - mouse.y;
  // Decided once, on the press, and kept in ImGui's storage because this function remembers
  // nothing between frames. It must precede the active branch, which reads the flag in the same
  // frame.
  if (ImGui::IsItemActivated()) memory->SetBool(drag_id, dial_on_dot(right, up, angle, roundness));
  if (ImGui::IsItemActive()) {
    if (memory->GetBool(drag_id, false)) {
      const float r = dial_roundness(right, up, angle);
      // Skips changes too small to matter. The comparison is negated so that a stored NaN, for
      // which it is false, is still replaced.
      if (!(std::fabs(r - roundness) <= 0.0001f)) roundness = r;
    } else if (auto a = dial_angle(right, up)) {
      angle = *a;
    }
  }
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", std::string(i18n::tr("Drag the arrow to set the angle, the dots to set the roundness")).c_str());

  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddCircleFilled(c, 40, toolkit_colour(p.control_fill), 48);
  dl->AddCircle(c, 40, toolkit_colour(p.control_border), 48, 1);
  dl->AddLine(ImVec2(c.x - 40, c.y), ImVec2(c.x + 40, c.y), toolkit_colour(p.separator), 1);
  dl->AddLine(ImVec2(c.x, c.y - 40), ImVec2(c.x, c.y + 40), toolkit_colour(p.separator), 1);
  const float a = (std::isfinite(angle) ? angle : 0) * 0.017453292f;
  const float ca = std::cos(a), sa = std::sin(a);
  const float r = std::clamp(std::isfinite(roundness) ? roundness : 1.0f, 0.01f, 1.0f);
  // A point of the tip's frame (x along the angle, y across it, both up-positive) on the screen.
  const auto screen = [&](float x, float y) { return ImVec2(c.x + ca * x - sa * y, c.y - (sa * x + ca * y)); };
  std::array<ImVec2, 48> outline;
  for (size_t k = 0; k < outline.size(); ++k) {
    // Steps of 7.5 degrees around the ellipse. The last point stops short of the first, and the
    // closed flag below joins them.
    const float phi = 6.2831853f * static_cast<float>(k) / 48;
    outline[k] = screen(kDialAxis * std::cos(phi), kDialAxis * r * std::sin(phi));
  }
  dl->AddConvexPolyFilled(outline.data(), 48, toolkit_colour(scale_color(p.text, 0.18f)));
  dl->AddPolyline(outline.data(), 48, toolkit_colour(p.text), ImDrawFlags_Closed, 1.5f);
  const ImU32 accent = toolkit_colour(p.accent);
  const ImVec2 tip = screen(39, 0);
  dl->AddLine(c, tip, accent, 1.5f);
  dl->AddTriangleFilled(tip, screen(32, 4), screen(32, -4), accent);
  // The same reach as in dial_on_dot; if the two differed, the visible dots would not be where a
  // press grabs them.
  const float reach = kDialAxis * std::clamp(std::isfinite(roundness) ? roundness : 1.0f, 0.0f, 1.0f);
  for (const float side : {1.0f, -1.0f}) {
    const ImVec2 dot = screen(0, side * reach);
    dl->AddCircleFilled(dot, 4, IM_COL32_WHITE, 16);
    dl->AddCircle(dot, 4, accent, 16, 1);
  }
  ImGui::PopID();
  ImGui::SameLine(0, 8);
  // Comes after the drag handling, so the fields show the dragged values in the same frame. The ID
  // pushed for the dial is popped first, which keeps it out of the fields' ids.
  tip_angle_roundness_column(angle, roundness);
  ImGui::EndGroup();
}

}  // namespace qv::ui
