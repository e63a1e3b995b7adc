// Listing, saving and deleting brush presets with any parameters, in any order: every command answers or
// refuses with a message, a refusal leaves the list as it was, a save leaves one preset of its name and
// a delete none, and a listing names the engine's presets in their order, with each one's brush exactly
// when {"full": true} asks for it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/tools/brush_preset_commands.hpp"
#include "commands/tools/define_brush.hpp"
#include "engine/engine.hpp"
#include "paint/brush_library.hpp"

using namespace qv;
using nlohmann::json;

namespace {

// What a listing must hold, checked as properties of the reply rather than by building it again.
bool listing_holds(const engine::Engine& e, const json& reply, bool full) {
  if (!reply.is_object() || !reply.contains("presets") || !reply["presets"].is_array()) return false;
  const json& listed = reply["presets"];
  const auto& presets = e.brush_presets.presets;
  if (listed.size() != presets.size()) return false;
  for (size_t i = 0; i < presets.size(); ++i) {
    const json& entry = listed[i];
    if (!entry.is_object() || entry.value("name", json()) != json(presets[i].name)) return false;
    if (entry.contains("brush") != full) return false;
    if (full && !entry["brush"].is_object()) return false;
  }
  return true;
}

std::vector<std::string> names_of(const engine::Engine& e) {
  std::vector<std::string> out;
  for (const paint::BrushPreset& p : e.brush_presets.presets) out.push_back(p.name);
  return out;
}

size_t matches(const engine::Engine& e, const std::string& name) {
  size_t n = 0;
  for (const paint::BrushPreset& p : e.brush_presets.presets) n += paint::brush_names_match(p.name, name);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static engine::Engine engine = engine::new_engine();
  static const std::vector<paint::BrushPreset> library = engine.brush_presets.presets;
  static const paint::BrushSettings brush = engine.tool_settings.settings;
  engine.brush_presets.presets = library;
  engine.tool_settings.settings = brush;

  // Commands split at 0xFF (never part of JSON text); the first byte of each picks the command, the rest
  // is its parameters.
  std::vector<std::string> records(1);
  for (size_t i = 0; i < size && records.size() <= 32; ++i) {
    if (data[i] == 0xFF) records.emplace_back();
    else records.back().push_back(static_cast<char>(data[i]));
  }
  for (const std::string& record : records) {
    if (record.empty()) continue;
    json params = json::parse(record.begin() + 1, record.end(), nullptr, false);
    if (params.is_discarded()) params = json::object();
    const std::vector<std::string> before = names_of(engine);
    const uint64_t revision = engine.brush_presets.revision;
    switch (static_cast<uint8_t>(record[0]) % 3) {
      case 0: {
        const engine::CommandResult r = commands::brush_presets_list_command(engine, params);
        // Listing fails only on a "full" that is no boolean ({"full": 1} is refused, not read as short).
        const bool bad_full = params.is_object() && params.contains("full") && !params["full"].is_null() &&
                              !params["full"].is_boolean();
        if (!r) {
          if (!bad_full || r.error().text().empty() || names_of(engine) != before) std::abort();
          break;
        }
        if (bad_full) std::abort();
        const bool full = params.is_object() && params.contains("full") && params["full"].is_boolean() &&
                          params["full"].get<bool>();
        if (!listing_holds(engine, engine::result_value(r), full)) std::abort();
        if (names_of(engine) != before) std::abort();
        break;
      }
      case 1: {
        const engine::CommandResult r = commands::brush_presets_save_command(engine, params);
        if (!r) {
          if (r.error().text().empty() || names_of(engine) != before) std::abort();
          break;
        }
        const json value = engine::result_value(r);
        const std::string name = value.at("name").get<std::string>();
        if (matches(engine, name) == 0 || value.at("count") != engine.brush_presets.presets.size()) std::abort();
        if (engine.brush_presets.presets.size() > before.size() + 1) std::abort();
        if (!(engine.tool_settings.settings == brush)) std::abort();  // saving keeps the current brush
        break;
      }
      default: {
        const engine::CommandResult r = commands::brush_presets_delete_command(engine, params);
        if (!r) {
          if (r.error().text().empty() || names_of(engine) != before || engine.brush_presets.revision != revision)
            std::abort();
          break;
        }
        const auto name = commands::required_name_param(params, "brush.presets.delete");
        if (!name || matches(engine, *name) != 0) std::abort();  // every preset of the name went
        if (engine.brush_presets.presets.size() >= before.size() || engine.brush_presets.revision == revision)
          std::abort();
        if (engine::result_value(r).at("count") != engine.brush_presets.presets.size()) std::abort();
        break;
      }
    }
  }
  return 0;
}
