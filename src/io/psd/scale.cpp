/*
 * Converts the document's measurement scale to and from a versioned descriptor, and tells whether
 * the scale still equals the stored one. Reading passes each key through a tolerant lookup and a
 * numeric conversion, and gives nothing unless both lengths are found. The comparison decodes the
 * kept bytes with that same reader, so it judges values rather than bytes.
 */
#include "io/psd/scale.hpp"

#include <string_view>

#include "io/psd/descriptor_color.hpp"
#include "psd/descriptor.hpp"

namespace qv::io {

namespace {

const psd::DescValue* find_in(const psd::Descriptor& d, std::string_view text_key, std::string_view four) {
  if (const psd::DescValue* v = psd::descriptor_get(d, text_key)) return v;
  return psd::descriptor_get(d, four);
}

// Top-level items win; then object items are tried in stored order, one level deep and no further.
// Each key is searched on its own, so the two lengths may come from different objects.
const psd::DescValue* lookup(const psd::Descriptor& d, std::string_view text_key, std::string_view four) {
  if (const psd::DescValue* v = find_in(d, text_key, four)) return v;
  for (const psd::DescItem& item : d.items)
    if (const auto* o = std::get_if<psd::DescObject>(&item.value.v))
      if (const psd::DescValue* v = find_in(o->descriptor, text_key, four)) return v;
  return nullptr;
}

// The shared number rule, which here also takes a large integer.
std::optional<double> number(const psd::DescValue* v) {
  if (const auto n = desc_value_number(v)) return n;
  // Integers beyond 2^53 may be rounded here, since a double cannot hold all of them.
  if (const auto* l = v ? std::get_if<int64_t>(&v->v) : nullptr) return double(*l);
  return std::nullopt;
}

}  // namespace

std::optional<doc::MeasurementScale> read_measurement_scale(std::span<const uint8_t> payload) {
  const auto parsed = psd::parse_versioned_descriptor(payload);
  if (!parsed) return std::nullopt;
  const psd::Descriptor& d = parsed->value.descriptor;
  const auto pixel = number(lookup(d, "pixelLength", "PxlL"));
  const auto logical = number(lookup(d, "logicalLength", "LglL"));
  if (!pixel || !logical) return std::nullopt;
  doc::MeasurementScale out{*pixel, *logical, "pixels"};
  if (const psd::DescValue* u = lookup(d, "logicalUnits", "LglU"))
    if (const auto* t = std::get_if<psd::DescText>(&u->v)) {
      // Copied because the parsed text is const and trailing zero units are stripped: 'c', 'm', 0
      // becomes "cm". Text of zeros alone gives an empty name, not "pixels".
      std::vector<uint16_t> units = t->units;
      while (!units.empty() && units.back() == 0) units.pop_back();
      out.units = psd::string_from_utf16_lossy(units);
    }
  return out;
}

std::vector<uint8_t> write_measurement_scale(const doc::MeasurementScale& scale) {
  psd::Descriptor d;
  d.class_id = psd::DescKey::char_id("null");
  d.items.push_back({psd::DescKey::text("pixelLength"), {scale.pixel_length}});
  d.items.push_back({psd::DescKey::text("logicalLength"), {scale.logical_length}});
  d.items.push_back(
      {psd::DescKey::text("logicalUnits"), {psd::DescText{psd::encode_utf16_vec(scale.units)}}});
  std::vector<uint8_t> out = psd::write_versioned_descriptor({16, std::move(d)});
  if (out.size() % 2 != 0) out.push_back(0);
  return out;
}

bool measurement_scale_unchanged(const doc::Document& document) {
  const doc::MeasurementScale& now = document.measurement.scale;
  for (const doc::PsdImageResource& r : document.metadata.psd_resources) {
    if (r.id != kPsdResourceMeasurementScale) continue;
    const auto kept = r.data ? read_measurement_scale(*r.data) : std::nullopt;
    // The first resource with this id decides. If it has no data or does not read, later ones are
    // not tried and the scale is compared with the default.
    if (!kept) break;
    return now.pixel_length == kept->pixel_length && now.logical_length == kept->logical_length &&
           now.units == kept->units;
  }
  return now == doc::default_measurement_scale();
}

}  // namespace qv::io
