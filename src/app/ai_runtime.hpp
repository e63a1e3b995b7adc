// Finding the neural-network runtime and its model files, and loading the runtime once per process.
// The runtime is a shared library loaded at run time, so the editor builds and runs without it; every
// AI feature then answers with the load error instead.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/expected.hpp"

namespace qv::app {

inline constexpr const char* kAiRuntimeLibrary = "libonnxruntime.so.1";

// Where files are looked for, in order: VESKA_AI_DIR (only an absolute path; an empty value counts as
// unset), the executable's folder, and its parent's "Frameworks" and "Resources".
struct AiSearchInputs {
  std::optional<std::string> ai_dir;   // the variable's value
  std::optional<std::string> exe_dir;  // the running executable's folder
};
AiSearchInputs ai_search_inputs_from_process();
std::vector<std::string> ai_search_folders(const AiSearchInputs& in);

// The first regular file `name` in a search folder or its "models" subfolder.
std::optional<std::string> find_ai_file(const AiSearchInputs& in, const std::string& name);

// Opens the runtime found by the search and checks its entry point and version (1.22 or later). Used
// once per process through ensure_ai_runtime; callable directly for tests.
base::expected<void, std::string> load_ai_runtime(const AiSearchInputs& in);
// The outcome of the first load, kept for the life of the process.
base::expected<void, std::string> ensure_ai_runtime();

}  // namespace qv::app
