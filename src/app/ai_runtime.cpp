#include "app/ai_runtime.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_AI_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(QV_AI_LEAK_CHECKED)
#define QV_AI_LEAK_CHECKED 1
#endif
#ifdef QV_AI_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace qv::app {

namespace fs = std::filesystem;

namespace {

// The runtime's objects, never looked into: distinct types only so that one cannot be passed for another.
struct NativeStatus;
struct NativeEnv;
struct NativeSession;
struct NativeOptions;
struct NativeValue;
struct NativeMemoryInfo;
struct NativeTypeAndShape;
struct NativeAllocator;

// The runtime's C function table as far as this binding reaches into it. The library hands out the table
// of the interface version asked for; its slots are never reordered, only appended to, so each member
// below sits at its slot number (checked after the struct) and the slots this binding does not call are
// filler. Every call that can fail answers null for success or a status holding the error text.
struct RuntimeTable {
  using Status = NativeStatus*;
  void* create_status;                                                       // 0
  void* error_code;                                                          // 1
  const char* (*error_message)(const NativeStatus* status);                  // 2
  Status (*create_env)(int log_level, const char* log_id, NativeEnv** out);  // 3
  void* unused_4_to_6[3];
  Status (*create_session)(const NativeEnv* env, const char* model_path, const NativeOptions* options,
                           NativeSession** out);  // 7
  void* unused_8;
  Status (*run)(NativeSession* session, const void* run_options, const char* const* input_names,
                const NativeValue* const* inputs, size_t input_count, const char* const* output_names,
                size_t output_count, NativeValue** outputs);  // 9
  Status (*create_session_options)(NativeOptions** out);      // 10
  void* unused_11_to_23[13];
  Status (*set_intra_op_threads)(NativeOptions* options, int threads);  // 24
  void* unused_25_to_30[6];
  Status (*session_output_count)(const NativeSession* session, size_t* out);  // 31
  void* unused_32_to_36[5];
  Status (*session_output_name)(const NativeSession* session, size_t index, NativeAllocator* allocator,
                                char** out);  // 37
  void* unused_38_to_48[11];
  Status (*create_tensor_with_data)(const NativeMemoryInfo* info, void* data, size_t bytes,
                                    const int64_t* shape, size_t rank, int element_type,
                                    NativeValue** out);     // 49
  Status (*is_tensor)(const NativeValue* value, int* out);  // 50
  Status (*tensor_data)(NativeValue* value, void** out);    // 51
  void* unused_52_to_59[8];
  Status (*element_type)(const NativeTypeAndShape* info, int* out);  // 60
  void* unused_61_to_63[3];
  Status (*element_count)(const NativeTypeAndShape* info, size_t* out);          // 64
  Status (*type_and_shape)(const NativeValue* value, NativeTypeAndShape** out);  // 65
  void* unused_66_to_68[3];
  Status (*create_cpu_memory_info)(int allocator_type, int memory_type, NativeMemoryInfo** out);  // 69
  void* unused_70_to_75[6];
  Status (*allocator_free)(NativeAllocator* allocator, void* p);  // 76
  void* unused_77;
  Status (*default_allocator)(NativeAllocator** out);  // 78
  void* unused_79_to_91[13];
  void (*release_env)(NativeEnv*);                 // 92
  void (*release_status)(NativeStatus*);           // 93
  void (*release_memory_info)(NativeMemoryInfo*);  // 94
  void (*release_session)(NativeSession*);         // 95
  void (*release_value)(NativeValue*);             // 96
  void* unused_97_to_98[2];
  void (*release_type_and_shape)(NativeTypeAndShape*);  // 99
  void (*release_session_options)(NativeOptions*);      // 100
};
#define QV_SLOT(member, n) static_assert(offsetof(RuntimeTable, member) == (n) * sizeof(void*), #member)
QV_SLOT(error_message, 2);
QV_SLOT(create_env, 3);
QV_SLOT(create_session, 7);
QV_SLOT(run, 9);
QV_SLOT(create_session_options, 10);
QV_SLOT(set_intra_op_threads, 24);
QV_SLOT(session_output_count, 31);
QV_SLOT(session_output_name, 37);
QV_SLOT(create_tensor_with_data, 49);
QV_SLOT(tensor_data, 51);
QV_SLOT(element_type, 60);
QV_SLOT(element_count, 64);
QV_SLOT(type_and_shape, 65);
QV_SLOT(create_cpu_memory_info, 69);
QV_SLOT(allocator_free, 76);
QV_SLOT(default_allocator, 78);
QV_SLOT(release_env, 92);
QV_SLOT(release_value, 96);
QV_SLOT(release_type_and_shape, 99);
QV_SLOT(release_session_options, 100);
#undef QV_SLOT

// The library's entry point: the table of a given interface version, and the version text.
struct RuntimeEntry {
  const RuntimeTable* (*get_api)(uint32_t version);
  const char* (*get_version_string)();
};
constexpr uint32_t kInterfaceVersion = 22;

// The runtime's constants this binding passes.
constexpr int kLogWarning = 2;      // log level: warnings and worse
constexpr int kArenaAllocator = 1;  // allocator kind of the CPU memory description
constexpr int kDefaultMemory = 0;   // memory kind of the CPU memory description
constexpr int kElementFloat = 1;    // tensor element type f32

bool version_at_least_1_22(const char* text) {
  unsigned major = 0, minor = 0;
  if (!text || std::sscanf(text, "%u.%u", &major, &minor) != 2) return false;
  return major > 1 || (major == 1 && minor >= 22);
}

// The error text of a status, releasing it; none for success.
std::optional<std::string> failure(const RuntimeTable& api, NativeStatus* status) {
  if (!status) return std::nullopt;
  const char* text = api.error_message(status);
  std::string out = text && *text ? text : "the AI runtime failed without a message";
  api.release_status(status);
  return out;
}

std::string shape_text(const std::vector<int64_t>& shape) {
  std::string out = "[";
  for (size_t i = 0; i < shape.size(); ++i) out += (i ? ", " : "") + std::to_string(shape[i]);
  return out + "]";
}

}  // namespace

// Released only when its environment could not be completed.
struct AiRuntime {
  explicit AiRuntime(const RuntimeTable* table) : api(table) {}
  AiRuntime(const AiRuntime&) = delete;
  AiRuntime& operator=(const AiRuntime&) = delete;
  ~AiRuntime() {
    if (cpu) api->release_memory_info(cpu);
    if (env) api->release_env(env);
  }
  const RuntimeTable* api;
  NativeEnv* env = nullptr;
  NativeMemoryInfo* cpu = nullptr;
};

AiSearchInputs ai_search_inputs_from_process() {
  AiSearchInputs in;
  if (const char* dir = std::getenv("VESKA_AI_DIR")) in.ai_dir = dir;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) in.exe_dir = exe.parent_path().string();
  return in;
}

std::vector<std::string> ai_search_folders(const AiSearchInputs& in) {
  std::vector<std::string> out;
  // A relative folder would depend on wherever the process was started; a library loaded from there
  // could be planted by anyone who controls that folder.
  if (in.ai_dir && !in.ai_dir->empty() && fs::path(*in.ai_dir).is_absolute()) out.push_back(*in.ai_dir);
  if (in.exe_dir) {
    const fs::path exe(*in.exe_dir);
    out.push_back(exe.string());
    if (exe.has_parent_path() && exe.parent_path() != exe) {
      out.push_back((exe.parent_path() / "Frameworks").string());
      out.push_back((exe.parent_path() / "Resources").string());
    }
  }
  return out;
}

std::optional<std::string> find_ai_file(const AiSearchInputs& in, const std::string& name) {
  for (const std::string& folder : ai_search_folders(in))
    for (const fs::path& candidate : {fs::path(folder) / name, fs::path(folder) / "models" / name}) {
      std::error_code ec;
      if (fs::is_regular_file(candidate, ec)) return candidate.string();
    }
  return std::nullopt;
}

base::expected<const AiRuntime*, std::string> load_ai_runtime(const AiSearchInputs& in) {
  const std::optional<std::string> path = find_ai_file(in, kAiRuntimeLibrary);
  if (!path) return base::unexpected(std::string(kAiRuntimeLibrary) + " not found next to VESKA");
  // Loaded by its full path, so the system's search never substitutes another copy. Never unloaded.
  void* lib = ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = ::dlerror();
    return base::unexpected("cannot load " + *path + ": " + (why ? why : "unknown error"));
  }
  using GetEntry = const RuntimeEntry* (*)();
  auto get_entry = reinterpret_cast<GetEntry>(::dlsym(lib, "OrtGetApiBase"));
  if (!get_entry) return base::unexpected(*path + " does not export OrtGetApiBase");
  const RuntimeEntry* entry = get_entry();
  const char* version = entry && entry->get_version_string ? entry->get_version_string() : nullptr;
  if (!version_at_least_1_22(version))
    return base::unexpected(*path + " is version " + (version ? version : "unknown") +
                            "; 1.22 or later is needed");
  // A library that does not offer this interface version answers null; calling into another version's
  // table could land on the wrong function.
  const RuntimeTable* api = entry->get_api ? entry->get_api(kInterfaceVersion) : nullptr;
  if (!api) return base::unexpected(*path + " does not offer API version 22");

  // One runtime per library file, like the library itself never released: the worker thread is never
  // joined and may still hold sessions while the process exits. A second load of the same file hands
  // out the first one's environment instead of another.
  static std::mutex lock;
  static auto* loaded = new std::map<std::string, const AiRuntime*>;
  std::lock_guard guard(lock);
  const AiRuntime*& slot = (*loaded)[*path];
  if (slot) return slot;
  auto runtime = std::make_unique<AiRuntime>(api);
#ifdef QV_AI_LEAK_CHECKED
  // Creating the environment loses a few bytes inside the runtime that no release returns; the leak
  // checker would otherwise fail every program that loads it.
  __lsan_disable();
#endif
  NativeStatus* created = api->create_env(kLogWarning, "veska", &runtime->env);
#ifdef QV_AI_LEAK_CHECKED
  __lsan_enable();
#endif
  if (auto e = failure(*api, created)) return base::unexpected(*e);
  if (auto e = failure(*api, api->create_cpu_memory_info(kArenaAllocator, kDefaultMemory, &runtime->cpu)))
    return base::unexpected(*e);
  slot = runtime.release();
  return slot;
}

base::expected<const AiRuntime*, std::string> ensure_ai_runtime() {
  static std::once_flag once;
  static base::expected<const AiRuntime*, std::string> outcome = base::unexpected(std::string());
  std::call_once(once, [] { outcome = load_ai_runtime(ai_search_inputs_from_process()); });
  return outcome;
}

int ai_intra_op_threads(unsigned logical_processors) {
  if (logical_processors == 0) return 4;
  return static_cast<int>(std::min(logical_processors, 8u));
}

base::expected<AiSession, std::string> AiSession::build(const AiRuntime& runtime,
                                                        const std::string& model_path) {
  const RuntimeTable& api = *runtime.api;
  NativeOptions* options = nullptr;
  if (auto e = failure(api, api.create_session_options(&options))) return base::unexpected(*e);
  std::optional<std::string> error = failure(
      api, api.set_intra_op_threads(options, ai_intra_op_threads(std::thread::hardware_concurrency())));
  NativeSession* session = nullptr;
  if (!error) error = failure(api, api.create_session(runtime.env, model_path.c_str(), options, &session));
  api.release_session_options(options);
  if (error) return base::unexpected(*error);
  return AiSession(&runtime, session);
}

AiSession::AiSession(AiSession&& other) noexcept
    : runtime_(std::exchange(other.runtime_, nullptr)), session_(std::exchange(other.session_, nullptr)) {}

AiSession& AiSession::operator=(AiSession&& other) noexcept {
  if (this != &other) {
    AiSession gone(std::move(*this));
    runtime_ = std::exchange(other.runtime_, nullptr);
    session_ = std::exchange(other.session_, nullptr);
  }
  return *this;
}

AiSession::~AiSession() {
  if (session_) runtime_->api->release_session(static_cast<NativeSession*>(session_));
}

base::expected<std::vector<std::vector<float>>, std::string> AiSession::run(
    std::span<const AiTensor> inputs, std::span<const char* const> outputs) const {
  const RuntimeTable& api = *runtime_->api;
  std::vector<NativeValue*> in_values;
  std::vector<NativeValue*> out_values(outputs.size(), nullptr);
  // Whatever the run leaves behind is released on every path out.
  struct Release {
    const RuntimeTable& api;
    std::vector<NativeValue*>& a;
    std::vector<NativeValue*>& b;
    ~Release() {
      for (auto* list : {&a, &b})
        for (NativeValue* v : *list)
          if (v) api.release_value(v);
    }
  } release{api, in_values, out_values};

  std::vector<const char*> in_names;
  for (const AiTensor& t : inputs) {
    // The runtime would read past a buffer that does not fill its shape, so both are checked here.
    uint64_t count = 1;
    for (int64_t d : t.shape) {
      if (d < 1)
        return base::unexpected("the tensor \"" + std::string(t.name) + "\" has the dimension " +
                                std::to_string(d) + " in its shape " + shape_text(t.shape));
      if (count > std::numeric_limits<uint64_t>::max() / static_cast<uint64_t>(d))
        return base::unexpected("the tensor \"" + std::string(t.name) + "\" is too large");
      count *= static_cast<uint64_t>(d);
    }
    if (count != t.values.size())
      return base::unexpected("the tensor \"" + std::string(t.name) + "\" has " +
                              std::to_string(t.values.size()) + " values for the shape " +
                              shape_text(t.shape) + " of " + std::to_string(count));
    NativeValue* value = nullptr;
    // The runtime only reads an input tensor; its interface takes the buffer as writable all the same.
    if (auto e = failure(api, api.create_tensor_with_data(runtime_->cpu, const_cast<float*>(t.values.data()),
                                                          t.values.size_bytes(), t.shape.data(),
                                                          t.shape.size(), kElementFloat, &value)))
      return base::unexpected(*e);
    in_values.push_back(value);
    in_names.push_back(t.name);
  }
  if (auto e = failure(
          api, api.run(static_cast<NativeSession*>(session_), nullptr, in_names.data(), in_values.data(),
                       in_values.size(), outputs.data(), outputs.size(), out_values.data())))
    return base::unexpected(*e);

  std::vector<std::vector<float>> out;
  for (size_t i = 0; i < outputs.size(); ++i) {
    const std::string name = outputs[i];
    int is_tensor = 0;
    if (auto e = failure(api, api.is_tensor(out_values[i], &is_tensor))) return base::unexpected(*e);
    if (!is_tensor) return base::unexpected("the model's output \"" + name + "\" is not a tensor");
    NativeTypeAndShape* info = nullptr;
    if (auto e = failure(api, api.type_and_shape(out_values[i], &info))) return base::unexpected(*e);
    int type = 0;
    size_t count = 0;
    std::optional<std::string> error = failure(api, api.element_type(info, &type));
    if (!error) error = failure(api, api.element_count(info, &count));
    api.release_type_and_shape(info);
    if (error) return base::unexpected(*error);
    if (type != kElementFloat) return base::unexpected("the model's output \"" + name + "\" is not f32");
    void* data = nullptr;
    if (auto e = failure(api, api.tensor_data(out_values[i], &data))) return base::unexpected(*e);
    const float* first = static_cast<const float*>(data);
    out.emplace_back(first, first + (data ? count : 0));
  }
  return out;
}

base::expected<std::string, std::string> AiSession::first_output_name() const {
  const RuntimeTable& api = *runtime_->api;
  const auto* session = static_cast<const NativeSession*>(session_);
  size_t count = 0;
  if (auto e = failure(api, api.session_output_count(session, &count))) return base::unexpected(*e);
  if (count == 0) return base::unexpected(std::string("the model has no outputs"));
  NativeAllocator* allocator = nullptr;
  if (auto e = failure(api, api.default_allocator(&allocator))) return base::unexpected(*e);
  char* name = nullptr;
  if (auto e = failure(api, api.session_output_name(session, 0, allocator, &name)))
    return base::unexpected(*e);
  std::string out = name ? name : "";
  if (name) failure(api, api.allocator_free(allocator, name));
  return out;
}

}  // namespace qv::app
