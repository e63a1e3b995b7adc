// Font names and font files: PostScript names to family, weight and slant, the face of a family inside
// a collection file, and the font files under a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::text {

struct PostScriptNameParts {
  std::string family;
  uint16_t weight = 400;  // CSS scale, 100..900
  bool italic = false;
  friend bool operator==(const PostScriptNameParts&, const PostScriptNameParts&) = default;
};

// The full Unicode lower-case and upper-case forms (root locale) of UTF-8 text.
std::string unicode_lower(std::string_view s);
std::string unicode_upper(std::string_view s);

// TimesNewRomanPS-BoldItalicMT -> Times New Roman, 700, italic. Any text gives a result.
PostScriptNameParts parse_postscript_name(std::string_view name);

// The index of the face in a collection file whose typographic family (name id 16), else family (id 1),
// equals `family` exactly; 0 for single-face files, an empty name or no match.
uint32_t face_index_for_family(std::span<const uint8_t> data, std::string_view family);

// Appends the font files (extensions ttf, otf, ttc, otc in any letter case) in `folder` and its
// sub-folders down to 8 levels below the top (depth 0), depth first in listing order. Symbolic links
// count as files, so linked folders are never entered; what cannot be read is passed over.
void collect_font_files(const std::filesystem::path& folder, uint32_t depth, std::vector<std::filesystem::path>& out);

}  // namespace qv::text
