// A preset store of three files taken from the input (index, one group file, one tip): the load never
// fails as a whole, every problem is a message, and a save of what loaded followed by a second load
// gives the same presets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "presets/store_sync.hpp"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Pieces split at the first two 0xFF bytes: index, group file, tip file.
  std::vector<std::vector<uint8_t>> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && parts.size() < 3) parts.emplace_back();
    else parts.back().push_back(data[i]);
  }
  parts.resize(3);
  auto memory = std::make_shared<presets::MemoryBackend>();
  memory->files["index.json"] = parts[0];
  memory->files["G-00000000.qvbrushes"] = parts[1];
  memory->files["tips/00000000000000000000000000000000.qvtip"] = parts[2];
  presets::LoadedBrushStore loaded = presets::load_brush_store(memory);
  if (!loaded.store) std::abort();  // the listing cannot fail here
  for (const std::string& m : loaded.messages)
    if (m.empty()) std::abort();
  presets::save_brush_store(*loaded.store, loaded.presets);
  if (!loaded.store->messages.empty()) std::abort();  // what loaded saves
  presets::LoadedBrushStore again = presets::load_brush_store(memory);
  if (again.presets.size() != loaded.presets.size()) std::abort();
  for (size_t i = 0; i < again.presets.size(); ++i)
    if (again.presets[i].name != loaded.presets[i].name || !(again.presets[i].brush == loaded.presets[i].brush))
      std::abort();
  return 0;
}
