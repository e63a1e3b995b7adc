// Data sets applied to documents, the variables summary, and delimited lines split into fields.
#include "commands/variables/data_sets.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "algo/resample.hpp"
#include "base/memory.hpp"
#include "compose/preview.hpp"
#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "io/linked_file_read.hpp"
#include "io/open_save.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::commands {

using engine::CommandError;
using nlohmann::json;

namespace {

// Indexed by the enumerator's value, so the order must follow doc::ReplaceMethod.
constexpr std::string_view kMethodNames[] = {"fit", "fill", "asIs", "conform"};
// Listed row by row, three to a row, which is the order the alignment arithmetic in
// replace_pixels_variable counts on.
constexpr std::string_view kAlignNames[] = {"topLeft",    "topCenter",  "topRight",     "centerLeft", "center",
                                            "centerRight", "bottomLeft", "bottomCenter", "bottomRight"};

// Converting a double outside the int32 range is undefined, so the limits are tested first and NaN
// becomes 0. Halves round away from zero: -2.5 gives -3.
int32_t nearest_clamped(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

// The bounds of what a layer shows: its raster pixels, or the cached rendering of type, a shape or a
// smart object. Empty when there is nothing.
geom::Rect shown_bounds(const doc::Layer& layer) {
  // The content holds one alternative at a time, so at most one of these tests succeeds. Type,
  // shapes and smart objects without a cached rendering give an empty rectangle.
  const raster::Surface* s = std::get_if<raster::Surface>(&layer.content);
  if (const auto* t = std::get_if<doc::TextContent>(&layer.content); t && t->cache) s = &*t->cache;
  if (const auto* sh = std::get_if<vector::ShapeContent>(&layer.content); sh && sh->cache) s = &*sh->cache;
  if (const auto* so = std::get_if<doc::SmartObject>(&layer.content); so && so->cache) s = &*so->cache;
  return s ? raster::surface_content_bounds(*s) : geom::Rect{};
}

// Scales the image at the path against the area the layer now shows, aligns it there and puts it
// in as the layer's pixels. The layer is written last, after each step that can fail, so an error
// leaves it untouched.
base::expected<void, CommandError> replace_pixels_variable(doc::Document& document, doc::LayerId id,
                                                           const doc::VarKind::PixelReplacement& how,
                                                           const std::string& path) {
  geom::Rect target;
  if (const doc::Layer* layer = doc::find_layer(document, id)) target = shown_bounds(*layer);
  // A layer that shows nothing takes the whole canvas as its target; with a canvas of no area
  // there is nothing to do, and that counts as success.
  if (target.empty()) {
    if (document.width == 0 || document.height == 0) return {};
    target = doc::canvas_rect(document);
  }
  auto bytes = io::read_linked_file(path);
  if (!bytes) return base::unexpected(CommandError::failed("read `" + path + "`: " + bytes.error()));
  auto opened = io::open_document(path, *bytes);
  if (!opened) return base::unexpected(CommandError::failed("`" + path + "`: " + opened.error().text()));
  // The encoded file is no longer needed once decoded, so its memory is released before the
  // compositing and scaling below.
  bytes->clear();
  bytes->shrink_to_fit();
  const doc::Document& image = opened->document;
  const double tw = std::max<double>(target.width(), 0), th = std::max<double>(target.height(), 0);
  // At least 1, so the scale factors never divide by zero.
  const double iw = std::max<double>(image.width, 1), ih = std::max<double>(image.height, 1);
  double sx = tw / iw, sy = th / ih;
  // For a 200 x 100 target and a 400 x 400 image, sx is 0.5 and sy 0.25. Fit uses 0.25 for both
  // (100 x 100), Fill 0.5 (200 x 200), AsIs keeps 400 x 400, and Conform keeps both factors and
  // stretches to 200 x 100.
  switch (how.method) {
    case doc::ReplaceMethod::Fit: sx = sy = std::min(sx, sy); break;
    case doc::ReplaceMethod::Fill: sx = sy = std::max(sx, sy); break;
    case doc::ReplaceMethod::AsIs: sx = sy = 1; break;
    case doc::ReplaceMethod::Conform: break;
  }
  const raster::PixelFormat format = doc::layer_pixel_format(document);
  // The decoded image is bounded by the decoders' limits; its scaled copy is not (Fill into a board of
  // 300000 pixels a side), so the resampling's memory is asked for before it starts.
  raster::Surface placed = compose::composite_to_surface(image, format);
  // Scales that are 1 but for rounding error skip the resampling, leaving the pixels exactly as
  // composited.
  if (std::fabs(sx - 1) > 1e-9 || std::fabs(sy - 1) > 1e-9) {
    if (auto short_of = base::memory_shortfall("Apply Data Set", algo::resize_surface_bytes(placed, sx, sy, {},
                                                                                           algo::ResampleMethod::Bicubic)))
      return base::unexpected(CommandError::failed(*short_of));
    placed = algo::resize_surface(placed, sx, sy, algo::ResampleMethod::Bicubic);
  }
  // The remainder gives the column and the quotient the row, each as 0, a half or 1. centerRight
  // is 5: column 2 gives fx 1, row 1 gives fy 0.5.
  const double fx = double(int(how.align) % 3) / 2, fy = double(int(how.align) / 3) / 2;
  // The fraction shares out the space left over. With x0 10, a target 200 wide and an image 100
  // wide, centring gives 10 + 100 * 0.5 = 60. An image larger than the target makes the space
  // negative, so it overhangs instead.
  const int32_t dx = nearest_clamped(target.x0 + (tw - sx * iw) * fx);
  const int32_t dy = nearest_clamped(target.y0 + (th - sy * ih) * fy);
  placed = raster::offset_surface(placed, dx, dy);
  // Matters when the placed image reaches past the target, as Fill and AsIs can make it.
  if (how.clip) placed = algo::crop_surface(placed, target);
  if (doc::Layer* layer = doc::find_layer(document, id))
    if (auto* pixels = std::get_if<raster::Surface>(&layer->content)) *pixels = std::move(placed);
  return {};
}

json value_json(const doc::VarValue& v) {
  if (const auto* b = std::get_if<doc::VarValue::Visibility>(&v.value)) return b->value;
  if (const auto* t = std::get_if<doc::VarValue::Text>(&v.value)) return t->value;
  return std::get<doc::VarValue::Pixels>(v.value).path;
}

// Follows the order of the alternatives in doc::VarValue, so reordering them would mislabel values
// here and break the index comparison in apply_data_set.
const char* value_kind(const doc::VarValue& v) {
  switch (v.value.index()) {
    case 0: return "visibility";
    case 1: return "text";
    default: return "pixels";
  }
}

}  // namespace

// A missing member and one that is not a string both give null. The pointer leads into the object
// itself, so it holds only while that object lives unchanged.
const std::string* string_member(const json& object, std::string_view key) {
  const json* v = engine::CommandParams{{}, &object}.get(key);
  return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

// The mask keeps the index inside the four names.
std::string_view replace_method_name(doc::ReplaceMethod m) { return kMethodNames[static_cast<size_t>(m) & 3]; }
std::string_view replace_align_name(doc::ReplaceAlign a) {
  // Values past the end are held to the last name, bottomRight.
  return kAlignNames[std::min<size_t>(static_cast<size_t>(a), 8)];
}

// Values are applied in order, straight into the document. If an image fails to load, the values
// before it stay applied, so a caller that needs all or nothing should pass a copy, as the export
// does.
base::expected<void, CommandError> apply_data_set(doc::Document& document, std::span<const doc::VariableDef> defs,
                                                  std::span<const doc::DataValue> values) {
  if (defs.empty()) return {};
  for (const doc::DataValue& v : values) {
    const auto def = std::find_if(defs.begin(), defs.end(), [&](const doc::VariableDef& d) { return d.name == v.variable; });
    // A value whose variable is no longer defined, or is now of another kind, is skipped and is
    // not an error.
    if (def == defs.end()) continue;
    // The value kinds and the definition kinds are listed in the same order.
    if (def->kind.value.index() != v.value.value.index()) continue;
    if (const auto* shown = std::get_if<doc::VarValue::Visibility>(&v.value.value)) {
      if (doc::Layer* layer = doc::find_layer(document, def->layer)) layer->visible = shown->value;
    } else if (const auto* text = std::get_if<doc::VarValue::Text>(&v.value.value)) {
      if (doc::Layer* layer = doc::find_layer(document, def->layer))
        if (auto* content = std::get_if<doc::TextContent>(&layer->content)) {
          content->text = text->value;
          // The runs, paragraphs and cached rendering belong to the old text and must go with it.
          // Until the layer is rendered again, shown_bounds finds nothing for it.
          content->runs.clear();
          content->paragraphs.clear();
          content->cache.reset();
        }
    } else {
      const auto& pixels = std::get<doc::VarValue::Pixels>(v.value.value);
      // Cannot throw: the kinds were compared above, so a pixel value always meets a pixel
      // definition here.
      const auto& how = std::get<doc::VarKind::PixelReplacement>(def->kind.value);
      if (auto r = replace_pixels_variable(document, def->layer, how, pixels.path); !r) return r;
    }
  }
  return {};
}

json variables_summary(const doc::Variables& vars) {
  json defs = json::array();
  for (const doc::VariableDef& d : vars.defs) {
    json o{{"name", d.name}, {"layer", d.layer}};
    if (std::holds_alternative<doc::VarKind::Visibility>(d.kind.value)) {
      o["type"] = "visibility";
    } else if (std::holds_alternative<doc::VarKind::TextReplacement>(d.kind.value)) {
      o["type"] = "textReplacement";
    } else {
      // Only pixel replacements carry method, align and clip; the other two types have just name,
      // layer and type.
      const auto& p = std::get<doc::VarKind::PixelReplacement>(d.kind.value);
      o["type"] = "pixelReplacement";
      o["method"] = replace_method_name(p.method);
      o["align"] = replace_align_name(p.align);
      o["clip"] = p.clip;
    }
    defs.push_back(std::move(o));
  }
  json sets = json::array();
  for (const doc::DataSet& s : vars.data_sets) {
    json values = json::array();
    for (const doc::DataValue& v : s.values)
      values.push_back({{"variable", v.variable}, {"kind", value_kind(v.value)}, {"value", value_json(v.value)}});
    sets.push_back({{"name", s.name}, {"values", std::move(values)}});
  }
  return {{"defs", std::move(defs)}, {"dataSets", std::move(sets)},
          {"active", vars.active ? json(*vars.active) : json(nullptr)}};
}

engine::CommandResult describe_variables_json(const engine::Engine& engine) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  return engine::CommandValue(variables_summary(slot->document->variables));
}

// Double quotes protect delimiters, and a doubled quote inside them stands for one: a,"b,""c""",d
// gives a, then b,"c", then d. A quote may open in the middle of a field, and one left open runs
// to the end of the line.
std::vector<std::string> split_delimited_line(std::string_view line, std::string_view delimiter) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (!delimiter.empty() && line.substr(i, delimiter.size()) == delimiter) {
      // UTF-8 is self-synchronising: a whole encoded code point can only match at a character start.
      fields.push_back(std::move(field));
      // A moved-from string has no specified content, so it is cleared before the next field is
      // gathered.
      field.clear();
      // One less than the delimiter's length, because the loop adds the last step itself.
      i += delimiter.size() - 1;
    } else {
      field += c;
    }
  }
  // The last field has no delimiter after it. Adding it here means "a," gives "a" and "", and an
  // empty line still gives one empty field.
  fields.push_back(std::move(field));
  return fields;
}

}  // namespace qv::commands
