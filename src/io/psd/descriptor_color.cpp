/*
 * Maps colours between action descriptors and the model, whose components run from 0 to 1, and
 * holds the number checks other descriptor readers share. A colour's class id picks the keys and
 * scale; each component goes through desc_value_number, and one failure discards the whole colour.
 * Refused numbers are reported on the side through a thread-local pointer to the innermost
 * RefusedNumbers scope, so the lookups need no extra parameter. color_to_descriptor applies the
 * inverse scales.
 */
#include "io/psd/descriptor_color.hpp"

#include <array>
#include <cmath>
#include <string_view>

#include "base/numeric.hpp"

namespace qv::io {

namespace {

// All of the keys as numbers, or nothing when any is missing or of another kind.
template <size_t N>
std::optional<std::array<float, N>> numbers(const psd::Descriptor& d,
                                            const std::array<std::string_view, N>& keys) {
  std::array<float, N> out{};
  for (size_t i = 0; i < N; ++i) {
    const auto v = desc_value_number(psd::descriptor_get(d, keys[i]));
    if (!v) return std::nullopt;
    out[i] = float(*v);
  }
  return out;
}

std::optional<color::Color> rgb_from_items(const psd::Descriptor& d) {
  color::Color out{raster::ColorMode::Rgb, {0, 0, 0, 0}, 1.0f};
  // The presence of "redFloat" alone selects the float form, whose values are taken unscaled. If
  // another float key is missing the colour fails, with no second try on the 0..255 keys.
  if (psd::descriptor_get(d, "redFloat")) {
    const auto v = numbers<3>(d, {"redFloat", "greenFloat", "blueFloat"});
    if (!v) return std::nullopt;
    out.c = {(*v)[0], (*v)[1], (*v)[2], 0};
    return out;
  }
  const auto v = numbers<3>(d, {"Rd  ", "Grn ", "Bl  "});
  if (!v) return std::nullopt;
  out.c = {(*v)[0] / 255.0f, (*v)[1] / 255.0f, (*v)[2] / 255.0f, 0};
  return out;
}

}  // namespace

namespace {
// One pointer per thread, so readers on different threads count separately. It is null while no
// scope is open, and refusals then go uncounted.
thread_local RefusedNumbers* t_refused = nullptr;

std::optional<double> finite_number(double v) {
  // The test is for the float range, not the double's: 1e39 is a finite double but is refused. A
  // value that passes is returned in full double precision.
  if (base::to_finite_f32(v)) return v;
  note_refused_number();
  return std::nullopt;
}
}  // namespace

// Each scope remembers the one it replaces and puts it back at its end, so scopes must end in
// reverse order on the thread that opened them. An inner scope's count is not added to the outer
// one.
RefusedNumbers::RefusedNumbers() : outer_(t_refused) { t_refused = this; }
RefusedNumbers::~RefusedNumbers() { t_refused = outer_; }

void note_refused_number() {
  if (t_refused) ++t_refused->count_;
}

float finite_or(float v, float fallback) {
  if (std::isfinite(v)) return v;
  note_refused_number();
  return fallback;
}

std::optional<double> desc_value_number(const psd::DescValue* value) {
  if (!value) return std::nullopt;
  if (const auto* d = std::get_if<double>(&value->v)) return finite_number(*d);
  if (const auto* u = std::get_if<psd::DescUnitFloat>(&value->v)) return finite_number(u->value);
  // Every 32-bit integer fits the float range, so no check is needed.
  if (const auto* i = std::get_if<int32_t>(&value->v)) return double(*i);
  return std::nullopt;
}

// The result points into the value and lives no longer than it does.
const psd::Descriptor* desc_value_object(const psd::DescValue* value) {
  if (!value) return nullptr;
  if (const auto* o = std::get_if<psd::DescObject>(&value->v)) return &o->descriptor;
  if (const auto* g = std::get_if<psd::DescGlobalObject>(&value->v)) return &g->descriptor;
  return nullptr;
}

std::optional<color::Color> color_from_descriptor(const psd::Descriptor& d) {
  const std::string_view cls = d.class_id.bytes;
  if (cls == "RGBC") return rgb_from_items(d);
  if (cls == "CMYC") {
    const auto v = numbers<4>(d, {"Cyn ", "Mgnt", "Ylw ", "Blck"});
    if (!v) return std::nullopt;
    return color::Color{
        raster::ColorMode::Cmyk, {(*v)[0] / 100, (*v)[1] / 100, (*v)[2] / 100, (*v)[3] / 100}, 1.0f};
  }
  if (cls == "LbCl") {
    const auto v = numbers<3>(d, {"Lmnc", "A   ", "B   "});
    if (!v) return std::nullopt;
    // Lightness is a percentage, while a and b are shifted from -128..127 to 0..1, so a stored 0
    // becomes 128/255.
    return color::Color{
        raster::ColorMode::Lab, {(*v)[0] / 100, ((*v)[1] + 128) / 255, ((*v)[2] + 128) / 255, 0}, 1.0f};
  }
  if (cls == "Grsc") {
    const auto v = numbers<1>(d, {"Gry "});
    if (!v) return std::nullopt;
    // "Gry " holds ink, not lightness: 25 gives 0.75.
    return color::Color{raster::ColorMode::Grayscale, {(*v)[0] / -100.0f + 1.0f, 0, 0, 0}, 1.0f};
  }
  return rgb_from_items(d);
}

psd::Descriptor color_to_descriptor(const color::Color& c) {
  psd::Descriptor d;
  // Single precision, widened only when stored: a Lab a of 128/255 held as a float then gives exactly 0.
  const auto put = [&d](std::string_view key, float v) { d = psd::descriptor_with(std::move(d), key, {double(v)}); };
  switch (c.mode) {
    case raster::ColorMode::Grayscale:
      d.class_id = psd::DescKey::char_id("Grsc");
      put("Gry ", (1.0f - c.c[0]) * 100.0f);
      break;
    case raster::ColorMode::Cmyk:
      d.class_id = psd::DescKey::char_id("CMYC");
      put("Cyn ", c.c[0] * 100.0f);
      put("Mgnt", c.c[1] * 100.0f);
      put("Ylw ", c.c[2] * 100.0f);
      put("Blck", c.c[3] * 100.0f);
      break;
    case raster::ColorMode::Lab:
      d.class_id = psd::DescKey::char_id("LbCl");
      put("Lmnc", c.c[0] * 100.0f);
      put("A   ", c.c[1] * 255.0f - 128.0f);
      put("B   ", c.c[2] * 255.0f - 128.0f);
      break;
    default: {
      const color::Rgb rgb = color::color_to_rgb(c);
      d.class_id = psd::DescKey::char_id("RGBC");
      put("Rd  ", rgb[0] * 255.0f);
      put("Grn ", rgb[1] * 255.0f);
      put("Bl  ", rgb[2] * 255.0f);
    }
  }
  return d;
}

bool effects_master_switch(std::span<const uint8_t> block) {
  // Checked before the version is skipped, because subspan(4) on a shorter block would be
  // undefined.
  if (block.size() < 4) return true;
  const auto parsed = psd::parse_versioned_descriptor(block.subspan(4));
  if (!parsed) return true;
  const psd::DescValue* v = psd::descriptor_get(parsed->value.descriptor, "masterFXSwitch");
  if (const bool* on = v ? std::get_if<bool>(&v->v) : nullptr) return *on;
  return true;
}

}  // namespace qv::io
