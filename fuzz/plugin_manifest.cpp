// Manifest text as a module hands it out: parsed or refused with a message, never a crash, and an
// accepted manifest always meets its own limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "plugin/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::plugin;
  auto m = parse_plugin_manifest(std::span<const uint8_t>(data, size));
  if (!m) {
    if (m.error().kind != PluginError::Kind::Manifest || m.error().detail.empty()) std::abort();
    return 0;
  }
  if (m->id.empty() || m->id.size() > 64 || m->overlap > 256 || m->params.size() > kMaxPluginParams) std::abort();
  (void)plugin_args_synopsis(m->params);
  return 0;
}
