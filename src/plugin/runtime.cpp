/*
 * Turns module bytes into a LoadedPlugin and runs its exports inside throw-away sandboxes. Loading
 * compiles the module, asks a first instance for its version and manifest, and confirms the types
 * of the filter exports. A band call builds another instance, has the module allocate two blocks,
 * copies pixels and parameters in, runs the filter and copies the pixels back. Sandbox ties an
 * engine instance to a Meter that is reset for each call, while the RunGuard spans several calls
 * and carries the deadline and the stop flag. Engine faults come back as PluginError values.
 */
#include "plugin/runtime.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "plugin/wasm_engine.hpp"

namespace qv::plugin {

using K = PluginError::Kind;

namespace {

// The store limits: tables per instance and elements per table.
constexpr uint64_t kStoreTables = 4;

base::unexpected<PluginError> fail(K kind, std::string detail) {
  return base::unexpected(PluginError{kind, std::move(detail)});
}

// Fuel of the call in progress, handed to the module in slices with the guard looked at between them.
struct Meter {
  // Budget not yet handed out. A slice is subtracted as soon as it is given, whether or not the
  // module uses it up.
  uint64_t remaining = 0;
  bool first = true;
  const RunGuard* guard = nullptr;
  std::optional<PluginError> error;

  // A budget of 2,500,000 is given out as 1,000,000, 1,000,000 and 500,000, and the fourth request
  // fails. A successful refill is never zero, which the injected fuel check relies on when it
  // subtracts one straight afterwards.
  bool refill(uint64_t& slice) {
    if (remaining == 0) {
      error = PluginError{K::Exceeded, "instruction budget"};
      return false;
    }
    // A call that finishes within its first slice never reads the clock.
    if (!first) {
      if (auto e = check_run_guard(*guard)) {
        error = std::move(e);
        return false;
      }
    }
    first = false;
    slice = std::min(remaining, kFuelSlice);
    remaining -= slice;
    return true;
  }

  // A bulk operation's extra cost comes out of the counter and, past it, the rest of the budget; the
  // guard is looked at whenever the cost reaches past the counter, as at a slice boundary.
  bool charge(uint64_t cost, uint64_t& fuel) {
    if (cost <= fuel) {
      fuel -= cost;
      return true;
    }
    // With a cost of 1,500,000, a counter of 400,000 and 3,000,000 remaining, past is 1,100,000.
    // That leaves 1,900,000, of which 1,000,000 becomes the new counter and 900,000 stays in
    // remaining.
    const uint64_t past = cost - fuel;
    if (past > remaining) {
      error = PluginError{K::Exceeded, "instruction budget"};
      return false;
    }
    if (auto e = check_run_guard(*guard)) {
      error = std::move(e);
      return false;
    }
    remaining -= past;
    fuel = std::min(remaining, kFuelSlice);
    remaining -= fuel;
    return true;
  }
};

// The hooks given to the engine capture this, so a Sandbox must stay at one address;
// instantiate_plugin therefore builds it on the heap. It keeps only references to the plug-in and
// the guard, and both must outlive it.
class Sandbox {
 public:
  Sandbox(const LoadedPlugin& plugin, const RunGuard& guard)
      : plugin_(plugin),
        inst_(
            plugin.module, [this](uint64_t& slice) { return meter_.refill(slice); },
            [this](uint64_t cost, uint64_t& fuel) { return meter_.charge(cost, fuel); }) {
    meter_.guard = &guard;
  }

  std::optional<PluginError> create() {
    // The start function, if the module has one, runs inside create() and draws on this budget.
    // The guard pointer is carried over from the old meter.
    meter_ = Meter{plugin_.limits.base_fuel, true, meter_.guard, std::nullopt};
    if (auto e = fault(inst_.create())) return e;
    if (!inst_.has_memory()) return PluginError{K::Abi, "the module must export its linear memory as `memory`"};
    return std::nullopt;
  }

  // In the signature strings 'i' stands for a 32-bit and 'I' for a 64-bit integer, one letter per
  // value. The result is an index that only call() on the same sandbox understands.
  PluginResult<int> typed_export(const std::string& name, const std::string& params, const std::string& results) {
    std::string reason;
    int f = inst_.find_function(name, params, results, reason);
    if (f < 0) return fail(K::Abi, "export `" + name + "`: " + reason);
    return f;
  }

  // Fuel left over from an earlier call is not carried over, because the meter starts again with
  // this budget. A function without results yields 0.
  PluginResult<uint64_t> call(int function, const std::vector<uint64_t>& args, uint64_t budget) {
    meter_ = Meter{budget, true, meter_.guard, std::nullopt};
    std::vector<uint64_t> results;
    if (auto e = fault(inst_.call(function, args, results))) return base::unexpected(std::move(*e));
    return results.empty() ? 0 : results[0];
  }

  uint64_t memory_size() const { return inst_.memory_size(); }
  uint8_t* memory_data() { return inst_.memory_data(); }

 private:
  const LoadedPlugin& plugin_;
  Meter meter_;
  wasm::Instance inst_;

  std::optional<PluginError> fault(const wasm::Outcome& o) {
    switch (o.fault) {
      case wasm::Fault::None: return std::nullopt;
      case wasm::Fault::Stopped:
        // The engine only knows that the host stopped it; the meter recorded whether the budget,
        // the deadline or a cancel was the cause.
        return meter_.error ? *meter_.error : PluginError{K::Exceeded, "instruction budget"};
      case wasm::Fault::Invalid: return PluginError{K::InvalidModule, o.text};
      case wasm::Fault::Abi: return PluginError{K::Abi, o.text};
      case wasm::Fault::Trapped: return PluginError{K::Trapped, o.text};
    }
    return PluginError{K::Trapped, o.text};
  }
};

PluginResult<std::unique_ptr<Sandbox>> instantiate_plugin(const LoadedPlugin& plugin, const RunGuard& guard) {
  // The first slice of a call skips the guard, so a band that starts after a stop or past the
  // deadline is turned away here, before it pays for an instance.
  if (auto e = check_run_guard(guard)) return base::unexpected(std::move(*e));
  auto sandbox = std::make_unique<Sandbox>(plugin, guard);
  if (auto e = sandbox->create()) return base::unexpected(std::move(*e));
  return sandbox;
}

// Overflow ends at the largest budget instead of wrapping round to a small one that would stop the
// filter early.
uint64_t saturating_budget(uint64_t base, uint64_t per, uint64_t values) {
  uint64_t product = 0, sum = 0;
  if (__builtin_mul_overflow(per, values, &product)) return UINT64_MAX;
  if (__builtin_add_overflow(base, product, &sum)) return UINT64_MAX;
  return sum;
}

const std::string kAllocArgs = "i", kFilterArgs = "iiiiiiii";

}  // namespace

RunGuard RunGuard::with_time_limit(uint64_t ms) {
  RunGuard g;
  const auto now = std::chrono::steady_clock::now();
  // Adding a huge limit to the current time would overflow the clock's range, so a limit that
  // reaches past the end of that range becomes the latest time point there is.
  const auto room =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::time_point::max() - now);
  g.deadline = ms >= static_cast<uint64_t>(room.count()) ? std::chrono::steady_clock::time_point::max()
                                                         : now + std::chrono::milliseconds(ms);
  return g;
}

std::optional<PluginError> check_run_guard(const RunGuard& guard) {
  // The order decides the message. Cancellation comes first, so each call that sees it says so
  // even when stop is already set. Past the deadline, the call that notices sets stop, and those
  // that look later report the stop instead.
  if (guard.cancelled && guard.cancelled->load(std::memory_order_relaxed)) {
    guard.stop->store(true, std::memory_order_relaxed);
    return PluginError{K::Failed, "cancelled"};
  }
  if (guard.stop->load(std::memory_order_relaxed)) return PluginError{K::Failed, "stopped because another band failed"};
  if (std::chrono::steady_clock::now() < guard.deadline) return std::nullopt;
  guard.stop->store(true, std::memory_order_relaxed);
  return PluginError{K::Exceeded, "time budget"};
}

PluginResult<LoadedPlugin> load_plugin_module(std::span<const uint8_t> bytes, const PluginLimits& limits) {
  if (bytes.size() > limits.max_module_bytes) {
    return fail(K::InvalidModule, "module is " + std::to_string(bytes.size()) + " bytes (limit " +
                                      std::to_string(limits.max_module_bytes) + ")");
  }
  static constexpr uint8_t kMagic[4] = {0x00, 0x61, 0x73, 0x6D};
  if (bytes.size() < 4 || std::memcmp(bytes.data(), kMagic, 4) != 0) {
    return fail(K::InvalidModule, "not a WebAssembly binary (missing \\0asm header)");
  }
  wasm::Outcome compiled;
  // The upper bound stays one below the largest 32-bit number because the injected check asks
  // whether the depth counter is greater than the limit, which could never be true for UINT32_MAX.
  const auto depth = static_cast<uint32_t>(std::clamp<uint64_t>(limits.max_call_depth, 16, UINT32_MAX - 1));
  wasm::CompileLimits compile_limits{limits.max_memory_bytes, kMaxFunctionLocals, kTableElementsLimit, kStoreTables,
                                     depth};
  auto module = wasm::compile_module(bytes.data(), bytes.size(), compile_limits, compiled);
  if (!module) {
    if (compiled.fault == wasm::Fault::Abi) {
      return fail(K::Abi, "the module imports `" + compiled.text +
                              "`, but plug-ins get no host imports (no WASI, files or network)");
    }
    return fail(K::InvalidModule, compiled.text);
  }
  LoadedPlugin plugin;
  plugin.module = std::move(module);
  plugin.limits = limits;
  plugin.size = bytes.size();

  // One deadline covers the start function, the version call and the manifest call together, while
  // each of them gets its own base_fuel.
  const RunGuard guard = RunGuard::with_time_limit(limits.time_limit_ms);
  auto made = instantiate_plugin(plugin, guard);
  if (!made) return base::unexpected(made.error());
  Sandbox& sandbox = **made;
  auto version_fn = sandbox.typed_export("qv_abi_version", "", "i");
  if (!version_fn) return base::unexpected(version_fn.error());
  auto version = sandbox.call(*version_fn, {}, limits.base_fuel);
  if (!version) return base::unexpected(version.error());
  // A 32-bit result arrives zero-extended in 64 bits. Going through uint32_t restores the sign, so
  // 0xFFFFFFFF is reported as -1.
  const auto v = static_cast<int32_t>(static_cast<uint32_t>(*version));
  if (v != kPluginAbiVersion) {
    return fail(K::Abi, "qv_abi_version returned " + std::to_string(v) + "; this host implements version 1");
  }
  auto manifest_fn = sandbox.typed_export("qv_manifest", "", "I");
  if (!manifest_fn) return base::unexpected(manifest_fn.error());
  auto where = sandbox.call(*manifest_fn, {}, limits.base_fuel);
  if (!where) return base::unexpected(where.error());
  // The module packs both numbers into one value: 20 bytes at offset 1024 come back as (20 << 32)
  // | 1024. Each part is below 2^32, so their 64-bit sum in the bounds check cannot wrap.
  const uint64_t length = *where >> 32, offset = *where & 0xFFFF'FFFFu;
  if (length > kMaxManifestBytes) {
    return fail(K::Manifest, "manifest is " + std::to_string(length) + " bytes (limit 65536)");
  }
  if (offset + length > sandbox.memory_size()) return fail(K::Abi, "qv_manifest points outside memory");
  auto manifest = parse_plugin_manifest(std::span<const uint8_t>(sandbox.memory_data() + offset, length));
  if (!manifest) return base::unexpected(manifest.error());
  plugin.manifest = std::move(*manifest);
  // These two are looked up but not called, so a module lacking them is refused at load and not at
  // its first band.
  if (auto f = sandbox.typed_export("qv_alloc", kAllocArgs, "i"); !f) return base::unexpected(f.error());
  if (auto f = sandbox.typed_export("qv_filter", kFilterArgs, "i"); !f) return base::unexpected(f.error());
  return plugin;
}

PluginResult<LoadedPlugin> load_plugin_file(const std::string& path, const PluginLimits& limits) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec) return fail(K::File, path + ": " + ec.message());
  if (!std::filesystem::is_regular_file(status)) return fail(K::File, path + " is not a file");
  const auto length = std::filesystem::file_size(path, ec);
  if (ec) return fail(K::File, path + ": " + ec.message());
  if (length > limits.max_module_bytes) {
    return fail(K::InvalidModule, path + " is " + std::to_string(length) + " bytes (limit " +
                                      std::to_string(limits.max_module_bytes) + ")");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(K::File, path + ": " + std::error_code(errno, std::generic_category()).message());
  // One byte past the limit is enough to see a file that grew since it was measured.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(length, limits.max_module_bytes) + 1));
  // The buffer is one byte longer than the measured file, so a normal read runs into the end of
  // the file and sets the fail bit. That is why only bad() counts as an error and gcount() gives
  // the real length.
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return fail(K::File, path + ": " + std::error_code(errno, std::generic_category()).message());
  bytes.resize(static_cast<size_t>(in.gcount()));
  in.close();
  auto plugin = load_plugin_module(bytes, limits);
  if (!plugin) return plugin;
  plugin->source = path;
  return plugin;
}

std::optional<PluginError> run_band_call(const LoadedPlugin& plugin, const RunGuard& guard, std::span<uint8_t> pixels,
                                         std::string_view params, uint32_t width, uint32_t height, uint32_t channels,
                                         uint32_t format) {
  auto made = instantiate_plugin(plugin, guard);
  if (!made) return made.error();
  Sandbox& sandbox = **made;
  auto alloc = sandbox.typed_export("qv_alloc", kAllocArgs, "i");
  if (!alloc) return alloc.error();
  auto filter = sandbox.typed_export("qv_filter", kFilterArgs, "i");
  if (!filter) return filter.error();
  const uint64_t pixel_bytes = pixels.size(), param_bytes = params.size();
  const auto p = sandbox.call(*alloc, {pixel_bytes}, plugin.limits.base_fuel);
  if (!p) return p.error();
  // Empty parameters still ask for one byte, since a returned address of 0 is taken as out of
  // memory below.
  const auto j = sandbox.call(*alloc, {std::max<uint64_t>(param_bytes, 1)}, plugin.limits.base_fuel);
  if (!j) return j.error();
  if (*p == 0 || *j == 0) return PluginError{K::Failed, "qv_alloc returned 0 (out of memory)"};
  // Bounds are checked only after both allocations, as the second may have grown the memory. The
  // check uses the full 64-bit size, so a pixel count cut to 32 bits on its way into qv_alloc
  // cannot pass: the memory never exceeds 4 GiB.
  if (*p + pixel_bytes > sandbox.memory_size()) return PluginError{K::Abi, "qv_alloc returned a block outside memory"};
  if (pixel_bytes) std::memcpy(sandbox.memory_data() + *p, pixels.data(), pixel_bytes);
  if (*j + param_bytes > sandbox.memory_size()) return PluginError{K::Abi, "qv_alloc returned a block outside memory"};
  if (param_bytes) std::memcpy(sandbox.memory_data() + *j, params.data(), param_bytes);
  // Fuel grows with the number of four-byte values: 1,024 bytes count as 256 values, giving
  // base_fuel + 256 * fuel_per_value.
  const uint64_t budget = saturating_budget(plugin.limits.base_fuel, plugin.limits.fuel_per_value, pixel_bytes / 4);
  const auto status =
      sandbox.call(*filter, {*p, pixel_bytes, width, height, channels, format, *j, param_bytes}, budget);
  if (!status) return status.error();
  const auto code = static_cast<int32_t>(static_cast<uint32_t>(*status));
  if (code != 0) return PluginError{K::Failed, "qv_filter returned error code " + std::to_string(code)};
  if (*p + pixel_bytes > sandbox.memory_size()) return PluginError{K::Abi, "pixel buffer no longer in memory"};
  // The data pointer is fetched again because the filter may have grown the memory and moved it.
  // This is the only write to pixels, so each earlier return leaves the caller's band as it was.
  if (pixel_bytes) std::memcpy(pixels.data(), sandbox.memory_data() + *p, pixel_bytes);
  return std::nullopt;
}

PluginResult<int32_t> fresh_abi_version(const LoadedPlugin& plugin, const RunGuard& guard) {
  auto made = instantiate_plugin(plugin, guard);
  if (!made) return base::unexpected(made.error());
  auto fn = (*made)->typed_export("qv_abi_version", "", "i");
  if (!fn) return base::unexpected(fn.error());
  auto v = (*made)->call(*fn, {}, plugin.limits.base_fuel);
  if (!v) return base::unexpected(v.error());
  return static_cast<int32_t>(static_cast<uint32_t>(*v));
}

}  // namespace qv::plugin
