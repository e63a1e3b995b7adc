// The invalid-parameters errors of commands whose readers live apart from their handlers: a reader names
// its command by this enumeration, never by a spelled-out id, so it cannot name the wrong command.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "engine/command_error.hpp"

namespace qv::codecs {
struct CodecError;
}

namespace qv::edit {

enum class ParamsOf : uint8_t {
  ViewLayerMask,           // "view.layerMask"
  EditTransform,           // "edit.transform"
  DefineVariables,         // "image.variables.define"
  SetExpanded,             // "layer.setExpanded"
  CheckSpelling,           // "edit.checkSpelling"
  RenameBrushGroup,        // "brush.presets.renameGroup"
  TransformSelection,      // "select.transformSelection"
  ColorRange,              // "select.colorRange"
};

// The command's id.
std::string_view command_id_of(ParamsOf command);

// "invalid parameters for `{id}`: {msg}".
engine::CommandError invalid_params_of(ParamsOf command, std::string_view msg);

// The failures several command families report in the same words. The ones naming a command are
// InvalidParams of that command; the others are plain failures.
engine::CommandError no_preset_error(std::string_view id, std::string_view name);      // no preset "{name}"
engine::CommandError no_pattern_group_error(std::string_view id, std::string_view name);       // no group "{name}"
engine::CommandError no_pattern_error(std::string_view id, std::string_view name);     // no pattern "{name}"
engine::CommandError empty_pattern_error(std::string_view id);                         // the pattern is empty
engine::CommandError no_history_state_error(std::string_view id, uint64_t n, uint64_t last);
// "`state` must be a history state index, not {value}", the value in compact JSON.
engine::CommandError bad_history_state_error(std::string_view id, const nlohmann::json& value);
// The command's target did not resolve in the chosen history state's document (replaces the resolver's
// own message).
engine::CommandError missing_history_target_error();
engine::CommandError not_type_layer_error(std::string_view id, uint64_t layer);        // layer {id} is not a type layer
engine::CommandError empty_displacement_map_error();
engine::CommandError no_shape_path_error();
engine::CommandError smart_contents_unavailable_error();
engine::CommandError nothing_to_print_error();
// "render frame {n}: {error}" of a video render whose frame could not be written.
engine::CommandError render_frame_error(uint64_t frame, std::string_view error);
// "export `{path}`: {error}" of an export that could not write one of its files.
engine::CommandError export_file_error(std::string_view path, std::string_view error);

// The invalid-parameters errors of the commands that build many of their messages where they are
// found: "filter.vanishingPoint", "edit.fill" and "image.mode.colorTable".
engine::CommandError vanishing_point_params_error(std::string_view message);
engine::CommandError fill_params_error(std::string message);
engine::CommandError color_table_params_error(std::string message);
// An image codec's failure as a command's: a plain failure with the codec error's display text.
engine::CommandError codec_error_to_command_error(codecs::CodecError error);

}  // namespace qv::edit
