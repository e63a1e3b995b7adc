// The command ids of the parameter errors.
#include "edit/params/param_errors.hpp"

#include <array>

namespace qv::edit {

namespace {

constexpr std::array<std::string_view, 8> kIds{
    "view.layerMask",     "edit.transform",           "image.variables.define",    "layer.setExpanded",
    "edit.checkSpelling", "brush.presets.renameGroup", "select.transformSelection", "select.colorRange",
};

}  // namespace

std::string_view command_id_of(ParamsOf command) {
  return kIds.at(static_cast<size_t>(command));
}

engine::CommandError invalid_params_of(ParamsOf command, std::string_view msg) {
  return engine::CommandError::invalid_params(command_id_of(command), msg);
}

}  // namespace qv::edit
