#include "ui/panels/info/info.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/numeric.hpp"
#include "compose/content.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/guides.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace {

constexpr float kDocLineSize = 11.5f;
constexpr std::string_view kNoValue = "\u2013";

std::string_view unit_suffix(prefs::Units unit) {
  switch (unit) {
    case prefs::Units::Pixels: return "";
    case prefs::Units::Inches: return "in";
    case prefs::Units::Cm: return "cm";
    case prefs::Units::Mm: return "mm";
    case prefs::Units::Points: return "pt";
    case prefs::Units::Picas: return "pc";
    case prefs::Units::Percent: return "%";
  }
  return "";
}

std::string byte_text(float v) {
  const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  return std::to_string(static_cast<int>(std::lround(c * 255.0f)));
}

// Label and value pairs, two pairs to a row; each value's cell is noted under its salt.
struct Readout {
  std::string_view label;
  std::string value;
  std::string_view salt;
};
void readout_grid(const char* id, const InfoTextStyle& style, std::span<const Readout> cells) {
  if (!ImGui::BeginTable(id, 4, ImGuiTableFlags_SizingStretchSame)) return;
  for (const Readout& c : cells) {
    ImGui::TableNextColumn();
    sized_text(InterfaceFont::Proportional, style.size, style.secondary, i18n::tr(c.label));
    ImGui::TableNextColumn();
    sized_text(InterfaceFont::Proportional, style.size, style.primary, c.value);
    note_last_item_rect(c.salt);
  }
  ImGui::EndTable();
}

}  // namespace

std::optional<InfoPixel> info_pointer_pixel(const std::optional<std::array<double, 2>>& pointer, uint32_t width,
                                            uint32_t height) {
  if (!pointer) return std::nullopt;
  const int32_t x = base::saturate_cast<int32_t>(std::floor((*pointer)[0]));
  const int32_t y = base::saturate_cast<int32_t>(std::floor((*pointer)[1]));
  if (x < 0 || y < 0 || static_cast<uint32_t>(x) >= width || static_cast<uint32_t>(y) >= height) return std::nullopt;
  return InfoPixel{x, y};
}

std::optional<InfoColor> info_sample(AppState& state, const InfoPixel& pixel) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot) return std::nullopt;
  InfoSampleCache& cache = state.info_sample;
  const uint64_t revision = slot->revision;
  if (cache.valid && cache.x == pixel[0] && cache.y == pixel[1] && cache.revision == revision) return cache.color;
  // The pixel is inside the document, so both coordinates are non-negative.
  const nlohmann::json params = {{"x", static_cast<uint32_t>(pixel[0])}, {"y", static_cast<uint32_t>(pixel[1])}};
  const engine::CommandResult answer = engine::execute_command_and_wait(state.engine, "document.pixel", params);
  if (!answer) return std::nullopt;
  const auto values = vec_f32_from_json(engine::result_value(answer));
  if (!values || values->size() < 4) return std::nullopt;
  cache = {true, pixel[0], pixel[1], revision, {(*values)[0], (*values)[1], (*values)[2], (*values)[3]}};
  return cache.color;
}

std::optional<geom::Rect> info_selection_bounds(const doc::Document& d) {
  if (!d.selection) return std::nullopt;
  const geom::Rect canvas{0, 0, base::saturate_i32(d.width), base::saturate_i32(d.height)};
  const std::vector<float> fill = raster::default_pixel_values(*d.selection);
  const bool default_selected = !fill.empty() && fill[0] > 0;
  const geom::Rect bounds = geom::rect_intersect(default_selected ? canvas : compose::nonzero_bounds(*d.selection), canvas);
  if (bounds.empty()) return std::nullopt;
  return bounds;
}

std::string info_length_text(double pixels, const InfoAxis& axis) {
  const prefs::Units unit = axis.units.rulers;
  const double per_unit = ruler_unit_pixels(unit, axis.units.point_size, static_cast<float>(axis.resolution), axis.extent);
  const double value = per_unit > 0 && std::isfinite(per_unit) ? pixels / per_unit : pixels;
  std::string text = ruler_label(value, unit == prefs::Units::Pixels ? 1.0 : 0.01, unit);
  const std::string_view suffix = unit_suffix(unit);
  if (!suffix.empty()) text.append(unit == prefs::Units::Percent ? "" : " ").append(suffix);
  return text;
}

void info_color_readouts(const InfoTextStyle& style, const std::optional<InfoColor>& sample) {
  const auto channel = [&](size_t i) { return sample ? byte_text((*sample)[i]) : std::string(kNoValue); };
  std::string alpha(kNoValue);
  if (sample) {
    const float a = std::isnan((*sample)[3]) ? 0.0f : std::clamp((*sample)[3], 0.0f, 1.0f);
    alpha = std::to_string(static_cast<int>(std::lround(a * 100.0f))) + "%";
  }
  const Readout cells[] = {{"R:", channel(0), "qv-info-r"},
                           {"A:", std::move(alpha), "qv-info-a"},
                           {"G:", channel(1), "qv-info-g"},
                           {"", "", "qv-info-pad"},
                           {"B:", channel(2), "qv-info-b"}};
  readout_grid("info-colour", style, cells);
}

void info_position_readouts(const InfoTextStyle& style, const std::optional<InfoPixel>& pixel, const InfoAxis& x,
                            const InfoAxis& y, const std::optional<geom::Rect>& selection) {
  const auto length = [](const auto& present, double pixels, const InfoAxis& axis) {
    return present ? info_length_text(pixels, axis) : std::string(kNoValue);
  };
  const Readout cells[] = {
      {"X:", length(pixel, pixel ? (*pixel)[0] : 0, x), "qv-info-x"},
      {"W:", length(selection, selection ? static_cast<double>(selection->width()) : 0, x), "qv-info-w"},
      {"Y:", length(pixel, pixel ? (*pixel)[1] : 0, y), "qv-info-y"},
      {"H:", length(selection, selection ? static_cast<double>(selection->height()) : 0, y), "qv-info-h"},
  };
  readout_grid("info-position", style, cells);
}

std::string info_document_line(uint32_t width, uint32_t height) {
  return i18n::tr_format("Doc: {w} \u00d7 {h} px", {{"w", std::to_string(width)}, {"h", std::to_string(height)}});
}

nlohmann::json info_readouts_json(const AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return nullptr;
  const doc::Document& d = *slot->document;
  const auto& pointer = state.canvas.pointer_doc;
  const std::optional<InfoPixel> pixel = info_pointer_pixel(pointer, d.width, d.height);
  const InfoSampleCache& c = state.info_sample;
  const bool current = pixel && c.valid && c.x == (*pixel)[0] && c.y == (*pixel)[1] && c.revision == slot->revision;
  const auto finite = [](double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(); };
  nlohmann::json sample = nullptr;
  if (current) {
    sample = nlohmann::json::array();
    for (float v : c.color) sample.push_back(finite(v));
  }
  return {{"pointer", pointer ? nlohmann::json{finite((*pointer)[0]), finite((*pointer)[1])} : nlohmann::json()},
          {"pixel", pixel ? nlohmann::json{(*pixel)[0], (*pixel)[1]} : nlohmann::json()},
          {"sample", std::move(sample)},
          {"document", info_document_line(d.width, d.height)}};
}

void info_panel(AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return;
  const doc::Document& d = *slot->document;
  const ThemePalette& p = theme_palette();
  const InfoTextStyle style{p.text, p.text_secondary, 12};
  const std::optional<InfoPixel> pixel = info_pointer_pixel(state.canvas.pointer_doc, d.width, d.height);
  // The read below may replace the slot's snapshot, so the document's facts are taken first.
  const uint32_t width = d.width, height = d.height;
  const double resolution = d.resolution_dpi;
  const std::optional<geom::Rect> selection = info_selection_bounds(d);
  const std::optional<InfoColor> sample = pixel ? info_sample(state, *pixel) : std::nullopt;
  info_color_readouts(style, sample);
  separator_line();
  const prefs::UnitsAndRulers& units = state.engine.preferences.units_and_rulers;
  info_position_readouts(style, pixel, {resolution, units, width}, {resolution, units, height}, selection);
  separator_line();
  // Made again only when the size or the language's text changes: a steady frame makes no string.
  thread_local struct {
    uint32_t width = 0, height = 0;
    const char* pattern = nullptr;
    std::string text;
  } doc_line;
  const char* pattern = i18n::tr("Doc: {w} \u00d7 {h} px").data();
  if (doc_line.text.empty() || doc_line.width != width || doc_line.height != height || doc_line.pattern != pattern) {
    doc_line.text = info_document_line(width, height);
    doc_line.width = width;
    doc_line.height = height;
    doc_line.pattern = pattern;
  }
  sized_text(InterfaceFont::Proportional, kDocLineSize, p.text_secondary, doc_line.text);
  note_last_item_rect("qv-info-doc");
}

}  // namespace qv::ui
