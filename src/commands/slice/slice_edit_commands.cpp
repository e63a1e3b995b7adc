// Making and editing slices: Slice Tool ("slice.new"), Slice Options ("slice.set") and New Layer
// Based Slice, over the options every slice command reads from its parameters.
#include <fmt/format.h>

#include "commands/slice/slice_commands.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/hex.hpp"
#include "base/json.hpp"
#include "doc/slice_json.hpp"
#include "doc/slices.hpp"
#include "doc/tree.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/layer_slices.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// A finite number rounded half away from zero and saturated to the signed 32-bit range.
std::optional<int32_t> rounded_i32(const json& v) {
  // The clamp comes before the cast because casting a double outside the int32 range is undefined.
  // 2.5 gives 3, -2.5 gives -3 and 1e12 gives 2147483647.
  if (!v.is_number()) return std::nullopt;
  const double d = v.get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return static_cast<int32_t>(std::clamp(std::round(d), double(INT32_MIN), double(INT32_MAX)));
}

// Turns origin and size into the edge form the rest of the code uses. The sum is made in 64 bits
// and then saturated, so x = 2147483640 with w = 100 gives x1 = 2147483647 instead of overflowing.
geom::Rect rect_of(int32_t x, int32_t y, int32_t w, int32_t h) {
  const auto far = [](int32_t a, int32_t b) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
  };
  return {x, y, far(x, w), far(y, h)};
}

// The pointer leads into the list of `d` itself, so it holds only while that list is neither
// resized nor replaced.
base::expected<doc::Slice*, CommandError> slice_with_id(doc::Document& d, uint32_t id) {
  for (doc::Slice& s : d.slices.list)
    if (s.id == id) return &s;
  return base::unexpected(CommandError::invalid_params("slice.set", "slice vanished"));
}

}  // namespace

std::optional<geom::Rect> rect_from_params(const json& params) {
  if (!params.is_object()) return std::nullopt;
  // A four-element "rect" array settles the answer: a bad element in it refuses the rectangle and
  // never falls back to the separate keys. A "rect" of another shape is passed over and the keys
  // below are tried.
  if (const json* r = base::json_member(params, "rect"); r && r->is_array() && r->size() == 4) {
    std::vector<int32_t> v;
    for (const json& e : *r)
      if (auto n = rounded_i32(e)) v.push_back(*n);
    // Elements that aren't finite numbers were dropped above, so a short vector means a bad one.
    // Sizes are tested after rounding: a width of 0.5 becomes 1 and passes, 0.4 becomes 0 and is
    // refused.
    if (v.size() != 4 || v[2] < 1 || v[3] < 1) return std::nullopt;
    return rect_of(v[0], v[1], v[2], v[3]);
  }
  std::array<int32_t, 4> v{};
  const char* keys[] = {"x", "y", "width", "height"};
  for (size_t i = 0; i < 4; ++i) {
    const json* e = base::json_member(params, keys[i]);
    const std::optional<int32_t> n = e ? rounded_i32(*e) : std::nullopt;
    if (!n) return std::nullopt;
    v[i] = *n;
  }
  if (v[2] < 1 || v[3] < 1) return std::nullopt;
  return rect_of(v[0], v[1], v[2], v[3]);
}

// Fields are written as the walk goes, so an error can leave `slice` half changed. Callers must
// hand in a slice they can throw away on failure, such as one in a copied document.
base::expected<void, CommandError> apply_slice_options(doc::Slice& slice, const json& params, std::string_view command) {
  // A key that is absent or not a string gives null, so a value of the wrong type is ignored and
  // the field keeps what it had. The pointer leads into `params`; nothing is copied until a field
  // is assigned.
  auto text = [&](const char* key) -> const std::string* {
    const json* v = base::json_member(params, key);
    return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
  };
  // Read into a local that starts from the slice's own value, so a refused flag returns before any
  // field has changed.
  bool html = slice.cell_text_is_html;
  if (auto refused = engine::read_flags(engine::CommandParams{command, &params}, {{"cellTextIsHtml", &html}}))
    return base::unexpected(std::move(*refused));
  if (const std::string* v = text("name")) slice.name = *v;
  // "type" is looked at only when "kind" gives no string; with both present, "kind" wins.
  const std::string* kind = text("kind");
  if (!kind) kind = text("type");
  if (kind) {
    if (*kind == "image" || *kind == "img")
      slice.kind = doc::SliceKind::Image;
    else if (*kind == "noImage" || *kind == "no-image" || *kind == "none")
      slice.kind = doc::SliceKind::NoImage;
    else if (*kind == "table")
      slice.kind = doc::SliceKind::Table;
    else
      return base::unexpected(
          CommandError::invalid_params(command, fmt::format("unknown slice type `{}` (image|noImage|table)", *kind)));
  }
  if (const std::string* v = text("url")) slice.url = *v;
  if (const std::string* v = text("target")) slice.target = *v;
  if (const std::string* v = text("message")) slice.message = *v;
  if (const std::string* v = text("alt")) slice.alt = *v;
  if (const std::string* v = text("cellText")) slice.cell_text = *v;
  slice.cell_text_is_html = html;
  // Whole numbers from 0 up are capped at 4, so 9 is stored as 4; a negative or fractional value
  // leaves the field alone.
  for (auto [key, field] : {std::pair<const char*, uint32_t*>{"horizontalAlign", &slice.horizontal_align},
                            {"verticalAlign", &slice.vertical_align}})
    if (const json* v = base::json_member(params, key))
      if (const std::optional<int64_t> n = engine::json_whole_number(v); n && *n >= 0) *field = static_cast<uint32_t>(std::min<int64_t>(*n, 4));
  if (const std::string* v = text("background")) {
    if (v->empty() || *v == "none") {
      slice.background.reset();
    } else {
      // Leading '#' signs are optional, so "#ff8000" and "ff8000" both give {255, 255, 128, 0}: a
      // fixed 255 first, then the three pairs. The length and digit tests must stay ahead of
      // `byte`, which indexes the string without checking.
      std::string_view hex = *v;
      while (hex.starts_with('#')) hex.remove_prefix(1);
      bool ok = hex.size() == 6;
      for (char c : hex) ok = ok && base::hex_digit(c) >= 0;
      if (!ok) return base::unexpected(CommandError::invalid_params(command, R"(background is "none" or "#rrggbb")"));
      auto byte = [&](size_t i) { return static_cast<uint8_t>(base::hex_digit(hex[i]) * 16 + base::hex_digit(hex[i + 1])); };
      slice.background = std::array<uint8_t, 4>{255, byte(0), byte(2), byte(4)};
    }
  }
  if (const json* v = base::json_member(params, "outsets"); v && v->is_array() && v->size() == 4)
    for (size_t i = 0; i < 4; ++i) {
      const json& e = (*v)[i];
      const bool whole = e.is_number_integer();
      // An element that isn't an integer, 3.0 included, is stored as 0. Unsigned values are capped
      // before the cast to int64_t, since one above the signed range would otherwise turn negative
      // and clamp to -10000.
      const int64_t n = !whole ? 0 : e.is_number_unsigned() ? static_cast<int64_t>(std::min<uint64_t>(e.get<uint64_t>(), 10000)) : e.get<int64_t>();
      slice.outsets[i] = static_cast<int32_t>(std::clamp<int64_t>(n, -10000, 10000));
    }
  // An absent or unusable rectangle is no error here: position and origin simply stay. A usable
  // one cuts a layer-based slice loose from its layer, which frees that layer to take a new
  // layer-based slice.
  if (const std::optional<geom::Rect> r = rect_from_params(params)) {
    if (slice.origin == doc::SliceOrigin::Layer) {
      slice.origin = doc::SliceOrigin::User;
      slice.layer.reset();
    }
    slice.rect = *r;
  }
  return {};
}

Availability require_layer_slice_target(const Engine& engine) {
  // This test must come first: it also refuses when no document is open, so `slot` can be
  // dereferenced below without a test of its own. A returned text is the reason for refusal;
  // nullopt means available.
  if (Availability a = require_unlocked_slices(engine)) return a;
  const DocumentSlot* slot = active_slot(engine);
  const doc::Layer* layer = slot->active_layer_id ? doc::find_layer(*slot->document, *slot->active_layer_id) : nullptr;
  if (!layer) return "no active layer";
  if (std::holds_alternative<doc::Adjustment>(layer->content)) return "adjustment layers have no bounds to slice";
  if (doc::is_background_layer(slot->document->layers, *layer)) return "the Background layer can't have a layer-based slice";
  for (const doc::Slice& s : slot->document->slices.list)
    if (s.layer == layer->id) return "the layer already has a layer-based slice";
  return std::nullopt;
}

CommandResult run_slice_new(Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  std::optional<geom::Rect> r = rect_from_params(params);
  if (!r) return command_error(CommandError::invalid_params("slice.new", R"(give "rect":[x,y,w,h] (or x, y, width, height))"));
  const geom::Rect canvas = doc::canvas_rect(*slot->document);
  // Clipping works on edges. On a 100 x 100 canvas, "rect" [-10, 20, 50, 200] has the edges {-10,
  // 20, 40, 220} and becomes {0, 20, 40, 100}. A rectangle wholly outside ends with crossed or
  // equal edges, which the next test catches.
  const geom::Rect clipped{std::max(r->x0, 0), std::max(r->y0, 0), std::min(r->x1, canvas.x1), std::min(r->y1, canvas.y1)};
  if (clipped.x1 <= clipped.x0 || clipped.y1 <= clipped.y0)
    return command_error(CommandError::invalid_params("slice.new", "the slice is outside the canvas"));
  if (slot->document->slices.list.size() >= kMaxDocumentSlices)
    return command_error(CommandError::failed(fmt::format("a document keeps at most {} slices", kMaxDocumentSlices)));
  uint32_t id = 0;
  CommandResult done = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    doc::Slice s;
    // The id is taken from the document being edited and also kept outside the lambda, where the
    // reply needs it after the commit.
    s.id = id = doc::next_slice_id(d.slices);
    s.origin = doc::SliceOrigin::User;
    s.rect = clipped;
    if (auto applied = apply_slice_options(s, params, "slice.new"); !applied) return edit_failure(std::move(applied.error()));
    // The options walk reads the same rectangle from `params` again and stores it unclipped, so
    // the clipped one has to be put back before the slice is added.
    s.rect = clipped;
    d.slices.list.push_back(std::move(s));
    return edit_result("Slice");
  });
  if (!done) return done;
  // The table number follows from the layout of the whole document, so it is looked up after the
  // commit, through a freshly fetched slot. It stays null when no layout entry carries the new id.
  json number = nullptr;
  for (const doc::SliceLayoutEntry& e : doc::slice_layout(*active_slot(engine)->document))
    if (e.stored_id == id) number = e.number;
  return json{{"number", number}, {"slice", id}};
}

CommandResult run_slice_set(Engine& engine, const json& params) {
  auto id = resolve_slice_param(engine, params, "slice.set", true);
  if (!id) return command_error(std::move(id.error()));
  // Fetched only after the lookup, because naming an automatic slice by number may already have
  // committed a promotion and replaced the document.
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  // With the promotion as the latest undo step and the slice named by number, the options are
  // folded into that step, so one undo takes back both. Otherwise they get a "Slice Options" step
  // of their own.
  const bool joins_promotion =
      !slot->history.undo.empty() && slot->history.current_label == "Promote to User Slice" && base::json_member(params, "number");
  if (joins_promotion) {
    // The options go onto a private copy, so a bad value returns with the slot's document
    // untouched.
    doc::Document copy = *slot->document;
    auto slice = slice_with_id(copy, *id);
    if (!slice) return command_error(std::move(slice.error()));
    if (auto applied = apply_slice_options(**slice, params, "slice.set"); !applied)
      return command_error(std::move(applied.error()));
    // The document is swapped directly instead of through commit_edit, which is what avoids a
    // second undo step; the revision therefore has to be raised by hand.
    slot->document = std::make_shared<const doc::Document>(std::move(copy));
    ++slot->revision;
  } else {
    CommandResult done = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
      auto slice = slice_with_id(d, *id);
      if (!slice) return edit_failure(std::move(slice.error()));
      if (auto applied = apply_slice_options(**slice, params, "slice.set"); !applied)
        return edit_failure(std::move(applied.error()));
      return edit_result("Slice Options");
    });
    if (!done) return done;
  }
  const doc::Document& d = *active_slot(engine)->document;
  for (const doc::SliceLayoutEntry& e : doc::slice_layout(d))
    if (e.stored_id == *id) return doc::slice_to_json(d, e);
  return command_error(CommandError::invalid_params("slice.set", "slice is off the canvas"));
}

CommandResult run_new_layer_based_slice(Engine& engine, const json& params) {
  auto layer_id = layer_arg_or_active(engine, params);
  if (!layer_id) return command_error(CommandError::failed("no active layer"));
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Layer* layer = doc::find_layer(*slot->document, *layer_id);
  if (!layer) return command_error(CommandError::no_such_layer(*layer_id));
  // A layer is followed by at most one slice. The command tests this itself as well as
  // require_layer_slice_target, since the layer here may come from `params` and need not be the
  // active one.
  for (const doc::Slice& s : slot->document->slices.list)
    if (s.layer == *layer_id)
      return command_error(CommandError::invalid_params("layer.newLayerBasedSlice", "the layer already has a layer-based slice"));
  const geom::Rect bounds = layer_slice_bounds(*layer);
  if (bounds.x1 <= bounds.x0 || bounds.y1 <= bounds.y0)
    return command_error(CommandError::failed("Could not create a layer based slice because the layer is empty"));
  uint32_t id = 0;
  CommandResult done = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    doc::Slice s;
    s.id = id = doc::next_slice_id(d.slices);
    s.origin = doc::SliceOrigin::Layer;
    s.layer = *layer_id;
    s.rect = bounds;
    // Only these three options are read, and values that aren't strings are skipped. The rectangle
    // comes from the layer and isn't clipped to the canvas.
    for (auto [key, field] : {std::pair<const char*, std::string*>{"name", &s.name}, {"url", &s.url}, {"alt", &s.alt}})
      if (const json* v = base::json_member(params, key); v && v->is_string()) *field = v->get<std::string>();
    d.slices.list.push_back(std::move(s));
    return edit_result("New Layer Based Slice");
  });
  if (!done) return done;
  // The reply gives x, y, width and height, not edges. The subtraction is made in 64 bits because
  // edges of -2000000000 and 2000000000 are 4000000000 apart, more than an int32_t holds.
  return json{{"rect", json::array({bounds.x0, bounds.y0, int64_t{bounds.x1} - bounds.x0, int64_t{bounds.y1} - bounds.y0})},
              {"slice", id}};
}

}  // namespace qv::commands
