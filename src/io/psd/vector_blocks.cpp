/*
 * Converts between the vector model of a shape layer and the PSD blocks that store its path, fill,
 * stroke and live shape. Each part has a reader and a writer, and the two functions at the end
 * drive them for a whole layer. Loading decodes the blocks into the shape. Saving decodes the
 * blocks already there and compares them with the shape, so a block that still says the same keeps
 * its bytes. The readers and writers must therefore agree, since a value that changes on the way
 * through makes its block look edited.
 */
#include "io/psd/vector_blocks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "io/psd/descriptor_color.hpp"
#include "io/psd/fill_descriptors.hpp"
#include "io/psd/vector_paths.hpp"
#include "psd/descriptor.hpp"

namespace qv::io {

namespace {

using psd::DescValue;
using psd::Descriptor;

// The descriptor is moved into the call and assigned back, so adding a key does not copy the items
// already there.
void put(Descriptor& d, std::string_view key, DescValue v) { d = psd::descriptor_with(std::move(d), key, std::move(v)); }

// The parameter is a reference to five chars, so the compiler accepts a four-letter literal with
// its NUL and refuses other lengths.
DescValue unit(const char (&u)[5], double v) { return {psd::DescUnitFloat{psd::os_type(u), v}}; }
DescValue enumerated(std::string_view type, std::string_view value) {
  return {psd::DescEnum{psd::desc_key_from_bytes(type), psd::desc_key_from_bytes(value)}};
}
DescValue obj(Descriptor d) { return {psd::DescObject{std::move(d)}}; }

// A missing key and a value of another type both give null. The pointer leads into `d` and lasts
// no longer than it does.
template <class T>
const T* get_as(const Descriptor& d, std::string_view key) {
  const DescValue* v = psd::descriptor_get(d, key);
  return v ? std::get_if<T>(&v->v) : nullptr;
}

std::optional<double> number(const Descriptor& d, std::string_view key) {
  return desc_value_number(psd::descriptor_get(d, key));
}

// A block without data reads as zero bytes, which the readers then turn down by length.
std::span<const uint8_t> bytes_of(const doc::PsdBlock& b) {
  return b.data ? std::span<const uint8_t>(*b.data) : std::span<const uint8_t>();
}

// The key is four chars with no NUL after them, so the view needs its length spelled out.
bool has_key(const doc::PsdBlock& b, std::string_view key) {
  return std::string_view(b.key.data(), 4) == key;
}

// With several blocks of one key the first counts. The pointer leads into the vector, so it must
// not be used after a block is added or erased.
doc::PsdBlock* first_block(std::vector<doc::PsdBlock>& blocks, std::string_view key) {
  const auto it = std::find_if(blocks.begin(), blocks.end(), [&](const doc::PsdBlock& b) { return has_key(b, key); });
  return it == blocks.end() ? nullptr : &*it;
}

// The bytes are const once shared. A block is changed by giving it a new buffer, so other holders
// of the old one are not affected.
doc::SharedBytes shared(std::vector<uint8_t> bytes) {
  return std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

// Copies exactly four chars, so the key must have at least that many.
void append_block(std::vector<doc::PsdBlock>& blocks, std::string_view key, std::vector<uint8_t> bytes) {
  doc::PsdBlock b;
  std::copy_n(key.begin(), 4, b.key.begin());
  b.data = shared(std::move(bytes));
  blocks.push_back(std::move(b));
}

// Position in this table and the next two is the enum's numeric value: reading casts the index to
// the enum and writing indexes with it. Reordering either side would swap styles without an error.
constexpr std::array<std::string_view, 3> kCaps{"strokeStyleButtCap", "strokeStyleRoundCap", "strokeStyleSquareCap"};
constexpr std::array<std::string_view, 3> kJoins{"strokeStyleMiterJoin", "strokeStyleRoundJoin",
                                                 "strokeStyleBevelJoin"};
constexpr std::array<std::string_view, 3> kAligns{"strokeStyleAlignInside", "strokeStyleAlignCenter",
                                                  "strokeStyleAlignOutside"};

// Index of the enumeration value among `names`, or `fallback`.
template <size_t N>
size_t enum_index(const Descriptor& d, std::string_view key, const std::array<std::string_view, N>& names,
                  size_t fallback) {
  // When the key is missing or no enumeration, `e` is null, the loop does not start and the
  // fallback is returned. An unknown name ends the same way.
  const auto* e = get_as<psd::DescEnum>(d, key);
  for (size_t k = 0; e && k < N; ++k)
    if (e->value.bytes == names[k]) return k;
  return fallback;
}

// The inverse of the class test in stroke_paint. Any key other than the first two counts as a
// pattern.
std::string_view content_class(std::string_view fill_key) {
  return fill_key == "SoCo" ? "solidColorLayer" : fill_key == "GdFl" ? "gradientLayer" : "patternLayer";
}

// A stroke needs some paint, so a missing or unreadable content gives the default paint instead of
// failing the whole style.
vector::Fill stroke_paint(const Descriptor& style) {
  const Descriptor* content = desc_value_object(psd::descriptor_get(style, "strokeStyleContent"));
  if (!content) return vector::default_stroke_paint();
  const std::string_view cls = content->class_id.bytes;
  std::string_view key = cls == "solidColorLayer" ? "SoCo" : cls == "gradientLayer" ? "GdFl" : cls == "patternLayer" ? "PtFl" : "";
  // With an unfamiliar class the kind is told from what the content holds: a colour, then a
  // gradient, and a pattern when neither is there.
  if (key.empty())
    key = psd::descriptor_get(*content, "Clr ") ? "SoCo" : psd::descriptor_get(*content, "Grad") ? "GdFl" : "PtFl";
  return fill_from_descriptor(key, content->items).value_or(vector::default_stroke_paint());
}

// Gives pixels. At 144 pixels per inch, 1 point is 144 * 1 / 72 = 2, and at 300, 25.4 mm is 300.
// Other units and plain numbers are taken as pixels already, and a missing width is 1.
float stroke_width(const Descriptor& style, float resolution) {
  const DescValue* v = psd::descriptor_get(style, "strokeStyleLineWidth");
  if (const auto* u = v ? std::get_if<psd::DescUnitFloat>(&v->v) : nullptr) {
    if (u->unit == psd::os_type("#Mlm")) return float(double(resolution) * u->value / 25.4);
    if (u->unit == psd::os_type("#Pnt")) return float(double(resolution) * u->value / 72.0);
  }
  return float(desc_value_number(v).value_or(1.0));
}

// Four sides in pixels, used for boxes and for corner radii alike; the class name and the keys
// tell them apart.
Descriptor quad(std::string_view cls, std::array<std::pair<std::string_view, double>, 4> sides) {
  Descriptor d = psd::descriptor_of_class(cls);
  put(d, "unitValueQuadVersion", {int32_t(1)});
  for (const auto& [key, value] : sides) put(d, key, unit("#Pxl", value));
  return d;
}

// Plain numbers without a unit, as read_origin_point accepts them.
Descriptor point(double x, double y) {
  Descriptor d = psd::descriptor_of_class("Pnt ");
  put(d, "Hrzn", {x});
  put(d, "Vrtc", {y});
  return d;
}

// The file stores edges and the model stores origin and size: left 10, top 20, right 110, bottom
// 70 become {10, 20, 100, 50}. One missing edge rejects the box. Edges in reverse order give a
// negative size, which is passed on.
std::optional<std::array<double, 4>> read_origin_box(const Descriptor& origin) {
  const Descriptor* box = desc_value_object(psd::descriptor_get(origin, "keyOriginShapeBBox"));
  if (!box || box->items.empty()) return std::nullopt;
  const auto top = number(*box, "Top "), left = number(*box, "Left"), bottom = number(*box, "Btom"),
             right = number(*box, "Rght");
  if (!top || !left || !bottom || !right) return std::nullopt;
  return std::array<double, 4>{*left, *top, *right - *left, *bottom - *top};
}

std::optional<geom::Point> read_origin_point(const Descriptor& origin, std::string_view key) {
  const Descriptor* p = desc_value_object(psd::descriptor_get(origin, key));
  if (!p) return std::nullopt;
  const auto x = number(*p, "Hrzn"), y = number(*p, "Vrtc");
  if (!x || !y) return std::nullopt;
  return geom::Point{*x, *y};
}

}  // namespace

// The descriptor does not say which kind of fill it is, so the four-letter key goes first and
// read_vector_fill takes it off again.
std::vector<uint8_t> write_vector_fill(const vector::Fill& fill) {
  const FillBlockDescriptor d = fill_to_descriptor(fill);
  std::vector<uint8_t> out(d.key.begin(), d.key.end());
  const std::vector<uint8_t> body = psd::write_versioned_descriptor(d.descriptor, 16);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The length is tested before the key is cut off. A key with nothing behind it goes on to the
// descriptor reader with an empty span.
std::optional<vector::Fill> read_vector_fill(std::span<const uint8_t> bytes) {
  if (bytes.size() < 4) return std::nullopt;
  const std::string key(bytes.begin(), bytes.begin() + 4);
  return read_block_descriptor(key, bytes.subspan(4));
}

// There are three outcomes: nothing for bytes that do not parse, a result without a stroke when
// the stroke is off or its flag is missing, and a full stroke otherwise.
std::optional<StrokeStyle> read_stroke_style(std::span<const uint8_t> bytes, float resolution) {
  const auto parsed = psd::parse_versioned_descriptor(bytes);
  if (!parsed) return std::nullopt;
  const Descriptor& d = parsed->value.descriptor;
  StrokeStyle out;
  // Read before the early return below, because the fill switch applies to shapes without a stroke
  // too.
  if (const bool* f = get_as<bool>(d, "fillEnabled")) out.fill_enabled = *f;
  const bool* enabled = get_as<bool>(d, "strokeEnabled");
  if (!enabled || !*enabled) return out;
  vector::ShapeStroke s;
  // Unknown names fall back to butt cap and miter join, index 0, and to centred alignment, index
  // 1.
  s.cap = vector::LineCap(enum_index(d, "strokeStyleLineCapType", kCaps, 0));
  s.join = vector::LineJoin(enum_index(d, "strokeStyleLineJoinType", kJoins, 0));
  s.align = vector::StrokeAlign(enum_index(d, "strokeStyleLineAlignment", kAligns, 1));
  // Elements that are no numbers are left out, which shortens the dash pattern but keeps the
  // stroke.
  if (const auto* dashes = get_as<psd::DescList>(d, "strokeStyleLineDashSet"))
    for (const DescValue& v : dashes->values)
      if (const auto n = desc_value_number(&v)) s.dashes.push_back(float(*n));
  s.paint = stroke_paint(d);
  s.width = stroke_width(d, resolution);
  // Stored as a percentage and held as a fraction: 50 becomes 0.5. A missing value means full
  // opacity.
  s.opacity = float(number(d, "strokeStyleOpacity").value_or(100.0) / 100);
  s.miter_limit = float(number(d, "strokeStyleMiterLimit").value_or(100.0));
  s.dash_offset = float(number(d, "strokeStyleLineDashOffset").value_or(0.0));
  out.stroke = std::move(s);
  return out;
}

// A shape without a stroke still gets a complete style, filled with the defaults of ShapeStroke
// and marked as switched off. That gives the fill switch a place to live.
std::vector<uint8_t> write_stroke_style(const std::optional<vector::ShapeStroke>& stroke, bool fill_enabled,
                                        float resolution) {
  const vector::ShapeStroke s = stroke.value_or(vector::ShapeStroke{});
  Descriptor d = psd::descriptor_of_class("strokeStyle");
  put(d, "strokeStyleVersion", {int32_t(2)});
  put(d, "strokeEnabled", {stroke.has_value()});
  put(d, "fillEnabled", {fill_enabled});
  // The width goes out in pixels, the one unit stroke_width takes as it is, so it comes back
  // without a conversion by resolution.
  put(d, "strokeStyleLineWidth", unit("#Pxl", s.width));
  put(d, "strokeStyleLineDashOffset", unit("#Pnt", s.dash_offset));
  put(d, "strokeStyleMiterLimit", {double(s.miter_limit)});
  // The remainder keeps an enum value outside the table from reading past its end; it wraps to one
  // of the three names.
  put(d, "strokeStyleLineCapType", enumerated("strokeStyleLineCapType", kCaps[size_t(s.cap) % 3]));
  put(d, "strokeStyleLineJoinType", enumerated("strokeStyleLineJoinType", kJoins[size_t(s.join) % 3]));
  put(d, "strokeStyleLineAlignment", enumerated("strokeStyleLineAlignment", kAligns[size_t(s.align) % 3]));
  put(d, "strokeStyleScaleLock", {false});
  put(d, "strokeStyleStrokeAdjust", {false});
  psd::DescList dashes;
  for (float v : s.dashes) dashes.values.push_back(unit("#Nne", v));
  put(d, "strokeStyleLineDashSet", {std::move(dashes)});
  put(d, "strokeStyleBlendMode", enumerated("BlnM", "Nrml"));
  // The reverse of the division on reading: 0.5 is written as 50.
  put(d, "strokeStyleOpacity", unit("#Prc", double(s.opacity) * 100));
  FillBlockDescriptor paint = fill_to_descriptor(s.paint);
  // Within a stroke style the paint is recognised by its class and not by a block key, so the
  // class is replaced with the one stroke_paint looks for.
  paint.descriptor.class_id = psd::desc_key_from_bytes(content_class(paint.key));
  put(d, "strokeStyleContent", obj(std::move(paint.descriptor)));
  put(d, "strokeStyleResolution", {double(resolution)});
  return psd::write_versioned_descriptor(d, 16);
}

// Gives a live shape only when the block describes it fully: one origin, not invalidated, not
// transformed and of a known type. In the other cases the shape is left as a plain path.
std::optional<vector::LiveShape> read_live_shape(std::span<const uint8_t> bytes) {
  if (bytes.size() < 4) return std::nullopt;
  const auto parsed = psd::parse_versioned_descriptor(bytes.subspan(4));
  if (!parsed) return std::nullopt;
  const auto* list = get_as<psd::DescList>(parsed->value.descriptor, "keyDescriptorList");
  // The model holds one live shape, so a block listing several origins, or none, is not taken as
  // live.
  if (!list || list->values.size() != 1) return std::nullopt;
  const auto* element = std::get_if<psd::DescObject>(&list->values[0].v);
  if (!element) return std::nullopt;
  const Descriptor& origin = element->descriptor;
  if (const bool* invalid = get_as<bool>(origin, "keyShapeInvalidated"); invalid && *invalid) return std::nullopt;
  // A transformed origin no longer describes the box it stores.
  if (const Descriptor* t = desc_value_object(psd::descriptor_get(origin, "Trnf"))) {
    static constexpr std::pair<std::string_view, double> kIdentity[] = {{"xx", 1}, {"xy", 0}, {"yx", 0},
                                                                        {"yy", 1}, {"tx", 0}, {"ty", 0}};
    if (!psd::descriptor_numbers_match(kIdentity, *t)) return std::nullopt;
  }
  // The type has to be a 32-bit integer; the same number stored as a double is refused.
  const int32_t* type = get_as<int32_t>(origin, "keyOriginType");
  if (!type) return std::nullopt;
  switch (*type) {
    // 1 is a plain rectangle, 2 a rounded one, 4 a line and 5 an ellipse; write_live_shape uses
    // the same numbers.
    case 1:
      if (const auto box = read_origin_box(origin)) return vector::LiveShape::Rect{*box, {}};
      return std::nullopt;
    case 2: {
      const Descriptor* radii = desc_value_object(psd::descriptor_get(origin, "keyOriginRRectRadii"));
      const auto box = read_origin_box(origin);
      if (!radii || !box) return std::nullopt;
      // The radii run top left, top right, bottom right, bottom left, and a missing one means a
      // square corner. The radii object itself must be there for this type.
      return vector::LiveShape::Rect{*box,
                                     {number(*radii, "topLeft").value_or(0), number(*radii, "topRight").value_or(0),
                                      number(*radii, "bottomRight").value_or(0),
                                      number(*radii, "bottomLeft").value_or(0)}};
    }
    case 4: {
      const auto from = read_origin_point(origin, "keyOriginLineStart");
      const auto to = read_origin_point(origin, "keyOriginLineEnd");
      if (!from || !to) return std::nullopt;
      // A line is read from its two end points; its stored box is not used. A missing weight
      // counts as 1.
      return vector::LiveShape::Line{*from, *to, number(origin, "keyOriginLineWeight").value_or(1.0)};
    }
    case 5:
      if (const auto box = read_origin_box(origin)) return vector::LiveShape::Ellipse{*box};
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// Nothing for a polygon, which has no origin type among those written here; the caller then drops
// the block or adds none.
std::optional<std::vector<uint8_t>> write_live_shape(const vector::LiveShape& live, float resolution) {
  if (std::holds_alternative<vector::LiveShape::Polygon>(live.value)) return std::nullopt;
  Descriptor origin = psd::descriptor_of_class("null");
  // The inverse of read_origin_box: {10, 20, 100, 50} is written as top 20, left 10, bottom 70,
  // right 110.
  const auto box_of = [](const std::array<double, 4>& r) {
    return quad("unitRect", {{{"Top ", r[1]}, {"Left", r[0]}, {"Btom", r[1] + r[3]}, {"Rght", r[0] + r[2]}}});
  };
  if (const auto* rect = std::get_if<vector::LiveShape::Rect>(&live.value)) {
    const auto& r = rect->radii;
    // One rounded corner is enough for type 2. With all radii 0 the shape is written as type 1,
    // without a radii object.
    const bool rounded = std::any_of(r.begin(), r.end(), [](double v) { return v != 0; });
    put(origin, "keyOriginType", {int32_t(rounded ? 2 : 1)});
    put(origin, "keyOriginResolution", {double(resolution)});
    if (rounded)
      put(origin, "keyOriginRRectRadii",
          obj(quad("radii", {{{"topRight", r[1]}, {"topLeft", r[0]}, {"bottomLeft", r[3]}, {"bottomRight", r[2]}}})));
    put(origin, "keyOriginShapeBBox", obj(box_of(rect->rect)));
  } else if (const auto* ellipse = std::get_if<vector::LiveShape::Ellipse>(&live.value)) {
    put(origin, "keyOriginType", {int32_t(5)});
    put(origin, "keyOriginResolution", {double(resolution)});
    put(origin, "keyOriginShapeBBox", obj(box_of(ellipse->rect)));
  } else {
    const auto& line = std::get<vector::LiveShape::Line>(live.value);
    put(origin, "keyOriginType", {int32_t(4)});
    put(origin, "keyOriginResolution", {double(resolution)});
    // The box is the same whichever way the line was drawn: from (50, 10) to (20, 40) gives top
    // 10, left 20, bottom 40, right 50. The direction survives in the start and end points.
    const double top = std::min(line.from.y, line.to.y), left = std::min(line.from.x, line.to.x);
    put(origin, "keyOriginShapeBBox",
        obj(quad("unitRect", {{{"Top ", top},
                               {"Left", left},
                               {"Btom", top + std::abs(line.from.y - line.to.y)},
                               {"Rght", left + std::abs(line.from.x - line.to.x)}}})));
    put(origin, "keyOriginLineEnd", obj(point(line.to.x, line.to.y)));
    put(origin, "keyOriginLineStart", obj(point(line.from.x, line.from.y)));
    put(origin, "keyOriginLineWeight", {line.weight});
    put(origin, "keyOriginLineArrowSt", {false});
    put(origin, "keyOriginLineArrowEnd", {false});
    put(origin, "keyOriginLineArrWdth", {0.0});
    put(origin, "keyOriginLineArrLngth", {0.0});
    put(origin, "keyOriginLineArrConc", {int32_t(0)});
  }
  put(origin, "keyOriginIndex", {int32_t(0)});
  Descriptor outer = psd::descriptor_of_class("null");
  // A list of exactly one origin, which is what read_live_shape requires.
  put(outer, "keyDescriptorList", {psd::DescList{{obj(std::move(origin))}}});
  // Four bytes ahead of the versioned descriptor; the reader skips them without looking at their
  // value.
  std::vector<uint8_t> out{0, 0, 0, 1};
  const std::vector<uint8_t> body = psd::write_versioned_descriptor(outer, 16);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// True as soon as one fill block decodes. The presence of a key is not enough, since a block that
// cannot be read says nothing about the fill.
bool any_fill_block_readable(std::span<const doc::PsdBlock> blocks) {
  for (const doc::PsdBlock& b : blocks) {
    const std::string_view key(b.key.data(), 4);
    // These three name the kind of fill in the block key, while "vscg" carries it in its first
    // four bytes and so needs the other reader.
    if ((key == "SoCo" || key == "GdFl" || key == "PtFl") && read_block_descriptor(key, bytes_of(b))) return true;
    if (key == "vscg" && read_vector_fill(bytes_of(b))) return true;
  }
  return false;
}

// Brings the layer's blocks in line with the shape, changing just those whose decoded content
// differs. The steps depend on each other: the fill step may add a block and decides
// `unreadable_fill`, and the stroke step needs both.
void sync_shape_blocks(const vector::ShapeContent& shape, std::vector<doc::PsdBlock>& blocks,
                       int32_t canvas_width, int32_t canvas_height, float resolution) {
  // A negative canvas size would turn into a huge unsigned number, so it is raised to 0 first.
  const auto w = uint32_t(std::max(canvas_width, 0)), h = uint32_t(std::max(canvas_height, 0));

  // Path.
  doc::PsdBlock* path_block = first_block(blocks, "vsms");
  // The same preference as on loading: "vsms" before "vmsk". Updating the other one would leave
  // the path that is read untouched.
  if (!path_block) path_block = first_block(blocks, "vmsk");
  if (!path_block || !vector_block_unchanged(w, h, shape.path, bytes_of(*path_block))) {
    // The path bytes kept with the shape are reused when they still describe this path on this
    // canvas, which saves them from being written anew.
    std::vector<uint8_t> bytes = shape.psd_raw && vector_block_unchanged(w, h, shape.path, *shape.psd_raw)
                                     ? *shape.psd_raw
                                     : write_path_block(shape.path, 0, w, h);
    if (path_block)
      path_block->data = shared(std::move(bytes));
    else
      append_block(blocks, "vmsk", std::move(bytes));
  }

  // Fill content: readers take "vscg" as the shape's fill, so it holds the fill, never the stroke paint.
  if (shape.fill)
    if (doc::PsdBlock* content = first_block(blocks, "vscg")) {
      // An existing block is updated here, but none is added for a shape whose fill is stored
      // under another key.
      const auto read = read_vector_fill(bytes_of(*content));
      // A block that does not decode is replaced as well, because the shape does have a fill to
      // write.
      if (!read || !vector::compare_fill(*read, *shape.fill)) content->data = shared(write_vector_fill(*shape.fill));
    }

  // Fill presence.
  bool unreadable_fill = false;
  // A shape without a fill still needs a fill block for the stroke style to switch off. An
  // existing one is left alone; with none, a default paint is added.
  if (!shape.fill) {
    const bool any = std::any_of(blocks.begin(), blocks.end(), [](const doc::PsdBlock& b) {
      return has_key(b, "SoCo") || has_key(b, "GdFl") || has_key(b, "PtFl") || has_key(b, "vscg");
    });
    // Remembers that the fill is missing in the model because no block could be read, which is not
    // the same as a fill that was switched off.
    if (any)
      unreadable_fill = !any_fill_block_readable(blocks);
    else
      append_block(blocks, "vscg", write_vector_fill(vector::default_stroke_paint()));
  }

  // Stroke style.
  const bool has_fill = shape.fill.has_value();
  if (doc::PsdBlock* style = first_block(blocks, "vstk")) {
    // The decoded stroke is compared, not the bytes, so a style with other units or extra keys is
    // kept while it means the same stroke.
    const auto read = read_stroke_style(bytes_of(*style), resolution);
    bool keep = read && read->stroke == shape.stroke;
    // The fill switch must match too, with one exception: when the file has the fill on but its
    // block cannot be read, the style stays, or saving would switch off a fill that was merely not
    // understood.
    if (keep) keep = read->fill_enabled == has_fill || (read->fill_enabled && !has_fill && unreadable_fill);
    if (!keep) style->data = shared(write_stroke_style(shape.stroke, has_fill, resolution));
  } else if (shape.stroke) {
    // No style block exists yet. A shape with a fill and no stroke gets none, since that is what a
    // missing block means on loading.
    append_block(blocks, "vstk", write_stroke_style(shape.stroke, has_fill, resolution));
  } else if (!has_fill && any_fill_block_readable(blocks)) {
    // Tells readers that the fill block present is switched off.
    append_block(blocks, "vstk", write_stroke_style(std::nullopt, false, resolution));
  }

  // Live shape.
  const auto origin = std::find_if(blocks.begin(), blocks.end(), [](const doc::PsdBlock& b) { return has_key(b, "vogk"); });
  // The search is done after the blocks above were added, because adding to the vector can make
  // earlier iterators invalid.
  if (origin != blocks.end()) {
    const auto read = read_live_shape(bytes_of(*origin));
    if (!shape.live) {
      // The shape is no longer live, so an origin that still reads as live is removed. One that
      // does not read as live cannot bring the old shape back and stays.
      if (read) blocks.erase(origin);
    } else if (!read || !(*read == *shape.live)) {
      // An outdated origin is rewritten, or erased when the new shape cannot be expressed, so that
      // it does not go on describing the old one.
      if (auto bytes = write_live_shape(*shape.live, resolution))
        origin->data = shared(std::move(*bytes));
      else
        blocks.erase(origin);
    }
  } else if (shape.live) {
    if (auto bytes = write_live_shape(*shape.live, resolution)) append_block(blocks, "vogk", std::move(*bytes));
  }
}

// Fills the shape from whatever blocks the lookup finds. A missing or unreadable path, fill or
// stroke block leaves that part as the caller had it.
void read_shape_blocks(vector::ShapeContent& shape, const BlockLookup& lookup, uint32_t canvas_width,
                       uint32_t canvas_height, float resolution) {
  auto path_bytes = lookup("vsms");
  if (!path_bytes) path_bytes = lookup("vmsk");
  if (path_bytes)
    if (auto read = read_path_block(*path_bytes, canvas_width, canvas_height)) shape.path = std::move(read->path);
  if (const auto content = lookup("vscg"))
    if (auto fill = read_vector_fill(*content)) shape.fill = std::move(fill);
  if (const auto style_bytes = lookup("vstk"))
    if (auto style = read_stroke_style(*style_bytes, resolution)) {
      // Assigned even when empty, so a readable style with its stroke off clears a stroke set
      // earlier.
      shape.stroke = std::move(style->stroke);
      // This has to follow the "vscg" step: run before it, the fill just switched off would be set
      // again.
      if (!style->fill_enabled) shape.fill.reset();
    }
  const auto origin = lookup("vogk");
  // Unlike the parts above, this is overwritten in every case, so a missing or unusable origin
  // clears an earlier live shape.
  shape.live = origin ? read_live_shape(*origin) : std::nullopt;
}

}  // namespace qv::io
