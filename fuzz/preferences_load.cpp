// preferences.json text of any shape: the load either fails and leaves the engine as it was, or
// succeeds, and then the file the saver would write loads back to the same preferences and colour
// settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/prefs_file.hpp"
#include "engine/engine.hpp"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  engine::Engine first = engine::new_engine();
  if (!app::load_preferences(first, text)) {
    if (first.prefs_revision != 0 || !(first.preferences == prefs::default_preferences())) std::abort();
    return 0;
  }
  // A float that is not finite is written as null and refused on reading; the record never holds one
  // after a load, since the reader only takes finite numbers.
  const std::string written = app::preferences_file_value(first).dump(2);
  engine::Engine second = engine::new_engine();
  if (!app::load_preferences(second, written)) std::abort();
  if (!(second.preferences == first.preferences) || !(second.color_settings == first.color_settings)) std::abort();
  return 0;
}
