// Finding the neural-network runtime and its model files, loading the runtime once per process, and the
// inference sessions built on it. The runtime is a shared library loaded at run time, so the editor builds
// and runs without it; every AI feature then answers with the load error instead.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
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

// The loaded runtime: its function table, its one environment and a description of CPU memory. Lives
// until the process ends.
struct AiRuntime;

// Opens the runtime found by the search, checks its entry point and version (1.22 or later, C interface
// version 22) and creates its environment. Used once per process through ensure_ai_runtime; callable
// directly for tests.
base::expected<const AiRuntime*, std::string> load_ai_runtime(const AiSearchInputs& in);
// The outcome of the first load, kept for the life of the process.
base::expected<const AiRuntime*, std::string> ensure_ai_runtime();

// Threads one session may use inside an operator: the logical processors, at most 8; 4 when the count is
// unknown (reported as 0).
int ai_intra_op_threads(unsigned logical_processors);

// An f32 input of a run: its name, its shape and its values, row by row.
struct AiTensor {
  const char* name;
  std::vector<int64_t> shape;
  std::span<const float> values;
};

// One inference session over a model file, on the CPU (no GPU provider is offered on this platform). It
// owns the native session and releases it when dropped. Errors are the runtime's texts, or the binding's
// own for tensors it refuses before the runtime sees them.
class AiSession {
 public:
  static base::expected<AiSession, std::string> build(const AiRuntime& runtime,
                                                      const std::string& model_path);

  // Runs the model on `inputs` and returns the f32 values of the named outputs, in the order named,
  // whatever their shapes. Every dimension of an input must be at least 1 and its values must fill the
  // shape exactly.
  base::expected<std::vector<std::vector<float>>, std::string> run(
      std::span<const AiTensor> inputs, std::span<const char* const> outputs) const;
  // The name of the model's first output.
  base::expected<std::string, std::string> first_output_name() const;

  AiSession(AiSession&& other) noexcept;
  AiSession& operator=(AiSession&& other) noexcept;
  AiSession(const AiSession&) = delete;
  AiSession& operator=(const AiSession&) = delete;
  ~AiSession();

 private:
  AiSession(const AiRuntime* runtime, void* session) : runtime_(runtime), session_(session) {}
  const AiRuntime* runtime_ = nullptr;
  void* session_ = nullptr;  // the native session
};

}  // namespace qv::app
