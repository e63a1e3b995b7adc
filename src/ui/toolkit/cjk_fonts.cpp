// The CJK font loader, the end-of-frame watcher and its toolkit side: the CJK characters of the texts
// a frame draws are noted where every text enters a draw list, and fonts the watcher adds reach the
// atlas when the window builds it between frames.
#include "ui/toolkit/cjk_fonts.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "base/text.hpp"
#include "ui/toolkit/drawn_texts.hpp"
#include "ui/toolkit/fonts.hpp"

namespace qv::ui {

namespace {

std::string_view variant_code(text::CjkLanguage v) {
  switch (v) {
    case text::CjkLanguage::Japanese: return "ja";
    case text::CjkLanguage::SimplifiedChinese: return "zh-hans";
    case text::CjkLanguage::TraditionalChinese: return "zh-hant";
    case text::CjkLanguage::Korean: return "ko";
  }
  return "";
}

text::CjkLanguage variant_of(text::CjkClass script, const text::CjkOrder& order) {
  switch (script) {
    case text::CjkClass::Kana: return text::CjkLanguage::Japanese;
    case text::CjkClass::Hangul: return text::CjkLanguage::Korean;
    case text::CjkClass::Bopomofo: return text::CjkLanguage::TraditionalChinese;
    case text::CjkClass::Han:
    case text::CjkClass::None: break;
  }
  return order[0];
}

bool is_ascii(std::string_view s) {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t block = 0;
    std::memcpy(&block, s.data() + i, 8);
    if (block & 0x8080808080808080ull) return false;
  }
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) & 0x80) return false;
  return true;
}

// The first usable installed face, or nothing.
std::optional<CjkFont> first_face(const std::vector<text::InstalledFontFace>& faces) {
  for (const text::InstalledFontFace& f : faces) {
    if (!f.bytes || f.bytes->empty()) continue;
    spdlog::info("UI font fallback: registered {} (face {}) as {}", f.path.string(), f.face_index, f.family);
    return CjkFont{f.family, f.bytes, f.face_index, {}};
  }
  return std::nullopt;
}

}  // namespace

bool cjk_loader_exhausted(const CjkFontLoader& loader) { return loader.tried.size() >= 4 && loader.scanned; }

std::optional<CjkFont> load_cjk_font(CjkFontLoader& loader, text::CjkClass script) {
  if (!loader.order) {
    const std::optional<std::string> locale = loader.hooks.locale ? loader.hooks.locale() : std::nullopt;
    loader.order = text::cjk_order_for_locale(locale ? std::optional<std::string_view>(*locale) : std::nullopt);
  }
  const text::CjkOrder& order = *loader.order;
  const std::array candidates{variant_of(script, order), order[0], order[1], order[2], order[3]};
  for (text::CjkLanguage v : candidates) {
    if (std::find(loader.tried.begin(), loader.tried.end(), v) != loader.tried.end()) continue;
    loader.tried.push_back(v);
    if (loader.hooks.embedded)
      for (CjkFont& f : loader.hooks.embedded(v))
        if (f.data && !f.data->empty()) {
          spdlog::info("UI font fallback: registered embedded {} as {}", variant_code(v), f.name);
          return std::move(f);
        }
    // One variant a step: a frame reads one font file at most.
    return loader.hooks.system_fonts ? first_face(loader.hooks.system_fonts(v)) : std::nullopt;
  }
  if (loader.scanned) return std::nullopt;
  loader.scanned = true;
  return loader.hooks.scan_installed ? first_face(loader.hooks.scan_installed()) : std::nullopt;
}

std::vector<CjkFont> embedded_cjk_fonts(text::CjkLanguage) { return {}; }

void collect_cjk_chars(std::string_view text, CjkCharSet& set, bool (*drawn)(char32_t)) {
  if (set.size() >= kCjkCharSetCap || is_ascii(text)) return;
  for (size_t i = 0; i < text.size();) {
    const char32_t c = base::utf8_next(text, i);
    if (text::cjk_class_of(c) == text::CjkClass::None) continue;
    if (std::find(set.begin(), set.end(), c) != set.end() || (drawn && drawn(c))) continue;
    set.push_back(c);
    if (set.size() >= kCjkCharSetCap) return;
  }
}

float cjk_vertical_offset(const text::FontVerticalMetrics& i, const text::FontVerticalMetrics& c) {
  const float offset = (i.ascent - c.ascent) -
                       0.5f * ((i.ascent - i.descent + i.line_gap) - (c.ascent - c.descent + c.line_gap));
  if (!std::isfinite(offset)) return 0.0f;
  return std::clamp(offset, -0.5f, 0.5f);
}

void cjk_font_fallback(CjkFontLoader& loader, CjkFontToolkit& toolkit, const CjkCharSet& chars) {
  if (chars.empty() || (cjk_loader_exhausted(loader) && !toolkit.grows_fonts_on_demand())) return;
  const std::optional<char32_t> missing = toolkit.first_unrendered(chars);
  if (!missing) return;
  const text::CjkClass script = text::cjk_class_of(*missing);
  if (script == text::CjkClass::None) return;
  std::optional<CjkFont> font = load_cjk_font(loader, script);
  if (!font) {
    if (!cjk_loader_exhausted(loader)) toolkit.request_repaint();
    return;
  }
  if (const auto inter = toolkit.font_data(interface_font_name(InterfaceFont::Proportional))) {
    const auto mi = text::font_vertical_metrics(inter->first, inter->second);
    const auto mc = text::font_vertical_metrics(*font->data, font->face_index);
    if (mi && mc) font->tweak.y_offset_factor = cjk_vertical_offset(*mi, *mc);
  }
  std::vector<std::string> families = toolkit.families();
  for (InterfaceFont f : {InterfaceFont::Proportional, InterfaceFont::Monospace}) {
    const std::string_view name = interface_font_name(f);
    if (std::find(families.begin(), families.end(), name) == families.end()) families.emplace_back(name);
  }
  toolkit.add_font(*font, families);
  toolkit.request_repaint();
}

std::string_view cjk_font_plugin_name() { return "quorvane-cjk-fonts"; }

namespace {

// The characters asked of the added fonts stay below this, so the atlas stays a few megabytes.
constexpr size_t kMaxAtlasChars = 8192;

// Whether the current context's interface text face draws the character; the toolkit draws nothing
// beyond its code point range, whatever the font, so those count as drawn (nothing to load for them).
bool interface_face_draws(char32_t c) {
  if (c > IM_UNICODE_CODEPOINT_MAX) return true;
  const ImFont* font = interface_font(InterfaceFont::Proportional);
  return !font || font->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
}

// The watcher registered on one context, over that context's atlas. The atlas holds only the glyphs it
// was built for, so a font added here draws the characters asked of it at the last build: a missing
// character is asked for first (the atlas is built again) and counts as undrawable only when that
// build did not give it a glyph.
class CjkFontPlugin final : public CjkFontToolkit {
 public:
  explicit CjkFontPlugin(CjkFontHooks hooks) { loader.hooks = std::move(hooks); }

  std::optional<char32_t> first_unrendered(std::span<const char32_t> chars) override {
    std::optional<char32_t> first;
    for (char32_t c : chars) {
      if (interface_face_draws(c)) continue;
      const auto code = static_cast<uint32_t>(c);
      const auto at = std::lower_bound(wanted.begin(), wanted.end(), code);
      if ((at == wanted.end() || *at != code) && wanted.size() < kMaxAtlasChars) {
        wanted.insert(at, code);
        if (!fonts.empty()) atlas_due = true;
      }
      if (!first && (fonts.empty() || std::binary_search(built.begin(), built.end(), code))) first = c;
    }
    return first;
  }

  std::optional<std::pair<std::span<const uint8_t>, uint32_t>> font_data(std::string_view name) override {
    for (const ImFontConfig& cfg : ImGui::GetIO().Fonts->ConfigData)
      if (!cfg.MergeMode && cfg.FontData && cfg.FontDataSize > 0 && name == cfg.Name)
        return std::pair{std::span(static_cast<const uint8_t*>(cfg.FontData), size_t(cfg.FontDataSize)),
                         uint32_t(std::max(cfg.FontNo, 0))};
    return std::nullopt;
  }

  std::vector<std::string> families() override {
    std::vector<std::string> out;
    for (const ImFontConfig& cfg : ImGui::GetIO().Fonts->ConfigData)
      if (!cfg.MergeMode && std::find(out.begin(), out.end(), cfg.Name) == out.end()) out.emplace_back(cfg.Name);
    return out;
  }

  void add_font(const CjkFont& font, const std::vector<std::string>& in) override {
    fonts.emplace_back(font, in);
    atlas_due = true;
  }

  void request_repaint() override { repaint_due = true; }
  bool grows_fonts_on_demand() const override { return !fonts.empty(); }

  // The characters are gathered as the texts are drawn, so a frame copies no text; only those the
  // face lacks are kept, which the set's cap then leaves room for.
  void note_text(std::string_view text) {
    if (cjk_loader_exhausted(loader) && fonts.empty()) return;
    collect_cjk_chars(text, frame_chars, interface_face_draws);
  }

  void end_frame() {
    cjk_font_fallback(loader, *this, frame_chars);
    frame_chars.clear();
  }

  CjkFontLoader loader;
  std::vector<std::pair<CjkFont, std::vector<std::string>>> fonts;
  std::vector<uint32_t> wanted;  // ascending: missing characters asked of the added fonts
  std::vector<uint32_t> built;   // `wanted` as of the last atlas build
  std::vector<ImWchar> ranges;   // the last build's glyph ranges, read by the atlas while it builds
  CjkCharSet frame_chars;
  bool atlas_due = false;
  bool repaint_due = false;
};

// The context's plug-in registry: one watcher per context, dropped by the context's own shutdown.
std::map<ImGuiContext*, std::unique_ptr<CjkFontPlugin>>& plugins() {
  static std::map<ImGuiContext*, std::unique_ptr<CjkFontPlugin>> map;
  return map;
}

CjkFontPlugin* current_plugin() {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!ctx) return nullptr;
  const auto it = plugins().find(ctx);
  return it == plugins().end() ? nullptr : it->second.get();
}

// Whether the text is drawn: a frame for a control client's picture leaves out what it must not see.
bool note_drawn_text(const ImDrawList* list, const char* begin, const char* end) {
  if (!begin) return true;
  const std::string_view text(begin, end ? size_t(end - begin) : std::strlen(begin));
  if (!note_recorded_text(list, text)) return false;
  if (text.empty() || is_ascii(text)) return true;
  if (CjkFontPlugin* p = current_plugin()) p->note_text(text);
  return true;
}

}  // namespace

bool register_cjk_font_plugin(ImGuiContext* ctx, CjkFontHooks hooks) {
  if (!ctx || plugins().contains(ctx)) return false;
  plugins().emplace(ctx, std::make_unique<CjkFontPlugin>(std::move(hooks)));
  ImGuiContextHook frame_end;
  frame_end.Type = ImGuiContextHookType_RenderPost;
  frame_end.Callback = [](ImGuiContext* c, ImGuiContextHook*) {
    if (const auto it = plugins().find(c); it != plugins().end()) it->second->end_frame();
  };
  ImGui::AddContextHook(ctx, &frame_end);
  ImGuiContextHook shutdown;
  shutdown.Type = ImGuiContextHookType_Shutdown;
  shutdown.Callback = [](ImGuiContext* c, ImGuiContextHook*) { plugins().erase(c); };
  ImGui::AddContextHook(ctx, &shutdown);
  return true;
}

bool take_cjk_atlas_due() {
  CjkFontPlugin* p = current_plugin();
  return p && std::exchange(p->atlas_due, false);
}

bool take_cjk_repaint_due() {
  CjkFontPlugin* p = current_plugin();
  return p && std::exchange(p->repaint_due, false);
}

CjkAtlasFallbacks cjk_atlas_fallbacks() {
  CjkFontPlugin* p = current_plugin();
  if (!p || p->fonts.empty() || p->wanted.empty()) return {};
  p->built = p->wanted;
  p->ranges = glyph_ranges(p->wanted);
  return {p->fonts, &p->ranges};
}

}  // namespace qv::ui

// Every text the toolkit draws, its own widgets' and ours, enters a draw list through these two
// calls; the link wraps them (ui/toolkit's link options) so the watcher sees the frame's texts.
extern "C" {
void __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(ImDrawList*, const ImFont*, float,
                                                                          const ImVec2*, ImU32, const char*,
                                                                          const char*, float, const ImVec4*);
void __real__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(ImDrawList*, const ImVec2*, ImU32, const char*, const char*);
void __wrap__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(ImDrawList*, const ImFont*, float,
                                                                          const ImVec2*, ImU32, const char*,
                                                                          const char*, float, const ImVec4*);
void __wrap__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(ImDrawList*, const ImVec2*, ImU32, const char*, const char*);

void __wrap__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(ImDrawList* self, const ImFont* font,
                                                                          float size, const ImVec2* pos, ImU32 col,
                                                                          const char* begin, const char* end,
                                                                          float wrap, const ImVec4* clip) {
  if (!qv::ui::note_drawn_text(self, begin, end)) return;
  __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(self, font, size, pos, col, begin, end, wrap,
                                                                       clip);
}

void __wrap__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(ImDrawList* self, const ImVec2* pos, ImU32 col,
                                                      const char* begin, const char* end) {
  if (!qv::ui::note_drawn_text(self, begin, end)) return;
  __real__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(self, pos, col, begin, end);
}
}
