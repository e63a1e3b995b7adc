// A headless GL context with an RGBA8 framebuffer bound in place of a window, for tests that draw a
// frame through the toolkit's renderer and read it back. Check `ok()`: the GL tests fail, never skip,
// on a machine without a context.
#pragma once

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <memory>

#include "gpu/gl/gl_context.hpp"

namespace qv::test {

struct OffscreenGl {
  std::unique_ptr<gpu::gl::HeadlessGlContext> context;
  GLuint fbo = 0, rb = 0;

  OffscreenGl(int width, int height) {
    auto ctx = gpu::gl::HeadlessGlContext::create();
    EXPECT_TRUE(ctx) << (ctx ? "" : ctx.error());
    if (!ctx) return;
    context = std::move(*ctx);
    glGenFramebuffers(1, &fbo);
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    bind();
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  }
  ~OffscreenGl() {
    if (!context) return;
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &rb);
  }
  OffscreenGl(const OffscreenGl&) = delete;
  OffscreenGl& operator=(const OffscreenGl&) = delete;
  bool ok() const { return context != nullptr; }
  void bind() const { glBindFramebuffer(GL_FRAMEBUFFER, fbo); }
};

}  // namespace qv::test
