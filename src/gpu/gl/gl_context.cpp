/*
 * Describes the OpenGL context current on the calling thread, routes its debug messages to one
 * process-wide sink, and makes a windowless 4.3 core context through EGL. The queries and the
 * debug set-up act on whatever context is current, so one must be current first, such as the one
 * HeadlessGlContext::create leaves behind. Driver messages arrive in on_gl_message, which reads
 * the sink under the same mutex that installing takes.
 */
#include "gpu/gl/gl_context.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstring>
#include <mutex>

namespace qv::gpu::gl {

namespace {

std::string gl_text(GLenum name) {
  const auto* s = reinterpret_cast<const char*>(glGetString(name));
  return s ? std::string(s) : std::string();
}

// One sink per process is enough: the program has one window context, tests one headless one.
std::mutex g_sink_mutex;
GlMessageSink g_sink;

GlMessageLevel level_of(GLenum severity) {
  switch (severity) {
    case GL_DEBUG_SEVERITY_HIGH: return GlMessageLevel::High;
    case GL_DEBUG_SEVERITY_MEDIUM: return GlMessageLevel::Medium;
    case GL_DEBUG_SEVERITY_LOW: return GlMessageLevel::Low;
    default: return GlMessageLevel::Notification;
  }
}

// A negative length means the text is null-terminated. The sink runs with the mutex held, so it
// must not call install_debug_output, and its view of the text lasts only for the call.
void GLAPIENTRY on_gl_message(GLenum, GLenum, GLuint, GLenum severity, GLsizei length, const GLchar* text,
                              const void*) {
  std::lock_guard lock(g_sink_mutex);
  if (!g_sink || !text) return;
  const size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  g_sink(level_of(severity), std::string_view(text, n));
}

}  // namespace

bool GlInfo::software() const {
  return renderer.find("llvmpipe") != std::string::npos || renderer.find("softpipe") != std::string::npos ||
         renderer.find("swrast") != std::string::npos;
}

GlInfo current_gl_info() {
  GlInfo info;
  info.renderer = gl_text(GL_RENDERER);
  info.vendor = gl_text(GL_VENDOR);
  info.version = gl_text(GL_VERSION);
  // The version comes as ten times the major plus the minor, so 43 splits into 4 and 3.
  const int v = epoxy_gl_version();
  info.major = v / 10;
  info.minor = v % 10;
  return info;
}

bool install_debug_output(GlMessageSink sink) {
  if (epoxy_gl_version() < 43 && !epoxy_has_gl_extension("GL_KHR_debug")) return false;
  {
    // The sink is stored before the callback is registered, so the first message already finds it.
    // The lock ends before the GL calls, since they can raise messages that take it again on this
    // thread.
    std::lock_guard lock(g_sink_mutex);
    g_sink = std::move(sink);
  }
  glEnable(GL_DEBUG_OUTPUT);
  glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  glDebugMessageCallback(on_gl_message, nullptr);
  // Notifications (buffer placement hints and the like) would drown what matters.
  glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_NOTIFICATION, 0, nullptr, GL_FALSE);
  return true;
}

base::expected<std::unique_ptr<HeadlessGlContext>, std::string> HeadlessGlContext::create() {
  if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
    return base::unexpected(std::string("no EGL surfaceless platform"));
  EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return base::unexpected(std::string("no EGL display"));
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) return base::unexpected(std::string("EGL did not initialise"));
  // From here the destructor cleans up after each early return: it terminates the display, and
  // destroys the context once context_ is set.
  std::unique_ptr<HeadlessGlContext> out(new HeadlessGlContext());
  out->display_ = display;
  if (!eglBindAPI(EGL_OPENGL_API)) return base::unexpected(std::string("EGL has no desktop OpenGL"));
  const EGLint config_attrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                 EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // Surfaceless contexts need no config; one is asked for only when the driver offers it.
  if (!eglChooseConfig(display, config_attrs, &config, 1, &count) || count < 1) config = EGL_NO_CONFIG_KHR;
  const EGLint ctx_attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 3,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext ctx = eglCreateContext(display, config, EGL_NO_CONTEXT, ctx_attrs);
  if (ctx == EGL_NO_CONTEXT) return base::unexpected(std::string("no OpenGL 4.3 core context"));
  out->context_ = ctx;
  // Without a surface there is no default framebuffer, so drawing needs a framebuffer object.
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx))
    return base::unexpected(std::string("the OpenGL context could not be made current"));
  return out;
}

HeadlessGlContext::~HeadlessGlContext() {
  if (!display_) return;
  auto display = static_cast<EGLDisplay>(display_);
  if (context_) {
    // A context that is still current would only be marked for deletion, so it is let go first.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, static_cast<EGLContext>(context_));
  }
  eglTerminate(display);
}

}  // namespace qv::gpu::gl
