/*
 * Matches "select" against exact, case-sensitive strings and returns one fixed flag set per case,
 * keeping no state between calls.
 */
#include "ui/dialogs/color_range/mode_flags.hpp"

#include <nlohmann/json.hpp>
#include <string>

namespace qv::ui {

ColorRangeModeFlags color_range_mode_flags(const nlohmann::json* params) {
  if (!params || !params->is_object()) return {};
  std::string_view select = "sampledColors";
  if (const auto it = params->find("select"); it != params->end() && it->is_string())
    select = it->get_ref<const std::string&>();
  // The braces fill the flags in declaration order, so reordering the struct's members would
  // silently change what these returns mean.
  if (select == "shadows" || select == "midtones" || select == "highlights") return {true, false, false, true};
  if (select == "sampledColors") {
    const auto it = params->find("localized");
    return {true, true, it != params->end() && it->is_boolean() && it->get<bool>(), false};
  }
  return {false, false, false, false};
}

}  // namespace qv::ui
