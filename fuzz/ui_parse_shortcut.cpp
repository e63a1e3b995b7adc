// parse_shortcut on arbitrary text: a parsed shortcut written back as modifier words and its key's
// name parses to itself, matches a press of exactly its key and modifiers, and shows without "Cmd".
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/menus/shortcuts.hpp"

using namespace qv::ui;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto parsed = parse_shortcut(text);
  (void)display_shortcut(text);
  if (!parsed) return 0;
  if (parsed->key == Key::None || parsed->mac_cmd) __builtin_trap();
  std::string written;
  if (parsed->command) written += "Cmd+";
  if (parsed->ctrl) written += "Ctrl+";
  if (parsed->alt) written += "Alt+";
  if (parsed->shift) written += "Shift+";
  written += parsed->key == Key::Plus ? std::string("+") : std::string(key_name(parsed->key));
  if (parse_shortcut(written) != parsed) __builtin_trap();
  const KeyMods own{parsed->alt, parsed->ctrl, parsed->shift, false, parsed->command};
  if (!shortcut_matches_event(*parsed, parsed->key, own)) __builtin_trap();
  if (display_shortcut(written).find("Cmd") != std::string::npos) __builtin_trap();
  return 0;
}
