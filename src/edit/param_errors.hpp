// The invalid-parameters errors of commands whose readers live apart from their handlers: each turns a
// message into "invalid parameters for `{id}`: {msg}" with its own command's id, so a reader cannot name
// the wrong command.
#pragma once

#include <string_view>

#include "engine/command_error.hpp"

namespace qv::edit {

inline engine::CommandError invalid_view_layer_mask(std::string_view msg) {
  return engine::CommandError::invalid_params("view.layerMask", msg);
}
inline engine::CommandError invalid_edit_transform(std::string_view msg) {
  return engine::CommandError::invalid_params("edit.transform", msg);
}
inline engine::CommandError invalid_define_variables(std::string_view msg) {
  return engine::CommandError::invalid_params("image.variables.define", msg);
}
inline engine::CommandError invalid_set_expanded(std::string_view msg) {
  return engine::CommandError::invalid_params("layer.setExpanded", msg);
}
inline engine::CommandError invalid_check_spelling(std::string_view msg) {
  return engine::CommandError::invalid_params("edit.checkSpelling", msg);
}
inline engine::CommandError invalid_rename_brush_group(std::string_view msg) {
  return engine::CommandError::invalid_params("brush.presets.renameGroup", msg);
}
inline engine::CommandError invalid_transform_selection(std::string_view msg) {
  return engine::CommandError::invalid_params("select.transformSelection", msg);
}
inline engine::CommandError invalid_color_range(std::string_view msg) {
  return engine::CommandError::invalid_params("select.colorRange", msg);
}

}  // namespace qv::edit
