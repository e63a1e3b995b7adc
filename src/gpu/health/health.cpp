/*
 * Gathers signs of GPU trouble from three sources, namely the context's reset status, glGetError
 * and the driver's debug messages, into one fault slot behind a mutex. poll reads the first two on
 * the calling thread and wait ends in poll, while the callback set by install writes to the slot
 * directly. An occupied slot is not overwritten, so the order of checks decides which text the
 * user sees.
 */
#include "gpu/health/health.hpp"

#include <epoxy/gl.h>

#include <string_view>

#include "gpu/gl/gl_context.hpp"

namespace qv::gpu {

namespace {


std::string_view reset_text(GLenum status) {
  switch (status) {
    case GL_GUILTY_CONTEXT_RESET: return "GPU device lost (this program's work reset it)";
    case GL_INNOCENT_CONTEXT_RESET: return "GPU device lost (reset by other work)";
    default: return "GPU device lost";
  }
}

bool names_memory(std::string_view text) {
  constexpr std::string_view kWords[] = {"gl_out_of_memory", "out of memory", "out-of-memory"};
  std::string lower(text);
  // Only A to Z are folded, independent of locale: 'O' (79) becomes 79 - 65 + 97 = 111, 'o'.
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (std::string_view w : kWords)
    if (lower.find(w) != std::string::npos) return true;
  return false;
}

}  // namespace

std::optional<GpuFault> gl_error_fault(uint32_t error) {
  switch (error) {
    case GL_NO_ERROR: return std::nullopt;
    case GL_CONTEXT_LOST: return GpuFault{GpuFault::Kind::Lost, "GPU device lost"};
    case GL_OUT_OF_MEMORY: return GpuFault{GpuFault::Kind::OutOfMemory, ""};
    default: return GpuFault{GpuFault::Kind::Error, "GPU error " + std::to_string(error)};
  }
}

GpuFault driver_message_fault(std::string_view text) {
  // The driver's words are kept as they came: they say which call could not allocate.
  if (names_memory(text)) return {GpuFault::Kind::OutOfMemory, std::string(text)};
  return {GpuFault::Kind::Error, "GPU error: " + std::string(text)};
}

GpuHealth::GpuHealth() : state_(std::make_shared<State>()) {}

void GpuHealth::record(GpuFault fault) {
  const std::lock_guard lock(state_->mutex);
  if (!state_->fault) state_->fault = std::move(fault);
}

std::optional<GpuFault> GpuHealth::fault() const {
  // The mutex is not recursive, so code holding it must not call fault, healthy or record.
  const std::lock_guard lock(state_->mutex);
  return state_->fault;
}

bool GpuHealth::install() {
  // The sink holds the state, not this record, so a message after the record moved still lands.
  std::weak_ptr<State> weak = state_;
  return gl::install_debug_output([weak](gl::GlMessageLevel level, std::string_view text) {
    if (level != gl::GlMessageLevel::High) return;
    // Null once the last owner of the state is gone, though the context may still call this sink.
    const auto s = weak.lock();
    if (!s) return;
    const std::lock_guard lock(s->mutex);
    if (!s->fault) s->fault = driver_message_fault(text);
  });
}

bool GpuHealth::poll() {
  // glGetGraphicsResetStatus is core from GL 4.5 (reported as 45); older contexts need the
  // extension.
  if (epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_KHR_robustness")) {
    const GLenum status = glGetGraphicsResetStatus();
    // Recorded before glGetError is read, so the cause of the reset wins over the plain
    // lost-context text.
    if (status != GL_NO_ERROR) record({GpuFault::Kind::Lost, std::string(reset_text(status))});
  }
  if (auto f = gl_error_fault(glGetError())) record(std::move(*f));
  return healthy();
}

bool GpuHealth::wait(uint64_t timeout_ns) {
  GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  if (!fence) return poll();
  // Without the flush bit the fence could stay queued unsubmitted and the wait would run to its
  // timeout.
  const GLenum r = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, timeout_ns);
  glDeleteSync(fence);
  if (r == GL_TIMEOUT_EXPIRED) record({GpuFault::Kind::Timeout, "GPU work did not finish in time"});
  if (r == GL_WAIT_FAILED) record({GpuFault::Kind::Error, "GPU wait failed"});
  return poll();
}

}  // namespace qv::gpu
