// The assembled test plug-ins (tests/plugin/wat) and small helpers around them.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/registry.hpp"
#include "plugin/runtime.hpp"

namespace qv::plugin::test {

std::string module_path(std::string_view stem);

inline std::vector<uint8_t> module_bytes(std::string_view stem) {
  std::ifstream in(module_path(stem), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Limits for a run that must last until the test cancels it: the standard budget counts instructions,
// which a quiet machine spends within a few seconds, so the test would end on the budget instead.
inline constexpr PluginLimits kUntilCancelledLimits = [] {
  PluginLimits limits = kStandardPluginLimits;
  limits.base_fuel = limits.fuel_per_value = uint64_t{1} << 50;
  return limits;
}();

// A test plug-in registered for as long as this lives, under its id; `loaded` says whether it loaded.
struct RegisteredTestPlugin {
  RegisteredTestPlugin(std::string_view stem, std::string plugin_id,
                       const PluginLimits& limits = kStandardPluginLimits)
      : id(std::move(plugin_id)) {
    auto module = load_plugin_module(module_bytes(stem), limits);
    loaded = module.has_value();
    if (loaded) register_plugin(std::move(*module));
  }
  RegisteredTestPlugin(const RegisteredTestPlugin&) = delete;
  RegisteredTestPlugin& operator=(const RegisteredTestPlugin&) = delete;
  ~RegisteredTestPlugin() {
    if (loaded) remove_plugin(id);
  }
  std::string id;
  bool loaded = false;
};

}  // namespace qv::plugin::test
