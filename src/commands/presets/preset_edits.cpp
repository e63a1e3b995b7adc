/*
 * Turns string parameters into trimmed, owned text and marks the preset libraries as changed,
 * which command code calls once its edit of a library is done.
 */
#include "commands/presets/preset_edits.hpp"

#include "base/json.hpp"
#include "base/text.hpp"

namespace qv::commands {

std::optional<std::string> trimmed_string_param(const nlohmann::json& params, std::string_view key) {
  const nlohmann::json* v = base::json_member(params, key);
  if (!v || !v->is_string()) return std::nullopt;
  const std::string_view t = base::trim_unicode_space(v->get_ref<const std::string&>());
  // Blank text counts as absent, so a caller's value_or default also covers "   ".
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

void preset_libraries_changed(engine::Engine& engine) {
  ++engine.preset_library_revision;
  ++engine.prefs_revision;
}

}  // namespace qv::commands
