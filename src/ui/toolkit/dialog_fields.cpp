/*
 * Passes a JSON boolean through a local copy to a checkbox, and back only on a change.
 */
#include "ui/toolkit/dialog_fields.hpp"

#include <nlohmann/json.hpp>
#include <string>

#include "i18n/i18n.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

void dialog_field_checkbox(nlohmann::json& fields, std::string_view key, std::string_view label) {
  bool on = false;
  if (fields.is_object())
    if (const auto it = fields.find(key); it != fields.end() && it->is_boolean()) on = it->get<bool>();
  if (!translated_checkbox(on, i18n::tr(label)).changed) return;
  // A null map becomes an object at the first change; an array or scalar stays untouched.
  if (fields.is_null()) fields = nlohmann::json::object();
  if (fields.is_object()) fields[std::string(key)] = on;
}

}  // namespace qv::ui
