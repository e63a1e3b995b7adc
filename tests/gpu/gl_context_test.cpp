// A context without a window on Mesa's surfaceless platform: what it says it is, and the driver's
// messages reaching our sink.
#include "gpu/gl/gl_context.hpp"
#include "gpu/gl/texture.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace qv::gpu::gl::gl_context_test {
namespace {

TEST(HeadlessGlContext, Is43CoreAndReportsDriverMessages) {
  auto ctx = HeadlessGlContext::create();
  ASSERT_TRUE(ctx) << ctx.error();
  const GlInfo info = current_gl_info();
  EXPECT_FALSE(info.renderer.empty());
  EXPECT_FALSE(info.version.empty());
  EXPECT_GE(info.major * 10 + info.minor, 43);
  std::vector<GlMessageLevel> levels;
  ASSERT_TRUE(install_debug_output([&](GlMessageLevel l, std::string_view text) {
    EXPECT_FALSE(text.empty());
    levels.push_back(l);
  }));
  glEnable(0x1234);  // not a capability: the driver reports an invalid enum, synchronously
  EXPECT_FALSE(levels.empty());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
}

// A texture let go on a thread without the context (inside a ContextlessScope) stays until the
// context's thread deletes it; elsewhere the last handle deletes it at once.
TEST(Texture, LetGoWithoutTheContextItIsDeletedByTheContextsThread) {
  auto ctx = HeadlessGlContext::create();
  ASSERT_TRUE(ctx) << ctx.error();
  const std::vector<uint8_t> px(4, 255);
  TextureHandle held = upload_rgba8(1, 1, px, "held");
  ASSERT_TRUE(held);
  const GLuint id = held->id();
  std::thread([&] {
    const ContextlessScope contextless;
    held.reset();
  }).join();
  EXPECT_EQ(glIsTexture(id), GL_TRUE);
  delete_released_textures();
  EXPECT_EQ(glIsTexture(id), GL_FALSE);
  TextureHandle direct = upload_rgba8(1, 1, px, "direct");
  ASSERT_TRUE(direct);
  const GLuint direct_id = direct->id();
  direct.reset();
  EXPECT_EQ(glIsTexture(direct_id), GL_FALSE);
}

}  // namespace
}  // namespace qv::gpu::gl::gl_context_test
