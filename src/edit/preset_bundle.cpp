/*
 * Turns brush presets and custom shapes into one JSON object and back. Reading looks up four
 * optional keys in turn, passes the two lists to the presets readers and fills a local record that
 * is returned only after the last key has passed, so the first error discards everything read
 * before it. Writing builds the brush entries itself, leaves the shapes to their own writer and
 * stamps the current format word and version; it too stops at the first entry that cannot be
 * written.
 */
#include "edit/preset_bundle.hpp"

#include <limits>
#include <utility>

#include "base/json.hpp"
#include "base/json_read.hpp"
#include "base/json_text.hpp"
#include "paint/brush_settings_json.hpp"
#include "presets/library_records.hpp"
#include "presets/store_files.hpp"

namespace qv::edit {

namespace {

using nlohmann::json;
using base::unexpected;

}  // namespace

base::expected<PresetFile, std::string> read_preset_file(const json& value) {
  if (!value.is_object()) return unexpected(base::invalid_type(value, "struct PresetFile"));
  PresetFile file;
  if (const json* format = base::json_member(value, "format")) {
    auto f = base::read_string(base::tree_value(*format));
    if (!f) return unexpected(std::move(f.error()));
    file.format = std::move(*f);
  }
  // The bound given to the reader is what lets the cast below narrow without losing bits:
  // 4294967295 fits, 4294967296 does not. An absent key leaves version 0.
  if (const json* version = base::json_member(value, "version")) {
    auto v = base::read_unsigned(base::tree_value(*version), std::numeric_limits<uint32_t>::max(), "u32");
    if (!v) return unexpected(std::move(v.error()));
    file.version = static_cast<uint32_t>(*v);
  }
  if (const json* brushes = base::json_member(value, "brushes")) {
    auto read = presets::brush_preset_list_from_value(*brushes);
    if (!read) return unexpected(std::move(read.error()));
    file.brushes = std::move(*read);
  }
  if (const json* shapes = base::json_member(value, "customShapes")) {
    auto read = presets::custom_shapes_from_value(*shapes);
    if (!read) return unexpected(std::move(read.error()));
    file.custom_shapes = std::move(*read);
  }
  return file;
}

base::expected<json, std::string> write_preset_file(std::span<const paint::BrushPreset> brushes,
                                                    std::span<const engine::CustomShape> shapes) {
  json brush_list = json::array();
  for (const paint::BrushPreset& p : brushes) {
    // The brush's value form is its preset-file text, which refuses what it could not read back.
    auto text = paint::brush_settings_to_json_text(p.brush);
    if (!text) return unexpected(std::move(text.error()));
    // Parsed back so that the settings nest in the entry as an object; the text itself would
    // become one quoted string.
    auto settings = base::parse_json_text(*text);
    if (!settings) return unexpected(settings.error().text());
    json entry{{"name", p.name}, {"brush", std::move(*settings)}, {"builtin", p.builtin}};
    if (!p.group.empty()) entry["group"] = p.group;
    brush_list.push_back(std::move(entry));
  }
  // The shapes' writer refuses a path it could not read back (a coordinate that is not finite).
  auto shape_list = presets::custom_shapes_to_value(std::vector<engine::CustomShape>(shapes.begin(), shapes.end()));
  if (!shape_list) return unexpected(std::move(shape_list.error()));
  return json{{"format", kPresetFileFormat},
              {"version", kPresetFileVersion},
              {"brushes", std::move(brush_list)},
              {"customShapes", std::move(*shape_list)}};
}

}  // namespace qv::edit
