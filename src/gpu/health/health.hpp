// The health of the GPU device the compositor draws with. The first fault is recorded and kept for
// the device's lifetime (a device that lost its context or raised an error stays faulted; the canvas
// then composites on the CPU and shows the fault's text). Shared with the driver's message callback,
// so it is the one record of the GPU side that takes a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qv::gpu {

struct GpuFault {
  // OutOfMemory: the driver could not allocate (textures for many large documents); the user is told
  // it is memory, not a broken device.
  enum class Kind : uint8_t { Lost, Error, Timeout, OutOfMemory };
  Kind kind = Kind::Error;
  std::string message;  // the user's text: "GPU device lost (...)" and the like
  friend bool operator==(const GpuFault&, const GpuFault&) = default;
};

// The fault a pending GL error stands for (none for GL_NO_ERROR), and the one a driver's error-level
// message stands for: its words name running out of memory (GL_OUT_OF_MEMORY, "out of memory") or not.
std::optional<GpuFault> gl_error_fault(uint32_t error);
GpuFault driver_message_fault(std::string_view text);

class GpuHealth {
 public:
  GpuHealth();
  // Routes the current context's driver messages here: an error-level message records an Error fault.
  // False when the context has no debug output.
  bool install();
  // Checks the current context without waiting: a reset (lost context) or a pending GL error records a
  // fault. True while the device is healthy.
  bool poll();
  // Waits until the work submitted so far on the current context is done, at most `timeout_ns`;
  // a timeout records a Timeout fault. True when the work finished and the device is healthy.
  bool wait(uint64_t timeout_ns);
  // Keeps the first fault only.
  void record(GpuFault fault);
  std::optional<GpuFault> fault() const;
  bool healthy() const { return !fault(); }

 private:
  struct State {
    mutable std::mutex mutex;
    std::optional<GpuFault> fault;
  };
  std::shared_ptr<State> state_;
};

}  // namespace qv::gpu
