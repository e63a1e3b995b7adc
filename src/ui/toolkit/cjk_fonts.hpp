// CJK fonts for the interface on demand: the atlas starts with Latin faces (and the catalogue's CJK
// subset for a CJK language), and a watcher at the end of each frame looks at the CJK characters the
// frame drew; when the atlas cannot draw one, it loads a system CJK font for that script and adds it
// as the last fallback of every face. The loader, the watcher and its per-context registration.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/fallbacks.hpp"
#include "text/font_collection.hpp"
#include "text/sfnt.hpp"

struct ImGuiContext;

namespace qv::ui {

// How a fallback face sits against the interface face: its glyphs move down by this fraction of the
// font size (up when negative).
struct CjkFontTweak {
  float y_offset_factor = 0;
  friend bool operator==(const CjkFontTweak&, const CjkFontTweak&) = default;
};

struct CjkFont {
  std::string name;
  text::FontBytes data;
  uint32_t face_index = 0;
  CjkFontTweak tweak;
};

// The loader's four platform hooks, in this order: the interface locale, the installed faces of a CJK
// variant, the one-time scan of the installed fonts, and the fonts the program carries for a variant.
struct CjkFontHooks {
  std::function<std::optional<std::string>()> locale;
  std::function<std::vector<text::InstalledFontFace>(text::CjkLanguage)> system_fonts;
  std::function<std::vector<text::InstalledFontFace>()> scan_installed;
  std::function<std::vector<CjkFont>(text::CjkLanguage)> embedded;
};

// The loader's state for one run: the variants tried (each at most once), the locale's preference
// order once worked out, and whether the installed fonts were scanned.
struct CjkFontLoader {
  CjkFontHooks hooks;
  std::vector<text::CjkLanguage> tried;
  std::optional<text::CjkOrder> order;
  bool scanned = false;
};

// True when all four variants were tried and the installed fonts scanned: nothing is left to load.
bool cjk_loader_exhausted(const CjkFontLoader& loader);

// One step of the search for a font of a script class: the first untried variant of the class's own
// variant (kana Japanese, Hangul Korean, Bopomofo Traditional Chinese, Han the locale's first) and
// then of the locale's order, its embedded fonts before its installed faces; when every variant is
// tried, the installed-font scan, once. Nothing when this step found no font (the caller asks again
// until the loader is exhausted).
std::optional<CjkFont> load_cjk_font(CjkFontLoader& loader, text::CjkClass script);

// The fourth hook. The program's CJK subsets carry only the characters of their catalogues and are in
// the atlas already for the language in force; offered here they would use up a variant's one try on
// a face that lacks the very characters that sent the loader looking, so the answer is empty for
// every variant and the loader goes on to the installed faces.
std::vector<CjkFont> embedded_cjk_fonts(text::CjkLanguage variant);

// Up to 256 distinct CJK characters, in the order first seen.
using CjkCharSet = std::vector<char32_t>;
inline constexpr size_t kCjkCharSetCap = 256;

// Adds the characters of a drawn text that have a CJK class to the set: pure-ASCII texts are skipped
// a block at a time, characters already held are not added again, and nothing is added once the set
// holds 256. With `drawn`, characters it says the fonts draw are passed over as well, so that a frame
// full of text the fonts already have leaves room for the few they lack.
void collect_cjk_chars(std::string_view text, CjkCharSet& set, bool (*drawn)(char32_t) = nullptr);

// The side of the toolkit the watcher works against.
class CjkFontToolkit {
 public:
  virtual ~CjkFontToolkit() = default;
  // The first character, in set order, that the interface text face cannot draw.
  virtual std::optional<char32_t> first_unrendered(std::span<const char32_t> chars) = 0;
  // The bytes and face index of the face registered under a name ("Inter"), if any.
  virtual std::optional<std::pair<std::span<const uint8_t>, uint32_t>> font_data(std::string_view name) = 0;
  // The face families of the font definitions, in their order.
  virtual std::vector<std::string> families() = 0;
  // Adds the font as the lowest-priority fallback of each of the families.
  virtual void add_font(const CjkFont& font, const std::vector<std::string>& families) = 0;
  virtual void request_repaint() = 0;
  // True when fonts already added draw only the characters asked of them so far, so a frame's
  // characters still need looking at after the loader has nothing left to load.
  virtual bool grows_fonts_on_demand() const { return false; }
};

// The vertical offset that centres a fallback face's line box on the interface face's:
// (aI − aC) − ½((aI − dI + gI) − (aC − dC + gC)), 0 when not finite, else clamped to −0.5 … 0.5.
float cjk_vertical_offset(const text::FontVerticalMetrics& interface_face, const text::FontVerticalMetrics& cjk_face);

// The end-of-frame watcher over the CJK characters of the frame, as `collect_cjk_chars` gathered them;
// adds at most one font.
void cjk_font_fallback(CjkFontLoader& loader, CjkFontToolkit& toolkit, const CjkCharSet& chars);

// The watcher's name in the context's registry: "quorvane-cjk-fonts".
std::string_view cjk_font_plugin_name();

// Installs the watcher on the context with a fresh loader over the hooks; a context that has one
// keeps it and the new one is dropped (false). Called each time the interface fonts are installed.
bool register_cjk_font_plugin(ImGuiContext* ctx, CjkFontHooks hooks);

// Between frames: whether the watcher added a font or needs more glyphs of the fonts it added (the
// atlas is to be built again), and whether it asked for another frame; each read clears its flag.
bool take_cjk_atlas_due();
bool take_cjk_repaint_due();

// The fonts the watcher added to the current context, with the characters the atlas is to carry from
// them, for the atlas build (fonts.cpp); the build records the characters it asked for.
struct CjkAtlasFallbacks {
  std::span<const std::pair<CjkFont, std::vector<std::string>>> fonts;  // font, its families
  const std::vector<unsigned short>* ranges = nullptr;                  // toolkit glyph ranges, 0-ended
};
CjkAtlasFallbacks cjk_atlas_fallbacks();

}  // namespace qv::ui
