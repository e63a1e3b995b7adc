/*
 * Creates, updates and deletes RGBA8 textures. Uploads and updates need the context current, and
 * when they send pixels they leave the texture bound to GL_TEXTURE_2D. A texture destroyed inside
 * a ContextlessScope only queues its id, in a list shared by all threads, until
 * delete_released_textures runs with the context current.
 */
#include "gpu/gl/texture.hpp"

#include <epoxy/gl.h>

#include <mutex>
#include <utility>
#include <vector>

namespace qv::gpu::gl {

namespace {
thread_local bool t_contextless = false;
std::mutex g_released_mutex;
std::vector<GLuint> g_released;
}  // namespace

// The flag is per thread, and its former value is kept so that leaving a nested scope does not end
// the outer one.
ContextlessScope::ContextlessScope() : previous_(std::exchange(t_contextless, true)) {}
ContextlessScope::~ContextlessScope() { t_contextless = previous_; }

void delete_released_textures() {
  std::vector<GLuint> ids;
  {
    std::lock_guard lock(g_released_mutex);
    // Swapping empties the shared list under the lock, so the GL call can run without holding it.
    ids.swap(g_released);
  }
  if (!ids.empty()) glDeleteTextures(static_cast<GLsizei>(ids.size()), ids.data());
}

Texture::~Texture() {
  const GLuint id = id_;
  if (t_contextless) {
    std::lock_guard lock(g_released_mutex);
    g_released.push_back(id);
    return;
  }
  glDeleteTextures(1, &id);
}

TextureHandle upload_rgba8(uint32_t width, uint32_t height, std::span<const uint8_t> rgba, std::string_view label,
                           Sampling sampling) {
  if (width == 0 || height == 0 || rgba.size() != static_cast<size_t>(width) * height * 4) return nullptr;
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  const GLint filter = sampling.nearest ? GL_NEAREST : GL_LINEAR;
  const GLint wrap = sampling.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // Rows are tightly packed: a width of 3 gives 12 bytes, which an alignment of 8 set elsewhere
  // would step over as 16.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
               GL_UNSIGNED_BYTE, rgba.data());
  if (epoxy_gl_version() >= 43 && !label.empty())
    glObjectLabel(GL_TEXTURE, id, static_cast<GLsizei>(label.size()), label.data());
  return std::make_shared<const Texture>(id, width, height);
}

bool update_rgba8(const Texture& texture, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                  std::span<const uint8_t> rgba) {
  if (rgba.size() != static_cast<size_t>(width) * height * 4) return false;
  // Subtracting after the x test cannot wrap, whereas x + width could. In a texture 256 wide, x =
  // 200 admits a width of 56 but not 57.
  if (x > texture.width() || width > texture.width() - x || y > texture.height() || height > texture.height() - y)
    return false;
  if (width == 0 || height == 0) return true;
  glBindTexture(GL_TEXTURE_2D, texture.id());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width),
                  static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return true;
}

}  // namespace qv::gpu::gl
