// A context without a window on Mesa's surfaceless platform: what it says it is, and the driver's
// messages reaching our sink.
#include "gpu/gl/gl_context.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qv::gpu::gl::gl_context_test
