/*
 * Draws the image size and canvas size dialogs and turns their answers into one UI command. All
 * state lives in a JSON field map: it is seeded from the active document on opening, read and
 * rewritten by the body each frame, and read once more on submit. Widths and heights stay in
 * pixels there whatever unit is chosen; the unit only changes how a number is shown and how typed
 * text is converted back. The sizes the document had on opening are kept beside the edited ones,
 * as the base for percentages, proportions, resets and the test for "nothing changed".
 */
#include "ui/dialogs/size/size_dialog.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "raster/pixel_format.hpp"
#include "ui/dialogs/fragments/row_label_cell.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/menu_table.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/json_fields.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/units.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

// The label column and row height in pixels, shared by the rows so that their fields line up; the
// readout rows also centre their text by this height.
constexpr float kLabelWidth = 90, kLabelHeight = 22;

// The first text of each pair is what "__unit" stores and what the conversions look up; the second
// is what the list shows.
constexpr std::array<StaticChoice, 7> kUnits{{{"px", "Pixels"},
                                              {"percent", "Percent"},
                                              {"in", "Inches"},
                                              {"cm", "Centimeters"},
                                              {"mm", "Millimeters"},
                                              {"pt", "Points"},
                                              {"pica", "Picas"}}};
// "none" is missing here on purpose: it is the stored value for an unticked Resample box, and the
// list is not drawn while it is set.
constexpr std::array<StaticChoice, 5> kMethods{{{"preserveDetails", "Preserve Details"},
                                                {"bicubic", "Bicubic (smooth gradients)"},
                                                {"lanczos", "Lanczos (sharp)"},
                                                {"bilinear", "Bilinear"},
                                                {"nearest", "Nearest Neighbor (hard edges)"}}};
constexpr std::array<StaticChoice, 5> kExtension{{{"foreground", "Foreground"},
                                                  {"background", "Background"},
                                                  {"white", "White"},
                                                  {"black", "Black"},
                                                  {"transparent", "Transparent"}}};
// Row by row from the top left, so index % 3 is the column and index / 3 the row: "bottomLeft" is
// 6, column 0 and row 2. The grid and the arrow directions both depend on this order.
constexpr std::array<std::string_view, 9> kAnchors{"topLeft", "top",        "topRight", "left",       "center",
                                                   "right",   "bottomLeft", "bottom",   "bottomRight"};

// Any JSON number (unsigned, signed or floating) as a double; `fallback` for anything else.
double number_or(const json& fields, std::string_view key, double fallback = 0) {
  if (!fields.is_object()) return fallback;
  const auto it = fields.find(key);
  return it != fields.end() && it->is_number() ? it->get<double>() : fallback;
}

// The view points into the string held by `fields`, so it must not be used after that field is
// overwritten; callers that write first take a copy.
std::string_view text_or(const json& fields, std::string_view key, std::string_view fallback) {
  if (!fields.is_object()) return fallback;
  const auto it = fields.find(key);
  return it != fields.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>()) : fallback;
}

bool bool_or(const json& fields, std::string_view key, bool fallback) {
  if (!fields.is_object()) return fallback;
  const auto it = fields.find(key);
  return it != fields.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// Clamps as a double before narrowing, so a huge value or an infinity ends at a limit instead of
// overflowing the float. NaN would pass through std::clamp unchanged, so it is replaced by 0,
// moved into the range: 1 for a range of 1 to 30000.
float in_range(double v, ValueRange range) {
  if (std::isnan(v)) return std::clamp(0.0f, range.min, range.max);
  return static_cast<float>(std::clamp(v, static_cast<double>(range.min), static_cast<double>(range.max)));
}

// JSON has no NaN or infinity. A null is not a number, so number_or later gives its fallback for
// it.
json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// Halves away from zero, as the fields show whole pixels.
double round_half_away(double v) { return std::round(v); }

// An empty label skips the translation but still takes up the cell, which keeps the checkbox rows
// aligned with the fields above them.
void label_cell(std::string_view english, float width = kLabelWidth) {
  row_label_cell(width, kLabelHeight, theme_palette().text_secondary, english.empty() ? english : i18n::tr(english));
}

void same_row() { ImGui::SameLine(0, ImGui::GetStyle().ItemSpacing.x); }

// The next item on the row that began at `top`: the numeric field leaves the layout under its box.
void same_row_at(float top) {
  same_row();
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top));
}

// The resolution the width and height fields convert with: "resolution" when it is a number, else the
// document's as opened, else 0.
double conversion_resolution(const json& fields) { return number_or(fields, "resolution", number_or(fields, "__origRes", 0)); }

std::string_view menu_label_of(std::string_view id) {
  for (const MenuRecord& r : static_menu_table())
    if (r.id == id) return r.label;
  return "Image Size\u2026";
}

// Bytes per sample times samples per pixel of the bottom layer's pixels; 4 without any.
uint32_t document_bytes_per_pixel(const doc::Document& d) {
  if (d.layers.empty()) return 4;
  const raster::Surface* px = doc::layer_pixels(d.layers.front());
  if (!px) return 4;
  return static_cast<uint32_t>(raster::bytes_per_pixel(px->format));
}

// The array follows the order of the enumerators of prefs::Units, so a change there must be
// repeated here. A value past its end gives pixels.
std::string_view initial_unit(prefs::Units u) {
  static constexpr std::array<std::string_view, 7> kByRulers{"px", "in", "cm", "mm", "pt", "pica", "percent"};
  const auto i = static_cast<size_t>(u);
  return i < kByRulers.size() ? kByRulers[i] : "px";
}

// Each result must be an id in kMethods, or the list has no matching entry. The bicubic variants
// without an entry of their own share "bicubic", as does a value outside the enumeration.
std::string_view initial_method(prefs::ImageInterpolation m) {
  using I = prefs::ImageInterpolation;
  switch (m) {
    case I::NearestNeighbor: return "nearest";
    case I::Bilinear: return "bilinear";
    case I::BicubicSharper: return "lanczos";
    case I::PreserveDetails: return "preserveDetails";
    case I::BicubicAutomatic:
    case I::Bicubic:
    case I::BicubicSmoother: break;
  }
  return "bicubic";
}

// Scales each channel by 1.6, rounds and caps it, leaving alpha alone: 100 becomes 160 and 200
// becomes 255.
Rgba8 brightened(Rgba8 c) {
  const auto up = [](uint8_t v) {
    return static_cast<uint8_t>(std::clamp(static_cast<float>(v) * 1.6f + 0.5f, 0.0f, 255.0f));
  };
  return {up(c.r), up(c.g), up(c.b), c.a};
}

ImVec2 v2(float x, float y) { return ImVec2(x, y); }

// The result is a view of `into`, good only until that string is next written; the bodies reuse
// one string for several rows, so each view has to be used up before the next call.
template <class... A>
std::string_view formatted(std::string& into, fmt::format_string<A...> f, A&&... args) {
  into.clear();
  fmt::format_to(std::back_inserter(into), f, std::forward<A>(args)...);
  return into;
}

// The link bracket and toggle right of the Width and Height rows.
void link_toggle(json& fields, bool constrained, float x, float yw, float yh) {
  const ThemePalette& p = theme_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Halfway between the centres of the two rows. The bracket leaves a gap of 8 pixels on either
  // side of it, which holds the 14 pixel button.
  const float ym = (yw + yh) * 0.5f;
  if (constrained) {
    const ImU32 c = toolkit_colour(p.text);
    dl->AddLine(v2(x, yw), v2(x + 8, yw), c, 1);
    dl->AddLine(v2(x + 8, yw), v2(x + 8, ym - 8), c, 1);
    dl->AddLine(v2(x + 8, ym + 8), v2(x + 8, yh), c, 1);
    dl->AddLine(v2(x + 8, yh), v2(x, yh), c, 1);
  }
  // The button is placed by hand outside the row flow, so the cursor is put back afterwards;
  // otherwise the resolution row would start beside the bracket.
  const ImVec2 restore = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(v2(x + 1, ym - 7));
  const bool clicked = ImGui::InvisibleButton("##size-link", v2(14, 14));
  note_last_item_rect("qv-size-link");
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) dl->AddRectFilled(v2(x + 1, ym - 7), v2(x + 15, ym + 7), toolkit_colour(p.hover_fill), 2);
  paint_icon(constrained ? "link" : "unlink", x + 8 - 5.5f, ym - 5.5f, 11, constrained ? p.text : p.text_faint);
  if (hovered) ImGui::SetTooltip("%s", std::string(i18n::tr("Constrain proportions")).c_str());
  ImGui::SetCursorScreenPos(restore);
  if (clicked) fields["__constrain"] = !constrained;
}

void image_size_body(json& fields) {
  const double wo = number_or(fields, "__origW"), ho = number_or(fields, "__origH");
  const double bpp = std::max(number_or(fields, "__bytesPerPixel", 1), 1.0);
  // A copy, not a view: resample_row may overwrite "resample" before it reads the method it was
  // given, which would leave a view dangling.
  const std::string method(text_or(fields, "resample", "bicubic"));
  const bool resampling = method != "none";
  // Read before the fields are drawn, so the readouts above them show an edit from the next frame
  // on.
  const double w = round_half_away(number_or(fields, "width")), h = round_half_away(number_or(fields, "height"));
  // The texts are rebuilt in storage kept from frame to frame: a steady frame allocates nothing.
  thread_local std::string text;
  const std::string now_size = byte_size_text(w * h * bpp), was_size = byte_size_text(wo * ho * bpp);
  size_readout_row("Image Size:",
                   i18n::tr_format_into(text, "{size} (was {old})", {{"size", now_size}, {"old", was_size}}));
  size_readout_row("Dimensions:", formatted(text, "{} px \u00d7 {} px", w, h));
  ImGui::Dummy(v2(0, 6));
  const bool constrained_before = bool_or(fields, "__constrain", true);

  // Each row is grouped so that its whole rectangle, field and unit list together, can be measured
  // for placing the link bracket.
  ImGui::BeginGroup();
  const bool width_changed = size_dimension_row(fields, "width", "__origW", "is-unit-w");
  ImGui::EndGroup();
  const ImVec2 wmin = ImGui::GetItemRectMin(), wmax = ImGui::GetItemRectMax();
  ImGui::BeginGroup();
  const bool height_changed = size_dimension_row(fields, "height", "__origH", "is-unit-h");
  ImGui::EndGroup();
  const ImVec2 hmin = ImGui::GetItemRectMin(), hmax = ImGui::GetItemRectMax();

  // A size of its own below one pixel is no size: the smallest is kept.
  for (const auto& [changed, key] : {std::pair{width_changed, "width"}, std::pair{height_changed, "height"}})
    if (changed && !(number_or(fields, key, 0) >= 1)) fields[key] = 1.0;

  // Drawn with the state from the start of the frame; the flag is then read again, so a click on
  // the link already counts for the scaling below.
  link_toggle(fields, constrained_before, std::max(wmax.x, hmax.x) + 4, (wmin.y + wmax.y) * 0.5f,
              (hmin.y + hmax.y) * 0.5f);
  const bool constrained = bool_or(fields, "__constrain", true);
  // The other side follows the proportions of the opened size, not those of the current fields, so
  // rounding does not build up over repeated edits. With 4000 × 3000 opened, a width of 1000 gives
  // a height of 1000 * 3000 / 4000 = 750. A very narrow result is held at 1 pixel. If both fields
  // report a change, the width wins.
  if (constrained && resampling) {
    if (width_changed)
      fields["height"] = finite_or_null(std::max(1.0, round_half_away(number_or(fields, "width") * ho / std::max(wo, 1.0))));
    else if (height_changed)
      fields["width"] = finite_or_null(std::max(1.0, round_half_away(number_or(fields, "height") * wo / std::max(ho, 1.0))));
  }
  resolution_row(fields, resampling, wo, ho, theme_palette().text_secondary);
  ImGui::Dummy(v2(0, 4));
  resample_row(resampling, fields, wo, ho, method);
}

void canvas_size_body(json& fields) {
  const ThemePalette& p = theme_palette();
  const double wo = number_or(fields, "__origW"), ho = number_or(fields, "__origH");
  const double bpp = std::max(number_or(fields, "__bytesPerPixel", 1), 1.0);
  const bool relative = bool_or(fields, "relative", false);
  dialog_section_heading(p.text, i18n::tr("Current Size"));
  thread_local std::string text;
  size_readout_row("Size:", byte_size_text(wo * ho * bpp));
  size_readout_row("Width:", formatted(text, "{} px", round_half_away(wo)));
  size_readout_row("Height:", formatted(text, "{} px", round_half_away(ho)));
  ImGui::Dummy(v2(0, 6));
  separator_line();
  ImGui::Dummy(v2(0, 6));
  // In relative mode the fields hold differences: 1000 opened and -200 entered make 800. These
  // totals also stay right for the anchor grid when Relative is toggled in this frame, since
  // relative_row converts the fields without changing the resulting size.
  const double wn = relative ? wo + number_or(fields, "width") : number_or(fields, "width");
  const double hn = relative ? ho + number_or(fields, "height") : number_or(fields, "height");
  new_size_line(p.text, p.text_secondary, wn, hn, bpp);
  (void)size_dimension_row(fields, "width", "__origW", "cs-unit-w");
  (void)size_dimension_row(fields, "height", "__origH", "cs-unit-h");
  relative_row(relative, fields, wo, ho);
  anchor_grid(fields, wn, wo, hn, ho);
  ImGui::Dummy(v2(0, 4));
  extension_color_row(fields);
}

// A missing or non-numeric field reads as NaN, which equals nothing, so it never counts as
// unchanged.
bool same_number(const json& fields, std::string_view key, double expected) {
  const double v = number_or(fields, key, std::nan(""));
  return v == expected;
}

}  // namespace

bool is_size_dialog_command(std::string_view id) { return id == "image.imageSize" || id == "image.canvasSize"; }

// Only the presence of the key matters, not its value; size_dialog_fields sets it for both
// commands.
bool is_size_dialog(const json& fields) { return fields.is_object() && fields.contains("__sizing"); }

std::span<const StaticChoice> size_unit_choices() { return kUnits; }
std::span<const StaticChoice> resample_method_choices() { return kMethods; }
std::span<const StaticChoice> extension_color_choices() { return kExtension; }
std::span<const std::string_view> anchor_names() { return kAnchors; }

// An unknown name gives 4, the centre.
size_t anchor_index(std::string_view name) {
  for (size_t i = 0; i < kAnchors.size(); ++i)
    if (kAnchors[i] == name) return i;
  return 4;
}

// Gives nothing without an active document or for another command. The opened sizes are stored
// twice, once as the fixed base and once as the editable value, so a dialog confirmed untouched
// compares as equal on submit.
std::optional<json> size_dialog_fields(const AppState& state, std::string_view id) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document || !is_size_dialog_command(id)) return std::nullopt;
  const doc::Document& d = *slot->document;
  const prefs::Preferences& prefs = state.engine.preferences;
  const double res = static_cast<double>(d.resolution_dpi);
  json f = json::object();
  f["__command"] = std::string(id);
  f["__label"] = std::string(menu_label_of(id));
  f["__sizing"] = true;
  f["__origW"] = d.width;
  f["__origH"] = d.height;
  // A resolution that is not finite is stored as null; lengths are then converted as if there were
  // 1 pixel per inch.
  f["__origRes"] = finite_or_null(res);
  f["__unit"] = std::string(initial_unit(prefs.units_and_rulers.rulers));
  f["__bytesPerPixel"] = document_bytes_per_pixel(d);
  f["width"] = d.width;
  f["height"] = d.height;
  if (id == "image.imageSize") {
    f["__constrain"] = true;
    f["resolution"] = finite_or_null(res);
    f["resample"] = std::string(initial_method(prefs.general.image_interpolation));
  } else {
    f["relative"] = false;
    f["anchor"] = "center";
    f["extensionColor"] = "background";
  }
  return f;
}

// The flag tells whether a dialog was opened; the id is 0 and means nothing when it is false.
std::pair<bool, uint64_t> open_size_dialog(AppState& state, std::string_view id) {
  std::optional<json> fields = size_dialog_fields(state, id);
  if (!fields) return {false, 0};
  return {true, push_dialog(state, DialogKind::Command, std::move(*fields))};
}

// Units are steps of 1024, and the smallest text is "1K", also for zero, negative or NaN input. A
// 1000 × 1000 image at 4 bytes per pixel has 4000000 bytes and reads "3.8M".
std::string byte_size_text(double bytes) {
  const double m = bytes > 0 ? bytes : 0;
  if (m >= 1073741824.0) return fmt::format("{:.2f}G", m / 1073741824.0);
  if (m >= 1048576.0) return fmt::format("{:.1f}M", m / 1048576.0);
  return fmt::format("{:.0f}K", std::max(m / 1024.0, 1.0));
}

// Pixels `p` to the shown unit, with `r` the pixels per inch and `b` the opened size. Percent
// comes first because it needs the base and not the resolution: 500 of 1000 is 50. A unit with
// 2.54 per inch shows 600 pixels at 300 per inch as 5.08. A unit that is unknown or has no length
// per inch shows plain pixels.
double size_shown_value(std::string_view unit, double p, double r, double b) {
  if (unit == "percent") return p / std::max(b, 1.0) * 100.0;
  const LengthUnit* u = find_length_unit(unit);
  if (!u || u->per_inch <= 0) return p;
  return p / std::max(r, 1.0) * static_cast<double>(u->per_inch);
}

// The inverse of size_shown_value. Both raise the base and the resolution to at least 1 in the
// same way; if only one did, a value would drift each time it is edited.
double size_pixels_from_shown(std::string_view unit, double v, double r, double b) {
  if (unit == "percent") return std::max(b, 1.0) * v / 100.0;
  const LengthUnit* u = find_length_unit(unit);
  if (!u || u->per_inch <= 0) return v;
  return v / static_cast<double>(u->per_inch) * std::max(r, 1.0);
}

// The direction for a cell touching the anchor, as a unit vector, or nothing for the anchor itself
// and for cells further away. Arrows point away from the anchor, and each axis that shrinks is
// turned round. With the anchor in the centre (4), cell 5 gives {1, 0}, or {-1, 0} when the width
// shrinks; with the anchor at 0, cell 2 is two columns off and gets none.
std::optional<std::array<float, 2>> anchor_arrow_direction(size_t cell, size_t anchor, bool shrink_x, bool shrink_y) {
  if (cell > 8 || anchor > 8 || cell == anchor) return std::nullopt;
  const int dx = static_cast<int>(cell % 3) - static_cast<int>(anchor % 3);
  const int dy = static_cast<int>(cell / 3) - static_cast<int>(anchor / 3);
  if (std::abs(dx) > 1 || std::abs(dy) > 1) return std::nullopt;
  float x = static_cast<float>(shrink_x ? -dx : dx), y = static_cast<float>(shrink_y ? -dy : dy);
  float len = std::sqrt(x * x + y * y);
  if (!(len > 0)) len = 1;
  return std::array<float, 2>{x / len, y / len};
}

bool size_value_field(json& fields, std::string_view key, std::string_view base_key) {
  const std::string unit(text_or(fields, "__unit", "px"));
  const double r = conversion_resolution(fields), b = number_or(fields, base_key), p = number_or(fields, key);
  // Negative values are allowed because a relative canvas size can shrink; the image size body
  // raises its own edits to 1 pixel afterwards.
  const ValueRange range = unit == "px" ? ValueRange{-300000, 300000} : ValueRange{-30000, 30000};
  // The field shows the value within its range (a value no number as 0): a field that clamped what it
  // was handed would report that as an edit and write it back without the user touching it.
  float shown = in_range(size_shown_value(unit, p, r, b), range);
  const std::string salt = "qv-size-" + std::string(key);
  const Response edited = numeric_unit_field(shown, range, "", 90, salt);
  note_widget_rect(salt, edited.rect);
  if (!edited.changed) return false;
  double px = size_pixels_from_shown(unit, static_cast<double>(shown), r, b);
  // Only a size typed in pixels is rounded. Other units keep the fraction, so that the typed
  // number comes back: 2 at 2.54 per inch and 300 pixels per inch is stored as about 236.22, while
  // rounding to 236 would show 1.998.
  if (unit == "px") px = round_half_away(px);
  fields[std::string(key)] = finite_or_null(px);
  return true;
}

// Both dimension rows write the same "__unit", so choosing one in either row changes both. The
// pixel values are not touched.
void size_unit_combo(json& fields, std::string_view id) {
  std::string_view current = text_or(fields, "__unit", "px");
  if (choice_combo_static(id, current, kUnits, 110)) fields["__unit"] = std::string(current);
  note_last_item_rect("qv-" + std::string(id));
}

bool size_dimension_row(json& fields, std::string_view key, std::string_view base_key, std::string_view combo_id) {
  label_cell(key == "height" ? "Height:" : "Width:");
  same_row();
  const float top = ImGui::GetCursorScreenPos().y;
  const bool changed = size_value_field(fields, key, base_key);
  same_row_at(top);
  size_unit_combo(fields, combo_id);
  return changed;
}

// Shows 72 when the field holds no number, but stores nothing until the user edits it.
void resolution_row(json& fields, bool resampling, double old_width, double old_height, Rgba8 colour) {
  label_cell("Resolution:");
  same_row();
  const float top = ImGui::GetCursorScreenPos().y;
  float value = in_range(number_or(fields, "resolution", 72), ValueRange{1, 30000});
  const Response r = numeric_unit_field(value, ValueRange{1, 30000}, "", 90, "qv-size-resolution");
  note_widget_rect("qv-size-resolution", r.rect);
  same_row_at(top);
  ImGui::AlignTextToFramePadding();
  sized_text(InterfaceFont::Proportional, 12, colour, i18n::tr("Pixels/Inch"));
  if (!r.changed) return;
  // Without resampling the pixels stay: only their density changes.
  if (!resampling) {
    fields["width"] = old_width;
    fields["height"] = old_height;
  }
  fields["resolution"] = finite_or_null(std::max(static_cast<double>(value), 1.0));
}

void resample_row(bool resampling, json& fields, double old_width, double old_height, std::string_view method) {
  label_cell("");
  same_row();
  bool ticked = resampling;
  if (translated_checkbox(ticked, i18n::tr("Resample")).changed) {
    // Ticking the box again starts from "bicubic", not from the method used before. Unticking puts
    // the opened pixel size back, since without resampling the pixel count may not change.
    fields["resample"] = ticked ? "bicubic" : "none";
    if (!ticked) {
      fields["width"] = old_width;
      fields["height"] = old_height;
    }
  }
  note_last_item_rect("qv-size-resample");
  // Tests the state from the start of the frame, so the method list appears or disappears one
  // frame after the click.
  if (!resampling) return;
  same_row();
  std::string_view current = method;
  if (choice_combo_static("is-resample", current, kMethods, 200)) fields["resample"] = std::string(current);
  note_last_item_rect("qv-is-resample");
}

void new_size_line(Rgba8 heading, Rgba8 value, double new_width, double new_height, double bytes_per_pixel) {
  sized_text(InterfaceFont::SemiBold, 12, heading, i18n::tr("New Size"));
  same_row();
  // Each side is raised to 0 first; otherwise two negative sides would multiply into a positive
  // size.
  const double m = std::max(new_width, 0.0) * std::max(new_height, 0.0) * bytes_per_pixel;
  sized_text(InterfaceFont::Proportional, 12, value, byte_size_text(m));
}

void relative_row(bool relative, json& fields, double old_width, double old_height) {
  label_cell("");
  same_row();
  bool ticked = relative;
  if (translated_checkbox(ticked, i18n::tr("Relative")).changed) {
    const double w = number_or(fields, "width"), h = number_or(fields, "height");
    // Converts the fields so that the resulting canvas stays the same: with 1000 opened, 1200
    // becomes 200 when ticked and 1200 again when unticked.
    fields["width"] = finite_or_null(ticked ? w - old_width : w + old_width);
    fields["height"] = finite_or_null(ticked ? h - old_height : h + old_height);
    fields["relative"] = ticked;
  }
  note_last_item_rect("qv-size-relative");
}

void anchor_grid(json& fields, double new_width, double old_width, double new_height, double old_height) {
  const ThemePalette& p = theme_palette();
  label_cell("Anchor:");
  same_row();
  const size_t anchor = anchor_index(text_or(fields, "anchor", "center"));
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const bool shrink_x = new_width < old_width, shrink_y = new_height < old_height;
  std::optional<size_t> picked;
  // Cells lie 24 pixels apart and are 22 wide, leaving a gap of 2. A click is only noted here and
  // stored after the loop, so the whole grid is drawn for one anchor.
  for (size_t i = 0; i < 9; ++i) {
    const float cx = origin.x + 24.0f * static_cast<float>(i % 3), cy = origin.y + 24.0f * static_cast<float>(i / 3);
    const ImVec2 a(cx + 1, cy + 1), b(cx + 23, cy + 23);
    ImGui::SetCursorScreenPos(a);
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::InvisibleButton("anchor", v2(22, 22))) picked = i;
    ImGui::PopID();
    note_last_item_rect("qv-anchor." + std::to_string(i));
    // The hover test refers to the last item, the cell's button, so no other widget may be added
    // between the two.
    const Rgba8 fill = i == anchor ? brightened(p.control_fill) : ImGui::IsItemHovered() ? p.hover_fill : p.control_fill;
    dl->AddRectFilled(a, b, toolkit_colour(fill), 2);
    dl->AddRect(a, b, toolkit_colour(p.separator), 2, 0, 1);
    const ImVec2 c(cx + 12, cy + 12);
    if (i == anchor) dl->AddRectFilled(v2(c.x - 4, c.y - 4), v2(c.x + 4, c.y + 4), toolkit_colour(p.text), 1);
    if (const auto d = anchor_arrow_direction(i, anchor, shrink_x, shrink_y)) {
      const float dx = (*d)[0], dy = (*d)[1];
      const ImU32 col = toolkit_colour(p.text_secondary);
      // The shaft runs from 5 pixels behind the centre to 6 ahead. The head has its tip at 7.5 and
      // its base at 2.5, spread 3.5 to each side along the perpendicular (px, py). An arrow to the
      // right thus has the points (7.5, 0), (2.5, 3.5) and (2.5, -3.5).
      dl->AddLine(v2(c.x - 5 * dx, c.y - 5 * dy), v2(c.x + 6 * dx, c.y + 6 * dy), col, 1.3f);
      const float px = -dy, py = dx;
      dl->AddTriangleFilled(v2(c.x + 7.5f * dx, c.y + 7.5f * dy), v2(c.x + 2.5f * dx + 3.5f * px, c.y + 2.5f * dy + 3.5f * py),
                            v2(c.x + 2.5f * dx - 3.5f * px, c.y + 2.5f * dy - 3.5f * py), col);
    }
  }
  // The buttons moved the cursor by hand, so it goes back to the origin and one 72 × 72 item
  // reserves the grid's three rows and columns in the layout.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(v2(72, 72));
  if (picked) fields["anchor"] = std::string(kAnchors[*picked]);
}

void extension_color_row(json& fields) {
  label_cell("Canvas extension color:", 150);
  same_row();
  std::string_view current = text_or(fields, "extensionColor", "background");
  if (choice_combo_static("cs-ext", current, kExtension, 140)) fields["extensionColor"] = std::string(current);
  note_last_item_rect("qv-cs-ext");
}

void readout_row_body(std::string_view label, std::string_view value, Rgba8 colour) {
  label_cell(label);
  same_row();
  ImGui::AlignTextToFramePadding();
  const float top = ImGui::GetCursorPosY();
  // Centres 12 pixel text in the 22 pixel row and lifts it by one: (22 - 12) / 2 - 1 = 4 pixels
  // down.
  ImGui::SetCursorPosY(top + (kLabelHeight - 12) * 0.5f - 1);
  sized_text(InterfaceFont::Proportional, 12, colour, value);
}

void size_readout_row(std::string_view label, std::string_view value) {
  readout_row_body(label, value, theme_palette().text);
}

void size_dialog_body(json& fields) {
  // Writing by key into a JSON value such as an array or a string throws, so anything but an
  // object is replaced by an empty one first.
  if (!fields.is_object()) fields = json::object();
  if (text_or(fields, "__command", "") == "image.canvasSize") canvas_size_body(fields);
  else image_size_body(fields);
}

// Runs the command with the edited values, or returns a null JSON value as success, running
// nothing, when the size is as it was opened. Fields without a known command give an error.
base::expected<json, std::string> submit_size_dialog(AppState& state, const json& fields) {
  const std::string command(text_or(fields, "__command", ""));
  if (!is_size_dialog_command(command)) return base::unexpected(std::string("dialog has no command"));
  const double wo = number_or(fields, "__origW"), ho = number_or(fields, "__origH");
  bool unchanged = false;
  if (command == "image.imageSize") {
    // A known command can only have been read from an object, so the key lookups are valid here.
    // `contains` comes first because indexing a const object by a missing key is undefined.
    const json* res = fields.contains("resolution") ? &fields["resolution"] : nullptr;
    const json* orig = fields.contains("__origRes") ? &fields["__origRes"] : nullptr;
    // A resolution that is missing or null counts as unchanged. The resampling method is not
    // compared, so choosing another one alone runs nothing.
    const bool same_res = (!res || !res->is_number()) ? true
                          : orig && orig->is_number() && res->get<double>() == orig->get<double>();
    unchanged = same_number(fields, "width", wo) && same_number(fields, "height", ho) && same_res;
  } else if (bool_or(fields, "relative", false)) {
    // Relative fields hold differences, so no change means zero and not the opened size.
    unchanged = same_number(fields, "width", 0) && same_number(fields, "height", 0);
  } else {
    unchanged = same_number(fields, "width", wo) && same_number(fields, "height", ho);
  }
  if (unchanged) return json();
  json params = dialog_params_from_fields(fields);
  // A size chosen in percent goes as percent, so that a recorded action or a batch halves each document
  // it runs on instead of giving every one this document's pixels.
  if (text_or(fields, "__unit", "px") == "percent") {
    for (const auto& [key, base] : {std::pair{"width", wo}, std::pair{"height", ho}}) {
      const auto it = params.find(key);
      // The inverse of the field conversion: 500 pixels with 1000 opened go out as 50. A relative
      // change is also a share of the opened size, so 200 becomes 20.
      if (it != params.end() && it->is_number()) *it = it->get<double>() / std::max(base, 1.0) * 100;
    }
    params["unit"] = "percent";
  }
  return run_ui_command(state, command, std::move(params));
}

}  // namespace qv::ui
