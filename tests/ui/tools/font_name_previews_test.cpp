// The font lists' names in their own faces: the rows' height for each font preview size, one texture a
// family kept while its height holds (the name as the text engine draws it in that family), a bounded
// share made a frame and a bounded number kept, and the type tool's family list, whose rows follow the
// Type menu's size and take a click anywhere on them.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "gpu/gl/gl_context.hpp"
#include "text/font_collection.hpp"
#include "text/glyph_preview.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/tools/font_pickers.hpp"
#include "ui/tools/type_options.hpp"

namespace qv::ui::font_name_previews_test {
namespace {

using testing::BareFrames;

// The family list's search: either case finds the same families, an empty search lists them all, one
// that matches nothing leaves only the field; a pick sets the family and reports it. An empty
// family shows as "Inter".
TEST(FontFamilyList, SearchIgnoresCaseAndAPickClearsIt) {
  EXPECT_EQ(font_picker_shown_family(""), "Inter");
  EXPECT_EQ(font_picker_shown_family("Noto Sans"), "Noto Sans");
  const std::vector<std::string> names = {"Inter", "Noto Sans", "Noto Serif", "Source Code"};
  const std::vector<std::string> lowered = {"inter", "noto sans", "noto serif", "source code"};
  // Each search in a context of its own: the field takes the keyboard, and a field being edited keeps
  // its own text, as a typed search would.
  const auto shown = [&](std::string search) {
    BareFrames f;
    std::string family;
    bool changed = false;
    f.frame(-50, -50, false,
            [&] { font_family_search_rows(search, names, lowered, family, changed, nullptr); });
    std::vector<std::string> rows;
    for (size_t i = 0; i < names.size(); ++i)
      if (BareFrames::rect("qv-font-family." + std::to_string(i)).x1 > 0) rows.push_back(names[i]);
    return rows;
  };
  EXPECT_EQ(shown(""), names);
  EXPECT_EQ(shown("NOTO"), (std::vector<std::string>{"Noto Sans", "Noto Serif"}));
  EXPECT_EQ(shown("noto"), shown("NOTO"));
  EXPECT_EQ(shown("o s"), (std::vector<std::string>{"Noto Sans", "Noto Serif"}));
  EXPECT_EQ(shown("zzz"), std::vector<std::string>{});

  BareFrames h;
  std::string search = "ser", family;
  bool changed = false, picked = false;
  const auto body = [&] {
    picked |= font_family_search_rows(search, names, lowered, family, changed, nullptr);
  };
  h.frame(-50, -50, false, body);
  h.click(BareFrames::middle(BareFrames::rect("qv-font-family.2")), body);
  EXPECT_TRUE(picked);
  EXPECT_TRUE(changed);
  EXPECT_EQ(family, "Noto Serif");
}

TEST(FontPreviewSize, RowHeightsAndPlainNames) {
  const struct {
    const char* size;
    float height;
  } cases[] = {{"small", 18}, {"medium", 24}, {"large", 32}, {"extraLarge", 40}, {"huge", 52},
               {"off", 0},    {"", 0},        {"Huge", 0},   {"huge ", 0}};
  for (const auto& c : cases) EXPECT_EQ(font_preview_row_height(c.size), c.height) << c.size;
}

struct NamePreviews : ::testing::Test {
  void SetUp() override {
    auto c = gpu::gl::HeadlessGlContext::create();
    ASSERT_TRUE(c) << c.error();
    ctx = std::move(*c);
    upload = [this](std::string_view name, const PreviewImage& image) {
      ++uploads;
      last = image;
      return gpu::gl::upload_rgba8(image.width, image.height, image.rgba, name);
    };
  }
  std::unique_ptr<gpu::gl::HeadlessGlContext> ctx;
  FontNamePreviews previews;
  TextureUploader upload;
  PreviewImage last;
  int uploads = 0;
};

TEST_F(NamePreviews, OneTextureAFamilyDrawnInItsFaceWhileItsHeightHolds) {
  const gpu::gl::TextureHandle inter = font_name_preview(previews, "Inter", 40, 1, upload);
  ASSERT_TRUE(inter);
  EXPECT_EQ(inter->height(), 40u);
  EXPECT_GT(inter->width(), 40u);
  // White with the name's coverage as alpha, exactly as the text engine draws it in that family.
  {
    doc::CharStyle style;
    style.font_family = "Inter";
    text::FontsLock fonts = text::global_fonts();
    const auto line = text::render_text_line_preview(fonts.layout(), fonts.fonts(), style, "Inter", 40,
                                                     kFontNamePreviewMaxWidth);
    ASSERT_TRUE(line);
    ASSERT_EQ(last.rgba.size(), line->mask.size() * 4);
    bool white = true, same = true;
    for (size_t i = 0; i < line->mask.size(); ++i) {
      white = white && last.rgba[i * 4] == 255 && last.rgba[i * 4 + 1] == 255 && last.rgba[i * 4 + 2] == 255;
      same = same && last.rgba[i * 4 + 3] == line->mask[i];
    }
    EXPECT_TRUE(white);
    EXPECT_TRUE(same);
  }

  // Asked again in later frames: the same texture, nothing drawn.
  EXPECT_EQ(font_name_preview(previews, "Inter", 40, 2, upload), inter);
  EXPECT_EQ(font_name_preview(previews, "Inter", 40, 3, upload), inter);
  EXPECT_EQ(uploads, 1);
  // Another family has its own; another height replaces the family's.
  const gpu::gl::TextureHandle mono = font_name_preview(previews, "JetBrains Mono", 40, 3, upload);
  ASSERT_TRUE(mono);
  EXPECT_NE(mono, inter);
  const gpu::gl::TextureHandle taller = font_name_preview(previews, "Inter", 60, 4, upload);
  ASSERT_TRUE(taller);
  EXPECT_EQ(taller->height(), 60u);
  EXPECT_EQ(previews.entries.size(), 2u);
  EXPECT_EQ(uploads, 3);
  // Heights keep to 4..512.
  EXPECT_EQ(font_name_preview(previews, "Inter", 4000, 5, upload)->height(), 512u);
  // A name the face draws nothing of has no picture (its row shows it plain), and is not drawn again.
  const int before = uploads;
  EXPECT_FALSE(font_name_preview(previews, "   ", 40, 6, upload));
  EXPECT_FALSE(font_name_preview(previews, "   ", 40, 7, upload));
  EXPECT_EQ(uploads, before);
  EXPECT_TRUE(previews.entries.contains("   "));
}

TEST_F(NamePreviews, ABoundedShareAFrameAndABoundedNumberKept) {
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) names.push_back("Family " + std::to_string(i));
  size_t made = 0;
  for (const std::string& n : names) made += font_name_preview(previews, n, 20, 1, upload) != nullptr;
  EXPECT_EQ(made, kFontNamePreviewsPerFrame);
  // The next frame keeps what it has and makes the rest.
  made = 0;
  for (const std::string& n : names) made += font_name_preview(previews, n, 20, 2, upload) != nullptr;
  EXPECT_EQ(made, names.size());
  EXPECT_EQ(uploads, 10);

  // Past the limit the oldest go, never one drawn in the frame that asks.
  uint64_t frame = 3;
  for (size_t i = 10; i < kFontNamePreviewsKept + 40; ++frame)
    for (uint32_t k = 0; k < kFontNamePreviewsPerFrame; ++k, ++i)
      ASSERT_TRUE(font_name_preview(previews, "Family " + std::to_string(i), 20, frame, upload)) << i;
  EXPECT_EQ(previews.entries.size(), kFontNamePreviewsKept);
  EXPECT_FALSE(previews.entries.contains("Family 0"));
  for (uint32_t k = 1; k <= kFontNamePreviewsPerFrame; ++k)
    EXPECT_TRUE(previews.entries.contains("Family " + std::to_string(kFontNamePreviewsKept + 40 - k)));
}

// The type tool's family list opened under a font preview size: the distance between two rows, and the
// family a press low on the second row picks, with nothing typed into the search.
struct OpenedList {
  float pitch = 0;
  std::string picked;
};
OpenedList open_family_list(std::string_view size, bool click_second_low) {
  auto state = testing::painted_editor(64, 64, {0, 0, 1, 1});
  state->ui.menu_choice.font_preview_size = size;
  BareFrames h(ImVec2(1600, 60), ImVec2(1700, 900));
  const auto draw = [&] { type_options_bar(*state); };
  for (int i = 0; i < 3; ++i) h.frame(-50, -50, false, draw);
  h.click(BareFrames::middle(BareFrames::rect("qv-type-family")), draw);
  h.frame(-50, -50, false, draw);
  OpenedList out;
  const RectF first = BareFrames::rect("qv-font-family.0"), second = BareFrames::rect("qv-font-family.1");
  if (second.y1 <= second.y0) return out;
  out.pitch = second.y0 - first.y0;
  if (click_second_low) {
    h.click(ImVec2((second.x0 + second.x1) / 2, second.y0 + 0.8f * (second.y1 - second.y0)), draw);
    out.picked = state->ui.tool_options.type_font;
  }
  return out;
}

TEST(TypeOptionsBar, FamilyRowsFollowTheFontPreviewSize) {
  ASSERT_GE(font_family_list().size(), 2u);
  const OpenedList huge = open_family_list("huge", true);
  const OpenedList small = open_family_list("small", false);
  const OpenedList plain = open_family_list("off", true);
  // Rows the preview size high, the same spacing between them whatever the size.
  EXPECT_FLOAT_EQ(huge.pitch - small.pitch, 52 - 18);
  EXPECT_GT(small.pitch, 18);
  // A press low on the tall second row picks the second family; so does a plain row's, with no search
  // typed (the search field once took the press back before its release).
  EXPECT_EQ(huge.picked, font_family_list()[1]);
  EXPECT_EQ(plain.picked, font_family_list()[1]);
  // Without a size the rows are the interface font's lines.
  EXPECT_GT(plain.pitch, 0);
  EXPECT_LT(plain.pitch, small.pitch);
}

}  // namespace
}  // namespace qv::ui::font_name_previews_test
