// The widget store and the preview cache on a real (headless) GL context: one texture per name while
// the signature holds, the old one freed when it changes, preset previews pruned by key.
#include "ui/toolkit/widget_state.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "gpu/gl/gl_context.hpp"

namespace qv::ui::widget_state_test {
namespace {

// The value's type is part of the key, so removing the float under id 1 leaves the bool. A child
// id depends on both the parent and the name.
TEST(WidgetMemory, TypesUnderOneIdAreSeparate) {
  WidgetMemory m;
  m.store<float>(1, 2.5f);
  m.store<bool>(1, true);
  EXPECT_EQ(m.read<float>(1), 2.5f);
  EXPECT_EQ(m.read<bool>(1), true);
  m.remove<float>(1);
  EXPECT_FALSE(m.read<float>(1));
  EXPECT_EQ(m.read<bool>(1), true);
  EXPECT_EQ(m.get_or_default<MakeSelectionState>(7).mode, 0);
  EXPECT_NE(child_widget_id(1, "a"), child_widget_id(1, "b"));
  EXPECT_NE(child_widget_id(1, "a"), child_widget_id(2, "a"));
}

struct PreviewCache : ::testing::Test {
  void SetUp() override {
    auto c = gpu::gl::HeadlessGlContext::create();
    ASSERT_TRUE(c) << c.error();
    ctx = std::move(*c);
  }
  // The first callback runs only when the cache needs a new picture, so builds counts the misses.
  // The second turns that picture into a texture.
  gpu::gl::TextureHandle get(std::string_view name, uint64_t sig) {
    return cached_preview_texture(memory, name, sig, [&] {
      ++builds;
      return PreviewImage{2, 2, std::vector<uint8_t>(16, 0x80)};
    }, [](std::string_view n, const PreviewImage& img) { return gpu::gl::upload_rgba8(img.width, img.height, img.rgba, n); });
  }
  size_t entries() { return memory.get_or_default<PreviewTextureCache>(kPreviewCacheId).entries.size(); }
  // Declared before memory, so it is destroyed after it: the cached textures are still freed while
  // their GL context exists.
  std::unique_ptr<gpu::gl::HeadlessGlContext> ctx;
  WidgetMemory memory;
  int builds = 0;
};

TEST_F(PreviewCache, OneTexturePerNameUntilTheSignatureChanges) {
  const uint64_t a = PreviewSignature().add(56).add_text("grey").finish();
  const uint64_t b = PreviewSignature().add(56).add_text("gray").finish();
  ASSERT_NE(a, b);
  // Only the number is kept beyond the block. A handle kept here would hold the old texture alive,
  // and the check that it is freed would fail.
  uint32_t first_id = 0;
  {
    auto t1 = get("texture-swatch", a);
    ASSERT_TRUE(t1);
    first_id = t1->id();
    auto t2 = get("texture-swatch", a);
    EXPECT_EQ(t2, t1);
    EXPECT_EQ(builds, 1);
  }
  EXPECT_TRUE(glIsTexture(first_id));
  auto t3 = get("texture-swatch", b);
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(entries(), 1u);
  EXPECT_FALSE(glIsTexture(first_id));  // freed with its last handle
  EXPECT_TRUE(glIsTexture(t3->id()));
}

// The key is all that follows the first colon, so "brushes-tip:a:b" belongs to "a:b" and not to
// "b". Of six entries only the "hard" one goes. An empty key list then removes the three others
// with a colon.
TEST_F(PreviewCache, PresetPreviewsArePrunedByTheKeyAfterTheFirstColon) {
  for (const char* n : {"texture-swatch", "settings-strip", "brushes-tip:soft", "brushes-stroke:soft", "brushes-tip:hard",
                        "brushes-tip:a:b"})
    (void)get(n, 1);
  const std::string keys[] = {"soft", "a:b"};
  prune_preset_previews(memory, keys);
  auto& e = memory.get_or_default<PreviewTextureCache>(kPreviewCacheId).entries;
  EXPECT_EQ(e.size(), 5u);
  EXPECT_FALSE(e.contains("brushes-tip:hard"));
  EXPECT_TRUE(e.contains("brushes-tip:a:b"));
  prune_preset_previews(memory, {});
  EXPECT_EQ(entries(), 2u);  // only the names without a colon
}

TEST(WidgetRecords, SelectionParamsGesturesAndZoom) {
  MakeSelectionState s;
  EXPECT_EQ(s.to_params(), nlohmann::json::parse(R"({"antiAlias":true,"feather":0.0,"mode":"replace"})"));
  // JSON has no infinity, so a feather that is not finite is given as null.
  s.feather = INFINITY;
  s.mode = 3;
  EXPECT_EQ(s.to_params()["feather"], nullptr);
  EXPECT_EQ(s.to_params()["mode"], "intersect");

  // A press advances the gesture once a frame, however many panels look at it.
  BrushGestureCounter g;
  EXPECT_EQ(g.coalesce_key(), "brush-ui:0");
  // The same frame number twice counts as one press, so the key moves from 0 to 1 and not to 2.
  g.on_frame(7, true);
  g.on_frame(7, true);
  const std::string drag = g.coalesce_key();
  EXPECT_EQ(drag, "brush-ui:1");
  g.on_frame(8, false);  // held: the same drag, frame after frame
  g.after_change(true);
  EXPECT_EQ(g.coalesce_key(), drag);
  // A change reported with false ends the run, so the next change gets a new key and is not merged
  // with this one.
  g.after_change(false);
  EXPECT_EQ(g.coalesce_key(), "brush-ui:2");

  // The zoom grows by a factor of e for each 100 pixels to the right of the press: from 2 at x =
  // 100 to 2e at x = 200. The result is held between 0.01 and 64, even where the exponential
  // overflows.
  ZoomDragGesture z;
  z.press_pos = {100, 0};
  z.start_zoom = 2;
  EXPECT_FLOAT_EQ(z.zoom_at(100), 2);
  EXPECT_FLOAT_EQ(z.zoom_at(200), 2 * std::exp(1.0f));
  EXPECT_EQ(z.zoom_at(1e9f), 64.0f);
  EXPECT_EQ(z.zoom_at(-1e9f), 0.01f);
}

}  // namespace
}  // namespace qv::ui::widget_state_test
