// A detached document window's body: the document's canvas over the body, zoomed and panned through a
// view of the window's own, apart from the main area's view of the same document.
#include <gtest/gtest.h>
#include <imgui.h>

#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/shell/canvas_imgui.hpp"

namespace qv::ui::detached_window_test {
namespace {

using testing::BareFrames;

TEST(DetachedDocumentBody, ZoomingInTheWindowLeavesTheMainViewAloneAndTheOtherWayRound) {
  auto state = testing::painted_editor(64, 48, {0, 0, 8, 8});
  ASSERT_EQ(state->views.size(), 1u);
  MemoryTextureStore store;
  DocumentWindow window{1, state->engine.slots[0].document->id, state->views[0], true};
  BareFrames bare(ImVec2(400, 300));
  const auto body = [&] { detached_document_body(*state, store, window); };
  for (int i = 0; i < 3; ++i) bare.frame(200, 150, false, body);  // the first frames fit the page in
  const CanvasView main = state->views[0];
  const float fitted = window.view.zoom;
  EXPECT_FALSE(window.view.fit_pending);

  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = true;
  io.MouseWheel = 2;
  bare.frame(200, 150, false, body);
  io.KeyCtrl = false;
  bare.frame(200, 150, false, body);
  EXPECT_GT(window.view.zoom, fitted);
  EXPECT_EQ(state->views[0], main);
  const float zoomed = window.view.zoom;
  bare.frame(200, 150, false, body);
  EXPECT_EQ(window.view.zoom, zoomed);  // it lasts from frame to frame

  state->views[0].zoom = main.zoom * 3;
  bare.frame(200, 150, false, body);
  EXPECT_EQ(window.view.zoom, zoomed);

  // A window whose document went draws nothing and keeps its view.
  window.document = state->engine.slots[0].document->id + 100;
  bare.frame(200, 150, false, body);
  EXPECT_EQ(window.view.zoom, zoomed);
}

}  // namespace
}  // namespace qv::ui::detached_window_test
