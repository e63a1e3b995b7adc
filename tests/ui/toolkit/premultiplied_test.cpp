// Premultiplied textures through the toolkit's OpenGL renderer, into an offscreen framebuffer of a
// headless context: the image blends as (one, one − source alpha), and the renderer's own state comes
// back for what follows.
#include <backends/imgui_impl_opengl3.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <array>

#include "gpu/gl/texture.hpp"
#include "support/offscreen_gl.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui::premultiplied_test {
namespace {

TEST(PremultipliedImage, BlendsAsPremultipliedOverTheBackground) {
  constexpr int W = 32, H = 32;
  test::OffscreenGl gl(W, H);
  ASSERT_TRUE(gl.ok());

  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::GetIO().DisplaySize = ImVec2(W, H);
  ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 330 core"));
  // Red at half coverage, premultiplied: (128, 0, 0, 128).
  const std::array<uint8_t, 4> px{128, 0, 0, 128};
  auto tex = gpu::gl::upload_rgba8(1, 1, px, "half red");
  ASSERT_TRUE(tex);
  ImGui_ImplOpenGL3_NewFrame();
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(W, H));
  ImGui::Begin("image", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
  premultiplied_image(tex->id(), {0, 0, W / 2.0f, H});
  // Straight alpha again after it: the same colour as a straight one, over the right half.
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(W / 2.0f, 0), ImVec2(W, H), IM_COL32(255, 0, 0, 128));
  ImGui::End();
  ImGui::Render();
  glViewport(0, 0, W, H);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  std::array<uint8_t, 4> left{}, right{};
  glReadPixels(W / 4, H / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, left.data());
  glReadPixels(3 * W / 4, H / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, right.data());
  // 128 + 0 × (1 − 0.5) of red, the blue halved; straight-alpha blending would give 64 red.
  EXPECT_NEAR(left[0], 128, 1);
  EXPECT_NEAR(left[2], 127, 1);
  EXPECT_NEAR(right[0], 128, 1);
  EXPECT_NEAR(right[2], 127, 1);

  // A partial update replaces the one texel; a part outside the texture is refused.
  const std::array<uint8_t, 4> green{0, 255, 0, 255};
  EXPECT_TRUE(gpu::gl::update_rgba8(*tex, 0, 0, 1, 1, green));
  EXPECT_FALSE(gpu::gl::update_rgba8(*tex, 1, 0, 1, 1, green));
  std::array<uint8_t, 4> back{};
  glBindTexture(GL_TEXTURE_2D, tex->id());
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
  EXPECT_EQ(back, green);

  tex.reset();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui::DestroyContext();
}

}  // namespace
}  // namespace qv::ui::premultiplied_test
