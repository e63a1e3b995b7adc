/*
 * Moves the tool options between the in-memory record and JSON, and lays a preset over the current
 * values. Writing is a hand-kept list of keys, while reading goes through a field table, so the
 * two must name the same keys. Applying a preset joins both: the current record is written out,
 * the preset's members overwrite their keys, and the result is read back as a whole. The caller's
 * record is replaced only when that read succeeds.
 */
#include "ui/state/tool_options.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "base/json_record.hpp"

namespace qv::ui {

namespace {

using namespace base;

// Reading is driven by this table, and the order of its rows is also the order in which an array
// is read by position. Adding a field at the end keeps the earlier positions as they are, while
// inserting or moving one shifts the meaning of those after it. Each field is Absent::Defaulted,
// so a shorter or older object still reads. A new option needs a row here and a line in
// serialize_tool_options under the same key.
constexpr auto kToolOptionsTable = record<ToolOptions>(
    "ToolOptions", field<&ToolOptions::tolerance, F32Codec>("tolerance", Absent::Defaulted),
    field<&ToolOptions::contiguous, BoolCodec>("contiguous", Absent::Defaulted),
    field<&ToolOptions::anti_alias, BoolCodec>("anti_alias", Absent::Defaulted),
    field<&ToolOptions::sample_all_layers, BoolCodec>("sample_all_layers", Absent::Defaulted),
    field<&ToolOptions::feather, F32Codec>("feather", Absent::Defaulted),
    field<&ToolOptions::magnetic_width, F32Codec>("magnetic_width", Absent::Defaulted),
    field<&ToolOptions::magnetic_contrast, F32Codec>("magnetic_contrast", Absent::Defaulted),
    field<&ToolOptions::magnetic_frequency, F32Codec>("magnetic_frequency", Absent::Defaulted),
    field<&ToolOptions::gradient_style, StringCodec>("gradient_style", Absent::Defaulted),
    field<&ToolOptions::gradient_reverse, BoolCodec>("gradient_reverse", Absent::Defaulted),
    field<&ToolOptions::gradient_dither, BoolCodec>("gradient_dither", Absent::Defaulted),
    field<&ToolOptions::gradient_classic, BoolCodec>("gradient_classic", Absent::Defaulted),
    field<&ToolOptions::fill_opacity, F32Codec>("fill_opacity", Absent::Defaulted),
    field<&ToolOptions::bucket_fill_pattern, BoolCodec>("bucket_fill_pattern", Absent::Defaulted),
    field<&ToolOptions::type_font, StringCodec>("type_font", Absent::Defaulted),
    field<&ToolOptions::type_style, StringCodec>("type_style", Absent::Defaulted),
    field<&ToolOptions::type_size, F32Codec>("type_size", Absent::Defaulted),
    field<&ToolOptions::type_aa, StringCodec>("type_aa", Absent::Defaulted),
    field<&ToolOptions::type_align, StringCodec>("type_align", Absent::Defaulted),
    field<&ToolOptions::clone_aligned, BoolCodec>("clone_aligned", Absent::Defaulted),
    field<&ToolOptions::clone_sample, StringCodec>("clone_sample", Absent::Defaulted),
    field<&ToolOptions::spot_type, StringCodec>("spot_type", Absent::Defaulted),
    field<&ToolOptions::tone_range, StringCodec>("tone_range", Absent::Defaulted),
    field<&ToolOptions::exposure, F32Codec>("exposure", Absent::Defaulted),
    field<&ToolOptions::protect_tones, BoolCodec>("protect_tones", Absent::Defaulted),
    field<&ToolOptions::sponge_mode, StringCodec>("sponge_mode", Absent::Defaulted),
    field<&ToolOptions::vibrance, BoolCodec>("vibrance", Absent::Defaulted),
    field<&ToolOptions::strength, F32Codec>("strength", Absent::Defaulted),
    field<&ToolOptions::protect_detail, BoolCodec>("protect_detail", Absent::Defaulted),
    field<&ToolOptions::finger_painting, BoolCodec>("finger_painting", Absent::Defaulted),
    field<&ToolOptions::enhance_edge, BoolCodec>("enhance_edge", Absent::Defaulted),
    field<&ToolOptions::object_finder, BoolCodec>("object_finder", Absent::Defaulted),
    field<&ToolOptions::vector_mode, StringCodec>("vector_mode", Absent::Defaulted),
    field<&ToolOptions::pen_kind, StringCodec>("pen_kind", Absent::Defaulted),
    field<&ToolOptions::shape_fill, BoolCodec>("shape_fill", Absent::Defaulted),
    field<&ToolOptions::shape_fill_color, StringCodec>("shape_fill_color", Absent::Defaulted),
    field<&ToolOptions::shape_stroke_color, StringCodec>("shape_stroke_color", Absent::Defaulted),
    field<&ToolOptions::shape_fill_paint, JsonAnyCodec>("shape_fill_paint", Absent::Defaulted),
    field<&ToolOptions::shape_stroke_paint, JsonAnyCodec>("shape_stroke_paint", Absent::Defaulted),
    field<&ToolOptions::stroke_width, F32Codec>("stroke_width", Absent::Defaulted),
    field<&ToolOptions::corner_radius, F32Codec>("corner_radius", Absent::Defaulted),
    field<&ToolOptions::polygon_sides, U32Codec>("polygon_sides", Absent::Defaulted),
    field<&ToolOptions::polygon_star, F32Codec>("polygon_star", Absent::Defaulted),
    field<&ToolOptions::line_weight, F32Codec>("line_weight", Absent::Defaulted),
    field<&ToolOptions::marquee_style, StringCodec>("marquee_style", Absent::Defaulted),
    field<&ToolOptions::marquee_width, F32Codec>("marquee_width", Absent::Defaulted),
    field<&ToolOptions::marquee_height, F32Codec>("marquee_height", Absent::Defaulted),
    field<&ToolOptions::move_auto_select, BoolCodec>("move_auto_select", Absent::Defaulted),
    field<&ToolOptions::move_target, StringCodec>("move_target", Absent::Defaulted),
    field<&ToolOptions::move_show_transform, BoolCodec>("move_show_transform", Absent::Defaulted),
    field<&ToolOptions::crop_ratio, StringCodec>("crop_ratio", Absent::Defaulted),
    field<&ToolOptions::crop_delete, BoolCodec>("crop_delete", Absent::Defaulted),
    field<&ToolOptions::magic_eraser_opacity, F32Codec>("magic_eraser_opacity", Absent::Defaulted),
    field<&ToolOptions::bg_sampling, StringCodec>("bg_sampling", Absent::Defaulted),
    field<&ToolOptions::bg_limits, StringCodec>("bg_limits", Absent::Defaulted),
    field<&ToolOptions::bg_tolerance, F32Codec>("bg_tolerance", Absent::Defaulted),
    field<&ToolOptions::bg_protect_fg, BoolCodec>("bg_protect_fg", Absent::Defaulted),
    field<&ToolOptions::zoom_scrubby, BoolCodec>("zoom_scrubby", Absent::Defaulted),
    field<&ToolOptions::pencil_auto_erase, BoolCodec>("pencil_auto_erase", Absent::Defaulted));

nlohmann::json float_value(float v) { return std::isfinite(v) ? nlohmann::json(static_cast<double>(v)) : nlohmann::json(); }

}  // namespace

// The defaults live in the member initialisers of ToolOptions, the same values a missing key falls
// back to.
ToolOptions tool_options_default() { return ToolOptions{}; }

// apply_preset_tool_options depends on this list being complete. If a field had a row in the table
// but no line here, applying a preset that does not name it would put it back to its default
// instead of keeping the current value.
nlohmann::json serialize_tool_options(const ToolOptions& o) {
  nlohmann::json j = nlohmann::json::object();
  j["tolerance"] = float_value(o.tolerance);
  j["contiguous"] = o.contiguous;
  j["anti_alias"] = o.anti_alias;
  j["sample_all_layers"] = o.sample_all_layers;
  j["feather"] = float_value(o.feather);
  j["magnetic_width"] = float_value(o.magnetic_width);
  j["magnetic_contrast"] = float_value(o.magnetic_contrast);
  j["magnetic_frequency"] = float_value(o.magnetic_frequency);
  j["gradient_style"] = o.gradient_style;
  j["gradient_reverse"] = o.gradient_reverse;
  j["gradient_dither"] = o.gradient_dither;
  j["gradient_classic"] = o.gradient_classic;
  j["fill_opacity"] = float_value(o.fill_opacity);
  j["bucket_fill_pattern"] = o.bucket_fill_pattern;
  j["type_font"] = o.type_font;
  j["type_style"] = o.type_style;
  j["type_size"] = float_value(o.type_size);
  j["type_aa"] = o.type_aa;
  j["type_align"] = o.type_align;
  j["clone_aligned"] = o.clone_aligned;
  j["clone_sample"] = o.clone_sample;
  j["spot_type"] = o.spot_type;
  j["tone_range"] = o.tone_range;
  j["exposure"] = float_value(o.exposure);
  j["protect_tones"] = o.protect_tones;
  j["sponge_mode"] = o.sponge_mode;
  j["vibrance"] = o.vibrance;
  j["strength"] = float_value(o.strength);
  j["protect_detail"] = o.protect_detail;
  j["finger_painting"] = o.finger_painting;
  j["enhance_edge"] = o.enhance_edge;
  j["object_finder"] = o.object_finder;
  j["vector_mode"] = o.vector_mode;
  j["pen_kind"] = o.pen_kind;
  j["shape_fill"] = o.shape_fill;
  j["shape_fill_color"] = o.shape_fill_color;
  j["shape_stroke_color"] = o.shape_stroke_color;
  // The paints are written as whole JSON values, and null is a normal value here: it says that the
  // colour text is the paint. That differs from a null in a float field, which stands for a number
  // that could not be written.
  j["shape_fill_paint"] = o.shape_fill_paint.get();
  j["shape_stroke_paint"] = o.shape_stroke_paint.get();
  j["stroke_width"] = float_value(o.stroke_width);
  j["corner_radius"] = float_value(o.corner_radius);
  j["polygon_sides"] = o.polygon_sides;
  j["polygon_star"] = float_value(o.polygon_star);
  j["line_weight"] = float_value(o.line_weight);
  j["marquee_style"] = o.marquee_style;
  j["marquee_width"] = float_value(o.marquee_width);
  j["marquee_height"] = float_value(o.marquee_height);
  j["move_auto_select"] = o.move_auto_select;
  j["move_target"] = o.move_target;
  j["move_show_transform"] = o.move_show_transform;
  // Only the finished ratio text is written. crop_ratio_draft holds a half-typed entry and has no
  // key here or in the table.
  j["crop_ratio"] = o.crop_ratio;
  j["crop_delete"] = o.crop_delete;
  j["magic_eraser_opacity"] = float_value(o.magic_eraser_opacity);
  j["bg_sampling"] = o.bg_sampling;
  j["bg_limits"] = o.bg_limits;
  j["bg_tolerance"] = float_value(o.bg_tolerance);
  j["bg_protect_fg"] = o.bg_protect_fg;
  j["zoom_scrubby"] = o.zoom_scrubby;
  j["pencil_auto_erase"] = o.pencil_auto_erase;
  return j;
}

// Missing fields take their defaults, not the current values, so this suits reading a complete
// stored record. To change a few options of a live record, use apply_preset_tool_options, which
// fills the gaps first.
base::expected<ToolOptions, std::string> tool_options_from_json(const nlohmann::json& v) {
  return read_record(kToolOptionsTable, tree_value(v));
}

// With a current tolerance of 40 and feather of 3, the preset {"tolerance": 10} gives tolerance 10
// and feather 3. A float in the current record that is not finite is merged as null, so the call
// returns false unless the preset supplies that key.
bool apply_preset_tool_options(ToolOptions& current, const nlohmann::json& preset_options) {
  // The merge goes by key, and calling key() on an array's iterator throws. Arrays are therefore
  // refused here, although tool_options_from_json reads them by position.
  if (!preset_options.is_object()) return false;
  nlohmann::json merged = serialize_tool_options(current);
  // Values are copied without a look at their type or name; the read below judges the merged
  // object as a whole. One member that does not read therefore rejects the entire preset, not just
  // that option.
  for (auto it = preset_options.begin(); it != preset_options.end(); ++it) merged[it.key()] = it.value();
  auto r = tool_options_from_json(merged);
  if (!r) return false;
  // The only write to the caller's record, made after the last step that can return false, so a
  // half-applied preset cannot occur.
  current = std::move(*r);
  return true;
}

}  // namespace qv::ui
