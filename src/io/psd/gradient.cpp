/*
 * Turns gradients and pattern placements into PSD descriptor objects and reads them back. Writing
 * scales 0..1 locations to 0..4096 and midpoints and opacities to percent; reading divides by the
 * same factors and puts a default in place of a missing number. The descriptor keeps a segment's
 * midpoint on the stop that ends it, while callers hold a list with one midpoint per segment, so
 * the two directions shift the list by one in opposite ways. That shift is meaningful only with
 * the stops in location order, which is why sorting comes before pairing.
 */
#include "io/psd/gradient.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "io/psd/descriptor_color.hpp"
#include "vector/total_order.hpp"

namespace qv::io {

namespace {

// The fallback covers both a missing key and a value that desc_value_number cannot turn into a
// number. Doubles are narrowed to float here.
float number_or(std::span<const psd::DescItem> items, std::string_view key, float fallback) {
  const auto v = desc_value_number(psd::descriptor_get(items, key));
  return v ? float(*v) : fallback;
}

// Text with the terminating zero unit the files carry.
psd::DescValue text_value(std::string_view text) {
  std::vector<uint16_t> units = psd::encode_utf16_vec(text);
  units.push_back(0);
  return {psd::DescText{std::move(units)}};
}

// Starts an object with its class id and no items; callers then add the items one by one in the
// order they are to be written.
psd::Descriptor empty_object(std::string_view cls) {
  psd::Descriptor d;
  d.class_id = psd::desc_key_from_bytes(cls);
  return d;
}

// Round half away from zero, saturating to 32 bits; NaN gives 0.
int32_t saturate_round(float v) {
  // NaN has to go first: std::clamp passes it through, and converting it to an integer is
  // undefined.
  if (std::isnan(v)) return 0;
  // Done in double because the largest int32_t, 2147483647, has no exact float. 2.5 gives 3 and
  // -2.5 gives -3.
  const double r = std::round(double(v));
  return int32_t(std::clamp(r, double(std::numeric_limits<int32_t>::min()),
                            double(std::numeric_limits<int32_t>::max())));
}

// Compares by key instead of by float, since a plain < gives std::stable_sort no valid ordering
// once a NaN is among the locations.
bool location_less(float a, float b) {
  return vector::total_order_key(a) < vector::total_order_key(b);
}

}  // namespace

psd::Descriptor gradient_to_descriptor(std::span<const vector::ColorStop> colors,
                                       std::span<const vector::OpacityStop> opacities,
                                       std::span<const float> midpoints) {
  std::vector<vector::ColorStop> stops(colors.begin(), colors.end());
  // Without midpoints the caller's order is kept. The sort is stable, so two stops at one
  // location, a hard edge, keep their order.
  if (!midpoints.empty() && stops.size() >= 2)
    std::stable_sort(stops.begin(), stops.end(), [](const vector::ColorStop& a, const vector::ColorStop& b) {
      return location_less(a.location, b.location);
    });
  psd::DescList color_list;
  for (size_t k = 0; k < stops.size(); ++k) {
    // Midpoints {0.3, 0.7} on three stops are written as 50, 30, 70. The k > 0 test must come
    // first, or k - 1 would wrap around.
    const float midpoint = k > 0 && k - 1 < midpoints.size() ? midpoints[k - 1] : 0.5f;
    psd::Descriptor stop = empty_object("Clrt");
    stop =
        psd::descriptor_with(std::move(stop), "Clr ", {psd::DescObject{color_to_descriptor(stops[k].color)}});
    stop =
        psd::descriptor_with(std::move(stop), "Type",
                             {psd::DescEnum{psd::DescKey::char_id("Clry"), psd::DescKey::char_id("UsrS")}});
    // 0.25 becomes 1024. Locations outside 0..1 are scaled too, not clamped.
    stop = psd::descriptor_with(std::move(stop), "Lctn", {saturate_round(stops[k].location * 4096.0f)});
    // The clamp keeps the written percentage within 5..95, so a midpoint of 0 becomes 5.
    stop = psd::descriptor_with(std::move(stop), "Mdpn",
                                {saturate_round(std::clamp(midpoint, 0.05f, 0.95f) * 100.0f)});
    color_list.values.push_back({psd::DescObject{std::move(stop)}});
  }
  std::vector<vector::OpacityStop> alphas(opacities.begin(), opacities.end());
  // Uses the stops as already ordered above, so the opacity stops line up with the colour stops.
  if (alphas.empty())
    for (const vector::ColorStop& s : stops) alphas.push_back({s.location, s.color.alpha});
  psd::DescList opacity_list;
  for (const vector::OpacityStop& a : alphas) {
    psd::Descriptor stop = empty_object("TrnS");
    stop = psd::descriptor_with(std::move(stop), "Opct",
                                {psd::DescUnitFloat{psd::os_type("#Prc"), double(a.opacity) * 100.0}});
    stop = psd::descriptor_with(std::move(stop), "Lctn", {saturate_round(a.location * 4096.0f)});
    // vector::OpacityStop supplies just a location and an opacity here, so the midpoint is the
    // even 50.
    stop = psd::descriptor_with(std::move(stop), "Mdpn", {int32_t(50)});
    opacity_list.values.push_back({psd::DescObject{std::move(stop)}});
  }
  psd::Descriptor g = empty_object("Grdn");
  g = psd::descriptor_with(std::move(g), "Nm  ", text_value("Custom"));
  g = psd::descriptor_with(std::move(g), "GrdF",
                           {psd::DescEnum{psd::DescKey::char_id("GrdF"), psd::DescKey::char_id("CstS")}});
  // No smoothness is passed in, so zero is written; gradient_from_descriptor reads it back as 0.
  g = psd::descriptor_with(std::move(g), "Intr", {0.0});
  g = psd::descriptor_with(std::move(g), "Clrs", {std::move(color_list)});
  return psd::descriptor_with(std::move(g), "Trns", {std::move(opacity_list)});
}

PsdGradientStops gradient_from_descriptor(std::span<const psd::DescItem> items) {
  PsdGradientStops out;
  // Ties a midpoint to its stop so that both move together in the sort and are dropped together.
  struct Read {
    vector::ColorStop stop;
    float midpoint;
  };
  std::vector<Read> read;
  // A missing "Clrs", or one that is not a list, leaves the colours empty; smoothness and opacity
  // stops are still read.
  if (const auto* list = [&]() -> const psd::DescList* {
        const psd::DescValue* v = psd::descriptor_get(items, "Clrs");
        return v ? std::get_if<psd::DescList>(&v->v) : nullptr;
      }()) {
    for (const psd::DescValue& element : list->values) {
      const auto* o = std::get_if<psd::DescObject>(&element.v);
      if (!o) continue;
      const auto& stop_items = o->descriptor.items;
      const psd::Descriptor* colour_object = desc_value_object(psd::descriptor_get(stop_items, "Clr "));
      const auto colour = colour_object ? color_from_descriptor(*colour_object) : std::nullopt;
      if (!colour) continue;
      // A location of 2048 becomes 0.5 and a midpoint of 30 becomes 0.3. Neither is clamped on the
      // way in.
      read.push_back({{number_or(stop_items, "Lctn", 0) / 4096.0f, *colour},
                      number_or(stop_items, "Mdpn", 50) / 100.0f});
    }
  }
  std::stable_sort(read.begin(), read.end(), [](const Read& a, const Read& b) {
    return location_less(a.stop.location, b.stop.location);
  });
  for (size_t k = 0; k < read.size(); ++k) {
    out.colors.push_back(read[k].stop);
    // The first stop ends no segment, so its midpoint is dropped: written 50, 30, 70 comes back as
    // {0.3, 0.7}. This must follow the sort, which decides which stop is first.
    if (k > 0) out.midpoints.push_back(read[k].midpoint);
  }
  out.smoothness = number_or(items, "Intr", 0) / 4096.0f;
  // Opacity stops are not sorted and their midpoints are not read. A stop without "Opct" counts as
  // fully opaque.
  if (const psd::DescValue* v = psd::descriptor_get(items, "Trns"))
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
  // A zero angle can be left out because the reader falls back to 0.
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
  // A missing flag, or one that is not a boolean, leaves the default of true.
  if (const psd::DescValue* v = psd::descriptor_get(items, "Algn"))
    if (const bool* b = std::get_if<bool>(&v->v)) out.align = *b;
  if (const psd::Descriptor* phase = desc_value_object(psd::descriptor_get(items, "phase"))) {
    out.phase_x = number_or(phase->items, "Hrzn", 0);
    out.phase_y = number_or(phase->items, "Vrtc", 0);
  }
  return out;
}

}  // namespace qv::io
