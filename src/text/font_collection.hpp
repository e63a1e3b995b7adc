// The set of fonts every text operation works against: the embedded faces, then the fonts installed on
// the machine, indexed by family; the generic families; the fallback families ordered for the user's
// locale; and the one process-wide collection, `global_fonts`, behind the one lock of the text engine.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/optical.hpp"

struct hb_buffer_t;

namespace qv::text {

using FontBytes = std::shared_ptr<const std::vector<uint8_t>>;

struct FontAxisInfo {
  std::string tag;  // four characters: wght, wdth
  float minimum = 0, default_value = 0, maximum = 0;
  friend bool operator==(const FontAxisInfo&, const FontAxisInfo&) = default;
};

// One face of a family, as the listings give it.
struct FontFaceInfo {
  std::string family;
  std::vector<FontAxisInfo> axes;
  float weight = 400;  // 1..1000
  bool italic = false;  // italic or oblique
  friend bool operator==(const FontFaceInfo&, const FontFaceInfo&) = default;
};

struct ResolvedFontName {
  std::string family;
  uint16_t weight = 400;
  bool italic = false;
  bool exact = false;  // a face carries exactly this PostScript name
  friend bool operator==(const ResolvedFontName&, const ResolvedFontName&) = default;
};

// A registered font file: its bytes when registered from memory, else its path (read on first use).
struct FontSource {
  FontBytes bytes;
  std::filesystem::path path;
};

struct FontFace {
  uint32_t source = 0;  // index into `FontCollection::sources`
  uint32_t index = 0;   // face index within the file
  std::vector<FontAxisInfo> axes;
  float weight = 400;
  bool italic = false;
};

struct FontFamily {
  std::string name;
  std::vector<FontFace> faces;  // in registration order
};

// serif, sans-serif, monospace, cursive, fantasy, system-ui, ui-serif, ui-sans-serif, ui-monospace,
// ui-rounded, emoji, math, fangsong.
inline constexpr size_t kGenericFamilyCount = 13;
enum class GenericFamily : uint8_t {
  Serif, SansSerif, Monospace, Cursive, Fantasy, SystemUi, UiSerif, UiSansSerif, UiMonospace, UiRounded, Emoji,
  Math, FangSong
};
// The CSS name of a generic family, and the generic family of a name ("sans-serif"), if any.
std::string_view generic_family_name(GenericFamily g);
std::optional<GenericFamily> generic_family_of(std::string_view name);

struct FontCollection {
  std::vector<FontSource> sources;
  std::vector<FontFamily> families;               // in the order their first face came
  std::map<std::string, uint32_t, std::less<>> family_index;  // family name -> index into `families`
  std::array<std::vector<uint32_t>, kGenericFamilyCount> generic;  // family indices per generic name
  std::map<uint32_t, FontBytes> font_data;        // source -> bytes, loaded on first use
  std::vector<std::string> fallback_families;
  std::map<std::string, ResolvedFontName, std::less<>> postscript_names;
  bool system_fonts_added = false;
  // Fresh from a process-wide count at every registration and fallback refresh, never reused: what was
  // worked out from the fonts (shaped paragraphs) is kept under it.
  uint64_t generation = 0;
};

// Registers every face of a font file held in memory; false when none could be read.
bool register_font_bytes(FontCollection& fonts, FontBytes bytes);
// Registers every face of a font file by its path; its bytes are read again when a face is first used.
bool register_font_file(FontCollection& fonts, const std::filesystem::path& path);

// The family of that name: exact first, then ignoring ASCII letter case; a generic name gives its first
// family. Nothing when the collection has none.
const FontFamily* find_family(const FontCollection& fonts, std::string_view name);
// The face of a family nearest a weight and slant: the smallest |weight difference| (as an unsigned
// 32-bit count, NaN 0) plus 10,000 when the slant differs, the first of equal scores; nothing for a
// family without faces.
const FontFace* best_face(const FontFamily& family, uint16_t weight, bool italic);
// The bytes of a registered source through the font-data cache; nothing when its file cannot be read.
FontBytes font_source_bytes(FontCollection& fonts, uint32_t source);

// The four embedded fonts, generic families given, fallback list built.
FontCollection new_font_collection();
// The fonts of the system font folders (fontconfig's), once per collection.
void add_system_fonts(FontCollection& fonts);
// The fallback candidates for the locale that the collection holds, in candidate order.
std::vector<std::string> held_fallback_families(const FontCollection& fonts, std::optional<std::string_view> locale);
// Fills empty generic families (Inter, JetBrains Mono) and rebuilds `fallback_families` from the
// locale's candidates that the collection holds.
void refresh_font_fallbacks(FontCollection& fonts);

// Sorted family names for pickers (hidden "." names left out, equal names once).
std::vector<std::string> list_font_families(const FontCollection& fonts);
std::vector<FontFaceInfo> font_faces_of_family(const FontCollection& fonts, std::string_view family);
// The characters the face of `family` nearest (weight, italic) maps to glyphs, ascending: without
// control characters, white space other than U+0020, and variation selectors. Empty when anything is
// missing.
std::vector<char32_t> font_face_chars(FontCollection& fonts, std::string_view family, uint16_t weight, bool italic);
// A PostScript name to a face of the collection, or the guess of its shape; cached until fonts change.
ResolvedFontName resolve_postscript_name(FontCollection& fonts, std::string_view postscript_name);

// A face opened for shaping at one set of variation settings (layout's own record).
struct ShapingFont;

// What the renderer remembers of a drawing it made (render.cpp), and the shaped paragraphs the layout
// keeps (paragraph.hpp).
struct TextDrawingMemo;
struct ShapedParagraphs;
struct LaidOutTexts;

// The text layout engine's reusable scratch state: the shaping buffer, the faces opened so far, keyed
// by font data, face index and variation settings (each entry keeps its data alive), the optical
// kerning profiles, the paragraphs shaped last, the texts laid out last and the drawings made last.
struct LayoutContext {
  struct BufferDeleter {
    void operator()(hb_buffer_t* b) const;
  };
  std::unique_ptr<hb_buffer_t, BufferDeleter> buffer;
  std::map<std::string, std::shared_ptr<ShapingFont>, std::less<>> shaping_fonts;
  OpticalKerningCache optical;
  std::shared_ptr<ShapedParagraphs> paragraphs;
  std::shared_ptr<LaidOutTexts> laid_out;
  std::vector<std::shared_ptr<const TextDrawingMemo>> drawings;
};
LayoutContext new_layout_context();

// The process-wide fonts and layout context, held locked for the whole of one text operation. The
// lock is not re-entrant: code holding it never asks again.
class FontsLock {
 public:
  LayoutContext& layout() { return *layout_; }
  FontCollection& fonts() { return *fonts_; }

 private:
  friend FontsLock global_fonts();
  FontsLock(std::unique_lock<std::mutex> lock, LayoutContext& layout, FontCollection& fonts)
      : lock_(std::move(lock)), layout_(&layout), fonts_(&fonts) {}
  std::unique_lock<std::mutex> lock_;
  LayoutContext* layout_;
  FontCollection* fonts_;
};
// Built on first use (embedded fonts, and system fonts unless `QUORVANE_NO_SYSTEM_FONTS` is set).
FontsLock global_fonts();

// A face of the process-wide collection with its file's bytes, for code that hands whole font files
// to another renderer (the interface's atlas).
struct InstalledFontFace {
  std::string family;
  std::filesystem::path path;  // empty for an embedded font
  uint32_t face_index = 0;
  FontBytes bytes;
};
// The regular faces of the locale's fallback families that the machine holds and that map a Han, kana
// or Hangul character to a glyph, in fallback order. Reads every candidate's file: meant to run once.
// Takes the fonts lock.
std::vector<InstalledFontFace> installed_cjk_faces(std::optional<std::string_view> locale);

}  // namespace qv::text
