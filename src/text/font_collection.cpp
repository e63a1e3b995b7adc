// Font registration, the family index, generic and fallback families, and the process-wide collection.
#include "text/font_collection.hpp"

#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb.h>

#include <atomic>
#include <cmath>
#include <cstdlib>

#include "base/os.hpp"
#include "base/text.hpp"
#include "text/embedded_fonts.hpp"
#include "text/fallbacks.hpp"
#include "text/font_names.hpp"
#include "text/locale.hpp"
#include "text/sfnt.hpp"

namespace qv::text {

namespace {

// Font files beyond this are not fonts anyone installs; reading stops there.
constexpr uint64_t kMaxFontFileBytes = uint64_t(1) << 30;

// Must stay in the order of the GenericFamily enumerators: generic_family_name indexes it by
// enumerator and generic_family_of casts the position back.
constexpr std::string_view kGenericNames[kGenericFamilyCount] = {
    "serif",         "sans-serif",  "monospace", "cursive", "fantasy", "system-ui", "ui-serif",
    "ui-sans-serif", "ui-monospace", "ui-rounded", "emoji",  "math",    "fangsong"};

FontBytes read_font_file(const std::filesystem::path& path) {
  auto bytes = base::read_regular_file(path.string(), kMaxFontFileBytes);
  if (!bytes) return nullptr;
  return std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
}

// Reads the big-endian fsSelection field at offset 62 of OS/2, where bit 0 is italic and bit 9
// oblique. The macStyle italic bit in head is asked only when OS/2 is missing or too short, so the
// two tables are not combined.
bool style_is_italic(std::span<const uint8_t> data, uint32_t face) {
  if (const auto os2 = sfnt_table(data, face, "OS/2"); os2 && os2->size() >= 64) {
    const uint16_t fs_selection = uint16_t((*os2)[62] << 8 | (*os2)[63]);
    return (fs_selection & 0x0201) != 0;  // italic, oblique
  }
  if (const auto head = sfnt_table(data, face, "head"); head && head->size() >= 46)
    return ((*head)[45] & 0x02) != 0;
  return false;
}

// Adds the faces of one file; `bytes` is only read here.
bool register_faces(FontCollection& fonts, std::span<const uint8_t> data, uint32_t source) {
  const uint32_t count = sfnt_face_count(data);
  if (count == 0) return false;
  // Read-only mode makes the blob refer to `data` without copying it, so the bytes must outlive
  // the blob. All HarfBuzz objects made here are released before the function returns.
  hb_blob_t* blob = hb_blob_create_or_fail(reinterpret_cast<const char*>(data.data()), unsigned(data.size()),
                                           HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  if (!blob) return false;
  bool any = false;
  for (uint32_t index = 0; index < count; ++index) {
    const auto name_table = sfnt_table(data, index, "name");
    if (!name_table) continue;
    const std::vector<NameRecord> records = sfnt_name_records(*name_table);
    // Name 16 is the typographic family, which keeps all weights together; name 1, the older
    // family name, may carry the weight in it and serves only when 16 is missing.
    std::optional<std::string> family = sfnt_name(records, 16);
    if (!family) family = sfnt_name(records, 1);
    if (!family || family->empty()) continue;

    FontFace face;
    face.source = source;
    face.index = index;
    hb_face_t* hb_face = hb_face_create(blob, index);
    hb_font_t* font = hb_font_create(hb_face);
    face.weight = std::clamp(hb_style_get_value(font, HB_STYLE_TAG_WEIGHT), 1.0f, 1000.0f);
    face.italic = style_is_italic(data, index);
    const unsigned axis_count = hb_ot_var_get_axis_count(hb_face);
    std::vector<hb_ot_var_axis_info_t> infos(axis_count);
    // `n` goes in as the room in `infos` and comes back as the number filled in, which is why the
    // loop runs to `n`.
    unsigned n = axis_count;
    hb_ot_var_get_axis_infos(hb_face, 0, &n, infos.data());
    for (unsigned a = 0; a < n; ++a) {
      // hb_tag_to_string writes four characters and no terminator.
      char tag[5] = {};
      hb_tag_to_string(infos[a].tag, tag);
      face.axes.push_back({std::string(tag, 4), infos[a].min_value, infos[a].default_value, infos[a].max_value});
    }
    hb_font_destroy(font);
    hb_face_destroy(hb_face);

    // The value offered is the index a new family will get, so the push must follow at once.
    // Indices are stored, not pointers, because `families` may move when it grows. Keys are exact
    // spellings: "Arial" and "ARIAL" would become two families.
    auto [it, inserted] = fonts.family_index.try_emplace(*family, uint32_t(fonts.families.size()));
    if (inserted) fonts.families.push_back({*family, {}});
    fonts.families[it->second].faces.push_back(std::move(face));
    any = true;
  }
  hb_blob_destroy(blob);
  return any;
}

// The exact spelling wins over an earlier family that differs only in case. A name not found
// exactly costs a walk over all families, where the first registered match is taken.
std::optional<uint32_t> family_id(const FontCollection& fonts, std::string_view name) {
  if (auto it = fonts.family_index.find(name); it != fonts.family_index.end()) return it->second;
  for (uint32_t i = 0; i < fonts.families.size(); ++i)
    if (base::ascii_iequal(fonts.families[i].name, name)) return i;
  return std::nullopt;
}

// Fills only empty slots, so repeated calls keep the first choice, and a family the collection
// lacks leaves the slots as they were.
void give_generic(FontCollection& fonts, std::string_view family, std::initializer_list<GenericFamily> generics) {
  const auto id = family_id(fonts, family);
  if (!id) return;
  for (GenericFamily g : generics) {
    auto& slot = fonts.generic[size_t(g)];
    if (slot.empty()) slot.push_back(*id);
  }
}

// The folders fontconfig's configuration names (not their sub-folders: the scan walks those itself).
std::vector<std::filesystem::path> system_font_folders() {
  std::vector<std::filesystem::path> out;
  // Loads the configuration without scanning fonts. The caller owns it and must destroy it; the
  // folder strings belong to the list, so they are copied into paths before the list is closed.
  FcConfig* config = FcInitLoadConfig();
  if (!config) return out;
  if (FcStrList* dirs = FcConfigGetFontDirs(config)) {
    while (FcChar8* dir = FcStrListNext(dirs)) out.emplace_back(reinterpret_cast<const char*>(dir));
    FcStrListDone(dirs);
  }
  FcConfigDestroy(config);
  return out;
}

}  // namespace

std::string_view generic_family_name(GenericFamily g) { return kGenericNames[size_t(g)]; }

// Case matters here, unlike in family lookup: "Serif" is not a generic name.
std::optional<GenericFamily> generic_family_of(std::string_view name) {
  for (size_t i = 0; i < kGenericFamilyCount; ++i)
    if (kGenericNames[i] == name) return GenericFamily(i);
  return std::nullopt;
}

namespace {

// Counts from 1, so 0 remains the mark of a collection in which nothing was registered or
// refreshed. The counter is atomic because collections may be built on several threads.
uint64_t next_font_generation() {
  static std::atomic<uint64_t> count{0};
  return ++count;
}

}  // namespace

bool register_font_bytes(FontCollection& fonts, FontBytes bytes) {
  if (!bytes) return false;
  fonts.generation = next_font_generation();  // even a file refused halfway may have added faces
  // The faces are given this number before the source exists, so the entry must be pushed right
  // after they succeed. register_faces returns false only when it added no face, so no face is
  // left pointing at a missing source.
  const uint32_t source = uint32_t(fonts.sources.size());
  if (!register_faces(fonts, *bytes, source)) return false;
  // The cache entry is needed, not just quicker: font_source_bytes looks there first and otherwise
  // reads the path, which is empty for a font held in memory. It must also come before the move
  // below.
  fonts.font_data.emplace(source, bytes);
  fonts.sources.push_back({std::move(bytes), {}});
  return true;
}

bool register_font_file(FontCollection& fonts, const std::filesystem::path& path) {
  const FontBytes bytes = read_font_file(path);
  if (!bytes) return false;
  fonts.generation = next_font_generation();  // even a file refused halfway may have added faces
  const uint32_t source = uint32_t(fonts.sources.size());
  if (!register_faces(fonts, *bytes, source)) return false;
  // Only the path is kept; the bytes read to index the faces are released on return.
  fonts.sources.push_back({nullptr, path});
  return true;
}

// A generic name is settled by its slot alone: if that is empty the answer is null, even if a
// family has that very name. The pointer holds only until a registration adds a family.
const FontFamily* find_family(const FontCollection& fonts, std::string_view name) {
  if (const auto g = generic_family_of(name)) {
    const auto& slot = fonts.generic[size_t(*g)];
    return slot.empty() ? nullptr : &fonts.families[slot.front()];
  }
  const auto id = family_id(fonts, name);
  return id ? &fonts.families[*id] : nullptr;
}

// For requested weights of 1 to 1000 the weight difference stays below 1000, so the slant decides
// first. Asked for 400 upright, a 700 upright face scores 300 and beats a 400 italic one at 10000.
// At 500, faces of 400 and 600 tie and the one registered first wins.
const FontFace* best_face(const FontFamily& family, uint16_t weight, bool italic) {
  const FontFace* best = nullptr;
  uint64_t best_score = 0;
  for (const FontFace& f : family.faces) {
    const float diff = std::abs(f.weight - float(weight));
    // Converting a NaN or too large float to an unsigned integer is undefined, so both are dealt
    // with before the cast.
    const uint32_t d = std::isnan(diff) ? 0 : diff >= 4294967295.0f ? 0xFFFFFFFFu : uint32_t(diff);
    const uint64_t score = uint64_t(d) + (f.italic != italic ? 10000 : 0);
    if (!best || score < best_score) {
      best = &f;
      best_score = score;
    }
  }
  return best;
}

// A failed read is not remembered, so the next call tries the file again. The shared pointer
// returned keeps the bytes alive on its own.
FontBytes font_source_bytes(FontCollection& fonts, uint32_t source) {
  if (source >= fonts.sources.size()) return nullptr;
  if (auto it = fonts.font_data.find(source); it != fonts.font_data.end()) return it->second;
  FontBytes bytes = read_font_file(fonts.sources[source].path);
  if (bytes) fonts.font_data.emplace(source, bytes);
  return bytes;
}

FontCollection new_font_collection() {
  FontCollection fonts;
  for (const EmbeddedFont& f : embedded_fonts()) {
    register_font_bytes(fonts, std::make_shared<const std::vector<uint8_t>>(f.bytes.begin(), f.bytes.end()));
    // Names resolved before this font came may have been guesses, so they must be worked out anew.
    fonts.postscript_names.clear();
    refresh_font_fallbacks(fonts);
  }
  refresh_font_fallbacks(fonts);
  return fonts;
}

void add_system_fonts(FontCollection& fonts) {
  if (fonts.system_fonts_added) return;
  // Set before the scan, so a later call returns at once even when no font was found.
  fonts.system_fonts_added = true;
  std::vector<std::filesystem::path> files;
  for (const auto& folder : system_font_folders()) collect_font_files(folder, 0, files);
  // A file that cannot be read or has no usable face is skipped without stopping the rest.
  for (const auto& file : files) register_font_file(fonts, file);
  fonts.postscript_names.clear();
  refresh_font_fallbacks(fonts);
}

void refresh_font_fallbacks(FontCollection& fonts) {
  // A new generation is due even without new fonts, since a changed fallback list can change how
  // text is shaped.
  fonts.generation = next_font_generation();
  using G = GenericFamily;
  give_generic(fonts, "Inter", {G::SansSerif, G::Serif, G::SystemUi, G::UiSansSerif});
  give_generic(fonts, "JetBrains Mono", {G::Monospace, G::UiMonospace});
  const std::optional<std::string>& locale = system_locale();
  fonts.fallback_families =
      held_fallback_families(fonts, locale ? std::optional<std::string_view>(*locale) : std::nullopt);
}

// Keeps the candidate's spelling, not the collection's. The two may differ in case, which
// find_family accepts.
std::vector<std::string> held_fallback_families(const FontCollection& fonts, std::optional<std::string_view> locale) {
  std::vector<std::string> kept;
  for (std::string_view name : fallback_family_names(cjk_order_for_locale(locale)))
    if (family_id(fonts, name)) kept.emplace_back(name);
  return kept;
}

void LayoutContext::BufferDeleter::operator()(hb_buffer_t* b) const { hb_buffer_destroy(b); }

LayoutContext new_layout_context() {
  LayoutContext context;
  context.buffer.reset(hb_buffer_create());
  return context;
}

FontsLock global_fonts() {
  struct Global {
    Global() : fonts(new_font_collection()) {
      // Set at all, even empty, keeps the machine's fonts out (tests, headless runs).
      if (!std::getenv("QUORVANE_NO_SYSTEM_FONTS")) add_system_fonts(fonts);
      layout = new_layout_context();
    }
    std::mutex mutex;
    FontCollection fonts;
    LayoutContext layout;
  };
  // Built by the first caller while later ones wait (a function-local static).
  static Global global;
  // The lock is taken after the collection is built and moves into the returned object, so the
  // mutex is released when that object is destroyed. References obtained from it should not be
  // used beyond that.
  return FontsLock(std::unique_lock(global.mutex), global.layout, global.fonts);
}

namespace {

std::optional<InstalledFontFace> regular_face(FontCollection& fonts, std::string_view name) {
  const FontFamily* family = find_family(fonts, name);
  const FontFace* face = family ? best_face(*family, 400, false) : nullptr;
  if (!face) return std::nullopt;
  // May add to `font_data` but leaves `families` alone, so `family` and `face` stay valid below.
  FontBytes bytes = font_source_bytes(fonts, face->source);
  if (!bytes) return std::nullopt;
  return InstalledFontFace{family->name, fonts.sources[face->source].path, face->index, std::move(bytes)};
}

// Whether the face maps any of 一 (Han), あ (kana) or 가 (Hangul) to a glyph.
bool maps_cjk(const InstalledFontFace& face) {
  hb_blob_t* blob = hb_blob_create_or_fail(reinterpret_cast<const char*>(face.bytes->data()),
                                           unsigned(face.bytes->size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  if (!blob) return false;
  hb_face_t* hb_face = hb_face_create(blob, face.face_index);
  hb_font_t* font = hb_font_create(hb_face);
  bool found = false;
  // One mapped character is enough, so a font with Hangul alone passes. Glyph 0 is the "missing"
  // glyph and does not count.
  for (hb_codepoint_t c : {0x4E00u, 0x3042u, 0xAC00u}) {
    hb_codepoint_t glyph = 0;
    found = found || (hb_font_get_nominal_glyph(font, c, &glyph) && glyph != 0);
  }
  hb_font_destroy(font);
  hb_face_destroy(hb_face);
  hb_blob_destroy(blob);
  return found;
}

}  // namespace

// Holds the lock through all file reads, so other text work waits meanwhile. The faces returned
// share ownership of their bytes and remain usable after the lock is gone; the bytes of rejected
// candidates stay in `font_data` as well.
std::vector<InstalledFontFace> installed_cjk_faces(std::optional<std::string_view> locale) {
  FontsLock lock = global_fonts();
  std::vector<InstalledFontFace> out;
  for (const std::string& name : held_fallback_families(lock.fonts(), locale))
    if (auto face = regular_face(lock.fonts(), name); face && maps_cjk(*face)) out.push_back(std::move(*face));
  return out;
}

}  // namespace qv::text
