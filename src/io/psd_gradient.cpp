/*
 * Translates gradients, pattern references and pattern placements between PSD descriptor items and
 * plain values. Reading looks each item up by key and puts a fallback, or nothing, in the place of
 * what is absent or of another type, so the readers return a result rather than an error. Writing
 * hands one descriptor by value through a chain of `descriptor_with` calls, each working on the
 * result of the last. Locations and smoothness are divided by 4096 and percentages by 100 on the
 * way in.
 */
#include "io/psd_gradient.hpp"

#include <algorithm>

#include "io/psd_descriptor_color.hpp"
#include "vector/total_order.hpp"

namespace qv::io {

namespace {

// The first item wins when a key occurs twice. The pointer looks into `items`, so it must not
// outlive their storage.
const psd::DescValue* find(std::span<const psd::DescItem> items, std::string_view key) {
  for (const psd::DescItem& item : items)
    if (item.key.bytes == key) return &item.value;
  return nullptr;
}

// Null passes through, so a call can wrap `find` directly; plain and global objects are read
// alike.
const psd::Descriptor* object_of(const psd::DescValue* v) {
  if (!v) return nullptr;
  if (const auto* o = std::get_if<psd::DescObject>(&v->v)) return &o->descriptor;
  if (const auto* g = std::get_if<psd::DescGlobalObject>(&v->v)) return &g->descriptor;
  return nullptr;
}

// The fallback is in the file's units, because callers scale the result afterwards.
float number_or(std::span<const psd::DescItem> items, std::string_view key, float fallback) {
  const auto v = desc_value_number(find(items, key));
  return v ? float(*v) : fallback;
}

// Text with the terminating zero unit the files carry.
psd::DescValue text_value(std::string_view text) {
  std::vector<uint16_t> units = psd::encode_utf16_vec(text);
  units.push_back(0);
  return {psd::DescText{std::move(units)}};
}

psd::Descriptor empty_object(std::string_view cls) {
  psd::Descriptor d;
  // An empty name is still one terminating zero unit, not an empty array.
  d.name = {0};
  d.class_id = psd::desc_key_from_bytes(cls);
  return d;
}

}  // namespace

PsdGradientStops gradient_from_descriptor(std::span<const psd::DescItem> items) {
  PsdGradientStops out;
  struct Read {
    vector::ColorStop stop;
    float midpoint;
  };
  // Each midpoint travels with its stop through the sort, so the two cannot drift apart.
  std::vector<Read> read;
  if (const auto* list = [&]() -> const psd::DescList* {
        const psd::DescValue* v = find(items, "Clrs");
        return v ? std::get_if<psd::DescList>(&v->v) : nullptr;
      }()) {
    for (const psd::DescValue& element : list->values) {
      const auto* o = std::get_if<psd::DescObject>(&element.v);
      if (!o) continue;
      const auto& stop_items = o->descriptor.items;
      const psd::Descriptor* colour_object = object_of(find(stop_items, "Clr "));
      const auto colour = colour_object ? color_from_descriptor(*colour_object) : std::nullopt;
      // A stop without a readable colour is dropped together with its midpoint.
      if (!colour) continue;
      // A location of 2048 becomes 0.5; a missing midpoint counts as 50 and also becomes 0.5.
      read.push_back({{number_or(stop_items, "Lctn", 0) / 4096.0f, *colour},
                      number_or(stop_items, "Mdpn", 50) / 100.0f});
    }
  }
  // The sort is stable so that stops sharing a location, which form a hard edge, keep the file's
  // order.
  std::stable_sort(read.begin(), read.end(), [](const Read& a, const Read& b) {
    return vector::total_order_key(a.stop.location) < vector::total_order_key(b.stop.location);
  });
  for (size_t k = 0; k < read.size(); ++k) {
    out.colors.push_back(read[k].stop);
    // A midpoint describes the span between the previous stop and this one. The first stop has no
    // such span, so n stops give n - 1 midpoints.
    if (k > 0) out.midpoints.push_back(read[k].midpoint);
  }
  out.smoothness = number_or(items, "Intr", 0) / 4096.0f;
  // Opacity stops stay in the file's order, and one without an opacity is fully opaque.
  if (const psd::DescValue* v = find(items, "Trns"))
    if (const auto* list = std::get_if<psd::DescList>(&v->v))
      for (const psd::DescValue& element : list->values)
        if (const auto* o = std::get_if<psd::DescObject>(&element.v))
          out.opacities.push_back({number_or(o->descriptor.items, "Lctn", 0) / 4096.0f,
                                   number_or(o->descriptor.items, "Opct", 100) / 100.0f});
  return out;
}

psd::Descriptor pattern_ref_descriptor(std::string_view name, std::string_view id) {
  psd::Descriptor d = empty_object("Ptrn");
  d = psd::descriptor_with(std::move(d), "Nm  ", text_value(name));
  if (!id.empty()) d = psd::descriptor_with(std::move(d), "Idnt", text_value(id));
  return d;
}

psd::Descriptor pattern_placement_to_descriptor(psd::Descriptor d, float angle, bool align, float phase_x,
                                                float phase_y) {
  // A zero angle is left out; the reader's fallback of 0 restores it.
  if (angle != 0)
    d = psd::descriptor_with(std::move(d), "Angl", {psd::DescUnitFloat{psd::os_type("#Ang"), angle}});
  d = psd::descriptor_with(std::move(d), "Algn", {align});
  psd::Descriptor phase = empty_object("Pnt ");
  phase = psd::descriptor_with(std::move(phase), "Hrzn", {double(phase_x)});
  phase = psd::descriptor_with(std::move(phase), "Vrtc", {double(phase_y)});
  return psd::descriptor_with(std::move(d), "phase", {psd::DescObject{std::move(phase)}});
}

PatternPlacement pattern_placement_from_descriptor(std::span<const psd::DescItem> items) {
  PatternPlacement out;
  out.angle = number_or(items, "Angl", 0);
  if (const psd::DescValue* v = find(items, "Algn"))
    if (const bool* b = std::get_if<bool>(&v->v)) out.align = *b;
  if (const psd::Descriptor* phase = object_of(find(items, "phase"))) {
    out.phase_x = number_or(phase->items, "Hrzn", 0);
    out.phase_y = number_or(phase->items, "Vrtc", 0);
  }
  return out;
}

}  // namespace qv::io
