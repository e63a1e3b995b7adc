// The gradient library reader.
#include "presets/grd.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace qv::presets {

using psd::DescEnum;
using psd::DescItem;
using psd::DescList;
using psd::DescObject;
using psd::DescText;
using psd::DescValue;
using psd::Descriptor;
using psd::PsdCursor;
using psd::PsdError;
using psd::PsdResult;
using psd::desc_finite_number;
using psd::desc_object_value;
using psd::descriptor_get;
using psd::psd_unicode_to_string;
using psd::read_versioned_descriptor;

namespace {

// A missing key, a value that is not an enum and a different enum value all give false, so a
// caller cannot tell them apart and falls through to its default case.
bool enum_is(std::span<const DescItem> items, std::string_view key, std::string_view value) {
  const DescValue* v = descriptor_get(items, key);
  const auto* e = v ? std::get_if<DescEnum>(&v->v) : nullptr;
  return e && e->value.bytes == value;
}

// The factor is 1/4096: a stored 2048 becomes 0.5 and 5000 is clamped to 1. A missing or
// non-finite location reads as 0.
float location_of(std::span<const DescItem> s) {
  const auto n = desc_finite_number(descriptor_get(s, "Lctn"));
  return n ? std::clamp(float(*n) * 0.000244140625f, 0.0f, 1.0f) : 0.0f;
}

// Stored as a percentage, so 25 becomes 0.25. Without a usable number the stop gets the centre,
// which the conversion does not warn about.
float midpoint_of(std::span<const DescItem> s) {
  const auto n = desc_finite_number(descriptor_get(s, "Mdpn"));
  return n ? std::clamp(float(*n) / 100.0f, 0.0f, 1.0f) : 0.5f;
}

// The two reference kinds are tested first because they need no "Clr " object. Any other "Type" is
// ignored and the class id of the colour object decides the model; gradient_of drops the stop when
// nothing comes back.
std::optional<GrdStopColor> stop_color(std::span<const DescItem> s) {
  if (enum_is(s, "Type", "FrgC")) return GrdStopColor{GrdColorKind::Foreground, {}};
  if (enum_is(s, "Type", "BckC")) return GrdStopColor{GrdColorKind::Background, {}};
  const Descriptor* clr = desc_object_value(descriptor_get(s, "Clr "));
  if (!clr) return std::nullopt;
  const std::span<const DescItem> c(clr->items);
  const std::string& cls = clr->class_id.bytes;
  // Components are stored as 0..255, so 51 becomes 0.2. A missing one reads as 0 through
  // grd_number, and 510 stays 2 here because clamping is left to preset_stop_of.
  if (cls == "RGBC") return GrdStopColor{GrdColorKind::Rgb, {grd_number(c, "Rd  ") / 255.0f, grd_number(c, "Grn ") / 255.0f, grd_number(c, "Bl  ") / 255.0f, 0}};
  if (cls == "HSBC") return GrdStopColor{GrdColorKind::Hsb, {grd_number(c, "H   "), grd_number(c, "Strt") / 100.0f, grd_number(c, "Brgh") / 100.0f, 0}};
  if (cls == "CMYC")
    return GrdStopColor{GrdColorKind::Cmyk, {grd_number(c, "Cyn ") / 100.0f, grd_number(c, "Mgnt") / 100.0f,
                                             grd_number(c, "Ylw ") / 100.0f, grd_number(c, "Blck") / 100.0f}};
  // Not scaled, unlike the other models: lab_to_rgb works on the stored ranges.
  if (cls == "LbCl") return GrdStopColor{GrdColorKind::Lab, {grd_number(c, "Lmnc"), grd_number(c, "A   "), grd_number(c, "B   "), 0}};
  if (cls == "Grsc") return GrdStopColor{GrdColorKind::Gray, {grd_number(c, "Gry ") / 100.0f, 0, 0, 0}};
  return std::nullopt;  // book colours and other models are not carried over
}

const DescList* list_of(std::span<const DescItem> items, std::string_view key) {
  const DescValue* v = descriptor_get(items, key);
  return v ? std::get_if<DescList>(&v->v) : nullptr;
}

GrdGradient gradient_of(const Descriptor& grad) {
  const std::span<const DescItem> d(grad.items);
  GrdGradient g;
  if (const DescValue* nm = descriptor_get(d, "Nm  "))
    if (const auto* t = std::get_if<DescText>(&nm->v)) g.name = psd_unicode_to_string(t->units);
  // Only a flag: the stop lists of a noise gradient are still read below, and it is
  // gradient_presets_from_grd that skips it.
  g.noise = enum_is(d, "GrdF", "ClNs");
  if (const DescList* clrs = list_of(d, "Clrs")) {
    // The limit counts elements looked at, not stops kept: of 1200 elements the last 200 are never
    // read, even when some of the first 1000 were dropped.
    const size_t n = std::min(clrs->values.size(), kMaxGrdStops);
    for (size_t i = 0; i < n; ++i) {
      const auto* o = std::get_if<DescObject>(&clrs->values[i].v);
      if (!o || o->descriptor.items.empty()) continue;
      const std::span<const DescItem> s(o->descriptor.items);
      auto color = stop_color(s);
      // The stop goes as a whole, location included, so a gradient can end up with fewer than two
      // colour stops; the conversion then skips it.
      if (!color) continue;
      g.color_stops.push_back({*color, location_of(s), midpoint_of(s)});
    }
  }
  if (const DescList* trns = list_of(d, "Trns")) {
    const size_t n = std::min(trns->values.size(), kMaxGrdStops);
    for (size_t i = 0; i < n; ++i) {
      const auto* o = std::get_if<DescObject>(&trns->values[i].v);
      // Unlike a colour stop, an object with no items is kept here: it becomes location 0, opacity
      // 1, midpoint 0.5.
      if (!o) continue;
      const std::span<const DescItem> s(o->descriptor.items);
      const auto opct = desc_finite_number(descriptor_get(s, "Opct"));
      g.opacity_stops.push_back(
          {location_of(s), opct ? std::clamp(float(*opct) / 100.0f, 0.0f, 1.0f) : 1.0f, midpoint_of(s)});
    }
  }
  return g;
}

}  // namespace

float grd_number(std::span<const DescItem> items, std::string_view key) {
  // Finiteness is tested before the narrowing to float, so a huge finite number can still come out
  // as infinity.
  const auto n = desc_finite_number(descriptor_get(items, key));
  return n ? float(*n) : 0.0f;
}

std::optional<GrdGradient> next_grd_gradient(GrdListCursor& cursor) {
  while (cursor.left > 0 && cursor.position < cursor.elements.size()) {
    // The position moves on before the element is examined, so every `continue` below makes
    // progress and the next call resumes after the element returned. Skipped elements use up the
    // allowance too.
    const DescValue& element = cursor.elements[cursor.position++];
    --cursor.left;
    const auto* o = std::get_if<DescObject>(&element.v);
    if (!o || o->descriptor.items.empty()) continue;
    const Descriptor* grad = desc_object_value(descriptor_get(o->descriptor, "Grad"));
    if (!grad) continue;
    return gradient_of(*grad);
  }
  return std::nullopt;
}

PsdResult<std::vector<GrdGradient>> read_grd_file(std::span<const uint8_t> bytes) {
  // Each length test has to come before the bytes it covers are read. The second argument is the
  // shortage: one byte of input is 3 short.
  if (bytes.size() < 4) return fail(PsdError::eof(0, 4 - bytes.size()));
  if (std::memcmp(bytes.data(), "8BGR", 4) != 0) return fail(PsdError::signature(bytes.data(), "8BGR"));
  if (bytes.size() < 6) return fail(PsdError::eof(4, 6 - bytes.size()));
  // Big-endian: the bytes 0 and 5 give version 5.
  const uint16_t version = uint16_t(bytes[4] << 8 | bytes[5]);
  if (version != 5)
    return fail(PsdError::unsupported(
        fmt::format("gradient file version {} (only version 5, Dorarezoz 6 and later)", version)));
  PsdCursor c{bytes.subspan(6), 0, nullptr};
  auto desc = read_versioned_descriptor(c);
  if (!desc) return fail(desc.error());
  const DescList* list = list_of(desc->descriptor.items, "GrdL");
  std::vector<GrdGradient> out;
  out.reserve(4);
  // The cursor only views the list inside `desc`, which must stay alive through the loop. A
  // missing "GrdL", or one that is not a list, becomes an empty span and so ends in the same error
  // as a list without usable gradients.
  GrdListCursor cursor{list ? std::span<const DescValue>(list->values) : std::span<const DescValue>()};
  while (auto g = next_grd_gradient(cursor)) out.push_back(std::move(*g));
  if (out.empty()) return fail(PsdError::invalid("the gradient file holds no gradients"));
  return out;
}

}  // namespace qv::presets
