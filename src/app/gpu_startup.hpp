// The guard around every start's GPU set-up. Before the window exists the start writes which backend it
// is about to use into "gpu-starting.json" in the configuration folder; the device hook adds the adapter
// it got; the file goes once the window has drawn a few frames. A start that finds the file left behind
// knows the previous one never got that far and falls back: the system's OpenGL driver first, Mesa's
// software rasteriser ("cpu") after it. Also here: which adapter to take when several are offered.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_dirs.hpp"
#include "app/startup.hpp"
#include "base/os.hpp"
#include "gpu/gl/device.hpp"
#include "prefs/preferences.hpp"

namespace qv::app {

using prefs::GpuBackend;

// "auto", "vulkan", "dx12", "metal", "gl", "cpu"; names are matched exactly.
std::string_view gpu_backend_name(GpuBackend backend);
std::optional<GpuBackend> gpu_backend_from_name(std::string_view name);

// The variable that overrides the backend for one launch: "gl" (the system's driver) or "cpu" (the
// software rasteriser); anything else leaves the choice to the driver.
inline constexpr const char* kGpuBackendVariable = "QUORVANE_GPU_BACKEND";
inline constexpr const char* kGpuMarkerName = "gpu-starting.json";

struct GpuPlan {
  GpuBackend backend = GpuBackend::Auto;
  std::optional<std::string> env;     // the trimmed override value, when it decided
  std::optional<std::string> reason;  // why the choice is not the preference
  bool remember = false;              // write the backend into the preferences once the start is confirmed
  friend bool operator==(const GpuPlan&, const GpuPlan&) = default;
};

struct MarkerRecord {
  std::string backend, adapter, adapter_backend, driver, version;
  friend bool operator==(const MarkerRecord&, const MarkerRecord&) = default;
};

// One line of compact JSON, keys in alphabetical order, no line end.
std::string marker_json(const MarkerRecord& record);
// What a leftover marker says: nothing when it is empty (after trimming) or not UTF-8; otherwise the
// five members, each its string value cut to 256 characters or empty (text that is not JSON counts as
// an empty object).
std::optional<MarkerRecord> read_previous_start(std::span<const uint8_t> content);

// Decides the launch's backend (first rule that applies): the override variable; --safe-gpu; the
// preference when the previous start finished (or left a marker naming no backend); otherwise the
// fallback of the backend that failed.
GpuPlan decide_gpu_plan(GpuBackend preference, const std::optional<MarkerRecord>& previous,
                        const std::optional<std::string>& override_value, bool safe_gpu);

// The marker file of this process: open (locked, written while the start is in progress) or closed.
struct GpuStartupMarker {
  bool open = false;
  base::UniqueFd fd;
  std::string path;
  MarkerRecord record;
};

// Replaces the file's content with the record; "marker closed" once it is closed.
base::expected<void, std::string> write_marker(GpuStartupMarker& marker, const MarkerRecord& record);
// Empties and deletes the file, then lets go of the lock: a second start never sees a half-removed
// marker. Errors are ignored; a closed marker never reopens.
void close_marker(GpuStartupMarker& marker);

// Shared by the start, the device hook and the confirmation a few frames in.
struct GpuStartupState {
  std::mutex mutex;
  GpuStartupMarker marker;
};

// Records the adapter in the marker (its backend and version kept) and returns the device descriptor.
gpu::DeviceDescriptor build_device_descriptor(GpuStartupState& state, const gpu::AdapterInfo& adapter);

// Puts a device hook over the state into options that create their own device (replacing the callback
// they held); options with an existing device stay as they are and the state reference is dropped.
void install_device_hook(gpu::GpuSetupOptions& options, std::shared_ptr<GpuStartupState> state);

// Takes the marker out of the state and removes its file; the confirmation's first step.
void confirm_marker(GpuStartupState& state);

// What the start hands to window creation.
struct GpuStartup {
  GpuPlan plan;
  GpuBackend preference = GpuBackend::Auto;
  std::shared_ptr<GpuStartupState> state = std::make_shared<GpuStartupState>();
  std::shared_ptr<std::mutex> notice_mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::optional<std::string>> notice = std::make_shared<std::optional<std::string>>();
  std::vector<std::string> warnings;  // diagnostics, in order
  double elapsed_ms = 0;
};

// Reads the preference from "preferences.json", opens and reads the marker, decides the plan and writes
// the starting record. Every marker problem is a warning: the start then runs unguarded.
GpuStartup prepare_gpu_startup(const ConfigDir& config, bool safe_gpu, const EnvLookup& env = process_env);

// The adapters to offer the chooser under a plan: the system's driver and the software rasteriser.
std::vector<gpu::AdapterInfo> gl_adapters();

struct AdapterCandidate {
  gpu::AdapterInfo info;
  bool supports_surface = true;
};
// The adapter to use: the best device type (a software one first when the preference is cpu), then the
// best backend, then the first listed. Leaves a notice in the cell for the one driver known to crash.
base::expected<size_t, std::string> choose_gpu_adapter(std::span<const AdapterCandidate> adapters,
                                                       GpuBackend preference, std::mutex& notice_mutex,
                                                       std::optional<std::string>& notice);

}  // namespace qv::app
