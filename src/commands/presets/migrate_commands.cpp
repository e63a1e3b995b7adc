// Migrate Presets: appends what a presets or preferences file holds to the engine's preset libraries.
#include "commands/presets/migrate_commands.hpp"

#include <algorithm>
#include <string_view>

#include "base/json_text.hpp"
#include "engine/engine.hpp"
#include "io/linked_file_read.hpp"
#include "presets/library_records.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

constexpr std::string_view kId = "edit.presets.migratePresets";

// Appends the entries of `incoming` whose names `library` does not hold yet (counting what this run
// appended), in file order; the count appended.
template <typename T>
uint64_t append_new(std::vector<T>& library, std::vector<T> incoming) {
  uint64_t added = 0;
  for (T& entry : incoming) {
    const bool known =
        std::any_of(library.begin(), library.end(), [&](const T& held) { return held.name == entry.name; });
    if (known) continue;
    library.push_back(std::move(entry));
    ++added;
  }
  return added;
}

// Decodes the whole category before touching the library, so a value that `read` refuses leaves
// that library as it was. A record that is no object, a missing key and a refused value all count
// 0 rather than failing the command.
template <typename T, typename Reader>
uint64_t merge_category(std::vector<T>& library, const json& record, const char* key, Reader read) {
  if (!record.is_object()) return 0;
  auto it = record.find(key);
  if (it == record.end()) return 0;
  auto decoded = read(*it);
  if (!decoded) return 0;
  return append_new(library, std::move(*decoded));
}

}  // namespace

CommandResult run_migrate_presets(Engine& engine, const json& params) {
  // `contains` comes first because indexing a const json object with a missing key is undefined
  // behaviour.
  const json* path = params.is_object() && params.contains("path") ? &params["path"] : nullptr;
  if (!path || !path->is_string())
    return command_error(CommandError::invalid_params(kId, "need `path` to a presets or preferences file"));
  const std::string file = path->get<std::string>();
  auto bytes = io::read_linked_file(file);
  if (!bytes) return command_error(CommandError::failed("read `" + file + "`: " + bytes.error()));
  auto value = base::parse_json_text(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!value) return command_error(CommandError::failed("`" + file + "` is not JSON: " + value.error().text()));
  // The categories are taken from under "presets" when the root has that member, else from the
  // root itself. This is a reference into `value`, so `value` must outlive the merges. A root that
  // is no object still succeeds, with every count 0.
  const json& record = value->is_object() && value->contains("presets") ? (*value)["presets"] : *value;

  const uint64_t gradients = merge_category(engine.gradient_library, record, "gradients", presets::gradient_groups_from_value);
  const uint64_t styles = merge_category(engine.style_groups, record, "styles", presets::style_groups_from_value);
  const uint64_t shapes = merge_category(engine.shape_groups, record, "shapes", presets::shape_groups_from_value);
  const uint64_t patterns =
      merge_category(engine.pattern_groups, record, "pattern_groups", presets::pattern_groups_from_value);
  const uint64_t tools = merge_category(engine.tool_presets, record, "tool_presets", presets::tool_presets_from_value);
  const uint64_t total = gradients + styles + shapes + patterns + tools;
  if (total > 0) {
    // The libraries are kept in the preferences: their saver must see the change too, not only the
    // preset panels.
    ++engine.preset_library_revision;
    ++engine.prefs_revision;
  }
  // A group counts as one however many presets it holds; only tool presets are counted singly.
  // Running the same file again at once finds each name known and reports 0.
  return json{{"migrated", total},
              {"added",
               {{"gradients", gradients},
                {"styles", styles},
                {"shapes", shapes},
                {"patternGroups", patterns},
                {"toolPresets", tools}}}};
}

std::vector<CommandSpec> migrate_command_specs() {
  // The id is written out here and again in `kId`, which the path refusal reports, so the two must
  // change together.
  return {CommandSpec{
      "edit.presets.migratePresets", "Migrate Presets", {"Edit", "Presets"},
      "{path} → {migrated, added:{gradients,styles,shapes,patternGroups,toolPresets}}: merge a presets/preferences file "
      "into the library (appends groups by name)",
      always_available, run_migrate_presets, std::nullopt, false}};
}

}  // namespace qv::commands
