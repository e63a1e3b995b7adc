// Arbitrary bytes as the text of a preset bundle handed to Export/Import Presets: a refused bundle
// leaves the brush presets, the custom shapes and the brush revision as they were; an accepted one
// exports a bundle that a fresh engine imports and exports again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/edit/edit_menu_commands.hpp"
#include "engine/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"

using namespace qv;
using namespace qv::engine;
using nlohmann::json;

namespace {

const std::shared_ptr<const Catalogue>& catalogue() {
  static const Registrar registrars[] = {commands::edit_menu_command_specs};
  static const std::shared_ptr<const Catalogue> c = build_catalogue(registrars);
  return c;
}

json export_all(Engine& e) {
  auto r = execute_command(e, "edit.presets.exportImportPresets", {{"action", "export"}, {"includeBuiltins", true}}, false);
  if (!r) std::abort();  // everything an import takes in can be written back
  return std::get<json>(*r)["data"];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Engine e = new_engine(catalogue());
  vector::Subpath sp;
  sp.knots.push_back({{1, 2}, {1, 2}, {3, 4}, true});
  e.custom_shapes.push_back({"Kept", vector::Path{{sp}, vector::FillRule::EvenOdd, false}});
  const json before = export_all(e);
  const uint64_t revision = e.brush_presets.revision;

  const std::string text(reinterpret_cast<const char*>(data), size);
  auto imported = execute_command(e, "edit.presets.exportImportPresets", {{"action", "import"}, {"data", text}}, false);
  if (!imported) {
    if (imported.error().text().empty()) std::abort();
    if (export_all(e) != before || e.brush_presets.revision != revision) std::abort();
    return 0;
  }

  const json first = export_all(e);
  Engine fresh = new_engine(catalogue());
  fresh.brush_presets.presets.clear();
  if (!execute_command(fresh, "edit.presets.exportImportPresets", {{"action", "import"}, {"data", first}}, false))
    std::abort();
  if (export_all(fresh) != first) std::abort();
  return 0;
}
