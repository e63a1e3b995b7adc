// Module bytes from anywhere: loading either refuses them with a message or gives a plug-in that is
// then run on one small band under small budgets. Nothing may crash, hang past its budget or write
// outside the band.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "plugin/runtime.hpp"

namespace {

constexpr qv::plugin::PluginLimits kFuzzLimits{.max_module_bytes = 1 << 20,
                                               .max_memory_bytes = 16 << 20,
                                               .band_buffer_bytes = 1 << 16,
                                               .base_fuel = 200'000,
                                               .fuel_per_value = 100,
                                               .max_call_depth = 1024,
                                               .time_limit_ms = 2'000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::plugin;
  auto plugin = load_plugin_module(std::span<const uint8_t>(data, size), kFuzzLimits);
  if (!plugin) {
    if (plugin_error_text(plugin.error()).empty()) std::abort();
    return 0;
  }
  if (plugin->manifest.id.empty()) std::abort();  // a loaded plug-in has passed the manifest checks
  std::vector<float> band(4 * 3 * 2, 0.5f);
  std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(band.data()), band.size() * sizeof(float));
  const RunGuard guard = RunGuard::with_time_limit(kFuzzLimits.time_limit_ms);
  auto e = run_band_call(*plugin, guard, bytes, R"({"_image":{}})", 3, 2, 4, 0x30108);
  if (e && plugin_error_text(*e).empty()) std::abort();
  return 0;
}
