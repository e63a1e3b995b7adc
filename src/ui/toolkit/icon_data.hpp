// The icon set's drawings compiled into the program when it is built (name, SVG text), in name order;
// empty when the build found no icon set.
#pragma once

#include <span>
#include <string_view>
#include <utility>

namespace qv::ui {

std::span<const std::pair<std::string_view, std::string_view>> embedded_icon_sources();

}  // namespace qv::ui
