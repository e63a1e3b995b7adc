// parse_param_spec on arbitrary text (a dialog's synopsis can come from a control client): it
// never fails, leaves out the layer entry, keeps no quote at either end of a key, and gives every
// choice list at least one option.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/menus/param_synopsis.hpp"

using namespace qv::ui;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const SpecField& f : parse_param_spec(text)) {
    if (f.key == "layer" || f.key.starts_with('"') || f.key.ends_with('"')) __builtin_trap();
    if (const auto* c = std::get_if<SpecChoice>(&f.kind); c && c->choices.empty()) __builtin_trap();
  }
  return 0;
}
