// Liquify, Puppet Warp and Perspective Warp: parameter readers, handlers, their shared commit and the smart-filter
// re-render, and the catalogue rows (registrar slot 45).
#include "commands/filter/warp_commands.hpp"

#include "algo/perspective_planes_json.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "algo/resample.hpp"
#include "algo/render_primitives.hpp"
#include "algo/warp_filter_names.hpp"
#include "base/memory.hpp"
#include "base/text.hpp"
#include "color/display_convert.hpp"
#include "commands/filter/filter_commands.hpp"
#include "commands/filter/registrar.hpp"
#include "doc/tree.hpp"
#include "edit/layers/free_transform.hpp"
#include "edit/layers/warp_steps.hpp"
#include "edit/smart/filters.hpp"
#include "edit/smart/object.hpp"
#include "edit/smart/warp.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using engine::Availability;
using engine::CommandError;
using engine::CommandResult;
using engine::CommandSpec;
using engine::Engine;
using nlohmann::json;

// Never fails: an absent, non-text or unrecognised value gives bicubic, unlike `mode` or `density`
// below, whose unknown text is refused. The match is case-sensitive, so "Nearest" also reads as
// bicubic.
raster::Interpolation warp_interpolation_param(const json& params) {
  if (!params.is_object()) return raster::Interpolation::Bicubic;
  const auto it = params.find("interpolation");
  if (it == params.end() || !it->is_string()) return raster::Interpolation::Bicubic;
  const std::string& s = it->get_ref<const std::string&>();
  if (s == "nearest" || s == "nearestNeighbor") return raster::Interpolation::Nearest;
  if (s == "bilinear") return raster::Interpolation::Bilinear;
  return raster::Interpolation::Bicubic;
}

// An empty result means the command may run, and a text is the reason it may not. The checks go
// from document to active layer to layer kind, so the reason names the first thing that stands in
// the way.
Availability warp_target_available(const Engine& engine) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return "no document open";
  if (!slot->active_layer_id) return "no active layer";
  const doc::Layer* layer = doc::find_layer(*slot->document, *slot->active_layer_id);
  if (!layer) return "no active layer";
  if (doc::layer_kind(layer->content) == doc::LayerKind::Raster) return std::nullopt;
  // A smart object qualifies only while it holds a cache. Without one it falls through to the same
  // refusal as a layer of any other kind.
  if (const auto* smart = std::get_if<doc::SmartObject>(&layer->content); smart && smart->cache) return std::nullopt;
  return fmt::format("needs a pixel layer or smart object (active layer is a {} layer)",
                     engine::layer_kind_display_name(*layer));
}

// Two routes leave here. A smart object gets a filter entry holding `id` and the parameters, and
// `op` is not called, since the pixels come later from render_warp_smart_filter. A raster layer
// has `op` rewrite its surface at once. `moves_pixels` turns on the background conversion and the
// position-lock test; Liquify passes false, Puppet Warp and Perspective Warp pass true.
CommandResult commit_layer_warp(Engine& engine, std::string_view id, const std::string& label, const json& params,
                                bool moves_pixels, const WarpPixelOp& op, const WarpMaskOp& mask_op) {
  auto target = engine::layer_arg_or_active(engine, params);
  if (!target) return engine::command_error(target.error());
  json smart_params = params;
  // The entry is attached straight to `layer_id`, so the stored parameters carry no layer of their
  // own. The rest is kept as given, because the re-render parses it again with the same readers as
  // the command.
  if (smart_params.is_object()) smart_params.erase("layer");
  if (!engine::active_slot(engine)) return engine::command_error(CommandError::no_active_document());
  const doc::LayerId layer_id = *target;
  return engine::commit_edit(engine, [&](doc::Document& d) -> engine::EditOutcome {
    // Held by value, so `mask` points at this local and not into the document being edited. A null
    // `mask` means there is no selection.
    const std::optional<raster::Surface> selection = d.selection;
    const raster::Surface* mask = selection ? &*selection : nullptr;
    // Only the id is carried into the edit. The layer has to be found again in `d`, the document
    // this edit changes, and it may be absent there.
    doc::Layer* layer = doc::find_layer(d, layer_id);
    if (!layer) return engine::edit_failure(CommandError::no_such_layer(layer_id));
    if (doc::layer_kind(layer->content) == doc::LayerKind::Smart) {
      doc::SmartFilter entry;
      entry.command = std::string(id);
      entry.params = base::JsonValue(smart_params);
      if (auto added = edit::apply_filter_as_smart_filter(d, layer_id, std::move(entry), mask); !added)
        return engine::edit_failure(std::move(added.error()));
    } else {
      // This must come before the lock test below: a background layer's position lock would
      // otherwise refuse each warp that moves pixels. Only the position and transparency locks are
      // lifted, and a lock that protects the pixels still refuses the edit.
      if (moves_pixels && doc::is_background_layer(d.layers, *layer)) {
        layer->locks.position = false;
        layer->locks.transparency = false;
        layer->name = "Layer 0";
      }
      if (layer->locks.locks_pixels() || (moves_pixels && layer->locks.position))
        return engine::edit_failure(CommandError::failed(fmt::format("layer \"{}\" is locked", layer->name)));
      // Layers that are neither smart nor raster end here, with the command's label in the
      // message.
      auto* pixels = std::get_if<raster::Surface>(&layer->content);
      if (!pixels)
        return engine::edit_failure(CommandError::failed(fmt::format("{} needs a pixel layer (rasterize it first)", label)));
      *pixels = op(*pixels, mask);
      // The layer mask is warped only when it is linked to the layer and the caller supplied
      // `mask_op`. In this file Perspective Warp does so; the other two leave the mask as it is.
      if (mask_op && layer->mask && layer->mask->linked) layer->mask->surface = mask_op(layer->mask->surface);
    }
    // The counterpart of unchanged(): "changed" is true whenever an edit was made, including a
    // filter entry added to a smart object. The handlers add their own figures to this object
    // afterwards.
    json value = json::object();
    value["layer"] = layer_id;
    value["changed"] = true;
    return engine::edit_result(label, std::nullopt, std::move(value));
  });
}

namespace {

// The bytes of a field over `rect` at `spacing` pixels per node (new_liquify_mesh's node count).
uint64_t liquify_field_bytes(const geom::Rect& rect, double spacing) {
  // Computed in double, because the node count of a huge canvas could overflow an integer product.
  // For 4000 x 3000 at spacing 2 this gives 2002 columns and 1502 rows, or 3,007,004 nodes; at 12
  // bytes each (two floats of displacement and one of freeze weight) that is 36,084,048 bytes.
  const double cols = std::ceil(double(rect.width()) / spacing) + 2, rows = std::ceil(double(rect.height()) / spacing) + 2;
  const double bytes = cols * rows * double(sizeof(std::array<float, 2>) + sizeof(float));
  // Converting a double beyond the range of uint64_t is undefined, so anything from 1.8e19, a
  // little under 2^64, becomes the largest value and the memory check sees an enormous request.
  return bytes >= 1.8e19 ? UINT64_MAX : uint64_t(bytes);
}

// The answer of a warp that has nothing to do. It is returned without going through commit_edit,
// so the document is not touched.
json unchanged(doc::LayerId id) { return json{{"layer", id}, {"changed", false}}; }

// Whether `id` names a smart object in the active document as it stands: such a layer takes a warp's
// smart filter even when the warp would move nothing.
bool is_smart_object_layer(const Engine& engine, doc::LayerId id) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  const doc::Layer* layer = slot ? doc::find_layer(*slot->document, id) : nullptr;
  return layer && doc::layer_kind(layer->content) == doc::LayerKind::Smart;
}

// A reader mismatch: where in the value it happened and what was there instead.
struct Mismatch {
  std::string text;
};

// `where` is a path that callers extend from the outside, so a nested mismatch reads like "bad
// `strokes`: stroke 0: `size`: expected a number, found ...". Stroke and pin numbers in it count
// from zero.
Mismatch expected_kind(std::string_view where, std::string_view want, const json& got) {
  return {fmt::format("{}: expected {}, found {}", where, want, algo::json_kind_name(got))};
}

// Integers and fractions are both taken, but a number written as text is refused. The range and
// finiteness of the value are not looked at here; the parse functions check those once all the
// items are read.
base::expected<double, Mismatch> read_number(std::string_view where, const json& v) {
  if (!v.is_number()) return base::unexpected(expected_kind(where, "a number", v));
  return v.get<double>();
}

// A tool or a stroke's samples read by the warp filters' own readers, their refusal placed after `where`.
template <class T>
base::expected<T, Mismatch> placed(std::string_view where, base::JsonResult<T> read) {
  if (!read) return base::unexpected(Mismatch{fmt::format("{}: {}", where, read.error())});
  return std::move(*read);
}

// The seven members of a stroke in their order, for both forms.
constexpr std::string_view kStrokeKeys[] = {"tool", "size", "density", "pressure", "rate", "points", "amount"};

// `k` is a position in kStrokeKeys, so the case numbers must stay in step with that array: 0 is
// the tool, 1 to 4 the four plain numbers, 5 the points, and the default case the amount. A new
// key needs a change in both places and in the "at most 7 values" message.
base::expected<void, Mismatch> read_stroke_member(algo::LiquifyStroke& s, size_t k, const json& v,
                                                  const std::string& where) {
  switch (k) {
    case 0: {
      auto t = placed(where, algo::liquify_tool_from_value(v));
      if (!t) return base::unexpected(t.error());
      s.tool = *t;
      return {};
    }
    case 1:
    case 2:
    case 3:
    case 4: {
      auto n = read_number(where, v);
      if (!n) return base::unexpected(n.error());
      (k == 1 ? s.size : k == 2 ? s.density : k == 3 ? s.pressure : s.rate) = *n;
      return {};
    }
    case 5: {
      auto samples = placed(where, algo::number_lists_from_value(v));
      if (!samples) return base::unexpected(samples.error());
      s.points = std::move(*samples);
      return {};
    }
    default: {
      // A null amount leaves the member unset, just as if it had not been given. A null size,
      // density, pressure or rate is refused as not being a number.
      if (v.is_null()) return {};
      auto n = read_number(where, v);
      if (!n) return base::unexpected(n.error());
      s.amount = *n;
      return {};
    }
  }
}

// Members that are not given keep the defaults of LiquifyStroke in both forms. The array form is
// positional and may stop early: ["bloat", 80] sets the tool and the size and nothing else. In the
// object form unknown keys are ignored.
base::expected<algo::LiquifyStroke, Mismatch> read_stroke(const json& v, size_t index) {
  algo::LiquifyStroke s;
  if (v.is_object()) {
    for (size_t k = 0; k < std::size(kStrokeKeys); ++k)
      if (auto it = v.find(kStrokeKeys[k]); it != v.end())
        if (auto r = read_stroke_member(s, k, *it, fmt::format("stroke {}: `{}`", index, kStrokeKeys[k])); !r)
          return base::unexpected(r.error());
    return s;
  }
  if (v.is_array()) {
    // Besides refusing surplus values, this bound keeps `k` inside kStrokeKeys in the loop below.
    if (v.size() > std::size(kStrokeKeys))
      return base::unexpected(Mismatch{fmt::format("stroke {}: at most 7 values, found {}", index, v.size())});
    for (size_t k = 0; k < v.size(); ++k)
      if (auto r = read_stroke_member(s, k, v[k], fmt::format("stroke {}: `{}`", index, kStrokeKeys[k])); !r)
        return base::unexpected(r.error());
    return s;
  }
  return base::unexpected(expected_kind(fmt::format("stroke {}", index), "an object or an array", v));
}

// The checks a stroke must pass before it reaches the field: the render-stroke commands' own.
std::optional<std::string> validate_stroke(const algo::LiquifyStroke& s) { return algo::validate_stroke(s.size, s.points); }

}  // namespace

// Absent strokes give an empty list and no error, which run_liquify answers as unchanged. `rect`
// serves only to choose the default node spacing, so the command and the re-render must pass the
// same canvas to get the same field.
base::expected<LiquifyParams, CommandError> parse_liquify_params(std::string_view id, const json& params,
                                                                 const geom::Rect& rect) {
  LiquifyParams out;
  const auto bad = [&](std::string text) { return base::unexpected(CommandError::invalid_params(id, text)); };
  if (params.is_object()) {
    if (auto it = params.find("strokes"); it != params.end()) {
      if (!it->is_array()) return bad(fmt::format("bad `strokes`: {}", expected_kind("strokes", "an array", *it).text));
      for (size_t i = 0; i < it->size(); ++i) {
        auto s = read_stroke((*it)[i], i);
        if (!s) return bad(fmt::format("bad `strokes`: {}", s.error().text));
        out.strokes.push_back(std::move(*s));
      }
    }
  }
  // A second pass, after every stroke has been read, so a value of the wrong kind in a later
  // stroke is reported before a bad size or point in an earlier one.
  for (const auto& s : out.strokes)
    if (auto why = validate_stroke(s)) return bad(*why);
  // The product is taken in double so that large sides cannot overflow. A 2048 x 2048 canvas has
  // 4,194,304 pixels and keeps a spacing of 2, while 3000 x 2000 has 6,000,000 and gets 4. An
  // explicit `meshSize` replaces either.
  const double area = double(rect.width()) * double(rect.height());
  out.mesh_size = area <= 4'200'000 ? 2.0 : 4.0;
  if (params.is_object())
    if (auto it = params.find("meshSize"); it != params.end() && !it->is_null()) {
      if (!it->is_number()) return bad("`meshSize` is px per field node (1..64)");
      const double m = it->get<double>();
      // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
      // lower limit also bounds the field at about one node per pixel.
      if (!(m >= 1 && m <= 64)) return bad("`meshSize` must be 1..64");
      out.mesh_size = m;
    }
  return out;
}

// The keys that speak to an open Liquify window (its "ui" object, or its settings and actions given
// alone): the window takes them while it is open, so any that reach the engine found none. Run as a
// filter they would replay no stroke and answer as if a commit had changed nothing.
constexpr std::string_view kLiquifySessionKeys[] = {
    "ui",   "commit",     "cancel",          "size",     "density",  "pressure",
    "rate", "tool",       "backdropOpacity", "showMesh", "showMask", "showBackdrop",
    "undo", "restoreAll", "reconstruct",     "maskAll",  "maskNone", "invertMask"};

// Only top-level keys are tested here, so "size" or "tool" inside a stroke passes while the same
// key beside "strokes" is refused. Parameters, target and memory are then all settled before the
// field is built, and the document is touched only by the final commit.
CommandResult run_liquify(Engine& engine, const json& params) {
  if (params.is_object())
    for (const std::string_view key : kLiquifySessionKeys)
      if (params.contains(key)) return engine::command_error(CommandError::failed("Liquify is not open"));
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  const doc::Document& current = *slot->document;
  // The field covers the canvas and not the layer's own bounds, which is also what
  // run_warp_smart_filter passes. Sides too large for a 32-bit rectangle are clamped.
  const geom::Rect canvas{0, 0, base::saturate_i32(current.width), base::saturate_i32(current.height)};
  auto parsed = parse_liquify_params("filter.liquify", params, canvas);
  if (!parsed) return engine::command_error(parsed.error());
  auto target = engine::layer_arg_or_active(engine, params);
  if (!target) return engine::command_error(target.error());
  // With no strokes even a smart object is left alone and gets no filter entry. The test further
  // down differs: there a smart object goes on although nothing moves.
  if (parsed->strokes.empty()) return unchanged(*target);
  // The field holds a displacement pair and a freeze weight per node, whatever the layer holds: a huge
  // canvas at one pixel per node is refused before anything is allocated.
  if (auto short_of = base::memory_shortfall("Liquify", liquify_field_bytes(canvas, parsed->mesh_size)))
    return engine::command_error(CommandError::failed(*short_of));
  const auto start = std::chrono::steady_clock::now();
  algo::LiquifyMesh mesh = algo::replay_liquify_strokes(canvas, parsed->mesh_size, parsed->strokes);
  // The comparison is negated so that a NaN displacement counts as movement. Strokes that leave
  // every node at zero displacement end as unchanged on a pixel layer.
  const bool moves = std::any_of(mesh.displacement.begin(), mesh.displacement.end(),
                                 [](const std::array<float, 2>& v) { return !(v[0] == 0 && v[1] == 0); });
  const bool smart = is_smart_object_layer(engine, *target);
  if (!moves && !smart) return unchanged(*target);
  const float largest = algo::max_liquify_displacement(mesh);
  // The operation borrows `mesh`, so it has to be run before this function returns.
  auto result = commit_layer_warp(engine, "filter.liquify", "Liquify", params, false,
                                  [&mesh](const raster::Surface& surface, const raster::Surface* selection) {
                                    return edit::liquify_step(mesh, surface, selection);
                                  });
  if (!result) return result;
  // The figures are added only when the result holds plain JSON. The time covers both the replay
  // and the commit, and a largest displacement that is not finite is answered as null because JSON
  // has no number for it.
  if (auto* value = std::get_if<json>(&*result)) {
    (*value)["ms"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    (*value)["maxDisplacement"] = std::isfinite(largest) ? json(double(largest)) : json(nullptr);
  }
  return result;
}

namespace {

constexpr std::string_view kPinsHelp = R"(each {"src":[x,y],"dst":[x,y],"rotate":deg?,"depth":n?})";

base::expected<std::array<double, 2>, Mismatch> read_point(std::string_view where, const json& v) {
  auto p = algo::json_point(where, v);
  if (!p) return base::unexpected(Mismatch{std::move(p.error())});
  return *p;
}

// `k` is a position in kPinKeys: 0 and 1 are the points, 2 the rotation, 3 the depth. For the last
// two, null means not given, which lets the array form skip the rotation and still pass a depth,
// as in [[10,10],[30,10],null,1].
base::expected<void, Mismatch> read_pin_member(algo::PuppetPin& pin, size_t k, const json& v, const std::string& where) {
  if (k < 2) {
    auto p = read_point(where, v);
    if (!p) return base::unexpected(p.error());
    (k == 0 ? pin.src : pin.dst) = *p;
    return {};
  }
  if (v.is_null()) return {};
  if (k == 2) {
    auto n = read_number(where, v);
    if (!n) return base::unexpected(n.error());
    pin.rotate = *n;
    return {};
  }
  // Unsigned values are compared as unsigned, because a very large one would turn negative if
  // converted to int64_t first. So 3000000000 is refused as above 2147483647, and 2.0 is refused
  // as well, being stored as a fraction.
  if (v.is_number_integer()) {
    const bool fits = v.is_number_unsigned() ? v.get<uint64_t>() <= uint64_t(std::numeric_limits<int32_t>::max())
                                             : v.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                                                   v.get<int64_t>() <= std::numeric_limits<int32_t>::max();
    if (fits) {
      pin.depth = static_cast<int32_t>(v.get<int64_t>());
      return {};
    }
  }
  return base::unexpected(expected_kind(where, "a 32-bit integer", v));
}

constexpr std::string_view kPinKeys[] = {"src", "dst", "rotate", "depth"};

// A pin must give both its points in either form; rotation and depth may be left out and then stay
// unset in the pin.
base::expected<algo::PuppetPin, Mismatch> read_pin(const json& v, size_t index) {
  algo::PuppetPin pin;
  if (v.is_object()) {
    for (size_t k = 0; k < std::size(kPinKeys); ++k) {
      const auto it = v.find(kPinKeys[k]);
      const std::string where = fmt::format("pin {}: `{}`", index, kPinKeys[k]);
      if (it == v.end()) {
        if (k < 2) return base::unexpected(Mismatch{fmt::format("{}: missing", where)});
        continue;
      }
      if (auto r = read_pin_member(pin, k, *it, where); !r) return base::unexpected(r.error());
    }
    return pin;
  }
  if (v.is_array()) {
    // The lower bound guarantees that both points are present, and the upper one keeps `k` inside
    // kPinKeys.
    if (v.size() < 2 || v.size() > 4)
      return base::unexpected(Mismatch{fmt::format("pin {}: expected 2 to 4 values, found {}", index, v.size())});
    for (size_t k = 0; k < v.size(); ++k)
      if (auto r = read_pin_member(pin, k, v[k], fmt::format("pin {}: `{}`", index, kPinKeys[k])); !r)
        return base::unexpected(r.error());
    return pin;
  }
  return base::unexpected(expected_kind(fmt::format("pin {}", index), "an object or an array", v));
}

}  // namespace

// The position of the name becomes the enum value, so kPuppetModeNames must list the modes in the
// order of PuppetMode. Only the input is lowered, so the names in the table have to be lower case
// already.
std::optional<algo::PuppetMode> parse_puppet_mode(std::string_view text) {
  const std::string s = base::ascii_lower(text);
  for (size_t i = 0; i < algo::kPuppetModeNames.size(); ++i)
    if (s == algo::kPuppetModeNames[i]) return static_cast<algo::PuppetMode>(i);
  return std::nullopt;
}

// Since the text is lowered first, "fewerPoints" and "morePoints" match the longer spellings here.
std::optional<algo::PuppetDensity> parse_puppet_density(std::string_view text) {
  const std::string s = base::ascii_lower(text);
  if (s == "fewer" || s == "fewerpoints") return algo::PuppetDensity::Fewer;
  if (s == "normal") return algo::PuppetDensity::Normal;
  if (s == "more" || s == "morepoints") return algo::PuppetDensity::More;
  return std::nullopt;
}

// Parameters that are not an object give the defaults with no pins. A `pins` value of the wrong
// kind is refused, while a `mode`, `density` or `expansion` of the wrong kind is ignored and keeps
// its default; only a wrong text or an expansion outside -200 to 200 is an error.
base::expected<algo::PuppetWarpParams, CommandError> parse_puppet_params(std::string_view id, const json& params) {
  algo::PuppetWarpParams out;
  const auto bad = [&](std::string text) { return base::unexpected(CommandError::invalid_params(id, text)); };
  if (!params.is_object()) return out;
  if (auto it = params.find("pins"); it != params.end()) {
    if (!it->is_array()) return bad(fmt::format("bad `pins` ({}): {}", kPinsHelp, expected_kind("pins", "an array", *it).text));
    for (size_t i = 0; i < it->size(); ++i) {
      auto pin = read_pin((*it)[i], i);
      if (!pin) return bad(fmt::format("bad `pins` ({}): {}", kPinsHelp, pin.error().text));
      out.pins.push_back(*pin);
    }
  }
  for (const algo::PuppetPin& p : out.pins)
    if (!std::isfinite(p.src[0]) || !std::isfinite(p.src[1]) || !std::isfinite(p.dst[0]) || !std::isfinite(p.dst[1]) ||
        (p.rotate && !std::isfinite(*p.rotate)))
      return bad("pin coordinates must be finite");
  if (auto it = params.find("mode"); it != params.end() && it->is_string()) {
    const std::string& text = it->get_ref<const std::string&>();
    auto mode = parse_puppet_mode(text);
    if (!mode) return bad(fmt::format("unknown mode \"{}\" (rigid|normal|distort)", text));
    out.mode = *mode;
  }
  if (auto it = params.find("density"); it != params.end() && it->is_string()) {
    const std::string& text = it->get_ref<const std::string&>();
    auto density = parse_puppet_density(text);
    if (!density) return bad(fmt::format("unknown density \"{}\" (fewer|normal|more)", text));
    out.density = *density;
  }
  if (auto it = params.find("expansion"); it != params.end() && it->is_number()) {
    const double e = it->get<double>();
    if (!std::isfinite(e) || std::abs(e) > 200) return bad("`expansion` must be -200..200 px");
    out.expansion = e;
  }
  return out;
}

// Serves both puppet commands. `id` names the command in error messages and is also stored in the
// smart filter entry, where render_warp_smart_filter later has to recognise it.
CommandResult run_puppet_warp(Engine& engine, const json& params, std::string_view id) {
  auto parsed = parse_puppet_params(id, params);
  if (!parsed) return engine::command_error(parsed.error());
  auto target = engine::layer_arg_or_active(engine, params);
  if (!target) return engine::command_error(target.error());
  const bool smart = is_smart_object_layer(engine, *target);
  // A pixel layer whose pins are at rest is left without an edit, while a smart object goes on and
  // receives the filter entry, which can then hold such pins.
  if (algo::puppet_pins_at_rest(parsed->pins) && !smart) return unchanged(*target);
  const raster::Interpolation interpolation = warp_interpolation_param(params);
  // Moved out only after the test above has read the pins; `parsed` must not be used from here on.
  // The operation borrows `warp`, which therefore has to outlive the commit.
  const algo::PuppetWarpParams warp = std::move(*parsed);
  return commit_layer_warp(
      engine, id, "Puppet Warp", params, true,
      [&warp, interpolation](const raster::Surface& surface, const raster::Surface* selection) {
        return edit::puppet_warp_step(warp, interpolation, surface, selection);
      });
}

namespace {

constexpr std::string_view kPlanesHelp = R"(each {"src":[4×[x,y]],"dst":[4×[x,y]]})";

}  // namespace

// "horizontal" selects Level and "vertical" selects Straighten. The short forms and "both" are
// accepted as well, in any letter case.
std::optional<algo::StraightenMode> parse_straighten_mode(std::string_view text) {
  const std::string s = base::ascii_lower(text);
  if (s == "h" || s == "horizontal" || s == "level") return algo::StraightenMode::Level;
  if (s == "v" || s == "vertical") return algo::StraightenMode::Straighten;
  if (s == "auto" || s == "both") return algo::StraightenMode::Both;
  return std::nullopt;
}

// Unlike pins or strokes, planes are required and may not be empty. The planes returned are
// already straightened, so callers must not straighten them again. Stored smart filter parameters
// keep the original corners along with "straighten", so each re-render repeats the same step from
// the same start.
base::expected<PerspectiveWarpParams, CommandError> parse_perspective_params(std::string_view id, const json& params) {
  const auto bad = [&](std::string text) { return base::unexpected(CommandError::invalid_params(id, text)); };
  const auto it = params.is_object() ? params.find("planes") : params.end();
  if (!params.is_object() || it == params.end()) return bad(R"(pass `planes`: [{"src":[[x,y]×4],"dst":[[x,y]×4]}])");
  if (!it->is_array())
    return bad(fmt::format("bad `planes` ({}): {}", kPlanesHelp, expected_kind("planes", "an array", *it).text));
  PerspectiveWarpParams out;
  auto planes = algo::plane_list_from_value(*it);
  if (!planes) return bad(fmt::format("bad `planes` ({}): {}", kPlanesHelp, planes.error()));
  out.planes = std::move(*planes);
  if (out.planes.empty()) return bad("`planes` is empty");
  for (const algo::PlaneQuad& q : out.planes)
    for (size_t c = 0; c < 4; ++c)
      if (!std::isfinite(q.src[c].x) || !std::isfinite(q.src[c].y) || !std::isfinite(q.dst[c].x) || !std::isfinite(q.dst[c].y))
        return bad("plane corners must be finite");
  if (auto s = params.find("straighten"); s != params.end() && s->is_string()) {
    const std::string& text = s->get_ref<const std::string&>();
    auto mode = parse_straighten_mode(text);
    if (!mode) return base::unexpected(edit::straighten_error(id, text));
    // Changes the planes in place. It comes after the finiteness test and before the degenerate
    // test, so that last test judges the quads that will really be drawn.
    algo::straighten_perspective_planes(out.planes, *mode);
  }
  // Built only to see whether it can be; the result is dropped, and run_perspective_warp builds
  // its own when it needs one.
  if (!algo::build_perspective_warp(out.planes)) return bad("a plane is degenerate (its corners must form a quad)");
  return out;
}

CommandResult run_perspective_warp(Engine& engine, const json& params, std::string_view id) {
  auto parsed = parse_perspective_params(id, params);
  if (!parsed) return engine::command_error(parsed.error());
  auto target = engine::layer_arg_or_active(engine, params);
  if (!target) return engine::command_error(target.error());
  const bool smart = is_smart_object_layer(engine, *target);
  const std::vector<algo::PlaneQuad>& planes = parsed->planes;
  // The planes compared here are the straightened ones, so corners that only straightening has
  // moved count as movement.
  if (!edit::perspective_planes_move(planes) && !smart) return unchanged(*target);
  const raster::Interpolation interpolation = warp_interpolation_param(params);
  // The pixel operation works from `planes`, but the mask needs the prepared form to get a point
  // map. Both operations hold references to these locals, so they must stay alive until the commit
  // is done.
  const auto prepared = algo::build_perspective_warp(planes);
  if (!prepared) return engine::command_error(CommandError::invalid_params(id, "a plane is degenerate (its corners must form a quad)"));
  const algo::PerspectivePlanes& p = *prepared;
  auto result = commit_layer_warp(
      engine, id, "Perspective Warp", params, true,
      [&planes, interpolation](const raster::Surface& surface, const raster::Surface* selection) {
        return edit::perspective_warp_step(planes, interpolation, surface, selection);
      },
      [&p](const raster::Surface& mask) { return edit::mask_follow_warp(edit::perspective_point_map(p), mask); });
  if (!result) return result;
  // Answers the corners actually used, which differ from those passed in when straightening has
  // changed them.
  if (auto* value = std::get_if<json>(&*result)) (*value)["planes"] = algo::plane_list_to_value(planes);
  return result;
}

// Produces the pixels for a stored entry by parsing its parameters again, without commit or target
// lookup. It takes no selection, because commit_layer_warp handed that over when it added the
// entry. An unknown id or unreadable parameters give no surface. A new warp command that stores
// its id on smart objects needs a branch here.
std::optional<raster::Surface> render_warp_smart_filter(std::string_view id, const json& params,
                                                        const raster::Surface& source, const geom::Rect& rect) {
  if (id == "filter.liquify") {
    auto parsed = parse_liquify_params(id, params, rect);
    // The memory check is repeated because this path does not pass through run_liquify. It must
    // come before the replay, which builds the field.
    if (!parsed || base::memory_shortfall("Liquify", liquify_field_bytes(rect, parsed->mesh_size))) return std::nullopt;
    return algo::apply_liquify_mesh(source, algo::replay_liquify_strokes(rect, parsed->mesh_size, parsed->strokes));
  }
  if (id == "edit.puppetWarp" || id == "layer.smartObjects.puppetWarp") {
    auto parsed = parse_puppet_params(id, params);
    if (!parsed) return std::nullopt;
    return edit::puppet_warp_surface(source, *parsed, warp_interpolation_param(params));
  }
  if (id == "edit.perspectiveWarp" || id == "layer.smartObjects.perspectiveWarp") {
    auto parsed = parse_perspective_params(id, params);
    if (!parsed) return std::nullopt;
    return edit::perspective_warp_surface(source, parsed->planes, warp_interpolation_param(params));
  }
  return std::nullopt;
}

namespace {

// A catalogue handler receives only the engine and the parameters, so these four wrappers bind the
// id that the shared functions need. Each id must equal the one in its catalogue row and in
// render_warp_smart_filter.
CommandResult run_edit_puppet_warp(Engine& engine, const json& params) {
  return run_puppet_warp(engine, params, "edit.puppetWarp");
}
CommandResult run_smart_object_puppet_warp(Engine& engine, const json& params) {
  return run_puppet_warp(engine, params, "layer.smartObjects.puppetWarp");
}
CommandResult run_edit_perspective_warp(Engine& engine, const json& params) {
  return run_perspective_warp(engine, params, "edit.perspectiveWarp");
}
CommandResult run_smart_object_perspective_warp(Engine& engine, const json& params) {
  return run_perspective_warp(engine, params, "layer.smartObjects.perspectiveWarp");
}

// The field is laid over the canvas, as the command laid it: the working region of a re-render also
// holds the object's content beyond the canvas, and a field over it would change the default node
// spacing and move every node.
std::optional<raster::Surface> run_warp_smart_filter(const doc::SmartFilter& filter, const raster::Surface& input,
                                                     const geom::Rect& canvas, const geom::Rect&) {
  return render_warp_smart_filter(filter.command, filter.params.get(), input, canvas);
}

// The defaults quoted in these texts are not read by any parser. A change to the node spacing in
// parse_liquify_params, or to a default in the parameter types, has to be repeated here by hand.
constexpr std::string_view kLiquifySynopsis =
    R"({"strokes":[{"tool":"forwardWarp|reconstruct|smooth|twirlCw|twirlCcw|pucker|bloat|pushLeft|freeze|thaw|reconstructAll","size":px=100,"density":0-100=50,"pressure":0-100=100,"rate":0-100=80,"points":[[x,y,pressure?]…],"amount":%? (reconstructAll)}…],"meshSize":px? (field resolution, px per node; default 2, or 4 above 4 MP),"layer":id?} — strokes replay in order on a fresh field; a selection limits the effect; on a smart object it becomes a smart filter)";
constexpr std::string_view kPuppetSynopsis =
    R"({"pins":[{"src":[x,y],"dst":[x,y],"rotate":deg?,"depth":n?}…],"mode":"rigid|normal|distort"="normal","density":"fewer|normal|more"="normal","expansion":px=2,"interpolation":"bicubic|bilinear|nearest","layer":id?} — mesh over the opaque region, as-rigid-as-possible; on a smart object it becomes a smart filter)";
constexpr std::string_view kPerspectiveSynopsis =
    R"({"planes":[{"src":[[x,y]×4],"dst":[[x,y]×4]}…] (corners clockwise from top-left; corners that coincide in src are linked),"straighten":"horizontal|vertical|auto"?,"interpolation":"bicubic|bilinear|nearest","layer":id?})";

}  // namespace

// Besides building the rows, this registers run_warp_smart_filter under "warp", which ties stored
// warp entries to their re-render. The call therefore has an effect beyond the list it returns.
std::vector<CommandSpec> distort_tool_command_specs() {
  edit::set_smart_filter_runner("warp", run_warp_smart_filter);
  std::vector<CommandSpec> out;
  out.push_back(CommandSpec{"filter.liquify", "Liquify\u2026", {"Filter"}, std::string(kLiquifySynopsis),
                            require_filter_target, run_liquify, "Cmd+Shift+X", true});
  // The two puppet rows share title and help but differ in id, menu and availability: this one
  // accepts a pixel layer or a cached smart object, the next requires an active smart object. The
  // two perspective rows are paired in the same way.
  out.push_back(CommandSpec{"edit.puppetWarp", "Puppet Warp", {"Edit"}, std::string(kPuppetSynopsis),
                            warp_target_available, run_edit_puppet_warp, std::nullopt, true});
  out.push_back(CommandSpec{"layer.smartObjects.puppetWarp", "Puppet Warp", {"Layer", "Smart Objects"},
                            std::string(kPuppetSynopsis), edit::require_active_smart_object, run_smart_object_puppet_warp,
                            std::nullopt, true});
  out.push_back(CommandSpec{"edit.perspectiveWarp", "Perspective Warp", {"Edit"}, std::string(kPerspectiveSynopsis),
                            warp_target_available, run_edit_perspective_warp, std::nullopt, true});
  out.push_back(CommandSpec{"layer.smartObjects.perspectiveWarp", "Perspective Warp", {"Layer", "Smart Objects"},
                            std::string(kPerspectiveSynopsis), edit::require_active_smart_object,
                            run_smart_object_perspective_warp, std::nullopt, true});
  return out;
}

}  // namespace qv::commands
