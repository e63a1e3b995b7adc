/*
 * Ties the document's filter commands to their PSD smart-filter identities and builds the
 * descriptor holding a filter's settings. One table drives it: a caller finds a row by command,
 * class id or numeric id, then passes it with the JSON parameters to build_filter_descriptor. The
 * row's shape decides whether items are written from a list, an adjustment list is made, or no
 * descriptor is needed. Parameters that are missing or of the wrong type fall back to defaults,
 * while settings PSD cannot hold are reported as errors.
 */
#include "io/psd/filter_table.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "base/numeric.hpp"
#include "io/psd/adjustment_list.hpp"

namespace qv::io {
namespace {

using K = FilterItemKind;

// Each item gives the PSD key, the value kind, the JSON parameter name and the fallback. Several
// filters share this list, so a change here reaches all of them.
constexpr FilterItem kRadius[] = {{"Rds ", K::Pixels, "radius", 1}};
constexpr FilterItem kMotionBlur[] = {{"Angl", K::Long, "angle", 0}, {"Dstn", K::Pixels, "distance", 10}};
constexpr FilterItem kUnsharpMask[] = {
    {"Amnt", K::Percent, "amount", 50}, {"Rds ", K::Pixels, "radius", 1}, {"Thsh", K::Long, "threshold", 0}};
// The fallbacks of the distribution and flag items are not read; item_value uses "Unfr" and false
// when those parameters are missing.
constexpr FilterItem kAddNoise[] = {{"Dstr", K::Distribution, "distribution", 0},
                                    {"Nose", K::Percent, "amount", 12.5},
                                    {"Mnch", K::Flag, "monochromatic", 0},
                                    {"FlRs", K::Long, "seed", 0}};
constexpr FilterItem kMosaic[] = {{"ClSz", K::Pixels, "cellSize", 10}};
constexpr FilterItem kEmboss[] = {
    {"Angl", K::Long, "angle", 135}, {"Hght", K::Long, "height", 3}, {"Amnt", K::Long, "amount", 100}};

// A class id of four bytes read as a big-endian number: the filter id PSD gives such filters.
constexpr int32_t char_id_number(std::string_view id) {
  // The uint8_t casts stop a signed char from spreading its sign bit over the higher bytes. "GsnB"
  // is 0x47736E42, or 1198747202. The id must have at least four characters, trailing space
  // included, as in "Mdn ".
  return int32_t(uint32_t(uint8_t(id[0])) << 24 | uint32_t(uint8_t(id[1])) << 16 | uint32_t(uint8_t(id[2])) << 8 |
                 uint32_t(uint8_t(id[3])));
}

// The numeric id is derived from the class id, so filters whose number is unrelated to it, such as
// "boxblur" with 840, are spelled out in the table instead.
constexpr SmartFilterRow items_row(std::string_view cls, std::string_view name, std::string_view command,
                                   std::span<const FilterItem> items, bool radius_only = false) {
  return {cls, name, command, char_id_number(cls), FilterShape::Items, items, radius_only};
}

// The copy has no bound of its own, so `unit_id` must not be longer than an OsType.
psd::DescValue unit(std::string_view unit_id, double v) {
  psd::OsType u{};
  std::copy(unit_id.begin(), unit_id.end(), u.begin());
  return {psd::DescUnitFloat{u, v}};
}

psd::DescValue item_value(const FilterItem& item, const nlohmann::json& params) {
  const double number = filter_param_number(params, item.param).value_or(item.fallback);
  switch (item.kind) {
    case K::Pixels:
      return unit("#Pxl", number);
    case K::Percent:
      return unit("#Prc", number);
    case K::Long:
      return {filter_long(number)};
    case K::Distribution: {
      const auto it = params.is_object() ? params.find(item.param) : params.end();
      // Anything but the string "gaussian", a missing parameter included, is written as uniform.
      const bool gaussian = it != params.end() && *it == "gaussian";
      return {psd::DescEnum{psd::DescKey::char_id("Dstr"), psd::DescKey::char_id(gaussian ? "Gsn " : "Unfr")}};
    }
    case K::Flag: {
      const auto it = params.is_object() ? params.find(item.param) : params.end();
      // The type is tested first because get<bool> throws on other JSON types; a number 1
      // therefore counts as false.
      return {it != params.end() && it->is_boolean() && it->get<bool>()};
    }
  }
  return {};
}

}  // namespace

// The size has to follow the number of rows: too small does not compile, too large leaves blank
// rows that an empty command or class id would match.
const std::array<SmartFilterRow, 14> smart_filter_table{{
    items_row("GsnB", "Gaussian Blur...", "filter.blur.gaussianBlur", kRadius, true),
    {"boxblur", "Box Blur...", "filter.blur.boxBlur", 840, FilterShape::Items, kRadius, true},
    items_row("MtnB", "Motion Blur...", "filter.blur.motionBlur", kMotionBlur),
    items_row("UnsM", "Unsharp Mask...", "filter.sharpen.unsharpMask", kUnsharpMask),
    items_row("AdNs", "Add Noise...", "filter.noise.addNoise", kAddNoise),
    items_row("Mdn ", "Median...", "filter.noise.median", kRadius, true),
    items_row("HghP", "High Pass...", "filter.other.highPass", kRadius, true),
    items_row("Mxm ", "Maximum...", "filter.other.maximum", kRadius, true),
    items_row("Mnm ", "Minimum...", "filter.other.minimum", kRadius, true),
    items_row("Msc ", "Mosaic...", "filter.pixelate.mosaic", kMosaic),
    items_row("Embs", "Emboss...", "filter.stylize.emboss", kEmboss),
    {"Lvls", "Levels...", "image.adjustments.levels", char_id_number("Lvls"), FilterShape::Levels, {}, false},
    {"Crvs", "Curves...", "image.adjustments.curves", char_id_number("Crvs"), FilterShape::Curves, {}, false},
    {"adaptCorrect", "Shado&ws/Highlights...", "image.adjustments.shadowsHighlights", 781,
     FilterShape::ShadowsHighlights, {}, false},
}};

// The match is exact, and the pointer refers to the static table, so callers never own it.
const SmartFilterRow* smart_filter_row_by_command(std::string_view command) {
  for (const SmartFilterRow& row : smart_filter_table)
    if (row.command == command) return &row;
  return nullptr;
}

const SmartFilterRow* smart_filter_row_by_class(std::string_view class_id) {
  for (const SmartFilterRow& row : smart_filter_table)
    if (row.class_id == class_id) return &row;
  return nullptr;
}

const SmartFilterRow* smart_filter_row_by_id(int32_t filter_id) {
  for (const SmartFilterRow& row : smart_filter_table)
    if (row.filter_id == filter_id) return &row;
  return nullptr;
}

// JSON booleans are not numbers here, so true gives nothing instead of 1. Infinities and NaN are
// refused too, leaving the caller's fallback to apply.
std::optional<double> filter_param_number(const nlohmann::json& params, std::string_view key) {
  if (!params.is_object()) return std::nullopt;
  const auto it = params.find(key);
  if (it == params.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// Keys matched here do not count as filter settings, so they do not make a Shadows/Highlights
// filter look customised.
bool engine_param_key(std::string_view key) { return key == "layer" || key.starts_with("__"); }

// Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int32_t filter_long(double value) { return base::saturate_cast<int32_t>(std::round(value)); }

// There are three outcomes: a descriptor, an empty optional when the filter is written without
// one, or an error text when its settings cannot be expressed.
base::expected<std::optional<psd::Descriptor>, std::string> build_filter_descriptor(const SmartFilterRow& row,
                                                                                  const nlohmann::json& params) {
  using Result = base::expected<std::optional<psd::Descriptor>, std::string>;
  // Only rows marked radius_only are checked, and only the value "roundness" is refused; other
  // values of "preserve" are ignored.
  if (row.radius_only && params.is_object()) {
    const auto it = params.find("preserve");
    if (it != params.end() && *it == "roundness")
      return base::unexpected<std::string>("\u201cpreserve roundness\u201d has no Dorarezoz equivalent");
  }
  psd::Descriptor d;
  d.class_id = psd::desc_key_from_bytes(row.class_id);
  switch (row.shape) {
    case FilterShape::Items:
      // Items are added in the order of the row's list, and every one is written, with its default
      // if need be.
      for (const FilterItem& item : row.items) d = psd::descriptor_with(std::move(d), item.key, item_value(item, params));
      return Result(std::move(d));
    case FilterShape::Levels:
    case FilterShape::Curves: {
      auto list = write_adjustment_list(params, row.shape == FilterShape::Curves);
      if (!list) return base::unexpected<std::string>(std::move(list.error()));
      return Result(psd::descriptor_with(std::move(d), "Adjs", {std::move(*list)}));
    }
    // Values are not compared with defaults: one key such as "amount" is enough to refuse,
    // whatever it holds, while "layer" and keys starting with "__" pass.
    case FilterShape::ShadowsHighlights:
      if (params.is_object())
        for (const auto& [key, value] : params.items())
          if (!engine_param_key(key))
            return base::unexpected<std::string>("only default Shadows/Highlights settings are written to PSD");
      return Result(std::nullopt);
  }
  return Result(std::nullopt);
}

}  // namespace qv::io
