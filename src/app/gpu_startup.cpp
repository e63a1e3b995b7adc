/*
 * Keeps a marker file locked and filled while the GPU starts, so that a start that dies leaves a
 * record for the next one to act on. prepare_gpu_startup reads the earlier record, decides the
 * plan and writes a new record; the device hook adds the adapter once it is known; confirm_marker
 * empties and removes the file. The hook and confirm_marker share the marker under the state's
 * mutex. Marker trouble becomes a warning or goes unreported, and never stops the start.
 */
#include "app/gpu_startup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/services.hpp"
#include "base/json_text.hpp"
#include "base/text.hpp"
#include "base/version.hpp"

namespace qv::app {

namespace {

// The order must match the enumerators of GpuBackend, because both lookups below cast between a
// value and its index here.
constexpr std::string_view kBackendNames[] = {"auto", "vulkan", "dx12", "metal", "gl", "cpu"};
constexpr size_t kMarkerFieldChars = 256;
// A marker is one short line; anything much longer is not ours and reads as empty.
constexpr uint64_t kMaxMarkerBytes = 64 * 1024;

// The first `n` characters (code points) of valid UTF-8.
std::string first_chars(std::string_view s, size_t n) {
  // `i` moves by whole code points, so the cut never splits one: with n = 2, "é1x" gives "é1",
  // three bytes.
  size_t i = 0;
  for (size_t count = 0; i < s.size() && count < n; ++count) (void)base::utf8_next(s, i);
  return std::string(s.substr(0, i));
}

// A value that is no object, a missing key and a member of another type all read as an empty
// string.
std::string member_text(const nlohmann::json& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return {};
  return first_chars(it->get_ref<const std::string&>(), kMarkerFieldChars);
}

// An unreadable file, a wrong shape at any level and an unknown name all end as Auto, so bad
// preferences can't block the start.
GpuBackend preference_from_file(const ConfigDir& config) {
  auto bytes = read_preferences(config);
  if (!bytes) return GpuBackend::Auto;
  auto doc = base::parse_json_text(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!doc || !doc->is_object()) return GpuBackend::Auto;
  auto perf = doc->find("performance");
  if (perf == doc->end() || !perf->is_object()) return GpuBackend::Auto;
  auto name = perf->find("gpuBackend");
  if (name == perf->end() || !name->is_string()) return GpuBackend::Auto;
  return gpu_backend_from_name(name->get_ref<const std::string&>()).value_or(GpuBackend::Auto);
}

// The backends this build has no device for run on the system's OpenGL driver, as "auto" does.
GpuBackend effective(GpuBackend b) {
  return (b == GpuBackend::Vulkan || b == GpuBackend::Dx12 || b == GpuBackend::Metal) ? GpuBackend::Auto : b;
}

}  // namespace

std::string_view gpu_backend_name(GpuBackend backend) {
  const auto i = static_cast<size_t>(backend);
  return i < std::size(kBackendNames) ? kBackendNames[i] : "auto";
}

// The match is exact and case-sensitive. An empty string gives nullopt rather than Auto, and
// decide_gpu_plan has to test for it separately.
std::optional<GpuBackend> gpu_backend_from_name(std::string_view name) {
  for (size_t i = 0; i < std::size(kBackendNames); ++i)
    if (kBackendNames[i] == name) return static_cast<GpuBackend>(i);
  return std::nullopt;
}

std::string marker_json(const MarkerRecord& r) {
  // nlohmann's objects are ordered by key, which is the order the file promises.
  nlohmann::json j = {{"adapter", r.adapter}, {"adapterBackend", r.adapter_backend}, {"backend", r.backend},
                      {"driver", r.driver}, {"version", r.version}};
  // Adapter and driver texts come from outside and may hold invalid UTF-8; the replace handler
  // substitutes it where dump would otherwise throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// nullopt means that no unfinished start is on record. Text that isn't JSON still counts as one,
// with every field empty, since something was written and not cleared.
std::optional<MarkerRecord> read_previous_start(std::span<const uint8_t> content) {
  const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
  if (!base::is_valid_utf8(text)) return std::nullopt;
  const std::string_view trimmed = base::trim_unicode_space(text);
  if (trimmed.empty()) return std::nullopt;
  auto doc = base::parse_json_text(trimmed);
  const nlohmann::json obj = doc ? *doc : nlohmann::json::object();
  return MarkerRecord{member_text(obj, "backend"), member_text(obj, "adapter"), member_text(obj, "adapterBackend"),
                      member_text(obj, "driver"), member_text(obj, "version")};
}

// The first that applies wins: the environment override, then safe_gpu, then the previous start's
// record, then the preference. The plan's last member is true only when the fallback changes what
// the preference would have given.
GpuPlan decide_gpu_plan(GpuBackend preference, const std::optional<MarkerRecord>& previous,
                        const std::optional<std::string>& override_value, bool safe_gpu) {
  if (override_value) {
    return GpuPlan{safe_gpu ? GpuBackend::Cpu : GpuBackend::Auto, *override_value,
                   std::string(kGpuBackendVariable) + "=" + *override_value, false};
  }
  if (safe_gpu) return GpuPlan{GpuBackend::Cpu, std::nullopt, "--safe-gpu: CPU renderer for this launch", false};
  const GpuBackend wanted = effective(preference);
  // A start under an override records, say, "env:gl", which is no backend name, so its failure
  // doesn't push this start to the CPU. An empty backend passes on to the fallback.
  if (!previous || (!previous->backend.empty() && !gpu_backend_from_name(previous->backend)))
    return GpuPlan{wanted, std::nullopt, std::nullopt, false};
  GpuBackend failed = GpuBackend::Auto;
  // `failed` only feeds the reason text. "auto" names no driver, so the adapter's backend is used
  // when the hook got as far as recording it; otherwise the text says "auto".
  if (auto b = gpu_backend_from_name(previous->backend); b && *b != GpuBackend::Auto) {
    failed = *b;
  } else if (auto ab = gpu_backend_from_name(previous->adapter_backend);
             ab && (*ab == GpuBackend::Vulkan || *ab == GpuBackend::Metal || *ab == GpuBackend::Dx12 ||
                    *ab == GpuBackend::Gl)) {
    failed = *ab;
  }
  // Whatever driver failed, the software rasteriser is the one left; it falls back to itself.
  const GpuBackend fallback = GpuBackend::Cpu;
  std::string reason = "the previous start didn't finish on " + std::string(gpu_backend_name(failed));
  if (!previous->adapter.empty()) reason += " (" + previous->adapter + ")";
  reason += "; using " + std::string(gpu_backend_name(fallback));
  return GpuPlan{fallback, std::nullopt, std::move(reason), wanted != fallback};
}

// Works through the descriptor that holds the lock, so the lock stays held across rewrites.
// `marker.record` changes only after a full write.
base::expected<void, std::string> write_marker(GpuStartupMarker& marker, const MarkerRecord& record) {
  if (!marker.open) return base::unexpected(std::string("marker closed"));
  const int fd = marker.fd.get();
  // ftruncate leaves the file offset where the last read or write put it; without the seek the new
  // text would follow a gap of zero bytes.
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) < 0) return base::unexpected(base::os_error(errno).text);
  const std::string text = marker_json(record);
  auto wrote = base::write_all(fd, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (!wrote) return base::unexpected(wrote.error().text);
  marker.record = record;
  return {};
}

void close_marker(GpuStartupMarker& marker) {
  const bool was_open = marker.open;
  marker.open = false;
  // Emptied before it is unlinked: if the removal fails, the file left behind still reads as no
  // unfinished start.
  if (was_open && marker.fd) (void)!::ftruncate(marker.fd.get(), 0);
  if (!marker.path.empty()) ::unlink(marker.path.c_str());
  // The lock goes last, with the descriptor.
  marker.fd = base::UniqueFd();
}

// Rewrites the record just before the device is created, keeping its backend and version, so that
// a crash in the driver leaves the adapter's name behind. After confirm_marker the marker is
// closed and nothing is written.
gpu::DeviceDescriptor build_device_descriptor(GpuStartupState& state, const gpu::AdapterInfo& adapter) {
  std::lock_guard lock(state.mutex);
  if (state.marker.open) {
    MarkerRecord r;
    r.backend = state.marker.record.backend;
    r.adapter = adapter.name;
    r.adapter_backend = std::string(gpu::adapter_backend_name(adapter.backend));
    r.driver = adapter.driver;
    // Joins the two with a space only when both are present: "A" and "1.2" give "A 1.2", while an
    // empty driver gives "1.2".
    if (!adapter.driver_info.empty()) r.driver += (r.driver.empty() ? "" : " ") + adapter.driver_info;
    r.version = state.marker.record.version;
    (void)write_marker(state.marker, r);  // a failure leaves the start unguarded, nothing more
  }
  return gpu::DeviceDescriptor{"veska device"};
}

void install_device_hook(gpu::GpuSetupOptions& options, std::shared_ptr<GpuStartupState> state) {
  auto* create = std::get_if<gpu::CreateDevice>(&options);
  if (!create) return;  // `state` is released on return
  // The callback shares ownership of the state, which keeps the marker's descriptor and lock alive
  // for as long as the callback exists.
  create->device_descriptor = std::make_shared<const gpu::DeviceCallback>(
      [state = std::move(state)](const gpu::AdapterInfo& adapter) { return build_device_descriptor(*state, adapter); });
}

void confirm_marker(GpuStartupState& state) {
  std::lock_guard lock(state.mutex);
  // The marker is taken out and a fresh one put in its place, so a second call, or a device
  // created later, finds nothing open.
  GpuStartupMarker taken = std::move(state.marker);
  state.marker = GpuStartupMarker{};
  if (taken.open) close_marker(taken);
}

// The order matters: lock, read the old record, decide, then overwrite it. Without a configuration
// folder the start runs with no marker at all.
GpuStartup prepare_gpu_startup(const ConfigDir& config, bool safe_gpu, const EnvLookup& env) {
  const auto t0 = std::chrono::steady_clock::now();
  GpuStartup out;
  out.preference = preference_from_file(config);
  std::optional<MarkerRecord> previous;
  GpuStartupMarker& marker = out.state->marker;
  if (config.dir) {
    std::error_code ec;
    std::filesystem::create_directories(*config.dir, ec);
    const std::string path = *config.dir + "/" + kGpuMarkerName;
    if (ec) {
      out.warnings.push_back("GPU startup marker: " + ec.message());
    } else if (base::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)); !fd) {
      out.warnings.push_back("GPU startup marker " + path + ": " + base::os_error(errno).text);
    } else if (auto locked = base::try_lock_exclusive(fd.get()); !locked) {
      out.warnings.push_back("GPU startup marker lock: " + locked.error().text);
    } else if (*locked) {
      auto bytes = base::read_regular_file(fd.get(), kMaxMarkerBytes);
      if (bytes) previous = read_previous_start(*bytes);
      marker.open = true;
      marker.fd = std::move(fd);
      marker.path = path;
    }
    // Held by another start: that one guards itself, this one runs unguarded, silently.
  }
  std::optional<std::string> override_value;
  // A blank value counts as unset. Anything else is trimmed and passed on without a check against
  // the known names.
  if (auto v = env(kGpuBackendVariable); v && base::is_valid_utf8(*v)) {
    const std::string_view t = base::trim_unicode_space(*v);
    if (!t.empty()) override_value = std::string(t);
  }
  out.plan = decide_gpu_plan(out.preference, previous, override_value, safe_gpu);
  // This warns even when an override or an "env:" record kept the fallback from applying; the
  // reason may then be another one or empty.
  if (previous)
    out.warnings.push_back("the previous start didn't finish (GPU backend " + previous->backend + ", adapter " +
                           previous->adapter + "); " + out.plan.reason.value_or(""));
  if (marker.open) {
    MarkerRecord starting;
    // The "env:" prefix is what lets the next start tell an override's failure from that of a
    // chosen backend.
    starting.backend = override_value ? "env:" + *override_value : std::string(gpu_backend_name(out.plan.backend));
    starting.version = base::kVersionText;
    if (auto w = write_marker(marker, starting); !w) out.warnings.push_back("GPU startup marker: " + w.error());
  }
  out.elapsed_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  return out;
}

// choose_gpu_adapter tells these two apart by device type: normally Other ranks 3 and Cpu 4, so
// the system driver wins; with the Cpu preference they rank 4 and 0.
std::vector<gpu::AdapterInfo> gl_adapters() {
  gpu::AdapterInfo system;
  system.name = "OpenGL";
  system.device_type = gpu::DeviceType::Other;
  gpu::AdapterInfo software;
  software.name = "software rasteriser";
  software.device_type = gpu::DeviceType::Cpu;
  software.software = true;
  return {system, software};
}

namespace {

int device_rank(gpu::DeviceType t, bool prefer_cpu) {
  int r = 3;
  switch (t) {
    case gpu::DeviceType::DiscreteGpu: r = 0; break;
    case gpu::DeviceType::IntegratedGpu: r = 1; break;
    case gpu::DeviceType::VirtualGpu: r = 2; break;
    case gpu::DeviceType::Other: r = 3; break;
    case gpu::DeviceType::Cpu: r = 4; break;
  }
  // Moving the others up by one frees rank 0 for the CPU: a discrete GPU goes from 0 to 1.
  if (prefer_cpu) r = t == gpu::DeviceType::Cpu ? 0 : r + 1;
  return r;
}

constexpr uint32_t kIntelVendor = 0x8086;

// Lower is better. DirectX 12 comes before Vulkan on Intel adapters and after it on the rest.
int backend_rank(const gpu::AdapterInfo& a) {
  switch (a.backend) {
    case gpu::AdapterBackend::Dx12: return a.vendor_id == kIntelVendor ? 0 : 2;
    case gpu::AdapterBackend::Vulkan:
    case gpu::AdapterBackend::Metal: return 1;
    case gpu::AdapterBackend::Gl: return 3;
    default: return 4;
  }
}

}  // namespace

// Returns an index into `adapters`. Of the preferences only Cpu changes the ranking; Auto matters
// just for the notice, which is otherwise left as it was.
base::expected<size_t, std::string> choose_gpu_adapter(std::span<const AdapterCandidate> adapters,
                                                       GpuBackend preference, std::mutex& notice_mutex,
                                                       std::optional<std::string>& notice) {
  if (adapters.empty()) return base::unexpected(std::string("no graphics adapter found"));
  // Surface support filters only when some adapter has it. Otherwise all stay in the running, so
  // `best` is set whenever the list isn't empty.
  const bool any_supports = std::any_of(adapters.begin(), adapters.end(), [](auto& a) { return a.supports_surface; });
  const bool prefer_cpu = preference == GpuBackend::Cpu;
  std::optional<size_t> best;
  std::pair<int, int> best_rank{};
  for (size_t i = 0; i < adapters.size(); ++i) {
    if (any_supports && !adapters[i].supports_surface) continue;
    const std::pair<int, int> rank{device_rank(adapters[i].info.device_type, prefer_cpu), backend_rank(adapters[i].info)};
    // Pairs compare device type first, then backend: a discrete Vulkan adapter {0, 1} beats an
    // integrated Intel one on DirectX 12 {1, 0}. On a tie the earlier adapter stays.
    if (!best || rank < best_rank) {
      best = i;
      best_rank = rank;
    }
  }
  const gpu::AdapterInfo& w = adapters[*best].info;
  if (preference == GpuBackend::Auto && w.vendor_id == kIntelVendor && w.backend == gpu::AdapterBackend::Dx12 &&
      std::any_of(adapters.begin(), adapters.end(), [](auto& a) {
        return a.info.vendor_id == kIntelVendor && a.info.backend == gpu::AdapterBackend::Vulkan;
      })) {
    std::lock_guard lock(notice_mutex);
    notice = "Intel graphics on Windows: using DirectX 12 (the Intel Vulkan driver is known to crash)";
  }
  return *best;
}

}  // namespace qv::app
