// The preset libraries of the preferences: a value is read whole or refused with a message; what reads
// is written, read again and equal. Installed into an engine as the preferences loader does (with the
// keys the text repeats), a section either replaces the libraries it names and moves the revision on,
// or leaves every library and the revision as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/json_text.hpp"
#include "engine/engine.hpp"
#include "engine/startup_records.hpp"
#include "presets/library_records.hpp"

using namespace qv;

namespace {

bool same_libraries(const engine::Engine& a, const engine::Engine& b) {
  return presets::PresetLibrariesCodec::equal(engine::persisted_presets(a), engine::persisted_presets(b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = base::parse_json_text(text);
  if (!value) return 0;

  // The section as the preferences file holds it: the text is the root object's "presets" member.
  const std::string file = "{\"presets\": " + std::string(text) + "}";
  engine::Engine engine = engine::new_engine();
  const engine::Engine fresh = engine::new_engine();
  auto installed = engine::apply_persisted_presets(engine, *value, engine::presets_section_keys(file));
  if (!installed) {
    if (installed.error().empty()) std::abort();
    if (engine.preset_library_revision != fresh.preset_library_revision || !same_libraries(engine, fresh))
      std::abort();
  } else if (engine.preset_library_revision != fresh.preset_library_revision + (*installed ? 1 : 0)) {
    std::abort();
  }

  auto read = presets::preset_libraries_from_value(*value);
  if (!read) {
    if (read.error().empty()) std::abort();
    if (installed && *installed) std::abort();  // installed what does not read
    return 0;
  }
  auto written = presets::preset_libraries_to_value(*read);
  if (!written) return 0;  // a text that is not UTF-8 is refused by the writer, never written
  auto again = presets::preset_libraries_from_value(*written);
  if (!again || !presets::PresetLibrariesCodec::equal(*again, *read)) std::abort();
  return 0;
}
