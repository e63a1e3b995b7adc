// Loading plug-in modules and calling into them. A module is compiled once, at load; every use (the
// load's own calls, each band of a filter run) gets a fresh, throw-away instance in a store of its own
// with capped memory and tables. Every call runs under an instruction budget spent in slices, and a
// RunGuard shared by all calls of one load or run cuts the work off at its deadline or when another
// band has failed. Modules get no imports at all: they can reach nothing but their own memory.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "plugin/manifest.hpp"
#include "plugin/plugin_error.hpp"

namespace qv::plugin {

inline constexpr int32_t kPluginAbiVersion = 1;
// The guard is looked at between slices, so a slice is what a run may overshoot its time budget or a
// cancel by: a few milliseconds of the interpreter's work, also with every pool thread running a band on
// a busy machine.
inline constexpr uint64_t kFuelSlice = 1'000'000;
inline constexpr uint64_t kTableElementsLimit = 100'000;
// A function may declare at most this many locals; more would fill the interpreter's value stack on
// every call.
inline constexpr uint64_t kMaxFunctionLocals = 50'000;

namespace wasm {
struct CompiledModule;
}

struct LoadedPlugin {
  PluginManifest manifest;
  std::optional<std::string> source;  // the file the module was read from; none for bytes
  std::shared_ptr<const wasm::CompiledModule> module;  // compiled once, instantiated per use
  PluginLimits limits;
  uint64_t size = 0;  // module bytes
};
using PluginRef = std::shared_ptr<const LoadedPlugin>;

// The cancel state of one load or one filter run.
struct RunGuard {
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::chrono::steady_clock::time_point deadline;
  // Raised from outside (a cancelled job): the run ends at its next slice like a band failure does.
  const std::atomic<bool>* cancelled = nullptr;

  static RunGuard with_time_limit(uint64_t ms);
};

// Fails with "cancelled" once `cancelled` is raised, with "stopped because another band failed" once stop
// is set, or sets it and fails with "time budget" once the deadline has passed.
std::optional<PluginError> check_run_guard(const RunGuard& guard);

PluginResult<LoadedPlugin> load_plugin_module(std::span<const uint8_t> bytes, const PluginLimits& limits);
PluginResult<LoadedPlugin> load_plugin_file(const std::string& path, const PluginLimits& limits);

// Hands one band to the module's qv_filter in a fresh instance; on success `pixels` holds the module's
// output, on any failure it keeps its input.
std::optional<PluginError> run_band_call(const LoadedPlugin& plugin, const RunGuard& guard, std::span<uint8_t> pixels,
                                         std::string_view params, uint32_t width, uint32_t height, uint32_t channels,
                                         uint32_t format);

// A fresh instance asked for its ABI version: the cost of one instantiation plus one call.
PluginResult<int32_t> fresh_abi_version(const LoadedPlugin& plugin, const RunGuard& guard);

}  // namespace qv::plugin
