/*
 * Converts an artboard between the document's form and its PSD descriptor. Reading parses the
 * descriptor, insists on all four rectangle edges, and is lenient about the background and the
 * preset name. Writing builds the rectangle and guide list first, reduces the background variant
 * to a type number and a colour, and then assembles the outer descriptor. The type numbers and key
 * names appear in both functions and must be changed together.
 */
#include "io/psd/artboard.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "io/psd/descriptor_color.hpp"
#include "psd/descriptor.hpp"

namespace qv::io {

namespace {

using psd::DescKey;
using psd::DescValue;
using psd::Descriptor;

// Rounded half away from zero and saturated to 32 bits; NaN is 0.
int32_t rect_edge(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  // The limits are tested before the cast because converting an out-of-range double to an integer
  // is undefined.
  if (r >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (r <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return int32_t(r);
}

// The type may be stored as a 64-bit integer or as another number, which is rounded. Clamping to
// 1e18 keeps the cast within 64 bits, and NaN becomes 0, which read_artboard_block treats like any
// unknown type.
std::optional<int64_t> background_type(const Descriptor& d) {
  const DescValue* v = psd::descriptor_get(d, "artboardBackgroundType");
  if (!v) return std::nullopt;
  if (const auto* c = std::get_if<int64_t>(&v->v)) return *c;
  if (const auto n = desc_value_number(v)) return std::isnan(*n) ? 0 : int64_t(std::clamp(std::round(*n), -1e18, 1e18));
  return std::nullopt;
}

const color::Color kWhite{raster::ColorMode::Rgb, {1, 1, 1, 0}, 1.0f};
const color::Color kBlack{raster::ColorMode::Rgb, {0, 0, 0, 0}, 1.0f};

}  // namespace

std::optional<doc::Artboard> read_artboard_block(std::span<const uint8_t> body) {
  auto parsed = psd::parse_versioned_descriptor(body);
  if (!parsed) return std::nullopt;
  const Descriptor& d = parsed->value.descriptor;
  const Descriptor* rect = psd::descriptor_object(d, "artboardRect");
  if (!rect) return std::nullopt;
  int32_t edges[4];
  // Left, top, right, bottom is the order in which the rectangle is filled below, so the keys
  // cannot be reordered alone.
  const char* keys[4] = {"Left", "Top ", "Rght", "Btom"};
  for (int i = 0; i < 4; ++i) {
    const auto v = desc_value_number(psd::descriptor_get(*rect, keys[i]));
    if (!v) return std::nullopt;
    edges[i] = rect_edge(*v);
  }
  doc::Artboard out;
  out.rect = {edges[0], edges[1], edges[2], edges[3]};
  // A missing type counts as 1, and numbers without a case of their own end in the default branch,
  // so both give white.
  switch (background_type(d).value_or(1)) {
    case 4: {
      const Descriptor* c = psd::descriptor_object(d, "Clr ");
      const auto color = c ? color_from_descriptor(*c) : std::nullopt;
      out.background = doc::ArtboardBackground::Custom{color.value_or(kWhite)};
      break;
    }
    case 3: out.background = doc::ArtboardBackground::Transparent{}; break;
    case 2: out.background = doc::ArtboardBackground::Black{}; break;
    default: out.background = doc::ArtboardBackground::White{}; break;
  }
  // A preset name that is missing or not text leaves the field at its default and does not fail
  // the read.
  if (const DescValue* p = psd::descriptor_get(d, "artboardPresetName"))
    if (const auto* t = std::get_if<psd::DescText>(&p->v)) out.preset = psd::psd_unicode_to_string(t->units);
  return out;
}

std::vector<uint8_t> build_artboard_block(const doc::Artboard& artboard, std::span<const uint32_t> guide_indices) {
  Descriptor rect{{}, DescKey::text("classFloatRect"), {}};
  rect = psd::descriptor_with(std::move(rect), "Top ", {double(artboard.rect.y0)});
  rect = psd::descriptor_with(std::move(rect), "Left", {double(artboard.rect.x0)});
  rect = psd::descriptor_with(std::move(rect), "Btom", {double(artboard.rect.y1)});
  rect = psd::descriptor_with(std::move(rect), "Rght", {double(artboard.rect.x1)});
  psd::DescList guides;
  for (const uint32_t i : guide_indices) guides.values.push_back({int32_t(i)});

  // These starting values are the white background, which is why the visitor has no branch for it.
  // Transparent changes only the type, so its "Clr " entry still holds white.
  color::Color color = kWhite;
  int32_t type = 1;
  std::visit(
      [&](const auto& b) {
        using B = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<B, doc::ArtboardBackground::Black>) {
          color = kBlack;
          type = 2;
        } else if constexpr (std::is_same_v<B, doc::ArtboardBackground::Transparent>) {
          type = 3;
        } else if constexpr (std::is_same_v<B, doc::ArtboardBackground::Custom>) {
          color = b.color;
          type = 4;
        }
      },
      artboard.background.value);

  Descriptor d{{}, DescKey::text("artboard"), {}};
  d = psd::descriptor_with(std::move(d), "artboardRect", {psd::DescObject{std::move(rect)}});
  // The spelling of this key is part of the written data; correcting it would change the block.
  d = psd::descriptor_with(std::move(d), "guideIndeces", {std::move(guides)});
  d = psd::descriptor_with(std::move(d), "artboardPresetName", {psd::DescText{psd::encode_utf16_nul(artboard.preset)}});
  d = psd::descriptor_with(std::move(d), "Clr ", {psd::DescObject{color_to_descriptor(color)}});
  // The type goes out as a 32-bit integer, so reading it back takes the general number path of
  // background_type and not its 64-bit one.
  d = psd::descriptor_with(std::move(d), "artboardBackgroundType", {type});
  auto bytes = psd::write_versioned_descriptor(d, 16);
  if (bytes.size() % 2 != 0) bytes.push_back(0);
  return bytes;
}

}  // namespace qv::io
