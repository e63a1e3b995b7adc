// Tree, Flame and Picture Frame: their strict parameter records, the choices made before drawing, and
// the output step that draws a primitive list into a layer.
#include "commands/filter/render_commands.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "algo/flame_generator.hpp"
#include "algo/frame_generator.hpp"
#include "algo/tree_generator.hpp"
#include "base/json_quote.hpp"
#include "base/memory.hpp"
#include "commands/filter/extended_params.hpp"
#include "commands/filter/registrar.hpp"
#include "doc/tree.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "engine/snapshot_job.hpp"
#include "vector/coverage.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// JSON has no NaN or infinity, so such a component becomes null: {1, NaN, 0, 1} gives [1, null, 0,
// 1]. RecordReader::color skips the null and keeps the record's default for that component.
json color_array(const color::Rgba& c) {
  json out = json::array();
  for (float v : c) out.push_back(std::isfinite(v) ? json(v) : json(nullptr));
  return out;
}

// Reduces a name to what comparisons care about: "Vine-With Flowers" and "vineWithFlowers" both
// become "vinewithflowers". The cast to unsigned char is needed because std::tolower is undefined
// for negative values, which bytes of non-ASCII text can have.
std::string name_key(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '-' || c == '_') continue;
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

// A strict reader over the normalised parameters: the first wrong value ends the read with its
// description; absent keys keep the record's defaults.
class RecordReader {
 public:
  // Keeps a reference, so the JSON must outlive the reader; the callers pass a local that they no
  // longer change once reading begins.
  explicit RecordReader(const json& params) : params_(params) {}

  // Takes integers as well as fractions and narrows them to float. Only the type is checked here,
  // not the range, and a refused value leaves `out` as it was.
  void number(std::string_view key, float& out) {
    const json* v = find(key);
    if (!v) return;
    if (!v->is_number()) return fail(fmt::format("`{}` must be a number", key));
    out = static_cast<float>(v->get<double>());
  }
  // Takes integers only: 3 is read, while 3.0, -1 and "3" are refused.
  void whole(std::string_view key, uint32_t& out) {
    const json* v = find(key);
    if (!v) return;
    // The JSON library keeps non-negative integers from parsed text as unsigned, but integers
    // built from signed C++ values as signed, so both forms have to be accepted.
    if (v->is_number_unsigned() && v->get<uint64_t>() <= UINT32_MAX) {
      out = static_cast<uint32_t>(v->get<uint64_t>());
      return;
    }
    // Unsigned values above the limit also get here, as they count as integers too. 5000000000
    // fails the upper bound, and values from 2^63 on turn negative in the conversion and fail the
    // lower one.
    if (v->is_number_integer() && v->get<int64_t>() >= 0 && v->get<int64_t>() <= int64_t{UINT32_MAX}) {
      out = static_cast<uint32_t>(v->get<int64_t>());
      return;
    }
    fail(fmt::format("`{}` must be an unsigned integer (0..4294967295), got {}", key,
                     base::json_for_message(*v)));
  }
  void boolean(std::string_view key, bool& out) {
    const json* v = find(key);
    if (!v) return;
    if (!v->is_boolean()) return fail(fmt::format("`{}` must be true or false", key));
    out = v->get<bool>();
  }
  // Sets no error. A null component is skipped, so the default already in `out` stays for it.
  void color(std::string_view key, std::array<float, 4>& out) {
    const json* v = find(key);
    if (!v) return;
    // Normalising left only four-number arrays (non-finite components as null).
    for (size_t i = 0; i < 4 && i < v->size(); ++i)
      if ((*v)[i].is_number()) out[i] = static_cast<float>((*v)[i].get<double>());
  }
  // Compares exactly, unlike enum_index_from_name, so "Normal" does not match "normal". The
  // position in the list is cast to the enum, so the names must stand in the enumerators' order,
  // counted from 0.
  template <class E, size_t N>
  void choice(std::string_view key, const std::string_view (&names)[N], E& out) {
    const json* v = find(key);
    if (!v) return;
    if (v->is_string())
      for (size_t i = 0; i < N; ++i)
        if (names[i] == v->get_ref<const std::string&>()) {
          out = static_cast<E>(i);
          return;
        }
    // Joins the accepted names for the message, for instance "normal|violent|flat".
    std::string accepted;
    for (size_t i = 0; i < N; ++i) accepted += (i ? "|" : "") + std::string(names[i]);
    fail(fmt::format("`{}` must be one of {}, got {}", key, accepted, base::json_for_message(*v)));
  }

  // Meant to be asked once after the last read. Until then the record may be partly filled and
  // must not be used.
  const std::optional<std::string>& error() const { return error_; }

 private:
  // After the first error this finds nothing, which turns the remaining reads into no-ops; that is
  // how callers can list their reads without a check after each one.
  const json* find(std::string_view key) const {
    if (error_) return nullptr;
    auto it = params_.find(key);
    return it == params_.end() ? nullptr : &*it;
  }
  void fail(std::string text) {
    if (!error_) error_ = std::move(text);
  }

  const json& params_;
  std::optional<std::string> error_;
};

// Wrong render parameters are answered as a `failed` error with this prefix, not through
// invalid_params.
CommandResult invalid_parameters(const std::string& description) {
  return command_error(CommandError::failed("invalid parameters: " + description));
}

// The position plus one is the frame number: "ivy" is 3. Parsing a name and answering one both use
// this order, so moving an entry changes what a number means.
constexpr std::string_view kFrameNames[] = {"vineWithFlowers", "vineWithLeaves", "ivy",        "roses",
                                            "daisies",         "berries",        "bamboo",     "waves",
                                            "zigzag",          "dots",           "rope",       "scallops",
                                            "doubleLine",      "snowflakes",     "stars",      "hearts"};
// This list and the two after it are read by RecordReader::choice, which casts the position to the
// enum; their order has to follow the enumerators.
constexpr std::string_view kFlameTypes[] = {"oneFlameAlongPath",           "multipleFlamesAlongPath",
                                            "multipleFlamesPathDirections", "multipleFlamesVariousLength",
                                            "candleLight",                  "multipleFlamesOneDirection"};
constexpr std::string_view kFlameStyles[] = {"normal", "violent", "flat"};
constexpr std::string_view kFlameShapes[] = {"parallel", "toCenter", "spread", "oval", "pointed"};

// The name answered for a number: entry 1 for 0, the last for numbers past the end.
std::string_view entry_name(std::span<const std::string_view> names, uint32_t n) {
  // With the 16 frame names, 3 gives index 2 and 99 gives index 15. The list must not be empty, as
  // the subtraction would wrap around.
  const size_t i = n == 0 ? 0 : std::min<size_t>(n, names.size()) - 1;
  return names[i];
}

// active_slot takes a mutable engine, hence the cast; the const result keeps the callers here to
// reading.
const DocumentSlot* current_slot(const Engine& engine) {
  return active_slot(const_cast<Engine&>(engine));
}

// Gives an empty rectangle without a document. The tree and frame commands check for a slot before
// they call it.
geom::Rect canvas_of(const Engine& engine) {
  const DocumentSlot* slot = current_slot(engine);
  return slot ? doc::canvas_rect(*slot->document) : geom::Rect{};
}

// The sizes are compared first because this form of std::equal reads as many characters from `b`
// as `a` has.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

using Polylines = std::vector<std::vector<std::array<float, 2>>>;

// The polylines of the path the flame follows: a saved path named by "path", else the work path, else
// the first saved path; empty when none yields points.
Polylines flame_path_polylines(const doc::Document& d, const json& received) {
  const vector::Path* path = nullptr;
  // `received` has to be the request as it came in, because normalize_render_params removes "path"
  // from its copy.
  const json* named = received.is_object() && received.contains("path") ? &received["path"] : nullptr;
  // A missing, empty or non-string "path", or "work" in any letter case, counts as no name and
  // leads to the work path branch.
  if (named && named->is_string() && !named->get_ref<const std::string&>().empty() &&
      !ascii_equal_ignoring_case(named->get_ref<const std::string&>(), "work")) {
    // Names match exactly and the first of several equal ones wins. If none matches, `path` stays
    // null and the result is empty; the work path is not tried in its place.
    for (const doc::NamedPath& p : d.paths)
      if (p.name == named->get_ref<const std::string&>()) {
        path = &p.path;
        break;
      }
  } else if (d.work_path) {
    path = &*d.work_path;
  } else if (!d.paths.empty()) {
    path = &d.paths.front().path;
  }
  Polylines out;
  if (!path) return out;
  for (const vector::FlatSubpath& sub : vector::flatten_subpaths(*path, 0.5)) {
    std::vector<std::array<float, 2>> line;
    line.reserve(sub.points.size() + 1);
    for (const geom::Point& p : sub.points) line.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
    // Has to come before the closing step, since front() on an empty line is undefined.
    if (line.empty()) continue;
    // Repeating the first point makes the closing segment explicit, as a polyline has no closed
    // flag of its own. The reserve above leaves room for it.
    if (sub.closed) line.push_back(line.front());
    out.push_back(std::move(line));
  }
  return out;
}

// The low arch across the lower canvas (a single point for a candle) that flames follow without a path.
Polylines default_flame_polylines(const geom::Rect& canvas, algo::FlameType type) {
  // A canvas with a negative extent counts as zero wide or high, so the points never lie on the
  // negative side.
  const float w = static_cast<float>(std::max<int64_t>(0, canvas.width()));
  const float h = static_cast<float>(std::max<int64_t>(0, canvas.height()));
  // One line of a single point: on a 1000 by 800 canvas it is (500, 600).
  if (type == algo::FlameType::CandleLight) return {{{0.5f * w, 0.75f * h}}};
  std::vector<std::array<float, 2>> arch;
  // Makes 33 points from 15% to 85% of the width. On a 1000 by 800 canvas the ends lie at (150,
  // 640) and (850, 640), and the sine lifts the middle, t = 0.5, to (500, 576).
  for (int i = 0; i <= 32; ++i) {
    const float t = static_cast<float>(i) / 32.0f;
    arch.push_back({(0.15f + 0.7f * t) * w, (0.8f - 0.08f * std::sin(std::numbers::pi_v<float> * t)) * h});
  }
  return {std::move(arch)};
}

}  // namespace

// Works on a copy and leaves the request alone, which the callers need: they still read "layer",
// "newLayer" and "path" from the original. What remains is the input for RecordReader.
json normalize_render_params(const json& params, std::span<const std::string_view> color_keys) {
  json out = params.is_object() ? params : json::object();
  out.erase("layer");
  out.erase("newLayer");
  out.erase("path");
  for (std::string_view key : color_keys) {
    auto it = out.find(key);
    if (it == out.end()) continue;
    // The colour is read before the erase, which invalidates the iterator. A value that
    // filter_color cannot read is dropped, so it behaves like an absent key and the record's
    // default applies.
    const std::optional<color::Rgba> c = filter_color(*it);
    out.erase(it);
    if (c) out[std::string(key)] = color_array(*c);
  }
  return out;
}

// Replaces a name by its number, counted from 1, in place: "Vine with flowers" becomes 1 in the
// frame list. An absent key or a value that is not text passes as true, and RecordReader::whole
// judges it later. On false the value is left unchanged, so the caller can quote it in its
// message.
bool enum_index_from_name(json& params, std::string_view key, std::span<const std::string_view> names) {
  auto it = params.find(key);
  if (it == params.end() || !it->is_string()) return true;
  const std::string wanted = name_key(it->get_ref<const std::string&>());
  for (size_t i = 0; i < names.size(); ++i)
    if (name_key(names[i]) == wanted) {
      *it = static_cast<uint32_t>(i + 1);
      return true;
    }
  return false;
}

// The shared last step of the three commands: picks or creates the layer, limits drawing to the
// canvas and selection, draws, and builds the answer. `params` must be the original request,
// because the normalised copy has lost "layer" and "newLayer". The edit may run later, so its
// lambda captures ids and copies and no slot pointer.
CommandResult render_primitives_into_layer(Engine& engine, std::string_view id, std::string_view label,
                                           const json& params, std::vector<algo::RenderPrimitive> primitives,
                                           const json& extra) {
  bool want_new = false;
  if (auto refused = read_flags({id, &params}, {{"newLayer", &want_new}})) return command_error(std::move(*refused));
  std::optional<doc::LayerId> named;
  if (params.is_object()) {
    // A "layer" that is negative, fractional or not a number is passed over without an error, and
    // the active layer becomes the candidate.
    if (auto it = params.find("layer"); it != params.end()) {
      if (it->is_number_unsigned())
        named = it->get<doc::LayerId>();
      else if (it->is_number_integer() && it->get<int64_t>() >= 0)
        named = static_cast<doc::LayerId>(it->get<int64_t>());
    }
  }
  const DocumentSlot* slot = current_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  // Taken now, by value, so that the edit uses the layer that was active when the command was
  // given.
  const std::optional<doc::LayerId> active = slot->active_layer_id;
  const std::string history_label(label);
  std::string layer_name(label);
  while (layer_name.ends_with("\u2026")) layer_name.resize(layer_name.size() - std::string_view("\u2026").size());

  // Drawing over a large canvas takes seconds: a background job when the caller allows one, drawing on
  // its own copies of the primitives and settings.
  return commit_edit_in_background(
      engine, history_label,
      EditFn([named, want_new, active, history_label, layer_name, primitives = std::move(primitives),
              extra](doc::Document& d) -> EditOutcome {
    // An explicit layer goes before the active one. If the candidate does not exist or is not a
    // raster layer, or a new layer was asked for, the else branch makes one and does not fail.
    const std::optional<doc::LayerId> candidate = named ? named : active;
    doc::LayerId target = 0;
    bool created = false;
    const doc::Layer* existing = candidate ? doc::find_layer(d, *candidate) : nullptr;
    if (existing && !want_new && doc::layer_kind(existing->content) == doc::LayerKind::Raster) {
      target = *candidate;
    } else {
      doc::Layer layer = doc::new_layer(layer_name, raster::new_surface(doc::layer_pixel_format(d)));
      target = doc::insert_layer(d, active, std::move(layer));
      created = true;
    }
    // Drawing never leaves the canvas. With a selection the area shrinks further to the part of
    // the selection's content that lies on the canvas, and the mask is passed on to the drawing
    // call.
    geom::Rect clip = doc::canvas_rect(d);
    std::optional<raster::Surface> mask;
    if (d.selection) {
      mask = *d.selection;
      clip = geom::rect_intersect(raster::surface_content_bounds(*mask), clip);
      // Brings each empty intersection to the same default rectangle before it is used for the
      // memory estimate.
      if (clip.empty()) clip = {};
    }
    // Looked up again by id, since inserting a layer may have moved the others and `existing` may
    // point to an old place or be null.
    doc::Layer* layer = doc::find_layer(d, target);
    if (!layer) return edit_failure(CommandError::no_such_layer(target));
    auto* surface = std::get_if<raster::Surface>(&layer->content);
    if (!surface) return edit_failure(CommandError::failed("not a pixel layer"));
    // Asked before drawing starts, so a shortage ends the edit with an error while nothing has
    // been drawn. An estimate that cannot be given counts as the largest possible size.
    if (auto short_of = base::memory_shortfall(
            layer_name, algo::render_primitives_bytes(*surface, primitives, clip).value_or(UINT64_MAX)))
      return edit_failure(CommandError::failed(*short_of));
    // An empty area skips the drawing, yet the edit still succeeds: the answer then has null
    // bounds, and a layer created above stays, without content.
    const geom::Rect drawn = clip.empty() ? geom::Rect{}
                                          : algo::render_primitives(*surface, primitives, clip, mask ? &*mask : nullptr);
    raster::drop_default_tiles(*surface);

    json result = json::object();
    result["layer"] = target;
    result["newLayer"] = created;
    result["bounds"] = drawn.empty() ? json(nullptr) : json::array({drawn.x0, drawn.y0, drawn.x1, drawn.y1});
    result["primitives"] = primitives.size();
    // Copied last, so a key in `extra` would replace a standard one of the same name. The callers
    // add "treeType", "usedPath" or "frame".
    if (extra.is_object())
      for (auto it = extra.begin(); it != extra.end(); ++it) result[it.key()] = it.value();
    // The id is passed on only for a layer created here; drawing into an existing layer passes
    // none.
    return edit_result(history_label, created ? std::optional<doc::LayerId>(target) : std::nullopt, std::move(result));
  }));
}

// Goes from request to record to primitives: names become numbers, implied switches are filled in,
// the reader fills the record, and the primitives go to the shared output step.
CommandResult run_render_tree(Engine& engine, const json& params) {
  static constexpr std::string_view kColors[] = {"leavesColor", "branchesColor"};
  json p = normalize_render_params(params, kColors);
  const std::span<const std::string_view> names = algo::tree_type_names();
  if (!enum_index_from_name(p, "baseTreeType", names))
    return invalid_parameters(fmt::format("`baseTreeType` must be 1..{} or a tree type's name, got {}", names.size(),
                                          base::json_for_message(p["baseTreeType"])));
  // A colour given without its switch turns itself on, while an explicit switch is left as sent.
  // This has to follow the normalising, which has already removed unreadable colours, so these do
  // not flip a switch.
  if (p.contains("leavesColor") && !p.contains("defaultLeaves")) p["defaultLeaves"] = false;
  if (p.contains("branchesColor") && !p.contains("customBranchColor")) p["customBranchColor"] = true;

  algo::TreeParams t;
  RecordReader r(p);
  r.whole("baseTreeType", t.base_tree_type);
  r.whole("lightDirection", t.light_direction);
  r.number("leavesAmount", t.leaves_amount);
  r.number("leavesSize", t.leaves_size);
  r.number("branchesHeight", t.branches_height);
  r.number("branchesThickness", t.branches_thickness);
  r.boolean("defaultLeaves", t.default_leaves);
  r.color("leavesColor", t.leaves_color);
  r.boolean("customBranchColor", t.custom_branch_color);
  r.color("branchesColor", t.branches_color);
  r.boolean("flatShading", t.flat_shading);
  r.whole("seed", t.seed);
  r.number("x", t.x);
  r.number("y", t.y);
  r.number("size", t.size);
  // Checked before generating, so a record that was only partly filled is not drawn.
  if (r.error()) return invalid_parameters(*r.error());
  if (!current_slot(engine)) return command_error(CommandError::no_active_document());

  std::vector<algo::RenderPrimitive> primitives = algo::generate_tree(t, canvas_of(engine));
  json extra = json::object();
  // Answers with a name even for numbers off the list: 0 gives the first type and a number past
  // the end gives the last.
  extra["treeType"] = std::string(entry_name(names, t.base_tree_type));
  return render_primitives_into_layer(engine, "filter.render.tree", "Tree\u2026", params, std::move(primitives), extra);
}

// Differs from the tree and frame commands in that its primitives follow polylines, taken from the
// document's paths or from a default arch, and in that generating them can fail.
CommandResult run_render_flame(Engine& engine, const json& params) {
  static constexpr std::string_view kColors[] = {"color"};
  json p = normalize_render_params(params, kColors);
  // A colour alone switches the custom colour on; "useCustomColor": false switches it off.
  bool custom = true;
  // Read from the original request; without the key `custom` stays true, which lets a colour alone
  // be enough.
  if (auto refused = read_flags({"filter.render.flame", &params}, {{"useCustomColor", &custom}}))
    return command_error(std::move(*refused));
  // The custom colour needs both a readable colour and a switch that is not false.
  // {"useCustomColor": true} without a colour therefore ends up false.
  if (auto it = p.find("color"); it != p.end()) {
    if (!custom) p.erase("color");
  } else {
    custom = false;
  }
  p.erase("useCustomColor");
  // Has to run before the reader, because whole() would refuse both the names and fractional
  // numbers. Values of other types are left as they are and refused there.
  if (auto it = p.find("quality"); it != p.end()) {
    if (it->is_number()) {
      // Clamps first and then cuts off the fraction: 2.9 becomes 2, 7 becomes 4 and -1 becomes 0.
      const double q = std::clamp(it->get<double>(), 0.0, 4.0);
      *it = static_cast<uint32_t>(q);
    } else if (it->is_string()) {
      static constexpr std::array<std::string_view, 5> kQualities{"draft", "low", "medium", "high", "fine"};
      // Compared as the frame and tree names are: "High" is "high".
      const std::string wanted = name_key(it->get_ref<const std::string&>());
      // Quality counts from 0, unlike the numbers from enum_index_from_name: "High" becomes 3.
      const auto q = std::ranges::find_if(kQualities, [&](std::string_view w) { return name_key(w) == wanted; });
      if (q == kQualities.end())
        return invalid_parameters(fmt::format("`quality` must be one of {}, got {}", fmt::join(kQualities, "|"),
                                              base::json_for_message(*it)));
      *it = static_cast<uint32_t>(q - kQualities.begin());
    }
  }

  algo::FlameParams f;
  RecordReader r(p);
  r.choice("flameType", kFlameTypes, f.type);
  r.number("length", f.length);
  r.boolean("randomizeLength", f.randomize_length);
  r.number("width", f.width);
  r.number("angle", f.angle);
  r.number("interval", f.interval);
  r.boolean("adjustIntervalForLoops", f.adjust_interval_for_loops);
  f.use_custom_color = custom;
  r.color("color", f.color);
  r.number("turbulent", f.turbulent);
  r.number("jag", f.jag);
  r.number("opacity", f.opacity);
  r.number("flameLines", f.flame_lines);
  r.number("flameBottomAlignment", f.bottom_alignment);
  r.choice("flameStyle", kFlameStyles, f.style);
  r.choice("flameShape", kFlameShapes, f.shape);
  r.boolean("randomizeShapes", f.randomize_shapes);
  r.whole("seed", f.seed);
  // The record holds quality in a narrower type than whole() writes, so it passes through this
  // variable, which starts with the record's default for an absent key.
  uint32_t quality = f.quality;
  r.whole("quality", quality);
  // The limit comes before the narrowing; cutting 256 down to 8 bits first would give 0 instead of
  // 4.
  f.quality = static_cast<uint8_t>(std::min<uint32_t>(quality, 4));
  if (r.error()) return invalid_parameters(*r.error());

  const DocumentSlot* slot = current_slot(engine);
  // Without a document the flames are still generated, on a 1 by 1 canvas with the default line,
  // and the output step then answers that no document is active.
  const geom::Rect canvas = slot ? doc::canvas_rect(*slot->document) : geom::Rect{0, 0, 1, 1};
  Polylines lines = slot ? flame_path_polylines(*slot->document, params) : Polylines{};
  // False also when "path" names a path that is not there, as the lookup then gives no lines and
  // the default arch is used. The answer reports it as "usedPath".
  const bool used_path = !lines.empty();
  if (!used_path) lines = default_flame_polylines(canvas, f.type);
  auto primitives = algo::generate_flames(f, lines, canvas);
  if (!primitives) return command_error(CommandError::failed(primitives.error()));
  json extra = json::object();
  extra["usedPath"] = used_path;
  return render_primitives_into_layer(engine, "filter.render.flame", "Flame\u2026", params, std::move(*primitives), extra);
}

// Follows the same steps as the tree command, but has no colour switches to fill in: a readable
// colour simply replaces the record's default.
CommandResult run_render_picture_frame(Engine& engine, const json& params) {
  static constexpr std::string_view kColors[] = {"vineColor", "flowerColor", "leafColor"};
  json p = normalize_render_params(params, kColors);
  if (!enum_index_from_name(p, "frame", kFrameNames))
    return invalid_parameters(fmt::format("`frame` must be one of {}, got {}", fmt::join(kFrameNames, "|"),
                                          base::json_for_message(p["frame"])));
  algo::FrameParams fr;
  RecordReader r(p);
  r.whole("frame", fr.frame);
  r.number("margin", fr.margin);
  r.number("size", fr.size);
  r.number("arrangement", fr.arrangement);
  r.whole("lines", fr.lines);
  r.number("thickness", fr.thickness);
  r.number("fade", fr.fade);
  r.color("vineColor", fr.vine_color);
  r.color("flowerColor", fr.flower_color);
  r.color("leafColor", fr.leaf_color);
  r.whole("seed", fr.seed);
  if (r.error()) return invalid_parameters(*r.error());
  // Checked before generating, as canvas_of would only give an empty rectangle without a document.
  if (!current_slot(engine)) return command_error(CommandError::no_active_document());
  std::vector<algo::RenderPrimitive> primitives = algo::generate_picture_frame(fr, canvas_of(engine));
  json extra = json::object();
  extra["frame"] = std::string(entry_name(kFrameNames, fr.frame));
  return render_primitives_into_layer(engine, "filter.render.pictureFrame", "Picture Frame\u2026", params, std::move(primitives), extra);
}

// The parameter texts are written by hand beside the readers above. Keys, choice names and
// defaults in them have to be kept in step with the RecordReader calls and the records, since
// nothing here compares the two.
std::vector<CommandSpec> render_command_specs() {
  std::vector<CommandSpec> out;
  out.push_back(CommandSpec{
      "filter.render.flame",
      "Flame\u2026",
      {"Filter", "Render"},
      R"({"flameType":"oneFlameAlongPath|multipleFlamesAlongPath|multipleFlamesPathDirections|multipleFlamesVariousLength|candleLight|multipleFlamesOneDirection","length":1..1000=150,"randomizeLength":bool,"width":1..1000=40,"angle":-180..180=0,"interval":1..1000=60,"adjustIntervalForLoops":bool=true,"useCustomColor":bool,"color":color,"turbulent":0..100=25,"jag":0..100=25,"opacity":0..100=75,"flameLines":1..100=20,"flameBottomAlignment":0..100=20,"flameStyle":"normal|violent|flat","flameShape":"parallel|toCenter|spread|oval|pointed","randomizeShapes":bool,"seed":u32=0,"quality":"draft|low|medium|high|fine","path":text,"newLayer":bool} → {layer,newLayer,bounds,primitives,usedPath})",
      require_document,
      run_render_flame,
      std::nullopt,
      true});
  out.push_back(CommandSpec{
      "filter.render.pictureFrame",
      "Picture Frame\u2026",
      {"Filter", "Render"},
      R"({"frame":"vineWithFlowers|vineWithLeaves|ivy|roses|daisies|berries|bamboo|waves|zigzag|dots|rope|scallops|doubleLine|snowflakes|stars|hearts","margin":0..30=4,"size":1..100=50,"arrangement":1..100=50,"lines":1..5=1,"thickness":1..100=30,"fade":0..100=0,"vineColor":color,"flowerColor":color,"leafColor":color,"seed":u32=0,"newLayer":bool} → {layer,newLayer,bounds,primitives,frame})",
      require_document,
      run_render_picture_frame,
      std::nullopt,
      true});
  out.push_back(CommandSpec{
      "filter.render.tree",
      "Tree\u2026",
      {"Filter", "Render"},
      R"({"baseTreeType":1..34=1,"lightDirection":1..5=3,"leavesAmount":0..100=50,"leavesSize":0..200=100,"branchesHeight":50..300=100,"branchesThickness":50..200=100,"defaultLeaves":bool=true,"leavesColor":color,"customBranchColor":bool,"branchesColor":color,"flatShading":bool,"seed":u32=0,"x":0..1=0.5,"y":0..1=0.95,"size":0.05..2=0.8,"newLayer":bool} → {layer,newLayer,bounds,primitives,treeType})",
      require_document,
      run_render_tree,
      std::nullopt,
      true});
  return out;
}

}  // namespace qv::commands
