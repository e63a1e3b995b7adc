// A face opened with HarfBuzz for shaping and measuring, at one set of variation settings. Private to
// the text module: the layout and the renderer share it.
#pragma once

#include <hb-ot.h>
#include <hb.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "doc/text_style.hpp"
#include "text/font_collection.hpp"

namespace qv::text {

struct ShapingFont {
  FontBytes bytes;
  uint32_t face_index = 0;
  hb_blob_t* blob = nullptr;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;  // scaled to units per em, so positions come in font units
  float upem = 1000;
  float weight = 400;
  bool italic = false;
  std::vector<int16_t> coords;
  ShapingFont() = default;
  ShapingFont(const ShapingFont&) = delete;
  ShapingFont& operator=(const ShapingFont&) = delete;
  ~ShapingFont() {
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
};

// The face `index` of `bytes` with the variations applied (four-letter axes only), opened once per
// context; nothing when HarfBuzz cannot read it.
// The face `index` of `bytes` at normalised variation coordinates (2.14; all zero or none is the
// default location), not cached; nothing when HarfBuzz cannot read it.
std::shared_ptr<ShapingFont> open_shaping_font(const FontBytes& bytes, uint32_t index, std::span<const int16_t> coords);

std::shared_ptr<ShapingFont> shaping_font(LayoutContext& context, const FontBytes& bytes, uint32_t index,
                                          const std::vector<doc::FontVariation>& variations);

}  // namespace qv::text
