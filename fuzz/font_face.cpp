// Any bytes as a font file: registration, the naming tables of every face, the face of a family in a
// collection and the PostScript-name search read only inside the data and never crash.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "text/font_collection.hpp"
#include "text/font_names.hpp"
#include "text/sfnt.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::text;
  const std::span<const uint8_t> bytes(data, size);
  const uint32_t faces = sfnt_face_count(bytes);
  std::string some_name;
  for (uint32_t face = 0; face < faces && face < 64; ++face) {
    if (const auto table = sfnt_table(bytes, face, "name")) {
      const auto records = sfnt_name_records(*table);
      if (auto family = sfnt_name(records, 1)) some_name = *family;
    }
  }
  (void)face_index_for_family(bytes, some_name.empty() ? std::string("A") : some_name);
  FontCollection fonts;
  if (register_font_bytes(fonts, std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end()))) {
    for (const std::string& family : list_font_families(fonts)) {
      if (font_faces_of_family(fonts, family).empty()) __builtin_trap();
      (void)resolve_postscript_name(fonts, family + "-Bold");
    }
  }
  return 0;
}
