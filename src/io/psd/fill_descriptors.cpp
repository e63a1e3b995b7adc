/*
 * Translates fill blocks between PSD descriptors and the document's fills, and reads the
 * transforms and texts of placed and type layers. Raw block bytes are parsed as a versioned
 * descriptor, then the block key picks the reader; writing goes the other way and returns the key
 * with the descriptor. Scales and offsets are percentages in the file and fractions in the fill,
 * so one side divides by 100 and the other multiplies. Reader defaults and the writer's omissions
 * depend on each other and have to change together. No function here keeps state between calls.
 */
#include "io/psd/fill_descriptors.hpp"

#include <algorithm>
#include <bit>

#include "io/psd/descriptor_color.hpp"
#include "io/psd/gradient.hpp"
#include "io/psd/gradient_bake.hpp"
#include "vector/total_order.hpp"

namespace qv::io {

namespace {

using psd::DescItem;
using psd::DescValue;

double number_or(std::span<const DescItem> items, std::string_view key, double fallback) {
  return desc_value_number(psd::descriptor_get(items, key)).value_or(fallback);
}

// Only an item that really holds a bool counts; a number such as 1 is not converted and gives the
// fallback.
bool bool_or(std::span<const DescItem> items, std::string_view key, bool fallback) {
  const DescValue* v = psd::descriptor_get(items, key);
  const bool* b = v ? std::get_if<bool>(&v->v) : nullptr;
  return b ? *b : fallback;
}

// The array reference accepts only literals of four characters, so a unit code of the wrong length
// does not compile.
DescValue unit(const char (&u)[5], double v) { return {psd::DescUnitFloat{psd::os_type(u), v}}; }

// An empty list would answer true, so the caller checks the stop count first.
bool all_lab(std::span<const vector::ColorStop> stops) {
  return std::all_of(stops.begin(), stops.end(),
                     [](const vector::ColorStop& s) { return s.color.mode == raster::ColorMode::Lab; });
}

// The midpoint belongs to the segment that ends at this stop, so the first stop's midpoint is
// never used.
struct ReadOpacity {
  vector::OpacityStop stop;
  float midpoint;
};

// The opacity stops of a gradient object sorted by location, baked when their midpoints or the
// smoothness shape the ramp, and dropped when all are opaque.
std::vector<vector::OpacityStop> opacity_stops(const psd::Descriptor* grad) {
  // Locations run from 0 to 4096 in the file and opacities are percentages: "Lctn" 2048 with
  // "Opct" 50 becomes location 0.5, opacity 0.5.
  std::vector<ReadOpacity> read;
  const DescValue* trns = grad ? psd::descriptor_get(grad->items, "Trns") : nullptr;
  if (const auto* list = trns ? std::get_if<psd::DescList>(&trns->v) : nullptr)
    for (const DescValue& element : list->values)
      if (const psd::Descriptor* o = desc_value_object(&element))
        read.push_back({{float(number_or(o->items, "Lctn", 0) * (1.0 / 4096.0)),
                         float(number_or(o->items, "Opct", 100) / 100)},
                        float(number_or(o->items, "Mdpn", 50) / 100)});
  // Stable, so stops sharing a location keep their file order and a hard step does not flip. Keys
  // are compared instead of the floats because a NaN location would break the strict weak ordering
  // the sort needs.
  std::stable_sort(read.begin(), read.end(), [](const ReadOpacity& a, const ReadOpacity& b) {
    return vector::total_order_key(a.stop.location) < vector::total_order_key(b.stop.location);
  });
  std::vector<vector::OpacityStop> out;
  if (read.size() >= 2) {
    // Opacities travel as grey colours so that the colour baking can shape them too; the red
    // component is read back as the opacity.
    std::vector<vector::ColorStop> grey;
    std::vector<float> midpoints;
    for (size_t k = 0; k < read.size(); ++k) {
      const float o = read[k].stop.opacity;
      grey.push_back({read[k].stop.location, color::Color{raster::ColorMode::Rgb, {o, o, o, 0}, 1.0f}});
      if (k > 0) midpoints.push_back(read[k].midpoint);
    }
    // `grad` cannot be null here, as `read` is filled only from its list. An "Intr" of 4096 gives
    // smoothness 1, and 2048 gives 0.5.
    const float smoothness = float(number_or(grad->items, "Intr", 0) / 4096);
    for (const vector::ColorStop& s :
         bake_gradient_stops(grey, midpoints, smoothness, GradientInterpolation::Classic))
      out.push_back({s.location, color::color_to_rgb(s.color)[0]});
  } else {
    for (const ReadOpacity& r : read) out.push_back(r.stop);
  }
  // One stop below the tolerance keeps the whole list: 1 and 0.99995 are dropped, 1 and 0.99 both
  // stay.
  if (std::all_of(out.begin(), out.end(), [](const vector::OpacityStop& s) { return s.opacity >= 0.9999f; }))
    out.clear();
  return out;
}

// Every item has a default, so a gradient always comes out, even from an empty list. Colour stops
// are settled first, since baking them decides whether the midpoints survive.
vector::Fill gradient_fill(std::span<const DescItem> items) {
  vector::Fill::Gradient g;
  g.angle = float(number_or(items, "Angl", 90));
  g.scale = float(number_or(items, "Scl ", 100) / 100);
  const psd::Descriptor* grad = desc_value_object(psd::descriptor_get(items, "Grad"));
  PsdGradientStops stops;
  if (grad) stops = gradient_from_descriptor(grad->items);
  // The interpolation method sits beside "Grad", not inside it; a missing or unknown code means
  // Classic.
  const auto interpolation = psd::descriptor_enum_id(items, "gs99");
  const GradientInterpolation method = interpolation == "Lnr "   ? GradientInterpolation::Linear
                                       : interpolation == "Perc" ? GradientInterpolation::Perceptual
                                                                 : GradientInterpolation::Classic;
  g.stops = std::move(stops.colors);
  g.midpoints = std::move(stops.midpoints);
  // The fill is given neither the method nor the smoothness, so whatever they change has to be
  // baked into the stops. Plain Classic gradients skip this and keep their own stops and
  // midpoints. Once baked, the midpoints are already in the stops and would apply twice if kept.
  if (g.stops.size() > 1 &&
      (all_lab(g.stops) || method != GradientInterpolation::Classic || stops.smoothness > 0)) {
    g.stops = bake_gradient_stops(g.stops, g.midpoints, stops.smoothness, method);
    g.midpoints.clear();
  }
  // Midpoints at the centre say nothing, so a list of them is dropped; 0.5005 counts as centred,
  // while a single 0.52 keeps the whole list.
  if (std::all_of(g.midpoints.begin(), g.midpoints.end(), [](float m) { return std::abs(m - 0.5f) <= 0.001f; }))
    g.midpoints.clear();
  g.opacity_stops = opacity_stops(grad);
  // Without readable colour stops the gradient runs from black to white.
  if (g.stops.empty()) {
    g.stops = {{0, color::Color{raster::ColorMode::Rgb, {0, 0, 0, 0}, 1.0f}},
               {1, color::Color{raster::ColorMode::Rgb, {1, 1, 1, 0}, 1.0f}}};
  }
  if (const psd::Descriptor* offset = desc_value_object(psd::descriptor_get(items, "Ofst")); offset && !offset->items.empty())
    g.offset = {float(number_or(offset->items, "Hrzn", 0) / 100), float(number_or(offset->items, "Vrtc", 0) / 100)};
  g.style = gradient_style_from_descriptor(items);
  g.reverse = bool_or(items, "Rvrs", false);
  g.dither = bool_or(items, "Dthr", false);
  g.align = bool_or(items, "Algn", true);
  return g;
}

// The order must match vector::GradientStyle, because the index is cast to the enum when reading
// and the enum indexes this table when writing.
constexpr std::array<std::string_view, 5> kStyleCodes{"Lnr ", "Rdl ", "Angl", "Rflc", "Dmnd"};

}  // namespace

std::optional<vector::Fill> read_block_descriptor(std::string_view key, std::span<const uint8_t> bytes) {
  const auto parsed = psd::parse_versioned_descriptor(bytes);
  if (!parsed) return std::nullopt;
  return fill_from_descriptor(key, parsed->value.descriptor.items);
}

std::optional<vector::Fill> fill_from_descriptor(std::string_view key, std::span<const DescItem> items) {
  if (key == "SoCo") {
    const psd::Descriptor* colour = desc_value_object(psd::descriptor_get(items, "Clr "));
    const auto c = colour ? color_from_descriptor(*colour) : std::nullopt;
    if (!c) return std::nullopt;
    return vector::Fill{vector::Fill::Solid{*c}};
  }
  if (key == "PtFl") {
    vector::Fill::Pattern p;
    PatternReference ref = read_pattern_reference(items);
    p.name = std::move(ref.name);
    p.id = std::move(ref.id);
    p.scale = float(number_or(items, "Scl ", 100) / 100);
    const PatternPlacement placement = pattern_placement_from_descriptor(items);
    p.angle = placement.angle;
    p.link = placement.align;
    p.phase = {placement.phase_x, placement.phase_y};
    return vector::Fill{std::move(p)};
  }
  if (key == "GdFl") return gradient_fill(items);
  return std::nullopt;
}

FillBlockDescriptor fill_to_descriptor(const vector::Fill& fill) {
  psd::Descriptor d = psd::descriptor_of_class("null");
  // Each call moves `d` out and assigns the result back, so `d` is whole again before the next
  // item or the return.
  const auto put = [&d](std::string_view key, DescValue v) { d = psd::descriptor_with(std::move(d), key, std::move(v)); };
  if (const auto* solid = std::get_if<vector::Fill::Solid>(&fill.value)) {
    put("Clr ", {psd::DescObject{color_to_descriptor(solid->color)}});
    return {"SoCo", std::move(d)};
  }
  if (const auto* p = std::get_if<vector::Fill::Pattern>(&fill.value)) {
    put("Scl ", unit("#Prc", double(p->scale) * 100));
    put("Ptrn", {psd::DescObject{pattern_ref_descriptor(p->name, p->id)}});
    return {"PtFl", pattern_placement_to_descriptor(std::move(d), p->angle, p->link, p->phase.x, p->phase.y)};
  }
  // Gradient is the last alternative handled: another kind of fill would throw
  // std::bad_variant_access here unless it gets its own branch above.
  const auto& g = std::get<vector::Fill::Gradient>(fill.value);
  put("Angl", unit("#Ang", g.angle));
  // The clamp keeps the index inside the table; a style value past the end is written as "Dmnd".
  put("Type", {psd::DescEnum{psd::DescKey::char_id("GrdT"),
                             psd::DescKey::char_id(kStyleCodes[std::min<size_t>(size_t(g.style), 4)])}});
  put("Scl ", unit("#Prc", double(g.scale) * 100));
  put("Grad", {psd::DescObject{gradient_to_descriptor(g.stops, g.opacity_stops, g.midpoints)}});
  // These three conditions mirror the defaults in gradient_fill (false, false, true). Changing a
  // default on one side only would flip the setting after a save and reload.
  if (g.reverse) put("Rvrs", {true});
  if (g.dither) put("Dthr", {true});
  if (!g.align) put("Algn", {false});
  // An offset of 0.25 is written as 25 percent. Both parts go out even when just one is not 0.
  if (!(g.offset.x == 0 && g.offset.y == 0)) {
    psd::Descriptor offset = psd::descriptor_of_class("Pnt ");
    offset = psd::descriptor_with(std::move(offset), "Hrzn", unit("#Prc", double(g.offset.x) * 100));
    offset = psd::descriptor_with(std::move(offset), "Vrtc", unit("#Prc", double(g.offset.y) * 100));
    put("Ofst", {psd::DescObject{std::move(offset)}});
  }
  return {"GdFl", std::move(d)};
}

PatternReference read_pattern_reference(std::span<const DescItem> items) {
  const psd::Descriptor* ref = desc_value_object(psd::descriptor_get(items, "Ptrn"));
  if (!ref) return {};
  return {psd::descriptor_text(ref->items, "Nm  "), psd::descriptor_text(ref->items, "Idnt")};
}

vector::GradientStyle gradient_style_from_descriptor(std::span<const DescItem> items) {
  const auto code = psd::descriptor_enum_id(items, "Type");
  for (size_t k = 0; code && k < kStyleCodes.size(); ++k)
    if (*code == kStyleCodes[k]) return vector::GradientStyle(k);
  return vector::GradientStyle::Linear;
}

geom::Affine affine_from_corners(std::span<const double> c, double width, double height) {
  return {{(c[2] - c[0]) / width, (c[3] - c[1]) / width, (c[6] - c[0]) / height, (c[7] - c[1]) / height, c[0], c[1]}};
}

std::optional<geom::Affine> placed_transform(const psd::Descriptor& d) {
  const DescValue* trnf = psd::descriptor_get(d, "Trnf");
  const psd::Descriptor* size = psd::descriptor_object(d, "Sz  ");
  const auto* corners = trnf ? std::get_if<psd::DescList>(&trnf->v) : nullptr;
  if (!size || !corners) return std::nullopt;
  std::vector<double> n;
  for (const DescValue& v : corners->values)
    if (const auto x = desc_value_number(&v)) n.push_back(*x);
  // A missing side reads as 0 and is refused below; the test is phrased as !(w > 0) so that NaN is
  // refused too.
  const double w = number_or(size->items, "Wdth", 0), h = number_or(size->items, "Hght", 0);
  // Corners top left, top right, bottom right, bottom left; the bottom right follows from the others.
  if (n.size() != 8 || !(w > 0) || !(h > 0)) return std::nullopt;
  return affine_from_corners(n, w, h);
}

PlacedGeometry placed_geometry(const psd::Descriptor& d) {
  return {psd::descriptor_text(d.items, "Idnt"), placed_transform(d).value_or(geom::Affine::identity())};
}

PlacedGeometry read_placed_layer_info(std::string_view key, std::span<const uint8_t> bytes) {
  // The length test comes before subspan(8), which is undefined on a shorter span.
  if ((key != "SoLd" && key != "SoLE") || bytes.size() < 8) return {};
  const auto parsed = psd::parse_versioned_descriptor(bytes.subspan(8));
  return parsed ? placed_geometry(parsed->value.descriptor) : PlacedGeometry{};
}

std::optional<TypeToolSummary> read_type_tool_summary(std::span<const uint8_t> bytes) {
  // The 52 bytes are 2 skipped, six doubles of 8 in bytes 2 to 49, and 2 more skipped before the
  // descriptor.
  if (bytes.size() < 52) return std::nullopt;
  TypeToolSummary out;
  for (size_t k = 0; k < 6; ++k) {
    uint64_t bits = 0;
    // The bytes are joined most significant first, so the result does not depend on the host's
    // byte order.
    for (size_t b = 0; b < 8; ++b) bits = bits << 8 | bytes[2 + 8 * k + b];
    out.transform[k] = std::bit_cast<double>(bits);
  }
  if (const auto parsed = psd::parse_versioned_descriptor(bytes.subspan(52)))
    out.text = psd::descriptor_text(parsed->value.descriptor.items, "Txt ");
  return out;
}

}  // namespace qv::io
