// One libFuzzer program for every target. It is started under a target's name (build/clang/fuzz/fuzz_<name>
// are links to it) or with QV_FUZZ_TARGET=<name>, and hands every input to that target alone.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "targets.hpp"

namespace {

// Set once in LLVMFuzzerInitialize, which libFuzzer calls before the first input; every later
// input goes through this pointer.
const qv::fuzz::Target* g_target = nullptr;

std::string_view base_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Matches the whole name exactly. The loop takes references because the returned address must
// point into the table, not at a loop copy.
const qv::fuzz::Target* find_target(std::string_view name) {
  for (const auto& target : qv::fuzz::targets()) {
    if (name == target.name) return &target;
  }
  return nullptr;
}

// Never returns, so the caller can use g_target right after its null check.
[[noreturn]] void refuse(std::string_view asked) {
  std::fprintf(stderr,
               "fuzz_driver: no fuzz target \"%.*s\"; start it as fuzz_<name> or with QV_FUZZ_TARGET=<name>, "
               "one of:\n",
               static_cast<int>(asked.size()), asked.data());
  for (const auto& target : qv::fuzz::targets()) std::fprintf(stderr, "  %s\n", target.name);
  std::exit(2);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  std::string_view asked;
  // An empty variable counts as unset, and the program's name decides instead.
  if (const char* env = std::getenv("QV_FUZZ_TARGET"); env != nullptr && *env != '\0') {
    asked = env;
  } else if (argc != nullptr && *argc > 0 && argv != nullptr && (*argv)[0] != nullptr) {
    asked = base_name((*argv)[0]);
    // Only the program's name loses the prefix: build/clang/fuzz/fuzz_engine_data gives
    // engine_data, while the variable must hold the bare name.
    if (asked.starts_with("fuzz_")) asked.remove_prefix(5);
  }
  g_target = find_target(asked);
  if (g_target == nullptr) refuse(asked);
  return g_target->initialize != nullptr ? g_target->initialize(argc, argv) : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Passes on the target's result, since libFuzzer keeps an input out of the corpus on -1.
  return g_target->test(data, size);
}
