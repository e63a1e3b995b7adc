// The theme table, the theme commands, and the font atlas of the CJK languages.

#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <cstdio>

#include "commands/catalogue.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/shell/router.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/shell/window_shell.hpp"

namespace qv::ui::theme_fonts_test {
namespace {

TEST(Themes, TheClassicThemeIsSquareFlatAndGrey) {
  const ThemePalette c = palette_for_theme(kThemeClassic);
  EXPECT_EQ(c.handle_fill, rgb(0xd4d0c8));  // the window colour
  EXPECT_EQ(c.panel, rgb(0xd4d0c8));
  EXPECT_EQ(c.hover_fill, rgb(0xe2ded6));
  EXPECT_EQ(c.corner_radius, 0.0f);
  EXPECT_EQ(c.radius_menu, 0.0f);
  EXPECT_EQ(c.radius_window, 0.0f);
  EXPECT_EQ(c.shadow.a, 0);
  EXPECT_TRUE(c.classic);
  EXPECT_FALSE(c.compact_text);
}

TEST(Themes, StudioDiffersFromProOnlyInItsChromeAndItsCompactText) {
  ThemePalette studio = palette_for_theme(kThemeStudio);
  const ThemePalette pro = palette_for_theme(kThemePro);
  EXPECT_EQ(studio.chrome_fill.a, 0);
  EXPECT_EQ(studio.chrome_highlight.a, 0);
  EXPECT_EQ(pro.accent_wash, (Rgba8{0x2a, 0x1c, 0x0b, 46}));
  studio.chrome_fill = pro.chrome_fill;
  studio.chrome_highlight = pro.chrome_highlight;
  studio.index = pro.index;
  studio.compact_text = pro.compact_text;
  EXPECT_EQ(studio, pro);
  // The widgets' palette before any theme is the first theme's.
  EXPECT_EQ(ThemePalette{}, pro);
}

TEST(Themes, TextSizesAndTheNextThemeCycle) {
  const float body[] = {12.0f, 12.0f, 12.5f, 12.5f, 12.5f};
  const size_t next[] = {kThemeProMedium, kThemeStudioLight, kThemeProMedium, kThemeClassic, kThemePro};
  for (size_t t = 0; t < kThemeCount; ++t) {
    const ThemeTextSizes s = theme_text_sizes(palette_for_theme(t));
    EXPECT_EQ(s.body, body[t]) << t;
    EXPECT_EQ(s.heading, 15.0f);
    EXPECT_EQ(next_theme(t), next[t]) << t;
  }
}

TEST(Themes, NamesAsPeopleWriteThem) {
  const std::pair<const char*, std::optional<size_t>> cases[] = {
      {"Pro (Dark)", kThemePro}, {"studio", kThemePro}, {"Dorarezoz", kThemePro}, {"Medium-Gray", kThemeProMedium},
      {"studio_light", kThemeStudioLight}, {"WIN2000", kThemeClassic}, {"sepia", std::nullopt}};
  for (const auto& [name, theme] : cases) EXPECT_EQ(theme_from_name(name), theme) << name;
}

TEST(Themes, ThemeCommandsSetTheStateAndThePreference) {
  auto s = new_app_state(engine::new_engine(), PlatformServices{});
  ASSERT_TRUE(run_menu_command(*s, "window.theme.classic", nlohmann::json::object()));
  EXPECT_EQ(s->ui.theme, kThemeClassic);
  // The widgets draw with the new palette at once.
  EXPECT_EQ(theme_palette(), palette_for_theme(kThemeClassic));
  EXPECT_EQ(s->engine.preferences.interface.theme, prefs::Theme::Classic);
  // "studio" is read as the first theme's alias.
  ASSERT_TRUE(run_menu_command(*s, "window.theme.studio", nlohmann::json::object()));
  EXPECT_EQ(s->ui.theme, kThemePro);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(run_menu_command(*s, "window.theme.toggle", nlohmann::json::object()));
  EXPECT_EQ(s->ui.theme, kThemePro);
  // The next start begins in the remembered theme.
  s->engine.preferences.interface.theme = prefs::Theme::StudioLight;
  auto next = new_app_state(std::move(s->engine), PlatformServices{});
  EXPECT_EQ(next->ui.theme, kThemeStudioLight);
}

TEST(Themes, ApplyingAThemeSetsTheToolkitStyle) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // no window layout written into the working folder
  apply_theme(kThemeClassic);
  EXPECT_EQ(ImGui::GetStyle().FrameRounding, 0.0f);
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]), IM_COL32(0xd4, 0xd0, 0xc8, 0xff));
  EXPECT_EQ(theme_palette().handle_fill, rgb(0xd4d0c8));
  apply_theme(kThemePro);
  EXPECT_EQ(ImGui::GetStyle().FrameRounding, 6.0f);
  EXPECT_EQ(ImGui::GetStyle().WindowRounding, 12.0f);
  ImGui::DestroyContext(ctx);
}

const i18n::Language& language(std::string_view code) { return *i18n::language_from_code(code); }

TEST(Fonts, CatalogueCharactersBeyondTheFixedRanges) {
  EXPECT_EQ(catalog_extra_code_points("File\tファイル\nÉdition — Правка…"),
            (std::vector<uint32_t>{0x30A1, 0x30A4, 0x30D5, 0x30EB}));
  EXPECT_TRUE(catalog_extra_code_points(i18n::catalog_text(language("cs"))).empty());
}

// The atlas holds the catalogue's glyphs of the current language only.
TEST(Fonts, TheAtlasHoldsTheGlyphsOfTheLanguage) {
  if (cjk_font_subset("ja").empty()) GTEST_SKIP() << "built without the CJK subsets";
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // no window layout written into the working folder
  const std::pair<const char*, std::vector<ImWchar>> cases[] = {
      {"ja", {0x30D5, 0x30A1, 0x30A4, 0x30EB}},  // ファイル
      {"zh-hans", {0x6587, 0x4EF6}},             // 文件
      {"zh-hant", {0x6A94, 0x6848}}};            // 檔案
  for (const auto& [code, glyphs] : cases) {
    install_fonts(language(code));
    ASSERT_TRUE(io.Fonts->Build()) << code;
    ASSERT_EQ(io.Fonts->Fonts.Size, int(kInterfaceFontCount));
    // Every text face carries them; the monospace face is for numbers.
    for (InterfaceFont f : {InterfaceFont::Proportional, InterfaceFont::Medium, InterfaceFont::SemiBold, InterfaceFont::Display})
      for (ImWchar g : glyphs) EXPECT_NE(interface_font(f)->FindGlyphNoFallback(g), nullptr) << code << " " << g;
  }
  EXPECT_STREQ(interface_font(InterfaceFont::Display)->ConfigData->Name, "VeskaDisplay");
  install_fonts(language("en"));
  ASSERT_TRUE(io.Fonts->Build());
  EXPECT_EQ(io.Fonts->Fonts[0]->FindGlyphNoFallback(0x30D5), nullptr);
  EXPECT_NE(io.Fonts->Fonts[0]->FindGlyphNoFallback(0x0416), nullptr);  // Cyrillic stays
  ImGui::DestroyContext(ctx);
}

// The marks the menus and lists draw are in the atlas, not the fallback's "?": the chosen row's check,
// the nested-row arrow, the key glyphs, the list marks.
TEST(Fonts, TheMarksTheMenusDrawHaveGlyphs) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  install_fonts(language("en"));
  ASSERT_TRUE(ImGui::GetIO().Fonts->Build());
  for (ImWchar g : {0x2713, 0x21B3, 0x21E7, 0x2318, 0x2325, 0x25AA, 0x25C0, 0x2264})
    EXPECT_NE(interface_font(InterfaceFont::Proportional)->FindGlyphNoFallback(g), nullptr) << std::hex << g;
  ImGui::DestroyContext(ctx);
}

// The Interface preference's font size sets every face's size, text and numbers alike.
TEST(Fonts, TheInterfaceFontSizeSizesEveryFace) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  struct Case { prefs::UiFontSize size; float text; };
  for (const Case& c : {Case{prefs::UiFontSize::Tiny, 12}, Case{prefs::UiFontSize::Small, 14},
                        Case{prefs::UiFontSize::Medium, 16}, Case{prefs::UiFontSize::Large, 18}}) {
    install_fonts(language("en"), interface_font_scale(c.size));
    ASSERT_TRUE(io.Fonts->Build());
    for (InterfaceFont f : {InterfaceFont::Proportional, InterfaceFont::Medium, InterfaceFont::SemiBold, InterfaceFont::Display})
      EXPECT_FLOAT_EQ(interface_font(f)->FontSize, c.text) << c.text;
    EXPECT_FLOAT_EQ(interface_font(InterfaceFont::Monospace)->FontSize, c.text * 12 / 14);
  }
  ImGui::DestroyContext(ctx);
}

// LANG=ja_JP.UTF-8 through the real loop: the language the locale chooses is applied and the atlas is
// rebuilt between frames with the Japanese glyphs. (The process keeps its first automatic choice, so
// the preference names what a fresh start with this environment chooses.)
TEST(Fonts, AJapaneseLocaleDrawsJapaneseInTheWindow) {
  if (cjk_font_subset("ja").empty()) GTEST_SKIP() << "built without the CJK subsets";
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  const char* old_lang = std::getenv("LANG");
  const std::string kept = old_lang ? old_lang : "";
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  ::setenv("LANG", "ja_JP.UTF-8", 1);
  WindowOptions o;
  o.width = 480;
  o.height = 320;
  o.max_frames = 6;
  bool glyph = false, built = false;
  std::string code;
  auto run = run_window(o, [&](const gpu::AdapterInfo&) {
    auto s = new_app_state(commands::new_full_engine(), PlatformServices{});
    const i18n::Language& chosen = i18n::choose_default_language(
        [](const char* v) -> std::optional<std::string> {
          const char* e = std::getenv(v);
          return e ? std::optional<std::string>(e) : std::nullopt;
        },
        std::nullopt);
    s->engine.preferences.interface.language = std::string(chosen.code);
    s->after_frame = [&](AppState&) {
      ImFontAtlas* atlas = ImGui::GetIO().Fonts;
      built = atlas->IsBuilt();
      glyph = built && !atlas->Fonts.empty() && atlas->Fonts[0]->FindGlyphNoFallback(0x30D5) != nullptr;
      code = std::string(i18n::current_language().code);
    };
    return s;
  });
  if (old_lang) ::setenv("LANG", kept.c_str(), 1); else ::unsetenv("LANG");
  i18n::set_language(i18n::english());
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(code, "ja");
  std::printf("start to frame 2 in Japanese: %.1f ms\n", run->to_second_frame_ms);
  EXPECT_TRUE(built);
  EXPECT_TRUE(glyph);
}

}  // namespace
}  // namespace qv::ui::theme_fonts_test

namespace qv::ui::theme_fonts_test {
namespace {

// The classic theme through the real loop: the bars are drawn in its window grey and the canvas in
// its own canvas colour.
TEST(Themes, TheClassicThemeDrawsInTheWindow) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  // The palette is the process's: the tests after this one draw in the one they started with.
  struct RestorePalette {
    ThemePalette saved = theme_palette();
    ~RestorePalette() { set_theme_palette(saved); }
  } restore;
  WindowOptions o;
  o.width = 1000;  // the middle is canvas, left of the dock
  o.height = 300;
  o.max_frames = 10;
  std::optional<ScreenshotEvent> shot;
  auto run = run_window(o, [&](const gpu::AdapterInfo&) {
    auto s = new_app_state(engine::new_engine(), PlatformServices{});
    s->engine.preferences.interface.theme = prefs::Theme::Classic;
    s->ui.theme = kThemeClassic;
    s->screenshot_waits.push_back({std::nullopt, 9, [](nlohmann::json) { return true; }, ui_clock_ms() + 60000});
    s->screenshot_timers.push_back({9, 0, 0});
    s->build_screenshot_reply = [&](AppState&, const std::optional<std::string>&, const ScreenshotEvent& e) {
      shot = e;
      return nlohmann::json{{"ok", true}};
    };
    return s;
  });
  ASSERT_TRUE(run) << run.error();
  ASSERT_TRUE(shot && shot->rgba);
  const auto px = [&](uint32_t x, uint32_t y) {
    const size_t i = (size_t{y} * shot->width + x) * 4;
    return std::array<uint8_t, 3>{(*shot->rgba)[i], (*shot->rgba)[i + 1], (*shot->rgba)[i + 2]};
  };
  EXPECT_EQ(px(shot->width / 2, shot->height / 2), (std::array<uint8_t, 3>{0x80, 0x80, 0x80}));
  EXPECT_EQ(px(shot->width - 3, shot->height - 3), (std::array<uint8_t, 3>{0xd4, 0xd0, 0xc8}));
}

}  // namespace
}  // namespace qv::ui::theme_fonts_test
