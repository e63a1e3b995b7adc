// The command ids of the parameter errors.
#include "edit/params/param_errors.hpp"

#include <fmt/format.h>

#include <array>
#include <nlohmann/json.hpp>

#include "base/json_quote.hpp"
#include "base/messages.hpp"
#include "codecs/image/decoded_image.hpp"

namespace qv::edit {

namespace {

// Indexed by the numeric value of ParamsOf, so the order here must match the enumeration:
// ColorRange is 7 and picks the last entry. A new enumerator needs its id at the same position and
// a larger array size; otherwise commands would report under each other's ids.
constexpr std::array<std::string_view, 8> kIds{
    "view.layerMask",     "edit.transform",           "image.variables.define",    "layer.setExpanded",
    "edit.checkSpelling", "brush.presets.renameGroup", "select.transformSelection", "select.colorRange",
};

}  // namespace

std::string_view command_id_of(ParamsOf command) {
  // The checked access throws std::out_of_range for a value past the table instead of reading
  // beyond it.
  return kIds.at(static_cast<size_t>(command));
}

engine::CommandError invalid_params_of(ParamsOf command, std::string_view msg) {
  return engine::CommandError::invalid_params(command_id_of(command), msg);
}

// Takes the id as text because the caller picks the command, unlike the errors keyed by ParamsOf.
// The name goes between the quotes as it is, without escaping.
engine::CommandError no_preset_error(std::string_view id, std::string_view name) {
  return engine::CommandError::invalid_params(id, fmt::format("no preset \"{}\"", name));
}

engine::CommandError no_pattern_group_error(std::string_view id, std::string_view name) {
  return engine::CommandError::invalid_params(id, fmt::format("no group \"{}\"", name));
}

engine::CommandError no_pattern_error(std::string_view id, std::string_view name) {
  return engine::CommandError::invalid_params(id, fmt::format("no pattern \"{}\"", name));
}

engine::CommandError empty_pattern_error(std::string_view id) {
  return engine::CommandError::invalid_params(id, "the pattern is empty");
}

// Both ends of the printed range are inclusive, so `last` is the highest valid index and not the
// number of states: n = 7 with last = 4 reads "no history state 7 (0..=4)".
engine::CommandError no_history_state_error(std::string_view id, uint64_t n, uint64_t last) {
  return engine::CommandError::invalid_params(id, fmt::format("no history state {} (0..={})", n, last));
}

// Takes the raw JSON value because it may be of any type, such as a string or an object, and the
// message shows what was passed.
engine::CommandError bad_history_state_error(std::string_view id, const nlohmann::json& value) {
  return engine::CommandError::invalid_params(
      id, fmt::format("`state` must be a history state index, not {}", base::json_for_message(value)));
}

// A plain failure carries no command id, so this one text serves whichever command was aiming at
// the target.
engine::CommandError missing_history_target_error() {
  return engine::CommandError::failed("the target did not exist (as pixels, a mask or a channel) in that history state");
}

engine::CommandError not_type_layer_error(std::string_view id, uint64_t layer) {
  return engine::CommandError::invalid_params(id, fmt::format("layer {} is not a type layer", layer));
}

engine::CommandError empty_displacement_map_error() {
  return engine::CommandError::failed("the displacement map is empty");
}

engine::CommandError no_shape_path_error() {
  return engine::CommandError::failed("active layer has no shape path or vector mask");
}

engine::CommandError smart_contents_unavailable_error() {
  return engine::CommandError::failed("the smart object's contents are unavailable");
}

engine::CommandError nothing_to_print_error() { return engine::CommandError::failed("nothing to print"); }

// The inner error text is appended unchanged: frame 12 with "disk full" gives "render frame 12:
// disk full".
engine::CommandError render_frame_error(uint64_t frame, std::string_view error) {
  return engine::CommandError::failed(fmt::format("render frame {}: {}", frame, error));
}

// The wording comes from kExportFailed, and the keys here have to match the placeholder names in
// that message.
engine::CommandError export_file_error(std::string_view path, std::string_view error) {
  return engine::CommandError::failed(
      base::compose(base::msg::kExportFailed, {{"path", path}, {"error", error}}));
}

engine::CommandError vanishing_point_params_error(std::string_view message) {
  return engine::CommandError::invalid_params("filter.vanishingPoint", message);
}

engine::CommandError fill_params_error(std::string message) {
  return engine::CommandError::invalid_params("edit.fill", message);
}

engine::CommandError color_table_params_error(std::string message) {
  return engine::CommandError::invalid_params("image.mode.colorTable", message);
}

// Only the display text is carried over, so a caller that needs to tell codec errors apart must do
// it before this call.
engine::CommandError codec_error_to_command_error(codecs::CodecError error) {
  return engine::CommandError::failed(codecs::fmt_codec_error(error));
}

}  // namespace qv::edit
