/*
 * Draws the fill and stroke controls for shapes and converts paints between the tool options, the
 * commands' JSON (null for none, a colour text, or an object) and a shape layer's content. In a
 * frame, the row shows the options' paints, a swatch's popup may answer a chosen paint, the choice
 * is written into the options, and the changed parts are then built from the options. Adding the
 * layer makes that result an edit's parameters, with a word that lets a drag count as one edit. In
 * the other direction, a layer's appearance is copied into the options.
 */
#include "ui/tools/shape_appearance.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <variant>

#include "base/json.hpp"
#include "doc/patterns.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/gestures/custom_shape_drag.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/colour_fields.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/tools/gradient_picker.hpp"
#include "ui/tools/options_bar.hpp"
#include "ui/tools/pattern_swatch.hpp"
#include "vector/paint_json.hpp"
#include "vector/shape_content.hpp"

namespace qv::ui {

namespace {

constexpr float kWidthField = 58;
// The limits of the stroke width, used by the field and again by the clamp on its result.
constexpr ValueRange kWidthRange{0, 288};

// A value that is not finite becomes 0 before rounding, since lround has no defined result for it.
// Others are clamped to 0..1 and rounded to the nearest byte: 0.5 gives 127.5 and so 128.
uint8_t channel_byte(float c) {
  if (!std::isfinite(c)) c = 0;
  return static_cast<uint8_t>(std::clamp(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f), 0L, 255L));
}

// The caption label: 12 points, centred on the row's frame height.
void caption_label(Rgba8 colour, std::string_view text) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The height is measured at the 12 points the text is drawn in, not at the current font size, so
  // that the centring holds. The text is passed by its two ends because a string_view need not end
  // in a null.
  const float h = interface_font(InterfaceFont::Proportional)->CalcTextSizeA(12, 1e9f, 0, text.data(), text.data() + text.size()).y;
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (ImGui::GetFrameHeight() - h) / 2));
  sized_text(InterfaceFont::Proportional, 12, colour, text);
}

constexpr float kSwatchW = 26, kSwatchH = 18;
constexpr float kRampW = 44, kRampH = 16;
constexpr float kPatternCell = 32;

Rgba8 opaque_swatch_colour(std::array<uint8_t, 3> c) {
  return {c[0], c[1], c[2], 255};
}

// The pattern of the sources a pattern paint names, by id and then by name.
const doc::Pattern* painted_pattern(const nlohmann::json& paint, const PaintSources& sources) {
  if (!paint.is_object()) return nullptr;
  const auto text = [&](const char* key) {
    const auto it = paint.find(key);
    return it != paint.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>()) : std::string_view();
  };
  // The "pattern" member is what marks a pattern paint; a gradient object stops here. The result
  // is also null when the library has no such pattern.
  if (!paint.contains("pattern")) return nullptr;
  return doc::find_preset_by_id_or_name(sources.patterns, text("id"), text("pattern"));
}

// The swatch's picture: the stops over a checkerboard, a pattern's own swatch, or a white box struck
// through for no paint.
void paint_swatch_picture(RectF r, const nlohmann::json& paint, const PaintSources& sources) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const doc::Pattern* pattern = painted_pattern(paint, sources);
  // A pattern the library lacks falls through to its stops, which are a single mid grey, so it
  // does not look like no paint.
  const std::vector<edit::RenderStop> stops = pattern ? std::vector<edit::RenderStop>{} : paint_render_stops(paint);
  if (pattern) {
    // The checkerboard goes first so that it shows through the pattern's transparent parts.
    paint_checkerboard(r, 4);
    if (sources.memory) preset_pattern_cell(*sources.memory, *pattern, r);
  } else if (stops.empty()) {
    // A paint that cannot be read has no stops either, and is shown struck through like no paint.
    dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), toolkit_colour(rgb(0xffffff)));
    dl->AddLine(ImVec2(r.x0 + 1, r.y1 - 1), ImVec2(r.x1 - 1, r.y0 + 1), toolkit_colour(rgb(0xe03030)), 1.5f);
  } else {
    paint_gradient_ramp(r, stops);
  }
  // The border lies one point outside the picture and covers none of it.
  dl->AddRect(ImVec2(r.x0 - 1, r.y0 - 1), ImVec2(r.x1 + 1, r.y1 + 1), toolkit_colour(theme_palette().border),
              0, 0, 1);
}

void popup_caption(std::string_view text) {
  sized_text(InterfaceFont::Proportional, 12, theme_palette().text_secondary, i18n::tr(text));
}

// Which field placed the pattern `before` paints anew when `chosen` is that pattern at another scale
// or angle ("scale" or "angle"), else empty: a drag in one field is one edit of the layer, as a drag in
// the colour picker is, and each field has its own.
std::string_view placement_change(const nlohmann::json& before, const nlohmann::json& chosen) {
  const auto text = [](const nlohmann::json& paint, const char* name) {
    const auto it = paint.find(name);
    return it != paint.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const auto number = [](const nlohmann::json& paint, const char* name) {
    const auto it = paint.find(name);
    return it != paint.end() && it->is_number() ? it->get<double>() : 0.0;
  };
  // Both paints must name the same pattern by name and by id. Picking another pattern is no
  // placement change and gets no word.
  if (!before.is_object() || !chosen.is_object() || !before.contains("pattern") ||
      !chosen.contains("pattern") || text(before, "pattern") != text(chosen, "pattern") ||
      text(before, "id") != text(chosen, "id"))
    return {};
  // The angle has to be compared first. The placement fields write both members, so turning a
  // paint that had no "scale" also gives it a scale of 100, which differs from the 0 a missing
  // number counts as here; tested in the other order, that drag would pass for one of the scale.
  if (number(before, "angle") != number(chosen, "angle")) return "angle";
  if (number(before, "scale") != number(chosen, "scale")) return "scale";
  return {};
}

}  // namespace

std::array<uint8_t, 3> swatch_rgb(std::string_view text, std::array<uint8_t, 3> fallback) {
  // Text that does not parse gives the fallback, so a caller has a colour to draw for it.
  const std::optional<engine::Rgb> c = engine::parse_hex_rgb(text);
  if (!c) return fallback;
  return {channel_byte((*c)[0]), channel_byte((*c)[1]), channel_byte((*c)[2])};
}

// Each channel is written as two lowercase digits, high half first: {1, 0.5, 0} becomes bytes 255,
// 128 and 0 and the text "#ff8000".
std::string hex_rgb_text(const std::array<float, 3>& rgb) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  for (float c : rgb) {
    const uint8_t b = channel_byte(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// The result carries the address of the state's widget memory, so it must not outlive the state.
PaintSources paint_sources(AppState& state) {
  return {state.engine.foreground_color, state.engine.background_color, state.engine.gradient_library,
          state.engine.patterns, &state.widget_memory};
}

nlohmann::json pattern_preset_paint(const doc::Pattern& pattern) {
  // Both the name and the id are kept, because the swatch looks a pattern up by id and then by
  // name. The other members stay at the defaults of a new pattern paint.
  vector::Fill::Pattern p;
  p.name = pattern.name;
  p.id = pattern.id;
  return vector::fill_to_json(vector::Fill{std::move(p)});
}

std::optional<nlohmann::json> shape_edit_params(std::optional<uint64_t> layer,
                                                std::optional<nlohmann::json> edit) {
  // Without an active shape layer, or in a frame that changed nothing, there is no edit to send.
  if (!layer || !edit || !edit->is_object()) return std::nullopt;
  (*edit)["layer"] = *layer;
  // The layer's number becomes part of the word, so drags on two layers do not share one:
  // "fill-scale" on layer 7 becomes "shape-fill-scale-7". A word that is not a string is removed.
  if (const auto word = edit->find("coalesce"); word != edit->end()) {
    if (word->is_string())
      *word = "shape-" + word->get<std::string>() + "-" + std::to_string(*layer);
    else
      edit->erase(word);
  }
  return edit;
}

// An empty result stands for no paint as well as for one that cannot be read.
std::vector<edit::RenderStop> paint_render_stops(const nlohmann::json& paint) {
  std::vector<edit::RenderStop> out;
  if (paint.is_null()) return out;
  // The reader's answer has two levels, a failure and a paint that is absent, and both are checked
  // before the value is used.
  const auto read = vector::fill_from_json(paint);
  if (!read || !*read) return out;
  // The stops are made opaque, and a colour whose text does not parse is shown as black.
  const auto stop = [](float at, const color::Color& c) {
    const std::array<uint8_t, 3> b = swatch_rgb(vector::color_to_hex(c), {0, 0, 0});
    return edit::RenderStop{at, {b[0] / 255.0f, b[1] / 255.0f, b[2] / 255.0f, 1}};
  };
  if (const auto* solid = std::get_if<vector::Fill::Solid>(&(*read)->value)) {
    out.push_back(stop(0, solid->color));
  } else if (std::holds_alternative<vector::Fill::Pattern>((*read)->value)) {
    out.push_back({0, {0.5f, 0.5f, 0.5f, 1}});  // a pattern has no colour to show
  } else if (const auto* g = std::get_if<vector::Fill::Gradient>(&(*read)->value)) {
    for (const vector::ColorStop& c : g->stops) out.push_back(stop(c.location, c.color));
    // Reversing mirrors the locations, so stops at 0, 0.25 and 1 move to 1, 0.75 and 0. They then
    // run downwards, which is why the sort follows.
    if (g->reverse)
      for (edit::RenderStop& r : out) r.location = 1 - r.location;
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.location < b.location; });
  }
  return out;
}

nlohmann::json gradient_preset_paint(const doc::GradientPreset& preset,
                                     const std::array<float, 4>& foreground,
                                     const std::array<float, 4>& background) {
  vector::Fill::Gradient g;
  // The preset is converted with the foreground and background passed in, and both its colour
  // stops and its opacity stops go into the paint, so its transparency is kept.
  edit::FillStops stops = edit::gradient_from_preset(preset, foreground, background);
  g.stops = std::move(stops.stops);
  g.opacity_stops = std::move(stops.opacity_stops);
  g.angle = 0;  // left to right, as the preset's ramp shows it
  return vector::fill_to_json(vector::Fill{std::move(g)});
}

bool use_foreground_color_row(const std::array<float, 4>& fg, std::string& colour_text) {
  ImGui::PushID("use-foreground");
  ImGui::BeginGroup();
  // The square is painted from the same text a click hands over, so what is shown is what is
  // taken. The foreground's alpha is left out.
  const std::string hex = hex_rgb_text({fg[0], fg[1], fg[2]});
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float top = at.y + (ImGui::GetFrameHeight() - 14) / 2;
  // A rectangle on the draw list takes no room in the layout, so this empty item reserves the
  // square's place for the button to follow.
  ImGui::Dummy(ImVec2(14, ImGui::GetFrameHeight()));
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(at.x, top), ImVec2(at.x + 14, top + 14),
                                            toolkit_colour(opaque_swatch_colour(swatch_rgb(hex, {0, 0, 0}))), 2);
  ImGui::SameLine();
  const bool clicked = secondary_button("Use Foreground Color", 0).clicked;
  note_last_item_rect("qv-paint-use-foreground");
  ImGui::EndGroup();
  ImGui::PopID();
  if (clicked) colour_text = hex;
  return clicked;
}

// Answers the whole paint with its new placement, or nothing when the paint is no pattern or
// neither field moved.
std::optional<nlohmann::json> pattern_placement_fields(const nlohmann::json& current) {
  if (!current.is_object() || !current.contains("pattern")) return std::nullopt;
  const auto number = [&](const char* key, float fallback) {
    const auto it = current.find(key);
    // A missing member, one that is not a number and one that is not finite all take the fallback,
    // so the fields start from a usable value.
    const float v = it != current.end() && it->is_number() ? it->get<float>() : fallback;
    return std::isfinite(v) ? v : fallback;
  };
  float scale = number("scale", 100), angle = number("angle", 0);
  ImGui::PushID("pattern-placement");
  const auto caption = [](std::string_view text) {
    ImGui::AlignTextToFramePadding();
    popup_caption(text);
    ImGui::SameLine();
  };
  caption("Scale:");
  // Each field's result is kept in a variable of its own, so both are drawn in a frame where the
  // first one changes.
  const bool scaled = number_field(scale, 1, 1000, "%", 62, "qv-paint-pattern-scale");
  ImGui::SameLine(0, 12);
  caption("Angle:");
  const bool turned = number_field(angle, -180, 180, "\u00b0", 58, "qv-paint-pattern-angle");
  ImGui::NewLine();
  ImGui::PopID();
  if (!scaled && !turned) return std::nullopt;
  // Starting from a copy keeps the pattern's name and id, by which placement_change recognises the
  // same pattern.
  nlohmann::json placed = current;
  placed["scale"] = base::json_f32(scale);
  placed["angle"] = base::json_f32(angle);
  return placed;
}

// The result has two kinds of nothing: an empty optional means no choice was made in this frame,
// while an optional holding JSON null means that no paint was chosen. A caller must test the
// optional before the value.
std::optional<nlohmann::json> paint_popup_contents(const PaintSources& sources, std::string& colour_text,
                                                   const nlohmann::json& current) {
  const bool has_paint = !current.is_null();
  std::optional<nlohmann::json> chosen;
  // A button's choice is made once and closes the popup; the picker's follows a drag and keeps it open.
  bool close = false;
  if (use_foreground_color_row(sources.foreground, colour_text)) {
    chosen = colour_text;
    close = true;
  }
  // This is read after the foreground button, which may just have set the text, so the picker
  // shows the new colour in the same frame.
  const std::array<uint8_t, 3> shown = swatch_rgb(colour_text, {0, 0, 0});
  float picked[3] = {shown[0] / 255.0f, shown[1] / 255.0f, shown[2] / 255.0f};
  // The square is one row's height smaller than the 200 points the popup is wide: the value rows under
  // it are one row more than the toolkit's picker had, and the popup keeps the height that lets it
  // open under its swatch in an 800-point window.
  ImGui::SetNextItemWidth(172);
  if (colour_picker_with_fields("paint-picker", picked)) {
    colour_text = hex_rgb_text({picked[0], picked[1], picked[2]});
    chosen = colour_text;
  }
  note_last_item_rect("qv-paint-picker");

  popup_caption("Gradient");
  // The count runs on across the groups, so the widget ids and the noted names stay distinct when
  // presets of two groups have the same place in them.
  size_t n = 0;
  const float right = ImGui::GetCursorScreenPos().x + 4 * (kRampW + 6);
  for (const doc::GradientPresetGroup& group : sources.gradients)
    for (const doc::GradientPreset& preset : group.presets) {
      // A ramp joins the line while fewer than four stand on it and it still fits: the fourth
      // starts 150 points in and ends at 194, within the 200 allowed.
      if (n % 4 != 0 && ImGui::GetItemRectMax().x + 6 + kRampW <= right) ImGui::SameLine(0, 6);
      ImGui::PushID(static_cast<int>(n));
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const bool clicked = ImGui::InvisibleButton("##ramp", ImVec2(kRampW, kRampH));
      const RectF r{at.x, at.y, at.x + kRampW, at.y + kRampH};
      // The pick keeps the preset's transparency, so the ramp shows it over the checkerboard.
      paint_gradient_ramp(r, edit::realize_gradient(preset, sources.foreground, sources.background));
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", preset.name.c_str());
      thread_local std::string key;
      note_widget_rect(join_id(key, {"qv-paint-gradient.", std::to_string(n)}), r);
      ImGui::PopID();
      if (clicked) {
        chosen = gradient_preset_paint(preset, sources.foreground, sources.background);
        close = true;
      }
      ++n;
    }
  if (n == 0)
    sized_text(InterfaceFont::Proportional, 11.5f, theme_palette().text_faint,
               i18n::tr("No gradient presets"));

  popup_caption("Pattern");
  size_t m = 0;
  const float pattern_right = ImGui::GetCursorScreenPos().x + 6 * (kPatternCell + 4);
  for (const doc::Pattern& pattern : sources.patterns) {
    // As with the ramps, but six to a line: the sixth cell starts at 180 points and ends at 212,
    // within 216.
    if (m % 6 != 0 && ImGui::GetItemRectMax().x + 4 + kPatternCell <= pattern_right) ImGui::SameLine(0, 4);
    ImGui::PushID(static_cast<int>(m));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("##pattern", ImVec2(kPatternCell, kPatternCell));
    const RectF r{at.x, at.y, at.x + kPatternCell, at.y + kPatternCell};
    paint_checkerboard(r, 4);
    if (sources.memory) preset_pattern_cell(*sources.memory, pattern, r);
    ImGui::GetWindowDrawList()->AddRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1),
                                        toolkit_colour(theme_palette().border), 0, 0, 1);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(doc::strip_zstring_key(pattern.name)).c_str());
    thread_local std::string key;
    note_widget_rect(join_id(key, {"qv-paint-pattern.", std::to_string(m)}), r);
    ImGui::PopID();
    if (clicked) {
      chosen = pattern_preset_paint(pattern);
      close = true;
    }
    ++m;
  }
  if (m == 0)
    sized_text(InterfaceFont::Proportional, 11.5f, theme_palette().text_faint,
               i18n::tr("No pattern presets"));

  // Removing the paint is offered when there is one to remove.
  if (has_paint) {
    if (secondary_button("No Color", 0).clicked) {
      // This sets the optional to a JSON null, which is a choice; leaving it empty would say that
      // nothing was picked.
      chosen = nlohmann::json();
      close = true;
    }
    note_last_item_rect("qv-paint-none");
    // The placement of the pattern painted now sits beside it: the popup keeps its height, which is
    // most of a small window's already. The fields keep the popup open while they are dragged.
    if (current.is_object() && current.contains("pattern")) {
      ImGui::SameLine(0, 16);
      if (std::optional<nlohmann::json> placed = pattern_placement_fields(current))
        chosen = std::move(placed);
    }
  }
  // The popup is closed after its contents are drawn, so the frame of the click is still complete.
  if (close) ImGui::CloseCurrentPopup();
  return chosen;
}

std::optional<nlohmann::json> paint_swatch_button(std::string_view id, const nlohmann::json& paint,
                                                  std::string_view tooltip, const PaintSources& sources) {
  // The button and the popup's widgets have fixed labels, so the caller's id is what keeps two
  // swatches in one row apart.
  ImGui::PushID(id.data(), id.data() + id.size());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  Response anchor;
  anchor.clicked = ImGui::InvisibleButton("##swatch", ImVec2(kSwatchW, kSwatchH));
  anchor.hovered = ImGui::IsItemHovered();
  anchor.rect = {at.x, at.y, at.x + kSwatchW, at.y + kSwatchH};
  paint_swatch_picture(anchor.rect, paint, sources);
  note_widget_rect(id, anchor.rect);
  if (anchor.hovered) ImGui::SetTooltip("%s", std::string(i18n::tr(tooltip)).c_str());
  std::optional<nlohmann::json> chosen;
  thread_local std::string popup;
  // The contents are drawn, and a choice can be made, while the popup is open; in other frames the
  // result stays empty.
  if (place_anchored_popup(anchor, join_id(popup, {id, "-popup"}))) {
    // The picker starts from the current colour; a gradient or no paint starts it at black.
    std::string colour = paint.is_string() ? paint.get<std::string>() : std::string("#000000");
    chosen = paint_popup_contents(sources, colour, paint);
    end_anchored_popup();
  }
  ImGui::PopID();
  return chosen;
}

bool shape_geometry_fields(ToolOptions& o, Tool tool, const OptionsBarColours& colours) {
  ImGui::PushID("shape-geometry");
  bool changed = false;
  const auto field = [&](std::string_view caption, float& value, float min, float max, std::string_view unit,
                         float width, std::string_view salt) {
    ImGui::SameLine(0, 12);
    option_label(caption, colours);
    // The field is called on the right of |=, which evaluates it whatever the flag already holds;
    // a short-circuiting || would stop drawing the fields after the first change.
    changed |= number_field(value, min, max, unit, width, salt);
  };
  if (tool == Tool::Rectangle) {
    field("Radius:", o.corner_radius, 0, 100000, "px", 58, "qv-shape-radius");
  } else if (tool == Tool::Polygon) {
    // The field edits a float, so the whole number goes through a copy and is rounded back when
    // this field changed it: 5.6 becomes 6 sides.
    float sides = static_cast<float>(o.polygon_sides);
    const bool before = changed;
    field("Sides:", sides, 3, 100, "", 44, "qv-shape-sides");
    if (changed != before) o.polygon_sides = static_cast<uint32_t>(std::lround(sides));
    field("Star:", o.polygon_star, 1, 100, "%", 52, "qv-shape-star");
  } else if (tool == Tool::Line) {
    field("Weight:", o.line_weight, 1, 10000, "px", 58, "qv-shape-weight");
  }
  ImGui::PopID();
  return changed;
}

namespace {

// A colour text or a paint object into the colour text and paint of the fill or the stroke; false for
// anything else, which changes nothing.
bool take_paint(const nlohmann::json& paint, std::string& colour, base::JsonValue& other) {
  // A colour text clears the other paint, so that a gradient or pattern chosen earlier does not
  // stay beside it. An object leaves the colour text as it was.
  if (paint.is_string()) {
    colour = paint.get<std::string>();
    other = nlohmann::json();
    return true;
  }
  if (!paint.is_object()) return false;
  other = paint;
  return true;
}

}  // namespace

// No paint just switches the fill off: its colour and paint stay in the options, and the row's
// checkbox can bring them back.
bool choose_fill_paint(ToolOptions& o, const nlohmann::json& paint) {
  if (paint.is_null()) {
    o.shape_fill = false;
    return true;
  }
  if (!take_paint(paint, o.shape_fill_color, o.shape_fill_paint)) return false;
  o.shape_fill = true;
  return true;
}

// A stroke has no switch of its own, so no paint is stored as a width of 0. The former width is
// lost by that, and the next paint picked starts at 3.
bool choose_stroke_paint(ToolOptions& o, const nlohmann::json& paint) {
  if (paint.is_null()) {
    o.stroke_width = 0;
    return true;
  }
  // A paint of another kind is refused here, before the width is touched.
  if (!take_paint(paint, o.shape_stroke_color, o.shape_stroke_paint)) return false;
  // A paint picked for a shape without a stroke gives it one it can be seen by.
  if (!(o.stroke_width > 0)) o.stroke_width = 3;
  return true;
}

void appearance_from_shape(ToolOptions& o, const vector::ShapeContent& shape) {
  // The colour text shows no alpha: the swatch and the picker are opaque.
  const auto take = [](const vector::Fill& paint, std::string& colour, base::JsonValue& other) {
    // Cleared first, so that a solid layer does not keep the gradient or pattern of the shape
    // shown before it.
    other = nlohmann::json();
    if (const auto* solid = std::get_if<vector::Fill::Solid>(&paint.value))
      colour = vector::color_to_hex(solid->color).substr(0, 7);
    else
      other = vector::fill_to_json(paint);
  };
  // A layer without a fill clears the other paint but leaves the colour text, which the next fill
  // can start from.
  o.shape_fill = shape.fill.has_value();
  if (shape.fill)
    take(*shape.fill, o.shape_fill_color, o.shape_fill_paint);
  else
    o.shape_fill_paint = nlohmann::json();
  // An absent stroke becomes a width of 0, the same form choose_stroke_paint gives it.
  o.stroke_width = shape.stroke ? shape.stroke->width : 0.0f;
  if (shape.stroke)
    take(shape.stroke->paint, o.shape_stroke_color, o.shape_stroke_paint);
  else
    o.shape_stroke_paint = nlohmann::json();
}

// The parts are built from the options, so a choice must be written there before this is called.
std::optional<nlohmann::json> shape_appearance_changes(const ToolOptions& o, bool fill_changed, bool stroke_changed) {
  // Most frames change nothing: no object is made for them.
  if (!fill_changed && !stroke_changed) return std::nullopt;
  nlohmann::json out = nlohmann::json::object();
  if (fill_changed) out["fill"] = shape_tool_fill(o);
  if (stroke_changed) out["stroke"] = shape_tool_stroke(o);
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<nlohmann::json> shape_appearance_row(ToolOptions& o, Rgba8 caption, const PaintSources& sources,
                                                   std::string_view salt) {
  ImGui::PushID("shape-appearance");
  thread_local std::string id;
  caption_label(caption, i18n::tr("Fill:"));
  ImGui::SameLine();
  ImGui::PushID("shape-fill-on");
  // The row's height is kept here because the checkbox, swatches and captions differ in height and
  // each is placed from it.
  const float box_top = ImGui::GetCursorPosY();
  ImGui::SetCursorPosY(box_top + (ImGui::GetFrameHeight() - std::max(14.0f, ImGui::GetTextLineHeight())) / 2);
  const bool toggled = translated_checkbox(o.shape_fill, "").changed;
  note_last_item_rect(join_id(id, {salt, "-fill-on"}));
  ImGui::PopID();
  ImGui::SameLine();
  ImGui::SetCursorPosY(box_top + (ImGui::GetFrameHeight() - 18) / 2);
  // This is built after the checkbox, so the swatch follows a toggle in the same frame. It is also
  // the paint as it was before a pick, which the placement comparison below needs once the options
  // are overwritten.
  const nlohmann::json fill_shown = shape_tool_fill(o);
  const std::optional<nlohmann::json> fill =
      paint_swatch_button(join_id(id, {salt, "-fill"}), fill_shown, "Set shape fill type", sources);
  const std::string_view fill_placed = fill ? placement_change(fill_shown, *fill) : std::string_view();
  const bool fill_picked = fill && choose_fill_paint(o, *fill);
  ImGui::SameLine(0, 12);
  ImGui::SetCursorPosY(box_top);
  caption_label(caption, i18n::tr("Stroke:"));
  ImGui::SameLine();
  ImGui::SetCursorPosY(box_top + (ImGui::GetFrameHeight() - 18) / 2);
  const nlohmann::json stroke_shown = shape_tool_stroke(o);
  // The swatch takes the paint out of the stroke object; when there is no such object it shows no
  // paint.
  const nlohmann::json stroke_paint = stroke_shown.is_object() ? stroke_shown["color"] : nlohmann::json();
  const std::optional<nlohmann::json> stroke =
      paint_swatch_button(join_id(id, {salt, "-stroke"}), stroke_paint, "Set shape stroke type", sources);
  const std::string_view stroke_placed =
      stroke ? placement_change(stroke_paint, *stroke) : std::string_view();
  const bool stroke_picked = stroke && choose_stroke_paint(o, *stroke);
  ImGui::SameLine();
  ImGui::SetCursorPosY(box_top);
  // The field edits a copy, so a value that is not finite does not reach the options. The copy is
  // made after the stroke pick, and shows the width of 3 a pick may just have given.
  float width = o.stroke_width;
  const Response field =
      numeric_unit_field(width, kWidthRange, "px", kWidthField, join_id(id, {salt, "-stroke-width"}));
  // The id buffer still holds the width field's name from the call above, so this must come before
  // it is joined anew.
  note_widget_rect(id, field.rect);
  // The field leaves the cursor under itself: the row goes on beside it.
  ImGui::SetCursorScreenPos(ImVec2(field.rect.x1, field.rect.y0));
  ImGui::Dummy(ImVec2(0, field.rect.y1 - field.rect.y0));
  if (field.changed && std::isfinite(width)) o.stroke_width = std::clamp(width, kWidthRange.min, kWidthRange.max);
  ImGui::PopID();
  std::optional<nlohmann::json> changes =
      shape_appearance_changes(o, fill_picked || toggled, stroke_picked || field.changed);
  // A colour dragged in the picker, or a width dragged in the field, sends an edit a frame: one word
  // for the whole drag lets the layer's history keep it as one step.
  if (changes && changes->size() == 1) {
    // A word is given when one part alone changed, fill or stroke. A gradient, a newly picked
    // pattern, the checkbox alone and a width brought to 0 get none, so they are not joined to a
    // drag.
    if (fill_picked && fill->is_string())
      (*changes)["coalesce"] = "fill";
    else if (fill_picked && !fill_placed.empty())
      (*changes)["coalesce"] = fill_placed == "scale" ? "fill-scale" : "fill-angle";
    else if (stroke_picked && stroke->is_string())
      (*changes)["coalesce"] = "stroke";
    else if (stroke_picked && !stroke_placed.empty())
      (*changes)["coalesce"] = stroke_placed == "scale" ? "stroke-scale" : "stroke-angle";
    else if (field.changed && !stroke_picked && o.stroke_width > 0)
      (*changes)["coalesce"] = "stroke-w";
  }
  // The result names no layer yet; shape_edit_params adds it and completes the word.
  return changes;
}

}  // namespace qv::ui
