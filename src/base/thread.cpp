/*
 * Settles the stack size for threads and starts detached ones. The size comes from an environment
 * variable, with a fixed default when it is unset or unreadable. A new thread receives its name
 * and body in one heap object, names itself, then runs the body.
 */
#include "base/thread.hpp"

#include "base/decimal.hpp"

#include <pthread.h>

#include <algorithm>

#include <cstdlib>
#include <limits>
#include <memory>

namespace qv::base {

void name_this_thread(const std::string& name) {
#if defined(__linux__)
  // Linux allows 15 bytes plus the terminator and rejects a longer name outright, so it is cut
  // first.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#else
  (void)name;
#endif
}

size_t thread_stack_size_from(const std::optional<std::string>& value) {
  if (!value) return kDefaultThreadStack;
  const auto n = parse_plus_decimal_u64(*value);
  return n && *n <= SIZE_MAX ? static_cast<size_t>(*n) : kDefaultThreadStack;
}

size_t thread_stack_size() {
  // Read once, on the first call; later changes to the environment have no effect.
  static const size_t size = [] {
    const char* v = std::getenv(kThreadStackVariable);
    return thread_stack_size_from(v ? std::optional<std::string>(v) : std::nullopt);
  }();
  return size;
}

bool spawn_detached_thread(const std::string& name, size_t stack_size, std::function<void()> body) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  // The system's minimum wins over a smaller request rather than refusing the thread.
  if (stack_size > 0) (void)pthread_attr_setstacksize(&attr, std::max<size_t>(stack_size, PTHREAD_STACK_MIN));
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  struct Start {
    std::string name;
    std::function<void()> body;
  };
  // The new thread owns this object once pthread_create succeeds; on failure it is deleted below.
  auto* start = new Start{name, std::move(body)};
  pthread_t t;
  const int rc = pthread_create(
      &t, &attr,
      [](void* p) -> void* {
        std::unique_ptr<Start> s(static_cast<Start*>(p));
        name_this_thread(s->name);
        s->body();
        return nullptr;
      },
      start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    return false;
  }
  return true;
}

}  // namespace qv::base
