#include "ui/toolkit/fonts.hpp"

#include <imgui.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <type_traits>
#include <utility>

#include "base/text.hpp"
#include "ui/toolkit/cjk_fonts.hpp"

namespace qv::ui {

namespace {

// Basic Latin and Latin-1, Latin Extended-A, Cyrillic, general punctuation, the euro sign, the six
// arrows that key hints and the type panels' value rows show, the nested-row arrow and the Shift
// arrow, the minus sign of the erasing brush cursor, the approximation and comparison signs of
// estimated sizes and limits, the command and option keys of key hints, the small square and the
// triangles of list marks, the record dot of the Actions list's hint, and the check mark of the
// menus' chosen rows.
constexpr ImWchar kFixedRanges[] = {
    0x0020, 0x00FF, 0x0100, 0x017F, 0x0400, 0x04FF, 0x2000, 0x206F, 0x20AC, 0x20AC, 0x2190, 0x2195, 0x21B3,
    0x21B3, 0x21E7, 0x21E7, 0x2212, 0x2212, 0x2248, 0x2248, 0x2264, 0x2265, 0x2318, 0x2318, 0x2325, 0x2325,
    0x25AA, 0x25AA, 0x25B6, 0x25B6, 0x25C0, 0x25C0, 0x25CF, 0x25CF, 0x2713, 0x2713, 0};

bool in_fixed_ranges(uint32_t cp) {
  for (size_t i = 0; kFixedRanges[i]; i += 2)
    if (cp >= kFixedRanges[i] && cp <= kFixedRanges[i + 1]) return true;
  return false;
}

// Inter is CFF-flavoured OpenType, which only the FreeType builder reads.
constexpr std::pair<const char*, const char*> kFaces[kInterfaceFontCount] = {
    {"/usr/share/fonts/opentype/inter/Inter-Regular.otf", "Inter"},
    {"/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf", "JetBrainsMono"},
    {"/usr/share/fonts/opentype/inter/Inter-Medium.otf", "Inter-Medium"},
    {"/usr/share/fonts/opentype/inter/Inter-SemiBold.otf", "Inter-SemiBold"},
    {"/usr/share/fonts/opentype/inter/InterDisplay-SemiBold.otf", "VeskaDisplay"}};

// The toolkit reads glyph ranges when the atlas is built, so they outlive the call.
std::vector<ImWchar>& cjk_ranges() {
  static std::vector<ImWchar> r;
  return r;
}

}  // namespace

std::vector<uint32_t> catalog_extra_code_points(std::string_view text) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < text.size();) {
    const char32_t cp = base::utf8_next(text, i);
    if (cp < 0x80 || cp > 0xFFFF || cp == 0xFFFD || in_fixed_ranges(cp)) continue;
    out.push_back(static_cast<uint32_t>(cp));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<unsigned short> glyph_ranges(std::span<const uint32_t> ascending) {
  static_assert(std::is_same_v<ImWchar, unsigned short>, "the atlas's glyph ranges are 16-bit");
  std::vector<ImWchar> ranges;
  for (uint32_t cp : ascending) {
    const auto c = static_cast<ImWchar>(cp);
    if (!ranges.empty() && ranges.back() + 1 == c)
      ranges.back() = c;
    else
      ranges.insert(ranges.end(), {c, c});
  }
  ranges.push_back(0);
  return ranges;
}

float interface_font_scale(prefs::UiFontSize size) {
  switch (size) {
    case prefs::UiFontSize::Tiny: return 12.0f / 14.0f;
    case prefs::UiFontSize::Small: return 1.0f;
    case prefs::UiFontSize::Medium: return 16.0f / 14.0f;
    case prefs::UiFontSize::Large: return 18.0f / 14.0f;
  }
  return 1.0f;
}

void install_fonts(const i18n::Language& language, float scale) {
  const float text_px = 14.0f * scale, mono_px = 12.0f * scale;
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->Clear();
  io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();

  const std::span<const unsigned char> cjk = cjk_font_subset(language.code);
  std::vector<ImWchar>& ranges = cjk_ranges();
  ranges.clear();
  if (!cjk.empty()) ranges = glyph_ranges(catalog_extra_code_points(i18n::catalog_text(language)));
  const CjkAtlasFallbacks fallbacks = cjk_atlas_fallbacks();
  std::error_code ec;
  for (size_t i = 0; i < kInterfaceFontCount; ++i) {
    const bool mono = i == size_t(InterfaceFont::Monospace);
    ImFontConfig face;
    std::snprintf(face.Name, sizeof face.Name, "%s", kFaces[i].second);
    ImFont* added = nullptr;
    if (std::filesystem::exists(kFaces[i].first, ec))
      added = io.Fonts->AddFontFromFileTTF(kFaces[i].first, mono ? mono_px : text_px, &face, kFixedRanges);
    if (!added) {
      // A missing face keeps its place in the atlas with the toolkit's own.
      ImFontConfig fallback;
      fallback.SizePixels = mono ? mono_px : text_px;
      std::snprintf(fallback.Name, sizeof fallback.Name, "%s", kFaces[i].second);
      (void)io.Fonts->AddFontDefault(&fallback);
    }
    const float px = mono ? mono_px : text_px;
    if (!mono && !cjk.empty()) {
      ImFontConfig merge;
      merge.MergeMode = true;
      merge.FontDataOwnedByAtlas = false;  // the subset is the program's own static data
      // The toolkit does not write font data it does not own.
      (void)io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(cjk.data()), static_cast<int>(cjk.size()),
                                           text_px, &merge, ranges.data());
    }
    // The watcher's fonts, after everything else: a glyph of a face above wins.
    for (const auto& [font, families] : fallbacks.fonts) {
      if (std::find(families.begin(), families.end(), kFaces[i].second) == families.end()) continue;
      if (!font.data || font.data->size() > size_t(INT_MAX)) continue;  // the toolkit counts bytes in int
      ImFontConfig merge;
      merge.MergeMode = true;
      merge.FontDataOwnedByAtlas = false;  // the watcher keeps the bytes alive
      merge.FontNo = static_cast<int>(font.face_index);
      merge.GlyphOffset.y = font.tweak.y_offset_factor * px;
      std::snprintf(merge.Name, sizeof merge.Name, "%s", font.name.c_str());
      (void)io.Fonts->AddFontFromMemoryTTF(const_cast<uint8_t*>(font.data->data()),
                                           static_cast<int>(font.data->size()), px, &merge,
                                           fallbacks.ranges->data());
    }
  }
}

std::string_view interface_font_name(InterfaceFont font) { return kFaces[static_cast<size_t>(font)].second; }

ImFont* interface_font(InterfaceFont font) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  const auto i = static_cast<int>(font);
  if (atlas->Fonts.empty()) return nullptr;
  return i < atlas->Fonts.Size ? atlas->Fonts[i] : atlas->Fonts[0];
}

}  // namespace qv::ui
