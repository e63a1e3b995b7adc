// The GPU guard: the plan a start takes from the preference and a marker left behind, the marker's
// life (written, told the adapter, removed once confirmed, never shared by two starts), the device
// hook, and the adapter ranking.
#include "app/gpu_startup.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/version.hpp"
#include "support/temp_dir.hpp"

namespace qv::app::gpu_startup_test {
namespace {

// A file that can't be opened reads as an empty string, so a missing marker shows up as a failed
// comparison or a JSON parse error in the caller.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The temporary stream closes at the end of the statement, so the text is on disk before the next
// line reads it.
void spill(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Stands in for the process environment, so a backend variable set on the machine running the
// tests can't change a plan.
EnvLookup no_env() {
  return [](const char*) -> std::optional<std::string> { return std::nullopt; };
}

// Answers for the backend variable alone. The value is captured by copy, because the lookup
// outlives this function's argument.
EnvLookup env_with(std::string value) {
  return [value](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == kGpuBackendVariable) return value;
    return std::nullopt;
  };
}

// The last two fields stay empty, which is also how a record looks when its JSON lacks them.
MarkerRecord leftover(std::string backend, std::string adapter = "", std::string adapter_backend = "") {
  return MarkerRecord{std::move(backend), std::move(adapter), std::move(adapter_backend), "", ""};
}

TEST(GpuPlan, RulesInOrder) {
  struct Case {
    const char* what;
    GpuBackend pref;
    // No value means no marker was found, which is different from an empty record: the "not JSON"
    // row passes the latter and still falls back to cpu.
    std::optional<MarkerRecord> previous;
    std::optional<std::string> env;
    bool safe;
    // The last member, remember, is true just in the rows where a leftover moves the plan off a
    // preference other than cpu. It stays false when cpu was already preferred, and under
    // --safe-gpu or the variable.
    GpuPlan want;
  };
  // The adapter's name goes in parentheses and they vanish when it is empty. The backend named is
  // the one recorded, except that "auto" gives way to the adapter's backend if known: "auto" with
  // "vulkan" reads "on vulkan", while a record with neither reads "on auto".
  const std::string fell_back_gl = "the previous start didn't finish on gl (Mesa Intel(R) UHD); using cpu";
  const Case cases[] = {
      {"first start", GpuBackend::Auto, std::nullopt, std::nullopt, false, {GpuBackend::Auto, {}, {}, false}},
      {"preference kept", GpuBackend::Gl, std::nullopt, std::nullopt, false, {GpuBackend::Gl, {}, {}, false}},
      {"backends without a device here mean auto", GpuBackend::Vulkan, std::nullopt, std::nullopt, false,
       {GpuBackend::Auto, {}, {}, false}},
      {"a start on gl failed", GpuBackend::Auto, leftover("gl", "Mesa Intel(R) UHD"), std::nullopt, false,
       {GpuBackend::Cpu, {}, fell_back_gl, true}},
      {"auto names its adapter's backend", GpuBackend::Auto, leftover("auto", "", "vulkan"), std::nullopt, false,
       {GpuBackend::Cpu, {}, "the previous start didn't finish on vulkan; using cpu", true}},
      {"the software rasteriser falls back to itself", GpuBackend::Cpu, leftover("cpu"), std::nullopt, false,
       {GpuBackend::Cpu, {}, "the previous start didn't finish on cpu; using cpu", false}},
      {"not JSON: an empty record", GpuBackend::Metal, leftover(""), std::nullopt, false,
       {GpuBackend::Cpu, {}, "the previous start didn't finish on auto; using cpu", true}},
      {"a backend no start writes: no fallback", GpuBackend::Gl, leftover("env:vulkan"), std::nullopt, false,
       {GpuBackend::Gl, {}, {}, false}},
      {"--safe-gpu", GpuBackend::Gl, leftover("gl"), std::nullopt, true,
       {GpuBackend::Cpu, {}, "--safe-gpu: CPU renderer for this launch", false}},
      {"the variable wins over a leftover", GpuBackend::Gl, leftover("gl"), "gl", false,
       {GpuBackend::Auto, "gl", "QUORVANE_GPU_BACKEND=gl", false}},
      {"the variable with --safe-gpu", GpuBackend::Auto, std::nullopt, "gl", true,
       {GpuBackend::Cpu, "gl", "QUORVANE_GPU_BACKEND=gl", false}},
  };
  for (const Case& c : cases) EXPECT_EQ(decide_gpu_plan(c.pref, c.previous, c.env, c.safe), c.want) << c.what;
}

TEST(GpuMarker, LeftoverContentIsReadLeniently) {
  auto read = [](const std::string& text) {
    return read_previous_start(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  };
  // Empty, blank or non-UTF-8 content counts as no earlier start, so it causes no fallback.
  // Readable text that isn't JSON gives an empty record instead, and that does count as a failed
  // start.
  EXPECT_FALSE(read(""));
  EXPECT_FALSE(read(" \n\t"));
  EXPECT_FALSE(read("\xff\xfe"));  // not UTF-8: as if empty
  EXPECT_EQ(read("not json"), MarkerRecord{});
  // A field of the wrong type is read as empty without losing the others: the number 5 is dropped
  // and the adapter "A" is kept.
  EXPECT_EQ(read(R"({"backend":5,"adapter":"A"})"), leftover("", "A"));
  // Fields are cut to 256 characters, not bytes: a two-byte character counts once.
  const std::string long_name = std::string(300, 'x');
  // This is 258 characters in 259 bytes. The cut keeps 255 y's and the accented letter, 256
  // characters in 257 bytes; cutting at 256 bytes would split that letter in two.
  const std::string wide = std::string(255, 'y') + "\xc3\xa9" + "zz";
  auto r = read(nlohmann::json{{"adapter", long_name}, {"driver", wide}}.dump());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->adapter, std::string(256, 'x'));
  EXPECT_EQ(r->driver, std::string(255, 'y') + "\xc3\xa9");
}

TEST(GpuMarker, AStartWritesTheMarkerTheDeviceFillsItAndConfirmationRemovesIt) {
  test::TempDir dir;
  ConfigDir config{dir.path.string(), std::nullopt, ConfigDirSource::Override};
  const std::string marker = dir / kGpuMarkerName;
  GpuStartup s = prepare_gpu_startup(config, false, no_env());
  EXPECT_EQ(s.plan, (GpuPlan{GpuBackend::Auto, {}, {}, false}));
  EXPECT_TRUE(s.warnings.empty());
  // Compared as raw text, so it also fixes the layout: keys in alphabetical order and no spaces.
  // The adapter fields are empty because no device has been asked for yet.
  EXPECT_EQ(slurp(marker), std::string(R"({"adapter":"","adapterBackend":"","backend":"auto","driver":"","version":")") +
                               base::kVersionText + "\"}");

  gpu::GpuSetupOptions options = gpu::CreateDevice{};
  install_device_hook(options, s.state);
  gpu::AdapterInfo adapter{"llvmpipe (LLVM 15)", 0, gpu::DeviceType::Cpu, gpu::AdapterBackend::Gl, "Mesa", "4.5 (Core)", true};
  // The reference points into options, so options must stay unchanged while the hook is in use.
  auto& hook = *std::get<gpu::CreateDevice>(options).device_descriptor;
  EXPECT_FALSE(hook(adapter).label.empty());
  auto written = nlohmann::json::parse(slurp(marker));
  EXPECT_EQ(written["adapter"], "llvmpipe (LLVM 15)");
  EXPECT_EQ(written["adapterBackend"], "gl");
  // The adapter's two driver strings are joined with a space: "Mesa" and "4.5 (Core)".
  EXPECT_EQ(written["driver"], "Mesa 4.5 (Core)");
  EXPECT_EQ(written["backend"], "auto");  // kept from the starting record

  confirm_marker(*s.state);
  EXPECT_FALSE(std::filesystem::exists(marker));
  // After confirmation a write is refused with an error instead of creating the file again; a
  // recreated marker would make the next start fall back for no reason.
  EXPECT_EQ(write_marker(s.state->marker, MarkerRecord{}).error(), "marker closed");
  (void)hook(adapter);  // a closed marker is never written again
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(GpuMarker, ALeftoverMarkerMakesTheNextStartFallBack) {
  test::TempDir dir;
  ConfigDir config{dir.path.string(), std::nullopt, ConfigDirSource::Override};
  spill(dir / "preferences.json", R"({"performance":{"gpuBackend":"gl"}})");
  spill(dir / kGpuMarkerName, R"({"adapter":"GPU0","adapterBackend":"gl","backend":"gl","driver":"","version":""})");
  GpuStartup s = prepare_gpu_startup(config, false, no_env());
  // The fallback changes the plan and leaves the preference as it was read from preferences.json.
  EXPECT_EQ(s.preference, GpuBackend::Gl);
  EXPECT_EQ(s.plan.backend, GpuBackend::Cpu);
  EXPECT_TRUE(s.plan.remember);
  ASSERT_EQ(s.warnings.size(), 1u);
  // One warning carries two parts: what the leftover record said, then the plan's own message.
  EXPECT_EQ(s.warnings[0], "the previous start didn't finish (GPU backend gl, adapter GPU0); "
                           "the previous start didn't finish on gl (GPU0); using cpu");
  // The leftover is read before this start writes its own marker over it. The file now names cpu,
  // the backend this start is really trying.
  EXPECT_EQ(nlohmann::json::parse(slurp(dir / kGpuMarkerName))["backend"], "cpu");
}

TEST(GpuMarker, TheOverrideVariableIsTrimmedAndRecorded) {
  test::TempDir dir;
  ConfigDir config{dir.path.string(), std::nullopt, ConfigDirSource::Override};
  GpuStartup s = prepare_gpu_startup(config, false, env_with("  gl \t"));
  EXPECT_EQ(s.plan.env, "gl");
  // The prefix keeps a backend forced by the variable apart from a plain "gl" in the marker.
  EXPECT_EQ(nlohmann::json::parse(slurp(dir / kGpuMarkerName))["backend"], "env:gl");
  // Removes the first marker, so the next start on this folder finds neither a leftover nor a
  // marker still held by a running start.
  confirm_marker(*s.state);
  GpuStartup blank = prepare_gpu_startup(config, false, env_with("   "));
  EXPECT_FALSE(blank.plan.env);  // spaces only: unset
}

TEST(GpuMarker, ASecondStartOnTheSameFolderRunsUnguardedAndSilent) {
  test::TempDir dir;
  ConfigDir config{dir.path.string(), std::nullopt, ConfigDirSource::Override};
  // This start must stay alive through the test: its state holds the marker open, which is what
  // tells the second start that the file isn't a leftover.
  GpuStartup first = prepare_gpu_startup(config, false, no_env());
  GpuStartup second = prepare_gpu_startup(config, false, no_env());
  EXPECT_TRUE(first.state->marker.open);
  EXPECT_FALSE(second.state->marker.open);
  EXPECT_TRUE(second.warnings.empty());
  EXPECT_EQ(second.plan.backend, GpuBackend::Auto);  // the first start's marker is not a failure
  // Closing the unguarded start leaves the first start's marker alone.
  confirm_marker(*second.state);
  EXPECT_TRUE(std::filesystem::exists(dir / kGpuMarkerName));
}

TEST(GpuMarker, NoFolderNoMarker) {
  // Without a folder there is still a state object, with its marker closed, so callers can use it
  // without a null check.
  GpuStartup s = prepare_gpu_startup(ConfigDir{}, false, no_env());
  EXPECT_FALSE(s.state->marker.open);
  EXPECT_EQ(s.plan.backend, GpuBackend::Auto);
}

TEST(DeviceHook, ExistingDevicesTakeNoHookAndTheLastHookHoldsTheState) {
  auto state = std::make_shared<GpuStartupState>();
  gpu::GpuSetupOptions existing = gpu::ExistingDevice{};
  install_device_hook(existing, state);
  // The use count shows whether a hook was installed, since an installed hook holds its own
  // reference to the state. Here it stays at 1.
  EXPECT_EQ(state.use_count(), 1);
  EXPECT_TRUE(std::holds_alternative<gpu::ExistingDevice>(existing));

  gpu::GpuSetupOptions create = gpu::CreateDevice{};
  install_device_hook(create, state);
  EXPECT_EQ(state.use_count(), 2);
  install_device_hook(create, state);
  // Installing again replaces the hook; wrapping the earlier one would keep its reference and give
  // 3.
  EXPECT_EQ(state.use_count(), 2);  // the first hook went with its reference
  create = gpu::CreateDevice{};
  EXPECT_EQ(state.use_count(), 1);
}

TEST(AdapterChoice, RanksDeviceTypeThenBackendThenListOrder) {
  using gpu::AdapterBackend;
  using gpu::DeviceType;
  auto a = [](uint32_t vendor, DeviceType t, AdapterBackend b, bool surface = true) {
    // The software flag is false for every candidate made here, so the cpu row's choice can't come
    // from that flag.
    return AdapterCandidate{gpu::AdapterInfo{"", vendor, t, b, "", "", false}, surface};
  };
  struct Case {
    const char* what;
    std::vector<AdapterCandidate> list;
    GpuBackend pref;
    size_t want;
    bool notice;
  };
  // The two rows about presenting show the surface filter. An adapter that can't present is passed
  // over if another can, so Other wins at index 0 although DiscreteGpu ranks higher; when none
  // can, the filter is dropped and DiscreteGpu wins at index 1.
  const Case cases[] = {
      {"Intel on both: dx12 wins, with the notice",
       {a(0x8086, DeviceType::IntegratedGpu, AdapterBackend::Vulkan), a(0x8086, DeviceType::IntegratedGpu, AdapterBackend::Dx12)},
       GpuBackend::Auto, 1, true},
      {"the notice needs auto",
       {a(0x8086, DeviceType::IntegratedGpu, AdapterBackend::Vulkan), a(0x8086, DeviceType::IntegratedGpu, AdapterBackend::Dx12)},
       GpuBackend::Cpu, 1, false},
      {"device type decides first",
       {a(0x8086, DeviceType::IntegratedGpu, AdapterBackend::Dx12), a(0x10de, DeviceType::DiscreteGpu, AdapterBackend::Dx12)},
       GpuBackend::Auto, 1, false},
      {"none presents: all are ranked",
       {a(1, DeviceType::Other, AdapterBackend::Gl, false), a(1, DeviceType::DiscreteGpu, AdapterBackend::Gl, false)},
       GpuBackend::Auto, 1, false},
      {"only those that present",
       {a(1, DeviceType::Other, AdapterBackend::Gl, true), a(1, DeviceType::DiscreteGpu, AdapterBackend::Gl, false)},
       GpuBackend::Auto, 0, false},
      {"cpu prefers the software adapter",
       {a(1, DeviceType::DiscreteGpu, AdapterBackend::Gl), a(0, DeviceType::Cpu, AdapterBackend::Gl)},
       GpuBackend::Cpu, 1, false},
      {"full ties: the first", {a(1, DeviceType::Other, AdapterBackend::Gl), a(2, DeviceType::Other, AdapterBackend::Gl)},
       GpuBackend::Auto, 0, false},
  };
  for (const Case& c : cases) {
    std::mutex m;
    // Fresh for each row, so a notice set by an earlier row can't satisfy a later one.
    std::optional<std::string> notice;
    auto got = choose_gpu_adapter(c.list, c.pref, m, notice);
    // Stops before the result is dereferenced, as a failed choice holds an error and no index.
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(*got, c.want) << c.what;
    EXPECT_EQ(notice.has_value(), c.notice) << c.what;
  }
  std::mutex m;
  std::optional<std::string> notice;
  EXPECT_EQ(choose_gpu_adapter({}, GpuBackend::Auto, m, notice).error(), "no graphics adapter found");
  // Our own two ways to make a context: the driver by default, the software rasteriser under cpu.
  std::vector<AdapterCandidate> ours;
  // Each is marked as able to present, so the preference and the adapters' own data decide the
  // choice.
  for (auto& info : gl_adapters()) ours.push_back({info, true});
  EXPECT_FALSE(ours[*choose_gpu_adapter(ours, GpuBackend::Auto, m, notice)].info.software);
  EXPECT_TRUE(ours[*choose_gpu_adapter(ours, GpuBackend::Cpu, m, notice)].info.software);
}

}  // namespace
}  // namespace qv::app::gpu_startup_test
