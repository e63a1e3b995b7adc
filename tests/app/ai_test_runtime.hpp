// The runtime the AI tests run on, and the skip for a machine without one.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/ai_runtime.hpp"

namespace qv::test {

// The runtime from VESKA_AI_DIR, else the one scripts/install-ai-runtime.sh fetches into the build
// folder; null when neither holds one.
inline const app::AiRuntime* test_ai_runtime() {
  static const app::AiRuntime* runtime = [] {
    const char* dir = std::getenv("VESKA_AI_DIR");
    const std::filesystem::path folder = dir && *dir
                                             ? std::filesystem::path(dir)
                                             : std::filesystem::path(QV_SOURCE_DIR) / "build" / "ai-runtime";
    auto loaded = app::load_ai_runtime({std::filesystem::absolute(folder).string(), std::nullopt});
    return loaded ? *loaded : nullptr;
  }();
  return runtime;
}
#define QV_NEED_AI_RUNTIME() \
  if (!qv::test::test_ai_runtime()) GTEST_SKIP() << "no AI runtime (scripts/install-ai-runtime.sh)"

}  // namespace qv::test
