// The Layers panel's gradient fill thumbnail: rendered without dither and premultiplied, uploaded once
// per change of the fill and kept per layer; other fills are left to the panel.
#include "ui/panels/layers/gradient_thumbnail.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/headless_frames.hpp"

namespace qv::ui::gradient_thumbnail_test {
namespace {

using testing::BareFrames;

// Black to white, with opacity running from 1 at the start to `end_alpha` at the end; the default
// keeps the whole gradient opaque, and 0 fades it out.
vector::Fill gradient(float end_alpha = 1) {
  vector::Fill::Gradient g;
  color::Color black, white;
  white.c = {1, 1, 1, 0};
  g.stops = {{0, black}, {1, white}};
  g.opacity_stops = {{0, 1}, {1, end_alpha}};
  return vector::Fill(g);
}

// Records every upload in call order, so the tests can count renders and compare pictures. The
// uploader captures `this`, so the object must stay in place while the callback is in use. Names
// are copied because a string_view does not own its text.
struct Uploads {
  std::vector<std::string> names;
  std::vector<PreviewImage> images;
  TextureUploader uploader() {
    return [this](std::string_view name, const PreviewImage& image) {
      names.emplace_back(name);
      images.push_back(image);
      return gpu::gl::TextureHandle{};
    };
  }
};

TEST(GradientThumbnail, RenderedPremultipliedWithoutDitherAndNoneForOtherFills) {
  EXPECT_FALSE(render_gradient_thumbnail(vector::Fill(vector::Fill::Solid{})));
  const auto opaque = render_gradient_thumbnail(gradient());
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->width, 64u);
  EXPECT_EQ(opaque->height, 64u);
  ASSERT_EQ(opaque->rgba.size(), 64u * 64 * 4);
  EXPECT_LT(opaque->rgba[0], 10) << "black at the left";
  // Four bytes per pixel: offset 63 * 4 = 252 is the red byte of the top row's last pixel.
  EXPECT_GT(opaque->rgba[63 * 4], 245) << "white at the right";
  vector::Fill dithered = gradient();
  std::get<vector::Fill::Gradient>(dithered.value).dither = true;
  EXPECT_EQ(render_gradient_thumbnail(dithered)->rgba, opaque->rgba) << "no dither noise";
  // A transparent end: premultiplied, so colour never exceeds alpha, and fully clear at the end.
  const auto fading = render_gradient_thumbnail(gradient(0));
  for (size_t j = 0; j < 64 * 64; ++j) {
    const uint8_t* px = fading->rgba.data() + 4 * j;
    // Red alone is compared with alpha: the ramp is grey, so red stands for the other channels.
    ASSERT_LE(px[0], px[3]) << j;
  }
  EXPECT_EQ(fading->rgba[3], 255);
  EXPECT_LT(fading->rgba[63 * 4 + 3], 8) << "all but clear at the transparent end";
}

TEST(GradientThumbnail, UploadedOncePerChangeAndKeptPerLayer) {
  BareFrames h;
  WidgetMemory memory;
  Uploads up;
  vector::Fill fill = gradient();
  // Draws one frame with the pointer outside the window. The result says whether the fill was
  // taken as a gradient, not whether anything was uploaded; `up` tells that.
  const auto draw = [&](uint64_t key, const vector::Fill& f) {
    bool handled = false;
    h.frame(ImVec2(-100, -100), false, [&] { handled = gradient_fill_thumbnail(memory, key, f, {0, 0, 32, 32}, up.uploader()); });
    return handled;
  };
  EXPECT_TRUE(draw(7, fill));
  EXPECT_TRUE(draw(7, fill));
  EXPECT_EQ(up.names, (std::vector<std::string>{"gradient-thumb-7"}));
  std::get<vector::Fill::Gradient>(fill.value).angle = 30;
  EXPECT_TRUE(draw(7, fill));
  EXPECT_TRUE(draw(7, fill));
  EXPECT_EQ(up.names.size(), 2u) << "a new angle renders once, then the texture is reused";
  std::get<vector::Fill::Gradient>(fill.value).dither = true;
  EXPECT_TRUE(draw(7, fill));
  // Asserted, not expected, because the next line indexes `images[2]`. Dither changes the fill and
  // so costs an upload, though the rendering ignores it.
  ASSERT_EQ(up.images.size(), 3u);
  EXPECT_EQ(up.images[2].rgba, up.images[1].rgba) << "a new texture, the same picture";
  EXPECT_TRUE(draw(8, fill));
  EXPECT_EQ(up.names.back(), "gradient-thumb-8") << "an equal gradient on another layer has its own entry";
  EXPECT_TRUE(draw(7, fill));
  // Still four: layer 7's first draw, its angle, its dither, then layer 8. Drawing 8 did not evict
  // 7's entry.
  EXPECT_EQ(up.names.size(), 4u);
  // A NaN never compares equal: rendered every time rather than shown stale.
  std::get<vector::Fill::Gradient>(fill.value).scale = std::nanf("");
  EXPECT_TRUE(draw(7, fill));
  EXPECT_TRUE(draw(7, fill));
  // Two draws of the same NaN fill add two uploads, 4 + 2 = 6.
  EXPECT_EQ(up.names.size(), 6u);
  EXPECT_FALSE(draw(9, vector::Fill(vector::Fill::Solid{})));
  EXPECT_EQ(up.names.size(), 6u);
}

}  // namespace
}  // namespace qv::ui::gradient_thumbnail_test
