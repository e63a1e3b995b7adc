/*
 * Turns the payload bytes of PSD adjustment blocks into doc::Adjustment values.
 * read_adjustment_block picks a reader by the block's key; a reader answers nothing when the bytes
 * are too short or hold a form it does not take, and the block is then kept as Unsupported with
 * its raw bytes. Levels and Curves are read as if the file were RGB and afterwards corrected for
 * its real channel layout. The byte helpers do no bounds checks, so readers test the payload size
 * before they touch an offset. Some blocks hold a descriptor instead of fixed fields; there,
 * missing items mostly fall back to defaults.
 */
#include "io/psd/adjustment_blocks.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "cms/lut_file.hpp"
#include "color/color.hpp"
#include "io/psd/color.hpp"
#include "io/psd/descriptor_color.hpp"
#include "io/psd/gradient_bake.hpp"
#include "io/psd/values.hpp"
#include "psd/descriptor.hpp"

namespace qv::io {
namespace {

using Bytes = std::span<const uint8_t>;

// Big-endian read: bytes 01 2C give 300. The caller must already know that at + 2 is within the
// span.
uint16_t u16_at(Bytes b, size_t at) {
  return uint16_t((b[at] << 8) | b[at + 1]);
}
// Two's complement: the bytes FF 9C give -100.
int16_t i16_at(Bytes b, size_t at) {
  return static_cast<int16_t>(u16_at(b, at));
}
// The bytes are widened before shifting, because a top byte of 0x80 or more would otherwise reach
// the sign bit of an int.
uint32_t u32_at(Bytes b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}
int32_t i32_at(Bytes b, size_t at) {
  return static_cast<int32_t>(u32_at(b, at));
}
// Reinterprets the bits, so NaN and infinity can come out; read_exposure filters them.
float f32_at(Bytes b, size_t at) {
  return std::bit_cast<float>(u32_at(b, at));
}

std::optional<float> number_item(const psd::Descriptor& d, std::string_view key) {
  const auto n = desc_value_number(psd::descriptor_get(d, key));
  if (!n) return std::nullopt;
  return static_cast<float>(*n);
}

// An item of another type counts as missing, so the caller's value_or default applies to both
// cases.
std::optional<bool> bool_item(const psd::Descriptor& d, std::string_view key) {
  const auto* v = psd::descriptor_get(d, key);
  if (!v) return std::nullopt;
  if (const auto* b = std::get_if<bool>(&v->v)) return *b;
  return std::nullopt;
}

std::optional<psd::Descriptor> versioned_descriptor(Bytes payload) {
  auto parsed = psd::parse_versioned_descriptor(payload);
  if (!parsed) return std::nullopt;
  return std::move(parsed->value.descriptor);
}

// The generator descriptor wins when it parses and holds both numbers. Otherwise the reader falls
// through to the four-byte payload of two signed words, whose result has the third member set to
// true.
std::optional<doc::BrightnessContrast> read_brightness(Bytes payload, std::optional<Bytes> generator) {
  if (generator) {
    if (auto d = versioned_descriptor(*generator)) {
      const auto b = number_item(*d, "Brgh");
      const auto c = number_item(*d, "Cntr");
      if (b && c) return doc::BrightnessContrast{*b, *c, bool_item(*d, "useLegacy").value_or(false)};
    }
  }
  if (payload.size() < 4) return std::nullopt;
  return doc::BrightnessContrast{float(i16_at(payload, 0)), float(i16_at(payload, 2)), true};
}

// A record is five words, and the one at +8 is the third member here, ahead of those at +4 and +6.
// Words 0, 255, 0, 255, 100 become {0, 1, 1, 0, 1}.
doc::LevelsChannel levels_record(Bytes b, size_t at) {
  return {u16_at(b, at) / 255.0f, u16_at(b, at + 2) / 255.0f, u16_at(b, at + 8) / 100.0f,
          u16_at(b, at + 4) / 255.0f, u16_at(b, at + 6) / 255.0f};
}

// The 42 bytes are a two-byte head and four ten-byte records at 2, 12, 22 and 32. A fifth record,
// for black, needs 52 bytes and gets the default when it is not there.
std::optional<doc::Levels> read_levels(Bytes payload) {
  if (payload.size() < 42) return std::nullopt;
  doc::Levels l;
  l.master = levels_record(payload, 2);
  for (size_t i = 0; i < 3; ++i) l.per_channel[i] = levels_record(payload, 12 + 10 * i);
  l.black = payload.size() >= 52 ? levels_record(payload, 42) : doc::LevelsChannel{};
  // Provisional: correct_for_layout changes it for CMYK and Lab files.
  l.space = doc::ChannelSpace::Rgb;
  return l;
}

// The version sits at offset 1, a bitmap of present curves at 3, and the curves follow from 7 in
// ascending bit order. Bitmap 10011 in binary fills slots 0, 1 and 4, which are master, the first
// channel and black. Slots without a bit stay identity.
std::optional<doc::Curves> read_curves(Bytes payload) {
  if (payload.size() < 3) return std::nullopt;
  const uint16_t version = u16_at(payload, 1);
  if ((version != 1 && version != 4) || payload.size() < 7) return std::nullopt;
  const uint32_t bitmap = u32_at(payload, 3);
  std::array<doc::Curve, 5> slots;
  slots.fill(doc::identity_curve());
  uint64_t at = 7;
  // Curves beyond slot 4 are walked and bounds-checked too, then dropped, so a truncated one still
  // refuses the whole block.
  for (uint32_t bit = 0; bit < 32; ++bit) {
    if (!(bitmap & (uint32_t{1} << bit))) continue;
    if (at + 2 > payload.size()) return std::nullopt;
    const uint16_t count = u16_at(payload, at);
    at += 2;
    if (at + uint64_t{4} * count > payload.size()) return std::nullopt;
    // A count of 0 replaces the identity in its slot with an empty curve.
    doc::Curve curve;
    curve.reserve(count);
    // The two words of a point are swapped: stored 64, 128 becomes (128/255, 64/255).
    for (uint16_t k = 0; k < count; ++k, at += 4)
      curve.push_back({u16_at(payload, at + 2) / 255.0f, u16_at(payload, at) / 255.0f});
    if (bit < 5) slots[bit] = std::move(curve);
  }
  doc::Curves c;
  c.master = std::move(slots[0]);
  for (size_t i = 0; i < 3; ++i) c.per_channel[i] = std::move(slots[1 + i]);
  c.black = std::move(slots[4]);
  c.space = doc::ChannelSpace::Rgb;
  return c;
}

// Three floats follow a two-byte head. A value that is not finite is replaced by that member's
// default, and the block is still accepted.
std::optional<doc::Exposure> read_exposure(Bytes payload) {
  if (payload.size() < 14) return std::nullopt;
  const doc::Exposure d;
  return doc::Exposure{finite_or(f32_at(payload, 2), d.exposure), finite_or(f32_at(payload, 6), d.offset),
                       finite_or(f32_at(payload, 10), d.gamma)};
}

std::optional<doc::HueSaturation> read_hue_saturation(Bytes payload) {
  if (payload.size() < 3) return std::nullopt;
  doc::HueSaturation h;
  h.colorize = payload[2] != 0;
  // The payload holds two triples of master values, and the colorize flag picks the one at 4
  // instead of the one at 10. The size check reaches just to the end of the chosen triple.
  const size_t t = h.colorize ? 4 : 10;
  if (payload.size() < t + 6) return std::nullopt;
  h.hue = i16_at(payload, t);
  h.saturation = i16_at(payload, t + 2);
  h.lightness = i16_at(payload, t + 4);
  h.ranges = doc::default_hue_ranges();
  // Each range takes 14 bytes: four bounds, then its three adjustments. The first starts at 16 and
  // the sixth ends at 100.
  for (size_t k = 0; k < 6; ++k) {
    const size_t at = 16 + 14 * k;
    if (payload.size() < at + 14) break;  // this range and every later one keep their defaults
    std::array<float, 4> s{};
    for (size_t i = 0; i < 4; ++i) s[i] = i16_at(payload, at + 2 * i);
    h.ranges[k] = {float(i16_at(payload, at + 8)), float(i16_at(payload, at + 10)),
                   float(i16_at(payload, at + 12)), doc::normalize_hue_bounds(s)};
  }
  return h;
}

// Nine signed words and a flag byte make the 19 bytes.
std::optional<doc::ColorBalance> read_color_balance(Bytes payload) {
  if (payload.size() < 19) return std::nullopt;
  doc::ColorBalance cb;
  std::array<doc::Rgb3*, 3> parts{&cb.shadows, &cb.midtones, &cb.highlights};
  // i / 3 picks the tone group and i % 3 the component: word 5, at byte 10, goes to midtones[2].
  for (size_t i = 0; i < 9; ++i)
    (*parts[i / 3])[i % 3] = static_cast<float>(std::clamp<int>(i16_at(payload, 2 * i), -100, 100));
  cb.preserve_luminosity = payload[18] != 0;
  return cb;
}

// The first word is the version and decides how the colour is stored: 2 has a colour space word
// and four components, 3 has Lab as 32-bit integers in hundredths. Other versions are refused.
std::optional<doc::PhotoFilter> read_photo_filter(Bytes payload) {
  if (payload.size() < 2) return std::nullopt;
  color::Rgb rgb{};
  uint32_t density = 0;
  bool preserve = false;
  switch (u16_at(payload, 0)) {
    case 2: {
      if (payload.size() < 4) return std::nullopt;
      const uint16_t space = u16_at(payload, 2);
      if (space != 0 && space != 2 && space != 7 && space != 8) return std::nullopt;
      if (payload.size() < 17) return std::nullopt;
      rgb = color::color_to_rgb(psd_color_to_color(space, u16_at(payload, 4), u16_at(payload, 6),
                                                   u16_at(payload, 8), u16_at(payload, 10)));
      density = u32_at(payload, 12);
      preserve = payload[16] != 0;
      break;
    }
    case 3: {
      if (payload.size() < 19) return std::nullopt;
      const float l = float(i32_at(payload, 2)) / 100.0f;
      const float a = float(i32_at(payload, 6)) / 100.0f;
      const float b = float(i32_at(payload, 10)) / 100.0f;
      // Lab values out of range refuse the block and are not clamped. A stored 12800 is 128 and
      // still passes.
      if (!(l >= 0 && l <= 100) || std::fabs(a) > 128 || std::fabs(b) > 128) return std::nullopt;
      rgb = color::lab_to_srgb({l, a, b});
      density = u32_at(payload, 14);
      preserve = payload[18] != 0;
      break;
    }
    default:
      return std::nullopt;
  }
  doc::PhotoFilter p;
  // The colour conversion may leave 0..1, so each component is clamped.
  for (size_t i = 0; i < 3; ++i) p.color[i] = std::clamp(rgb[i], 0.0f, 1.0f);
  // Density is an unsigned percentage, so it needs an upper cap alone: 25 gives 0.25 and 150 gives
  // 1.
  p.density = std::min(float(density) / 100.0f, 1.0f);
  p.preserve_luminosity = preserve;
  return p;
}

// Rows are five words long and start at byte 4. The word at index 3 is skipped here; mixer_refused
// looks at it. Percentages are clamped to -200..200, then scaled to -2..2.
std::array<float, 4> mixer_row(Bytes payload, size_t row) {
  const size_t at = 4 + 10 * row;
  auto value = [&](size_t i) { return std::clamp<int>(i16_at(payload, at + 2 * i), -200, 200) / 100.0f; };
  return {value(0), value(1), value(2), value(4)};
}

// A monochrome mixer needs just the first row (14 bytes), any other all three (34 bytes).
std::optional<doc::ChannelMixer> read_channel_mixer(Bytes payload) {
  if (payload.size() < 2 || u16_at(payload, 0) != 1 || payload.size() < 14) return std::nullopt;
  doc::ChannelMixer m;
  m.monochrome = u16_at(payload, 2) != 0;
  if (!m.monochrome && payload.size() < 34) return std::nullopt;
  // Rows that a short monochrome payload does not hold become zeros.
  for (size_t r = 0; r < 3; ++r)
    m.matrix[r] = payload.size() >= 14 + 10 * r ? mixer_row(payload, r) : std::array<float, 4>{};
  return m;
}

// The nine groups of four signed words start at byte 12, so the last ends at 84. A zero in the
// second word means relative.
std::optional<doc::SelectiveColor> read_selective_color(Bytes payload) {
  if (payload.size() < 2 || u16_at(payload, 0) != 1 || payload.size() < 84) return std::nullopt;
  doc::SelectiveColor s;
  s.relative = u16_at(payload, 2) == 0;
  for (size_t k = 0; k < 9; ++k)
    for (size_t i = 0; i < 4; ++i) s.adjustments[k][i] = i16_at(payload, 12 + 8 * k + 2 * i);
  return s;
}

// Byte 10 is the index-3 word of row 0, and the step of 10 visits the same word of each following
// row up to the payload's end. A payload too short for one is not refused here but left to
// read_channel_mixer.
bool mixer_refused(Bytes payload) {
  if (payload.size() < 12) return false;
  for (size_t at = 10; at + 2 <= payload.size(); at += 10)
    if (i16_at(payload, at) != 0) return true;
  return false;
}

// Shared by Levels and Curves, which both have per_channel, black and space members. The cleared
// black value is passed separately from the identity because Curves wants an empty curve there.
template <typename T>
void correct_for_layout(T& adj, ChannelLayout layout, const auto& identity, const auto& cleared_black) {
  switch (layout) {
    case ChannelLayout::Rgb:
      adj.black = cleared_black;
      break;
    // A gray file has one channel of its own, so its record is copied to all three and the picture
    // stays neutral.
    case ChannelLayout::Gray:
      adj.black = cleared_black;
      adj.per_channel[1] = adj.per_channel[0];
      adj.per_channel[2] = adj.per_channel[0];
      break;
    case ChannelLayout::Cmyk:
      adj.space = doc::ChannelSpace::Cmyk;
      break;
    case ChannelLayout::Lab:
      adj.space = doc::ChannelSpace::Lab;
      adj.black = cleared_black;
      break;
    // With no known channel meaning, just the master adjustment survives.
    case ChannelLayout::Other:
      adj.black = cleared_black;
      adj.per_channel.fill(identity);
      break;
  }
}

// Adjustments other than Levels and Curves pass through unchanged.
void correct_for_layout(doc::Adjustment& adj, ChannelLayout layout) {
  if (auto* l = std::get_if<doc::Levels>(&adj)) {
    correct_for_layout(*l, layout, doc::LevelsChannel{}, doc::LevelsChannel{});
  } else if (auto* c = std::get_if<doc::Curves>(&adj)) {
    correct_for_layout(*c, layout, doc::identity_curve(), doc::Curve{});
    // read_curves leaves identity in the black slot when the file has no such curve. That, or a
    // curve of fewer than two points, is stored empty, the same form the other layouts get.
    if (layout == ChannelLayout::Cmyk && (c->black.size() < 2 || c->black == doc::identity_curve()))
      c->black.clear();
  }
}

// Lifts a reader's result into the variant and keeps "nothing" as nothing.
template <typename T>
std::optional<doc::Adjustment> widen(std::optional<T> v) {
  if (!v) return std::nullopt;
  return doc::Adjustment{std::move(*v)};
}

// An unknown key and a refused payload both answer nothing, and the caller treats them alike. The
// generator matters to "brit" alone.
std::optional<doc::Adjustment> dispatch(std::string_view key, Bytes payload, std::optional<Bytes> generator) {
  if (key == "brit") return widen(read_brightness(payload, generator));
  if (key == "levl") return widen(read_levels(payload));
  if (key == "curv") return widen(read_curves(payload));
  if (key == "expA") return widen(read_exposure(payload));
  if (key == "vibA") return widen(read_vibrance_block(payload));
  if (key == "hue2") return widen(read_hue_saturation(payload));
  if (key == "blnc") return widen(read_color_balance(payload));
  if (key == "blwh") return widen(read_black_white_block(payload));
  if (key == "phfl") return widen(read_photo_filter(payload));
  if (key == "mixr") return widen(read_channel_mixer(payload));
  if (key == "clrL") return widen(read_color_lookup_block(payload));
  if (key == "nvrt") return doc::Adjustment{doc::Invert{}};
  if (key == "post") {
    if (payload.size() < 2) return std::nullopt;
    return doc::Adjustment{doc::Posterize{u16_at(payload, 0)}};
  }
  // The level is scaled from 0..255: 128 gives about 0.502.
  if (key == "thrs") {
    if (payload.size() < 2) return std::nullopt;
    return doc::Adjustment{doc::Threshold{u16_at(payload, 0) / 255.0f}};
  }
  if (key == "grdm") return widen(read_gradient_map_block(payload));
  if (key == "selc") return widen(read_selective_color(payload));
  return std::nullopt;
}

// The tint used when the descriptor's colour is missing or cannot be read.
constexpr doc::Rgb3 kBlackWhiteTint{225.0f / 255.0f, 211.0f / 255.0f, 179.0f / 255.0f};

doc::Rgb3 tint_color(const psd::Descriptor& d) {
  const auto* obj = desc_value_object(psd::descriptor_get(d, "tintColor"));
  if (!obj) return kBlackWhiteTint;
  // This class without "redFloat" holds components of 0..255 and is scaled here; other objects go
  // to color_from_descriptor. One missing component gives the default tint as a whole, never a mix
  // of both.
  if (obj->class_id.bytes == "RGBC" && !psd::descriptor_get(*obj, "redFloat")) {
    const auto r = number_item(*obj, "Rd  ");
    const auto g = number_item(*obj, "Grn ");
    const auto b = number_item(*obj, "Bl  ");
    if (!r || !g || !b) return kBlackWhiteTint;
    return {std::clamp(*r / 255.0f, 0.0f, 1.0f), std::clamp(*g / 255.0f, 0.0f, 1.0f),
            std::clamp(*b / 255.0f, 0.0f, 1.0f)};
  }
  const auto c = color_from_descriptor(*obj);
  if (!c) return kBlackWhiteTint;
  const auto rgb = color::color_to_rgb(*c);
  return {std::clamp(rgb[0], 0.0f, 1.0f), std::clamp(rgb[1], 0.0f, 1.0f), std::clamp(rgb[2], 0.0f, 1.0f)};
}

std::optional<std::string> text_item(const psd::Descriptor& d, std::string_view key) {
  const auto* v = psd::descriptor_get(d, key);
  const auto* t = v ? std::get_if<psd::DescText>(&v->v) : nullptr;
  if (!t) return std::nullopt;
  // Trailing zero units are terminators, not text. A string of nothing but zeros reads as empty,
  // which is distinct from a missing item.
  std::span<const uint16_t> units = t->units;
  while (!units.empty() && units.back() == 0) units = units.first(units.size() - 1);
  return psd::string_from_utf16_lossy(units);
}

bool position_less(float a, float b) {
  // IEEE total order, so that NaN positions sort deterministically.
  auto key = [](float f) {
    // Negative floats grow in bit value with their magnitude, so their lower bits are inverted to
    // reverse that order. -0.0 becomes -1 and sorts just below +0.0, which is 0.
    const auto bits = std::bit_cast<int32_t>(f);
    return bits < 0 ? int32_t(~uint32_t(bits) | 0x80000000u) : bits;
  };
  return key(a) < key(b);
}

}  // namespace

// Modes without a layout of their own become Other, which costs Levels and Curves their
// per-channel parts.
ChannelLayout channel_layout_for_mode(raster::ColorMode mode) {
  switch (mode) {
    case raster::ColorMode::Rgb:
      return ChannelLayout::Rgb;
    case raster::ColorMode::Grayscale:
      return ChannelLayout::Gray;
    case raster::ColorMode::Cmyk:
      return ChannelLayout::Cmyk;
    case raster::ColorMode::Lab:
      return ChannelLayout::Lab;
    default:
      return ChannelLayout::Other;
  }
}

// The payload is copied, so the adjustment does not depend on the file buffer staying alive.
doc::Adjustment unsupported_adjustment(std::string_view key, std::span<const uint8_t> payload) {
  return doc::Unsupported{base::utf8_lossy(key),
                          std::make_shared<const std::vector<uint8_t>>(payload.begin(), payload.end())};
}

// The mixer test must come before the dispatch, because read_channel_mixer would drop the extra
// value silently. The layout correction comes last, since the readers know nothing of the layout.
doc::Adjustment read_adjustment_block(std::string_view key, std::span<const uint8_t> payload,
                                      std::optional<std::span<const uint8_t>> content_generator,
                                      ChannelLayout layout) {
  // A mixer row's fourth value would feed a channel these modes do not have.
  if (layout == ChannelLayout::Other && key == "mixr" && mixer_refused(payload))
    return unsupported_adjustment(key, payload);
  auto adj = dispatch(key, payload, content_generator);
  if (!adj) return unsupported_adjustment(key, payload);
  correct_for_layout(*adj, layout);
  return std::move(*adj);
}

// Just an unparsable descriptor is refused; a missing number counts as 0.
std::optional<doc::Vibrance> read_vibrance_block(std::span<const uint8_t> payload) {
  const auto d = versioned_descriptor(payload);
  if (!d) return std::nullopt;
  return doc::Vibrance{std::clamp(number_item(*d, "vibrance").value_or(0.0f), -100.0f, 100.0f),
                       std::clamp(number_item(*d, "Strt").value_or(0.0f), -100.0f, 100.0f)};
}

std::optional<doc::BlackWhite> read_black_white_block(std::span<const uint8_t> payload) {
  const auto d = versioned_descriptor(payload);
  if (!d) return std::nullopt;
  // These are the weights for items the descriptor lacks, listed in the order of bw.weights.
  static constexpr std::array<std::pair<std::string_view, float>, 6> kWeights{
      {{"Rd  ", 40}, {"Yllw", 60}, {"Grn ", 40}, {"Cyn ", 60}, {"Bl  ", 20}, {"Mgnt", 80}}};
  doc::BlackWhite bw;
  for (size_t i = 0; i < kWeights.size(); ++i)
    bw.weights[i] =
        std::clamp(number_item(*d, kWeights[i].first).value_or(kWeights[i].second), -200.0f, 300.0f);
  // The tint stays at its default unless the flag is present and true.
  if (bool_item(*d, "useTint").value_or(false)) bw.tint = tint_color(*d);
  return bw;
}

// A version word of its own precedes the versioned descriptor, hence the subspan.
std::optional<doc::ColorLookup> read_color_lookup_block(std::span<const uint8_t> payload) {
  if (payload.size() < 2 || u16_at(payload, 0) != 1) return std::nullopt;
  const auto d = versioned_descriptor(payload.subspan(2));
  if (!d || d->items.empty()) return std::nullopt;
  const auto* data_value = psd::descriptor_get(*d, "LUT3DFileData");
  const auto* raw = data_value ? std::get_if<psd::DescRawData>(&data_value->v) : nullptr;
  if (!raw || raw->bytes.empty()) return std::nullopt;
  // The loader gets a made-up file name whose extension tells the format. A missing or
  // unrecognised "LUTFormat" is tried as .cube.
  std::string_view hint = "x.cube";
  if (const auto* f = psd::descriptor_get(*d, "LUTFormat")) {
    if (const auto* e = std::get_if<psd::DescEnum>(&f->v)) {
      if (e->value.bytes == "LUTFormatLOOK")
        hint = "x.look";
      else if (e->value.bytes == "LUTFormat3DL")
        hint = "x.3dl";
    }
  }
  auto lut = cms::load_lut_file(
      hint, std::string_view(reinterpret_cast<const char*>(raw->bytes.data()), raw->bytes.size()));
  if (!lut) return std::nullopt;
  doc::ColorLookup cl;
  // The name our own writer stores is under "NM  " (not the "Nm  " of other descriptors), so a look-up
  // written here reads back with its name.
  cl.name = color_lookup_name(text_item(*d, "LUT3DFileName"), d->items).value_or("");
  cl.size = static_cast<uint32_t>(lut->size);
  cl.lut = std::make_shared<const std::vector<float>>(std::move(lut->data));
  cl.tetrahedral = false;
  cl.dither = bool_item(*d, "Dthr").value_or(false);
  return cl;
}

// Version 1 has the gradient's name at 4. Version 3 puts a four-byte interpolation method there
// and the name at 8; an unrecognised method stays Classic. The size checks cover the name's length
// field as well as the flags at 2 and 3.
std::optional<doc::GradientMap> read_gradient_map_block(std::span<const uint8_t> payload) {
  if (payload.size() <= 2) return std::nullopt;
  const uint16_t version = u16_at(payload, 0);
  GradientInterpolation method = GradientInterpolation::Classic;
  uint64_t p = 0;
  if (version == 1) {
    if (payload.size() < 8) return std::nullopt;
    p = 4;
  } else if (version == 3) {
    if (payload.size() < 12) return std::nullopt;
    const std::string_view m(reinterpret_cast<const char*>(payload.data() + 4), 4);
    if (m == "Perc")
      method = GradientInterpolation::Perceptual;
    else if (m == "Lnr ")
      method = GradientInterpolation::Linear;
    p = 8;
  } else {
    return std::nullopt;
  }
  doc::GradientMap gm;
  gm.stops.clear();
  gm.reverse = payload[2] != 0;
  gm.dither = payload[3] != 0;
  const uint64_t name_units = u32_at(payload, p);
  // The name is skipped, two bytes per unit: with p = 4 and 3 units the stop count is at 14. The
  // 64-bit sum keeps a huge length from wrapping past the check below.
  uint64_t at = p + 4 + 2 * name_units;
  if (at + 2 > payload.size()) return std::nullopt;
  const uint16_t count = u16_at(payload, at);
  at += 2;
  std::vector<vector::ColorStop> stops;
  std::vector<float> midpoints;
  // Stops are 20 bytes apart, of which the first 16 are read.
  for (uint16_t k = 0; k < count; ++k, at += 20) {
    if (at + 16 > payload.size()) return std::nullopt;
    // A stop in a colour space other than 0 refuses the whole map.
    if (u16_at(payload, at + 8) != 0) return std::nullopt;
    // Positions run to 4096, so 2048 is 0.5, and larger ones are held at 1.
    const float position = std::min(1.0f, float(u32_at(payload, at)) / 4096.0f);
    stops.push_back(
        {position, color::Color{raster::ColorMode::Rgb,
                                {u16_at(payload, at + 10) / 65535.0f, u16_at(payload, at + 12) / 65535.0f,
                                 u16_at(payload, at + 14) / 65535.0f, 0.0f},
                                1.0f}});
    midpoints.push_back(float(u32_at(payload, at + 4)) / 100.0f);
  }
  if (stops.size() < 2) return std::nullopt;
  if (at + 2 > payload.size()) return std::nullopt;
  const uint64_t transparent = u16_at(payload, at);
  // The transparency stops, ten bytes each, are skipped. With two of them the smoothness word is
  // at + 24, and this check makes sure its second byte exists.
  if (payload.size() <= at + 10 * transparent + 5) return std::nullopt;
  const float smoothness = u16_at(payload, at + 10 * transparent + 4) / 4096.0f;

  // Indices are sorted instead of the stops, so each stop's midpoint can still be found by its
  // index. The stable sort keeps file order among equal positions.
  std::vector<size_t> order(stops.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return position_less(stops[a].location, stops[b].location); });
  // A stop's stored midpoint belongs to the gap before it in position order.
  std::vector<float> gaps;
  // Starting at 1 leaves out the first stop's midpoint, which has no gap before it: three stops
  // give two gaps.
  for (size_t k = 1; k < order.size(); ++k) gaps.push_back(midpoints[order[k]]);
  const auto baked = bake_gradient_stops(stops, gaps, smoothness, method);
  for (const auto& s : baked) {
    const auto rgb = color::color_to_rgb(s.color);
    gm.stops.push_back({s.location, {rgb[0], rgb[1], rgb[2]}});
  }
  // The stable sort keeps baked stops at the same location in their order, which decides the two
  // sides of a hard edge.
  std::stable_sort(gm.stops.begin(), gm.stops.end(),
                   [](const doc::GradientMapStop& a, const doc::GradientMapStop& b) {
                     return position_less(a.location, b.location);
                   });
  return gm;
}

}  // namespace qv::io
