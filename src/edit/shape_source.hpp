// Which path of a document a custom shape is taken from, for Define Custom Shape and new shape presets.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "doc/document.hpp"
#include "vector/path.hpp"

namespace qv::edit {

// "work" names the work path, another name the first saved path of that name; without a name the work
// path, the active Shape layer's path, the active layer's vector mask, then the last saved path. Only
// paths with a subpath count.
std::optional<vector::Path> shape_source_path(const doc::Document& document, std::optional<uint64_t> active_layer,
                                              std::optional<std::string_view> name);

}  // namespace qv::edit
