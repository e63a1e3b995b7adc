/*
 * Sets the fixed GL state a full-screen kernel draw runs under and creates the immutable
 * single-level textures those draws read.
 */
#include "gpu/lib/draw_state.hpp"

#include <epoxy/gl.h>

#include <algorithm>

#include "gpu/lib/shader.hpp"

namespace qv::gpu {

void begin_kernel_draws(uint32_t vao, uint32_t ubo, int32_t w, int32_t h) {
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_FRAMEBUFFER_SRGB);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBindVertexArray(vao);
  glViewport(0, 0, w, h);
  // The range is exactly one Chunk at offset 0, which the kernels see as uniform block 0.
  glBindBufferRange(GL_UNIFORM_BUFFER, 0, ubo, 0, sizeof(Chunk));
}

uint32_t kernel_texture(uint32_t internal_format, int32_t w, int32_t h, std::string_view label) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  // Immutable storage refuses a zero size, so an empty 0 × 7 request becomes 1 × 7.
  glTexStorage2D(GL_TEXTURE_2D, 1, internal_format, std::max(w, 1), std::max(h, 1));
  // Kernels only fetch texels; nearest filtering without mipmaps keeps every format complete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glObjectLabel(GL_TEXTURE, t, static_cast<GLsizei>(label.size()), label.data());
  return t;
}

}  // namespace qv::gpu
