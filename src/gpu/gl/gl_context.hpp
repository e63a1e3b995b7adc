// The OpenGL layer under the window and the GPU compositor: what the current context is (renderer,
// vendor, version), its debug messages, and a context without any window for tests and tools (EGL on
// the surfaceless platform, which Mesa's software rasteriser serves without a display).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace qv::gpu::gl {

// What the driver says about the current context.
struct GlInfo {
  std::string renderer;  // GL_RENDERER, "llvmpipe (LLVM 15.0.6, 256 bits)"
  std::string vendor;    // GL_VENDOR
  std::string version;   // GL_VERSION
  int major = 0;
  int minor = 0;
  // Mesa's software rasterisers (llvmpipe, softpipe, swrast) name themselves in the renderer text.
  bool software() const;
};

// Reads the context current on this thread (there must be one).
GlInfo current_gl_info();

// Severity of a driver message, most severe first.
enum class GlMessageLevel : uint8_t { High, Medium, Low, Notification };
using GlMessageSink = std::function<void(GlMessageLevel, std::string_view)>;
// Routes the current context's debug output to the sink (synchronous, so a message names the call that
// caused it). False when the context has no debug output (before 4.3 without the extension). The sink
// lives as long as the context; installing again replaces it.
bool install_debug_output(GlMessageSink sink);

// A 4.3 core context with no window, made current on the calling thread while it lives.
class HeadlessGlContext {
 public:
  // "no EGL display" and the like when the platform offers none (no Mesa, no surfaceless platform).
  static base::expected<std::unique_ptr<HeadlessGlContext>, std::string> create();
  ~HeadlessGlContext();
  HeadlessGlContext(const HeadlessGlContext&) = delete;
  HeadlessGlContext& operator=(const HeadlessGlContext&) = delete;

 private:
  HeadlessGlContext() = default;
  void* display_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace qv::gpu::gl
