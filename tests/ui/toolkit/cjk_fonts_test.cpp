// The interface's CJK fallback: the characters a frame draws, the loader's order over its hooks, the
// end-of-frame watcher against a fake toolkit, the vertical offset, and one watcher per context.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "i18n/i18n.hpp"
#include "text/sfnt_fixture.hpp"
#include "ui/shell/cjk_font_hooks.hpp"
#include "ui/toolkit/cjk_fonts.hpp"
#include "ui/toolkit/fonts.hpp"

namespace qv::ui::cjk_fonts_test {
namespace {

using text::CjkClass;
using text::CjkLanguage;

std::vector<uint8_t> font_with_metrics(uint16_t upem, int16_t ascender, int16_t descender, int16_t gap) {
  std::vector<uint8_t> head(54, 0), hhea(36, 0);
  head[18] = uint8_t(upem >> 8);
  head[19] = uint8_t(upem);
  const auto put = [&](size_t at, int16_t v) {
    hhea[at] = uint8_t(uint16_t(v) >> 8);
    hhea[at + 1] = uint8_t(v);
  };
  put(4, ascender);
  put(6, descender);
  put(8, gap);
  return text::sfnt_fixture::face({{"head", head}, {"hhea", hhea}});
}

// One frame of the watcher over the texts it drew, as the window gathers their characters.
void watch_frame(CjkFontLoader& loader, CjkFontToolkit& toolkit, std::span<const std::string> texts) {
  CjkCharSet chars;
  for (const std::string& t : texts) collect_cjk_chars(t, chars);
  cjk_font_fallback(loader, toolkit, chars);
}

text::FontBytes bytes_of(std::vector<uint8_t> v) { return std::make_shared<const std::vector<uint8_t>>(std::move(v)); }

TEST(CollectCjkChars, LatinNothingOrderDedupeAndCap) {
  CjkCharSet set;
  collect_cjk_chars("Layer 1 - plain ASCII text that runs over several blocks", set);
  collect_cjk_chars("Café, Ärger, Привет, “quotes” – €", set);  // Latin and Cyrillic have no CJK class
  EXPECT_TRUE(set.empty());

  collect_cjk_chars("ab カナ 漢字 カ", set);
  collect_cjk_chars("한글 ㄅ 漢", set);
  EXPECT_EQ(set, (CjkCharSet{U'カ', U'ナ', U'漢', U'字', U'한', U'글', U'ㄅ'}));

  CjkCharSet capped;
  std::string many;
  for (char32_t c = 0x4E00; c < 0x4E00 + 300; ++c) {
    many += char(0xE0 | (c >> 12));
    many += char(0x80 | ((c >> 6) & 0x3F));
    many += char(0x80 | (c & 0x3F));
  }
  collect_cjk_chars(many, capped);
  ASSERT_EQ(capped.size(), kCjkCharSetCap);
  EXPECT_EQ(capped.front(), char32_t(0x4E00));
  EXPECT_EQ(capped.back(), char32_t(0x4E00 + 255));
  collect_cjk_chars("가", capped);  // a full set takes nothing more
  EXPECT_EQ(capped.size(), kCjkCharSetCap);
  EXPECT_EQ(capped.back(), char32_t(0x4E00 + 255));

  // Characters the fonts draw take no room: after 300 drawn ideographs the Hangul still gets in.
  const auto han_drawn = +[](char32_t c) { return text::cjk_class_of(c) == CjkClass::Han; };
  CjkCharSet lacking;
  collect_cjk_chars(many, lacking, han_drawn);
  collect_cjk_chars("漢 가 カ 가", lacking, han_drawn);
  EXPECT_EQ(lacking, (CjkCharSet{U'가', U'カ'}));
}

TEST(CjkVerticalOffset, FormulaClampAndNonFinite) {
  const text::FontVerticalMetrics inter{0.97f, -0.24f, 0.0f}, cjk{0.88f, -0.12f, 0.0f};
  // (0.97 - 0.88) - 0.5 × (1.21 - 1.00)
  EXPECT_NEAR(cjk_vertical_offset(inter, cjk), 0.09f - 0.105f, 1e-6f);
  EXPECT_EQ(cjk_vertical_offset({3.0f, 0, 0}, {0.5f, 0, 0}), 0.5f);
  EXPECT_EQ(cjk_vertical_offset({0.5f, 0, 0}, {3.0f, 0, 0}), -0.5f);
  EXPECT_EQ(cjk_vertical_offset({std::numeric_limits<float>::infinity(), 0, 0}, cjk), 0.0f);
  EXPECT_EQ(cjk_vertical_offset({std::numeric_limits<float>::quiet_NaN(), 0, 0}, cjk), 0.0f);
}

// Hooks that record what the loader asked; `have` says which variants have an installed face.
struct FakeHooks {
  std::vector<CjkLanguage> asked;
  std::vector<CjkLanguage> embedded_asked;
  int locale_calls = 0, scans = 0;
  std::map<CjkLanguage, std::string> have;
  std::map<CjkLanguage, std::string> embedded;
  bool scan_finds = false;
  std::string locale = "ko_KR.UTF-8";
  text::FontBytes data = bytes_of(font_with_metrics(1000, 880, -120, 0));
  uint32_t face = 3;  // of an installed face; `data` holds one face, 0

  CjkFontHooks hooks() {
    CjkFontHooks h;
    h.locale = [this] {
      ++locale_calls;
      return std::optional<std::string>(locale);
    };
    h.system_fonts = [this](CjkLanguage v) {
      asked.push_back(v);
      std::vector<text::InstalledFontFace> out;
      if (have.contains(v)) out.push_back({have[v], "/fonts/cjk.ttc", face, data});
      return out;
    };
    h.scan_installed = [this] {
      ++scans;
      std::vector<text::InstalledFontFace> out;
      if (scan_finds) out.push_back({"Scanned", "/fonts/scan.ttf", 0, data});
      return out;
    };
    h.embedded = [this](CjkLanguage v) {
      embedded_asked.push_back(v);
      std::vector<CjkFont> out;
      if (embedded.contains(v)) out.push_back({embedded[v], data, 0, {0.25f}});
      return out;
    };
    return h;
  }
};

TEST(LoadCjkFont, ClassVariantFirstThenLocaleOrderEachOnceThenOneScan) {
  FakeHooks fake;
  CjkFontLoader loader{fake.hooks(), {}, {}, false};
  // Kana: Japanese first; then the Korean locale's order (Korean, Traditional, Simplified, Japanese).
  EXPECT_FALSE(load_cjk_font(loader, CjkClass::Kana));
  EXPECT_FALSE(load_cjk_font(loader, CjkClass::Kana));
  EXPECT_FALSE(cjk_loader_exhausted(loader));
  EXPECT_FALSE(load_cjk_font(loader, CjkClass::Han));
  EXPECT_FALSE(load_cjk_font(loader, CjkClass::Han));
  EXPECT_EQ(fake.asked, (std::vector{CjkLanguage::Japanese, CjkLanguage::Korean, CjkLanguage::TraditionalChinese,
                                     CjkLanguage::SimplifiedChinese}));
  EXPECT_EQ(fake.embedded_asked, fake.asked);  // the program's fonts before the installed ones
  EXPECT_EQ(fake.scans, 0);
  EXPECT_FALSE(load_cjk_font(loader, CjkClass::Han));
  EXPECT_EQ(fake.scans, 1);
  EXPECT_TRUE(cjk_loader_exhausted(loader));
  EXPECT_FALSE(load_cjk_font(loader, CjkClass::Hangul));
  EXPECT_EQ(fake.scans, 1);
  EXPECT_EQ(fake.asked.size(), 4u);
  EXPECT_EQ(fake.locale_calls, 1);  // worked out once

  FakeHooks found;
  found.have[CjkLanguage::Korean] = "Noto Sans CJK KR";
  found.embedded[CjkLanguage::Japanese] = "Own JP";
  CjkFontLoader second{found.hooks(), {}, {}, false};
  const auto hangul = load_cjk_font(second, CjkClass::Hangul);
  ASSERT_TRUE(hangul);
  EXPECT_EQ(hangul->name, "Noto Sans CJK KR");
  EXPECT_EQ(hangul->face_index, 3u);
  EXPECT_EQ(hangul->data, found.data);
  const auto kana = load_cjk_font(second, CjkClass::Kana);
  ASSERT_TRUE(kana);
  EXPECT_EQ(kana->name, "Own JP");
  EXPECT_EQ(kana->tweak.y_offset_factor, 0.25f);
  EXPECT_EQ(found.asked, (std::vector{CjkLanguage::Korean}));  // an embedded font ends its variant's step

  FakeHooks scan;
  scan.scan_finds = true;
  CjkFontLoader third{scan.hooks(), {}, {}, false};
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(load_cjk_font(third, CjkClass::Han));
  const auto scanned = load_cjk_font(third, CjkClass::Han);
  ASSERT_TRUE(scanned);
  EXPECT_EQ(scanned->name, "Scanned");
}

TEST(EmbeddedCjkFonts, EveryVariantGoesToTheInstalledFonts) {
  for (CjkLanguage v : {CjkLanguage::Japanese, CjkLanguage::SimplifiedChinese, CjkLanguage::TraditionalChinese,
                        CjkLanguage::Korean})
    EXPECT_TRUE(embedded_cjk_fonts(v).empty());
}

// A toolkit whose face draws the characters in `renders`; records what the watcher did.
struct FakeToolkit final : CjkFontToolkit {
  std::vector<char32_t> renders;
  std::vector<std::string> font_families{"Inter", "medium", "display"};
  std::optional<std::vector<uint8_t>> inter;
  int coverage_calls = 0, repaints = 0;
  std::vector<std::pair<CjkFont, std::vector<std::string>>> added;

  std::optional<char32_t> first_unrendered(std::span<const char32_t> chars) override {
    ++coverage_calls;
    for (char32_t c : chars)
      if (std::find(renders.begin(), renders.end(), c) == renders.end()) return c;
    return std::nullopt;
  }
  std::optional<std::pair<std::span<const uint8_t>, uint32_t>> font_data(std::string_view name) override {
    if (name != "Inter" || !inter) return std::nullopt;
    return std::pair{std::span<const uint8_t>(*inter), 0u};
  }
  std::vector<std::string> families() override { return font_families; }
  void add_font(const CjkFont& font, const std::vector<std::string>& in) override { added.emplace_back(font, in); }
  void request_repaint() override { ++repaints; }
};

TEST(CjkFontFallback, LatinFramesNeverReachTheLoader) {
  FakeHooks fake;
  fake.have[CjkLanguage::Japanese] = "Noto Sans CJK JP";
  CjkFontLoader loader{fake.hooks(), {}, {}, false};
  FakeToolkit toolkit;
  const std::vector<std::string> frame{"Layers", "Background", "Opacity: 100 %", "Ünïcödé but Latin"};
  for (int i = 0; i < 3; ++i) watch_frame(loader, toolkit, frame);
  EXPECT_EQ(toolkit.coverage_calls, 0);
  EXPECT_EQ(fake.locale_calls, 0);
  EXPECT_TRUE(fake.asked.empty());
  EXPECT_TRUE(toolkit.added.empty());
}

TEST(CjkFontFallback, MissingKanaAddsOneFontLastInEveryFamily) {
  FakeHooks fake;
  fake.have[CjkLanguage::Japanese] = "Noto Sans CJK JP";
  fake.have[CjkLanguage::Korean] = "Noto Sans CJK KR";
  CjkFontLoader loader{fake.hooks(), {}, {}, false};
  FakeToolkit toolkit;
  toolkit.renders = {U'漢'};
  // The first character the face lacks, in the order the frame showed them, picks the script.
  watch_frame(loader, toolkit, std::vector<std::string>{"Layer 漢", "ひらがな", "한"});
  ASSERT_EQ(toolkit.added.size(), 1u);
  EXPECT_EQ(toolkit.added[0].first.name, "Noto Sans CJK JP");
  EXPECT_EQ(toolkit.added[0].second, (std::vector<std::string>{"Inter", "medium", "display", "JetBrainsMono"}));
  EXPECT_EQ(toolkit.added[0].first.tweak, CjkFontTweak{});  // no "Inter" data: the loader's tweak stays
  EXPECT_EQ(toolkit.repaints, 1);
  EXPECT_EQ(fake.asked, (std::vector{CjkLanguage::Japanese}));

  // Next frame the kana render; the Hangul decides.
  toolkit.renders.insert(toolkit.renders.end(), {U'ひ', U'ら', U'が', U'な'});
  toolkit.font_families = {"medium"};
  watch_frame(loader, toolkit, std::vector<std::string>{"Layer 漢", "ひらがな", "한"});
  ASSERT_EQ(toolkit.added.size(), 2u);
  EXPECT_EQ(toolkit.added[1].first.name, "Noto Sans CJK KR");
  EXPECT_EQ(toolkit.added[1].second, (std::vector<std::string>{"medium", "Inter", "JetBrainsMono"}));

  // Everything renders: nothing more is loaded.
  toolkit.renders.push_back(U'한');
  watch_frame(loader, toolkit, std::vector<std::string>{"Layer 漢", "ひらがな", "한"});
  EXPECT_EQ(toolkit.added.size(), 2u);
  EXPECT_EQ(fake.asked.size(), 2u);
}

TEST(CjkFontFallback, NoFontYetAsksForAnotherFrameUntilTheLoaderIsExhausted) {
  FakeHooks fake;  // no installed face of any variant, nothing found by the scan
  CjkFontLoader loader{fake.hooks(), {}, {}, false};
  FakeToolkit toolkit;
  const std::vector<std::string> frame{"カ"};
  for (int i = 0; i < 4; ++i) {
    watch_frame(loader, toolkit, frame);
    EXPECT_EQ(toolkit.repaints, i + 1) << "frame " << i;
  }
  watch_frame(loader, toolkit, frame);  // the scan, the last thing to try: no frame asked for
  EXPECT_EQ(fake.scans, 1);
  EXPECT_EQ(toolkit.repaints, 4);
  EXPECT_TRUE(cjk_loader_exhausted(loader));
  const int coverage = toolkit.coverage_calls;
  for (int i = 0; i < 3; ++i) watch_frame(loader, toolkit, frame);
  EXPECT_EQ(toolkit.coverage_calls, coverage) << "an exhausted loader ends the watcher at once";
  EXPECT_EQ(toolkit.repaints, 4);
  EXPECT_TRUE(toolkit.added.empty());
}

TEST(CjkFontFallback, InterMetricsSetTheVerticalOffset) {
  FakeHooks fake;
  fake.have[CjkLanguage::Korean] = "Noto Sans CJK KR";
  fake.face = 0;
  CjkFontLoader loader{fake.hooks(), {}, {}, false};
  FakeToolkit toolkit;
  toolkit.inter = font_with_metrics(2000, 1940, -480, 0);  // 0.97, -0.24, 0
  watch_frame(loader, toolkit, std::vector<std::string>{"가"});
  ASSERT_EQ(toolkit.added.size(), 1u);
  EXPECT_NEAR(toolkit.added[0].first.tweak.y_offset_factor, 0.09f - 0.105f, 1e-6f);

  // A face the loaded file does not hold has no metrics: the loader's tweak stays.
  FakeHooks missing_face;
  missing_face.have[CjkLanguage::Korean] = "Noto Sans CJK KR";
  CjkFontLoader third{missing_face.hooks(), {}, {}, false};
  FakeToolkit with_inter;
  with_inter.inter = toolkit.inter;
  watch_frame(third, with_inter, std::vector<std::string>{"가"});
  ASSERT_EQ(with_inter.added.size(), 1u);
  EXPECT_EQ(with_inter.added[0].first.tweak, CjkFontTweak{});

  // Unreadable "Inter" data keeps the loader's tweak.
  FakeHooks own;
  own.embedded[CjkLanguage::Korean] = "Own KR";
  CjkFontLoader second{own.hooks(), {}, {}, false};
  FakeToolkit broken;
  broken.inter = std::vector<uint8_t>{0, 1, 0, 0, 0};
  watch_frame(second, broken, std::vector<std::string>{"가"});
  ASSERT_EQ(broken.added.size(), 1u);
  EXPECT_EQ(broken.added[0].first.tweak.y_offset_factor, 0.25f);
}

TEST(CjkFontPlugin, OnePerContext) {
  EXPECT_EQ(cjk_font_plugin_name(), "quorvane-cjk-fonts");
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGuiContext* a = ImGui::CreateContext();
  ImGuiContext* b = ImGui::CreateContext();
  int locale_calls = 0;
  CjkFontHooks hooks;
  hooks.locale = [&] {
    ++locale_calls;
    return std::optional<std::string>();
  };
  EXPECT_TRUE(register_cjk_font_plugin(a, hooks));
  EXPECT_FALSE(register_cjk_font_plugin(a, hooks));
  EXPECT_TRUE(register_cjk_font_plugin(b, hooks));
  EXPECT_FALSE(register_cjk_font_plugin(nullptr, hooks));
  ImGui::DestroyContext(a);
  ImGuiContext* c = ImGui::CreateContext();  // perhaps at a's address: it starts without a watcher
  EXPECT_TRUE(register_cjk_font_plugin(c, hooks));
  ImGui::DestroyContext(c);
  ImGui::DestroyContext(b);
  ImGui::SetCurrentContext(previous);
  EXPECT_EQ(locale_calls, 0);
}


// The watcher on a real context over the program's own hooks: the texts reach it through the draw
// list, a Hangul text that the atlas lacks loads the installed Korean face once, the next atlas build
// draws it in the text and number faces, and a further character is asked of that face without
// loading anything.
TEST(CjkFontPlugin, ADrawnHangulTextLoadsTheInstalledFaceIntoTheAtlas) {
  if (!std::filesystem::exists("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"))
    GTEST_SKIP() << "no installed Noto Sans CJK";
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGui::SetCurrentContext(ctx);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(400, 300);
  io.DeltaTime = 1.0f / 60.0f;
  std::vector<CjkLanguage> asked;
  CjkFontHooks hooks = interface_cjk_font_hooks();
  hooks.system_fonts = [&asked, real = hooks.system_fonts](CjkLanguage v) {
    asked.push_back(v);
    return real(v);
  };
  const auto build = [&] {
    install_fonts(*i18n::language_from_code("en"));
    (void)register_cjk_font_plugin(ctx, hooks);
    ASSERT_TRUE(io.Fonts->Build());
  };
  const auto frame = [&](const char* text) {
    ImGui::NewFrame();
    ImGui::Begin("cjk");
    ImGui::TextUnformatted(text);
    ImGui::End();
    ImGui::Render();
  };
  build();
  ASSERT_EQ(interface_font(InterfaceFont::Proportional)->FindGlyphNoFallback(0xAC00), nullptr);

  frame("Layers");
  EXPECT_FALSE(take_cjk_atlas_due());
  EXPECT_FALSE(take_cjk_repaint_due());
  frame("Layer 가나");
  EXPECT_EQ(asked, (std::vector{CjkLanguage::Korean}));
  EXPECT_TRUE(take_cjk_atlas_due());
  EXPECT_TRUE(take_cjk_repaint_due());
  EXPECT_FALSE(take_cjk_atlas_due()) << "a read clears the flag";

  build();
  for (InterfaceFont f : {InterfaceFont::Proportional, InterfaceFont::Monospace, InterfaceFont::SemiBold})
    for (ImWchar c : {ImWchar(0xAC00), ImWchar(0xB098)})
      EXPECT_NE(interface_font(f)->FindGlyphNoFallback(c), nullptr) << int(f) << " " << c;
  frame("Layer 가나");
  EXPECT_FALSE(take_cjk_atlas_due());
  EXPECT_FALSE(take_cjk_repaint_due());

  // A character the added face has but the last build did not ask for: the atlas grows, no font loads.
  frame("다");
  EXPECT_TRUE(take_cjk_atlas_due());
  build();
  EXPECT_NE(interface_font(InterfaceFont::Proportional)->FindGlyphNoFallback(0xB2E4), nullptr);
  EXPECT_EQ(asked.size(), 1u);
  ImGui::DestroyContext(ctx);
  ImGui::SetCurrentContext(previous);
}

}  // namespace
}  // namespace qv::ui::cjk_fonts_test
