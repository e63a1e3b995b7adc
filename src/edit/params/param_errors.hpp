// The invalid-parameters errors of commands whose readers live apart from their handlers: a reader names
// its command by this enumeration, never by a spelled-out id, so it cannot name the wrong command.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/command_error.hpp"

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

}  // namespace qv::edit
