#include "app/ai_runtime.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace qv::app {

namespace fs = std::filesystem;

namespace {

// The runtime's entry point: a table whose second member gives the version text.
struct OrtApiBaseView {
  const void* (*get_api)(uint32_t version);
  const char* (*get_version_string)();
};
constexpr uint32_t kOrtApiVersion = 22;

bool version_at_least_1_22(const char* text) {
  unsigned major = 0, minor = 0;
  if (!text || std::sscanf(text, "%u.%u", &major, &minor) != 2) return false;
  return major > 1 || (major == 1 && minor >= 22);
}

}  // namespace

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

base::expected<void, std::string> load_ai_runtime(const AiSearchInputs& in) {
  const std::optional<std::string> path = find_ai_file(in, kAiRuntimeLibrary);
  if (!path) return base::unexpected(std::string(kAiRuntimeLibrary) + " not found next to VESKA");
  // Loaded by its full path, so the system's search never substitutes another copy. Never unloaded.
  void* lib = ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = ::dlerror();
    return base::unexpected("cannot load " + *path + ": " + (why ? why : "unknown error"));
  }
  using GetApiBase = const OrtApiBaseView* (*)();
  auto get_base = reinterpret_cast<GetApiBase>(::dlsym(lib, "OrtGetApiBase"));
  if (!get_base) return base::unexpected(*path + " does not export OrtGetApiBase");
  const OrtApiBaseView* api_base = get_base();
  const char* version = api_base && api_base->get_version_string ? api_base->get_version_string() : nullptr;
  if (!version_at_least_1_22(version))
    return base::unexpected(*path + " is version " + (version ? version : "unknown") + "; 1.22 or later is needed");
  if (!api_base->get_api || !api_base->get_api(kOrtApiVersion))
    return base::unexpected(*path + " does not offer API version 22");
  return {};
}

base::expected<void, std::string> ensure_ai_runtime() {
  static std::once_flag once;
  static base::expected<void, std::string> outcome;
  std::call_once(once, [] { outcome = load_ai_runtime(ai_search_inputs_from_process()); });
  return outcome;
}

}  // namespace qv::app
