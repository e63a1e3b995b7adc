// The option values of every tool, one record for the whole application, and its JSON form for tool
// presets: an object of all 56 keys written, an object (by key) or array (by position) read back, with
// missing fields at their defaults. Nothing is clamped here; the widgets and commands hold their ranges.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "base/expected.hpp"
#include "base/json_value.hpp"

namespace qv::ui {

struct ToolOptions {
  float tolerance = 32.0f;
  bool contiguous = true;
  bool anti_alias = true;
  bool sample_all_layers = false;
  float feather = 0.0f;
  float magnetic_width = 10.0f;
  float magnetic_contrast = 10.0f;
  float magnetic_frequency = 57.0f;
  std::string gradient_style = "linear";
  bool gradient_reverse = false;
  bool gradient_dither = true;
  bool gradient_classic = false;
  float fill_opacity = 100.0f;
  bool bucket_fill_pattern = false;
  std::string type_font = "Inter";
  std::string type_style = "Regular";
  float type_size = 48.0f;
  std::string type_aa = "sharp";
  std::string type_align = "left";
  bool clone_aligned = true;
  std::string clone_sample = "current";
  std::string spot_type = "contentAware";
  std::string tone_range = "midtones";
  float exposure = 50.0f;
  bool protect_tones = true;
  std::string sponge_mode = "desaturate";
  bool vibrance = true;
  float strength = 50.0f;
  bool protect_detail = true;
  bool finger_painting = false;
  bool enhance_edge = true;
  bool object_finder = true;
  std::string vector_mode = "path";
  std::string pen_kind = "standard";
  bool shape_fill = true;
  std::string shape_fill_color = "#000000";
  std::string shape_stroke_color = "#ffffff";
  // A paint that is no solid colour ({"gradient": {...}} as "shape.create" reads it) for the fill and
  // the stroke; null while the colour text above is the paint.
  base::JsonValue shape_fill_paint, shape_stroke_paint;
  float stroke_width = 0.0f;
  float corner_radius = 0.0f;
  uint32_t polygon_sides = 5;
  // The Polygon tool's star ratio in percent: 100 is a plain polygon, less pulls the inner points in.
  float polygon_star = 100.0f;
  float line_weight = 3.0f;
  std::string marquee_style = "normal";
  float marquee_width = 1.0f;
  float marquee_height = 1.0f;
  bool move_auto_select = true;
  std::string move_target = "layer";
  bool move_show_transform = false;
  std::string crop_ratio = "";
  // The ratio fields' numbers while one of them is still 0: kept here, since the stored ratio is made
  // only of two numbers, so a typed first number is not lost before its second.
  std::optional<std::array<float, 2>> crop_ratio_draft;
  bool crop_delete = true;
  float magic_eraser_opacity = 100.0f;
  std::string bg_sampling = "continuous";
  std::string bg_limits = "contiguous";
  float bg_tolerance = 50.0f;
  bool bg_protect_fg = false;
  bool zoom_scrubby = true;
  bool pencil_auto_erase = false;
  friend bool operator==(const ToolOptions&, const ToolOptions&) = default;
};

ToolOptions tool_options_default();
// Every field under its key; a float that is not finite is written as null (and no longer reads back).
nlohmann::json serialize_tool_options(const ToolOptions& o);
base::expected<ToolOptions, std::string> tool_options_from_json(const nlohmann::json& v);
// A preset's options over the current record: named members replace, the rest keep their current
// values; false (record unchanged) when the merged object does not read.
bool apply_preset_tool_options(ToolOptions& current, const nlohmann::json& preset_options);

}  // namespace qv::ui
