// Layer commands of the core table: new layer and group, duplicate, delete, properties, clipping,
// arrange and reorder, layer masks, merge down and flatten. Every one edits a copy of the active
// document and commits it as one undo step; a failure leaves the slot untouched.
#include "commands/layer/layer_commands.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_set>

#include "algo/filter_driver.hpp"
#include "base/memory.hpp"
#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "compose/bounds.hpp"
#include "compose/composite.hpp"
#include "compose/pattern.hpp"
#include "compose/preview.hpp"
#include "compose/tiles.hpp"
#include "doc/tree.hpp"
#include "edit/layers/align.hpp"
#include "edit/layers/edits.hpp"
#include "engine/commit.hpp"
#include "engine/copies.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "engine/snapshot_job.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::commands {

using namespace engine;
using namespace edit;

using nlohmann::json;

namespace {

// Looks up a key without throwing. Params that are not an object (null, an array, a number) give
// nullptr, just like a missing key, so callers need one check. The pointer goes into `params` and
// lasts no longer than it does.
const json* key_of(const json& params, const char* key) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(key);
  return it == params.end() ? nullptr : &*it;
}

// Tests presence, not usefulness: {"layer": null} counts as having the key, because the pointer to
// a JSON null is not nullptr.
bool has_key(const json& params, const char* key) {
  return key_of(params, key) != nullptr;
}

using engine::EditOutcome;
using engine::edit_failure;


json layer_result(doc::LayerId id) {
  return json{{"layer", id}};
}

// The list a path's last index points into: the top level or a group's children.
std::vector<doc::Layer>* list_of(doc::Document& d, const doc::LayerPath& path) {
  // A path holds one index per nesting level. For {2, 0, 1} the parent path is {2, 0}, and the
  // result is that group's children, in which the layer sits at index 1. A path of one index means
  // the top level. The pointer goes into the document's own vectors, so changing a list further up
  // the tree can invalidate it.
  if (path.size() <= 1) return &d.layers;
  doc::LayerPath parent(path.begin(), path.end() - 1);
  doc::Layer* g = doc::layer_at_path(d, parent);
  if (!g || !g->group()) return nullptr;
  return &g->group()->children;
}

}  // namespace

namespace {

// A name given in the params is taken as it stands, even when another layer already has it or it
// is empty. `base` matters just when the name is missing or is not a string.
std::string name_or_unique(const json& params, const doc::Document& d, std::string_view base) {
  if (const json* v = key_of(params, "name"); v && v->is_string()) return v->get<std::string>();
  return doc::unique_layer_name(d, base);
}

}  // namespace

std::optional<geom::Rect> layers_dirty_region(const doc::Document& previous, const doc::Document& next,
                                              std::span<const doc::LayerId> layers) {
  // Both documents are visited for every layer because a repaint has to cover the pixels a layer
  // has left as well as those it now fills. A single layer that cannot be bounded gives up the
  // region for the whole set. An empty `layers` returns the empty rectangle, which is not the same
  // as the absent result that stands for the whole canvas.
  geom::Rect out{0, 0, 0, 0};
  for (const doc::LayerId id : layers) {
    for (const doc::Document* d : {&previous, &next}) {
      const doc::Layer* l = doc::find_layer(*d, id);
      if (!l || doc::layer_kind(l->content) == doc::LayerKind::Adjustment || doc::affects_layers_below(*l))
        return std::nullopt;
      // Bounds are asked for without a canvas limit, so content lying outside the canvas is
      // counted too.
      auto b = compose::layer_content_bounds(*l, compose::kUnboundedRect);
      if (!b) return std::nullopt;
      out = geom::rect_union(out, *b);
    }
  }
  return out;
}

// ---------------------------------------------------------------- new, duplicate, delete

CommandResult run_layer_new_layer(Engine& engine, const json& params) {
  // The slot is read ahead of the edit because the default name and the pixel format both come
  // from the current document. The layer is fully built before `add_layer_above_active` is called,
  // so `d` is no longer needed once the document changes.
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Document& d = *slot->document;
  doc::Layer layer =
      doc::new_layer(name_or_unique(params, d, "Layer"), raster::new_surface(doc::layer_pixel_format(d)));
  return add_layer_above_active(engine, std::move(layer), "New Layer");
}

CommandResult run_layer_new_group(Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  doc::Layer group = doc::new_layer(name_or_unique(params, *slot->document, "Group"), doc::GroupContent{});
  return add_layer_above_active(engine, std::move(group), "New Group");
}

namespace {

// Several selected layers and no "layer" key: the command works on the whole selection.
bool acts_on_selection(const Engine& engine, const json& params) {
  // An explicit "layer" key wins over the selection: with three layers selected, {"layer": 7}
  // makes duplicate or delete work on layer 7 alone. With one layer selected or none, callers fall
  // back to `layer_arg_or_active`.
  if (has_key(params, "layer")) return false;
  const DocumentSlot* slot = active_slot(engine);
  return slot && selected_layers_in_order(*slot).size() > 1;
}

}  // namespace

CommandResult run_layer_duplicate(Engine& engine, const json& params) {
  if (acts_on_selection(engine, params)) return duplicate_selected_layers(engine);
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    auto path = doc::find_layer_path(d, *id);
    if (!path) return edit_failure(CommandError::no_such_layer(*id));
    // A reference into the layer list of `d`. The insertion below can move that list's elements,
    // so everything needed from `source` (content, name, background test) is read before it.
    const doc::Layer& source = *doc::layer_at_path(d, *path);
    doc::Layer copy = engine::clone_layer(source);
    // The clone starts with the ids of its source, nested layers included. Layers are looked up by
    // id throughout these commands, so the copy needs ids of its own before it joins the same
    // document.
    doc::renumber_layer_ids(copy);
    copy.name = source.name + " copy";
    // A copy of the background layer becomes an ordinary layer: the locks cloned from the
    // background are reset to the defaults. Copies of other layers keep their locks.
    if (doc::is_background_layer(d.layers, source))
      copy.locks = doc::Locks{};
    const doc::LayerId new_id = doc::insert_layer(d, *id, std::move(copy));
    return edit_result("Duplicate Layer", new_id, layer_result(new_id));
  });
}

namespace {

// The active layer after `removed` left: the topmost top-level layer when the active one went (also
// inside a removed group), else unchanged.
EditResult after_delete(const doc::Document& d, const std::optional<doc::LayerId>& active,
                        const std::unordered_set<doc::LayerId>& removed, std::string label) {
  EditResult r = edit_result(std::move(label));
  // A group that held the active layer takes it along too: the active layer must name a layer that
  // still exists.
  if (active && (removed.count(*active) || !doc::find_layer(d, *active))) {
    // The list runs from bottom to top, so back() is the topmost layer. An emptied document has no
    // layer to name and needs the explicit clear flag, since a result with neither field set
    // leaves the active layer as it was.
    if (d.layers.empty())
      r.clear_active_layer = true;
    else
      r.active_layer = d.layers.back().id;
  }
  return r;
}

}  // namespace

CommandResult run_layer_delete(Engine& engine, const json& params) {
  if (acts_on_selection(engine, params)) return delete_selected_layers(engine);
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  // Copied out before the commit, because the edit receives a document and the active layer
  // belongs to the slot.
  const std::optional<doc::LayerId> active = slot->active_layer_id;
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    // Removing a group takes its children too, yet the set passed on holds the group's id alone.
    // `after_delete` covers an active layer inside the group by looking it up in `d`, so it has to
    // run after the removal.
    if (!doc::remove_layer(d, *id)) return edit_failure(CommandError::no_such_layer(*id));
    return after_delete(d, active, {*id}, "Delete Layer");
  });
}

// ---------------------------------------------------------------- properties, clipping, order

CommandResult run_layer_set_props(Engine& engine, const json& params) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  // The undo label depends on the number of keys: {"layer": 5, "visible": false} has two and is
  // labelled "Layer Visibility", while adding "opacity" makes three and gives "Layer Properties".
  const std::string label = params.is_object() && params.contains("visible") && params.size() < 3
                                ? "Layer Visibility"
                                : "Layer Properties";
  // A change of clipping or channels gets no region hint, so `dirty_region` is left as the commit
  // set it.
  const bool region_hint = !has_key(params, "clipped") && !has_key(params, "channels");
  const CommandParams p{"layer.setProps", &params};
  // The flags are read before the edit: one that is not a boolean is refused, never taken as off.
  std::optional<bool> visible, clipped, locked;
  for (auto [key, out] : {std::pair<std::string_view, std::optional<bool>*>{"visible", &visible},
                          {"clipped", &clipped},
                          {"locked", &locked}}) {
    // A missing flag leaves its optional empty, and the edit then keeps the layer's current value.
    // That is how "not mentioned" stays distinct from "false".
    if (!p.get(key)) continue;
    const auto read = read_bool(p, key, false);
    if (!read) return command_error(read.error());
    *out = *read;
  }
  const DocumentSlot* before_slot = active_slot(engine);
  // Holds on to the document from before the edit. After the commit the slot points to the new
  // one, and the region needs the layer's old bounds as well as its new ones.
  const DocumentPtr before = before_slot ? before_slot->document : nullptr;

  CommandResult r = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    doc::Layer* l = doc::find_layer(d, *id);
    if (!l) return edit_failure(CommandError::no_such_layer(*id));
    if (const json* v = p.get("name"); v && v->is_string()) l->name = v->get<std::string>();
    if (visible) l->visible = *visible;
    // Limits opacity and fill to 0..1: 1.7 becomes 1 and -0.2 becomes 0. NaN is handled separately
    // because its comparisons are all false, so clamp would pass it through into the layer.
    auto unit = [](const json& v) {
      const float f = static_cast<float>(v.get<double>());
      return std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
    };
    // A value that is not a number is skipped here, as are a non-string name and blend mode,
    // whereas the flags read above are refused when they have the wrong type.
    if (const json* v = p.get("opacity"); v && v->is_number()) l->opacity = unit(*v);
    if (const json* v = p.get("fill"); v && v->is_number()) l->fill_opacity = unit(*v);
    if (const json* v = p.get("blend"); v && v->is_string()) {
      const auto& name = v->get_ref<const std::string&>();
      auto mode = color::parse_blend_mode(name);
      // Fields set earlier in this edit may already have changed on `l`. They belong to the copy
      // being edited and go with it when the edit fails.
      if (!mode) return edit_failure(p.invalid(fmt::format("unknown blend mode `{}`", name)));
      l->blend = *mode;
    }
    if (clipped) l->clipped = *clipped;
    if (locked) l->locks.all = *locked;
    if (const json* v = p.get("channels"); v && v->is_array()) {
      // The array lists which channels take part, while the layer stores those left out, so false
      // sets the bit: [true, false, true] gives binary 010, which is 2. The result replaces the
      // old mask entirely. Channels beyond the end of a short array are therefore included again,
      // and an empty array includes them all. Entries after the 32nd are ignored because the mask
      // has 32 bits.
      uint32_t bits = 0;
      for (size_t i = 0; i < v->size() && i < 32; ++i) {
        if (!(*v)[i].is_boolean())
          return edit_failure(p.invalid(fmt::format("`channels[{}]` must be true or false", i)));
        if (!(*v)[i].get<bool>()) bits |= uint32_t{1} << i;
      }
      l->excluded_channels = bits;
    }
    if (const json* v = p.get("locks"); v && v->is_object()) {
      // Unlike the channels, locks are merged: a lock that is not named keeps its state. "all"
      // writes the same field as the "locked" flag and is applied later, so {"locked": true,
      // "locks": {"all": false}} ends with it off.
      for (const auto& [key, value] : v->items()) {
        if (!value.is_boolean())
          return edit_failure(p.invalid(fmt::format("`locks.{}` must be true or false", key)));
        const bool on = value.get<bool>();
        if (key == "transparency")
          l->locks.transparency = on;
        else if (key == "pixels")
          l->locks.pixels = on;
        else if (key == "position")
          l->locks.position = on;
        else if (key == "artboard")
          l->locks.artboard = on;
        else if (key == "all")
          l->locks.all = on;
        else
          return edit_failure(p.invalid(fmt::format("unknown lock `{}`", key)));
      }
    }
    return edit_result(label);
  });
  // The hint is set after the commit because it compares the slot's new document with `before`. A
  // successful commit is taken as proof that a document was active, so neither pointer is tested
  // again.
  if (r && region_hint) {
    DocumentSlot* slot = active_slot(engine);
    const doc::LayerId one[] = {*id};
    slot->dirty_region = layers_dirty_region(*before, *slot->document, one);
  }
  return r;
}

namespace {

// Shared by both clipping commands. The flag is set without looking at the layer's neighbours, and
// setting it to the value it already has still succeeds.
CommandResult set_clipped(Engine& engine, const json& params, bool clipped, const char* label) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    doc::Layer* l = doc::find_layer(d, *id);
    if (!l) return edit_failure(CommandError::no_such_layer(*id));
    l->clipped = clipped;
    return edit_result(label);
  });
}

}  // namespace

CommandResult run_layer_create_clipping_mask(Engine& engine, const json& params) {
  return set_clipped(engine, params, true, "Create Clipping Mask");
}
CommandResult run_layer_release_clipping_mask(Engine& engine, const json& params) {
  return set_clipped(engine, params, false, "Release Clipping Mask");
}

CommandResult arrange_layer(Engine& engine, const json& params, int32_t steps) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  if (!active_slot(engine)) return command_error(CommandError::no_active_document());
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    const CommandError stuck = CommandError::failed("layer can't move further");
    // Zero steps is refused, not treated as a successful edit, so it adds nothing to the history.
    if (steps == 0) return edit_failure(stuck);
    const int32_t delta = steps > 0 ? 1 : -1;
    // The two extreme values mean "as far as it goes", not a count. The limit is then 10000 moves,
    // and the loop normally ends sooner, when a move fails. Widening to 64 bits before the
    // negation keeps the arithmetic clear of int32 overflow.
    const bool to_end = steps == INT32_MAX || steps == INT32_MIN;
    const int64_t limit = to_end ? 10000 : (steps > 0 ? int64_t{steps} : -int64_t{steps});
    // The first move is made outside the loop because it alone decides success. With steps = -3
    // the limit is 3: one move here, then up to two in the loop. If the layer reaches the bottom
    // after one, the command still succeeds.
    if (!doc::move_layer_by(d, *id, delta)) return edit_failure(stuck);
    for (int64_t moved = 1; moved < limit && doc::move_layer_by(d, *id, delta); ++moved) {
    }
    return edit_result("Arrange");
  });
}

CommandResult run_layer_bring_forward(Engine& engine, const json& params) {
  return arrange_layer(engine, params, 1);
}
CommandResult run_layer_send_backward(Engine& engine, const json& params) {
  return arrange_layer(engine, params, -1);
}
CommandResult run_layer_bring_to_front(Engine& engine, const json& params) {
  return arrange_layer(engine, params, INT32_MAX);
}
CommandResult run_layer_send_to_back(Engine& engine, const json& params) {
  return arrange_layer(engine, params, INT32_MIN);
}

CommandResult run_layer_move_to(Engine& engine, const json& params) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  auto target = json_index(key_of(params, "target"));
  if (!target) return command_error(CommandError::invalid_params("layer.moveTo", "missing `target`"));
  const json* pos = key_of(params, "position");
  // A missing position, or one that is not a string, means "above". Any text other than "into" and
  // "below" also ends up as "above" in the insertion below.
  const std::string position = pos && pos->is_string() ? pos->get<std::string>() : "above";
  // Moving a layer next to itself succeeds with a null result and skips the commit, so no undo
  // step appears.
  if (*target == *id) return json(nullptr);
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    // Has to come before the removal: taking the group out would take the target with it, and the
    // later lookup would report a missing layer instead of the real reason. An unknown `id` passes
    // through here and is reported by the removal.
    if (const doc::Layer* moved = doc::find_layer(d, *id); moved && layer_contains(*moved, *target))
      return edit_failure(CommandError::failed("can't move a group into itself"));
    std::optional<doc::Layer> moved = doc::remove_layer(d, *id);
    if (!moved) return edit_failure(CommandError::no_such_layer(*id));
    // The target's path is looked up after the removal because indices may have shifted. In [A, B,
    // C, D], moving A above C first leaves [B, C, D]; C is now at index 1, A goes in at 2, and the
    // result is [B, C, A, D]. The index from before the removal would be one too high.
    auto path = doc::find_layer_path(d, *target);
    if (!path) return edit_failure(CommandError::no_such_layer(*target));
    if (position == "into") {
      doc::Layer* group = doc::layer_at_path(d, *path);
      if (!group->group()) return edit_failure(CommandError::failed("target is not a group"));
      // The end of the children is the top of the group, so a layer moved into a group lands above
      // what is already there.
      group->group()->children.push_back(std::move(*moved));
    } else {
      std::vector<doc::Layer>* list = list_of(d, *path);
      // Inserting at the target's own index pushes the target up and puts the layer below it; one
      // further puts it above. The index after the last element is valid for insert.
      const size_t at = path->back() + (position == "below" ? 0 : 1);
      list->insert(list->begin() + static_cast<std::ptrdiff_t>(at), std::move(*moved));
    }
    return edit_result("Reorder Layers", *id);
  });
}

// ---------------------------------------------------------------- masks

// The user adds a mask to paint in it: the next stroke or fill goes into the mask.
void target_new_mask(Engine& engine, const CommandResult& done, bool added, doc::LayerId layer) {
  // The slot is fetched anew because this runs after the commit. Without a successful command, an
  // added mask and a matching active layer, the edit target stays as it was.
  DocumentSlot* slot = active_slot(engine);
  if (!done || !added || !slot || slot->active_layer_id != layer) return;
  set_layer_mask_edit_target(*slot, true);
}

CommandResult replace_layer_mask(Engine& engine, const json& params, const std::string& label,
                                 std::optional<doc::Mask> mask) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  if (!active_slot(engine)) return command_error(CommandError::no_active_document());
  // Noted before the commit, since the edit captures `mask` by reference and moves its content
  // into the layer.
  const bool adding = mask.has_value();
  CommandResult done = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    // A background layer is promoted before it receives a mask. Removing a mask skips this step,
    // so deleting never turns a background into an ordinary layer.
    if (mask) doc::promote_background_layer(d.layers, *id);
    doc::Layer* l = doc::find_layer(d, *id);
    if (!l) return edit_failure(CommandError::no_such_layer(*id));
    l->mask = std::move(mask);
    return edit_result(label);
  });
  // Done after the commit, so a failed edit does not redirect painting.
  target_new_mask(engine, done, adding, *id);
  return done;
}

CommandResult run_layer_mask_reveal_all(Engine& engine, const json& params) {
  return replace_layer_mask(engine, params, "Add Layer Mask", doc::new_white_mask());
}

CommandResult run_layer_mask_hide_all(Engine& engine, const json& params) {
  return replace_layer_mask(engine, params, "Add Layer Mask", doc::new_hide_all_mask());
}

CommandResult run_layer_mask_reveal_selection(Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  // Having no active document is reported as "no selection" too, as the two cases share one check.
  if (!slot || !slot->document->selection) return command_error(CommandError::failed("no selection"));
  doc::Mask mask;
  // The mask gets its own clone of the selection's surface. The selection itself is not cleared,
  // and the other mask fields keep the defaults of doc::Mask.
  mask.surface = clone_surface(*slot->document->selection);
  return replace_layer_mask(engine, params, "Add Layer Mask", std::move(mask));
}

CommandResult run_layer_mask_delete(Engine& engine, const json& params) {
  // An absent mask makes `replace_layer_mask` clear the field and leave the edit target alone. A
  // layer that has no mask is not an error.
  return replace_layer_mask(engine, params, "Delete Layer Mask", std::nullopt);
}

// ---------------------------------------------------------------- merge down and flatten

namespace {

// 2^32 pixels: a 65536 x 65536 square, beyond which a merged layer could not be held anyway.
constexpr uint64_t kMaxMergePixels = uint64_t{1} << 32;

// The refusal of a merge over `rect` before it composites: the merged layer's tiles are all new, so
// the estimate comes first; past the pixel cap the area alone refuses it.
std::optional<std::string> merge_refusal(std::string_view what, const geom::Rect& rect,
                                         raster::PixelFormat format) {
  // The merged tiles, and the strips of the composite that makes them.
  const uint64_t working = compose::composite_working_bytes(
      raster::samples_per_pixel(format), static_cast<uint64_t>(std::max<int64_t>(rect.width(), 0)),
      static_cast<uint64_t>(std::max<int64_t>(rect.height(), 0)));
  // A tile size that cannot be expressed becomes the largest 64-bit value, and so does a sum that
  // overflows below. An impossible request is therefore measured as enormous instead of wrapping
  // round to a small number.
  const uint64_t tiles = raster::touched_tile_bytes(format, rect).value_or(UINT64_MAX);
  if (auto short_of = base::memory_shortfall(what, base::checked_add(tiles, working).value_or(UINT64_MAX)))
    return short_of;
  // The cap itself is allowed: 65536 x 65536 passes and 65537 x 65536 is refused. The memory check
  // comes first, so its message wins when both apply.
  if (rect.area() > kMaxMergePixels) return "the layers' content spans too large an area to merge";
  return std::nullopt;
}

// Layers with pixels of their own are measured by the content of their surface, which may reach
// beyond the canvas. Other kinds, such as groups and adjustment layers, use the whole canvas, and
// so does a layer of a pixel kind for which no surface is returned.
geom::Rect merge_bounds(const doc::Layer& layer, const geom::Rect& canvas) {
  const raster::Surface* s = nullptr;
  switch (doc::layer_kind(layer.content)) {
    case doc::LayerKind::Raster:
    case doc::LayerKind::Text:
    case doc::LayerKind::Shape:
    case doc::LayerKind::Smart:
      s = compose::layer_surface(layer);
      break;
    default:
      break;
  }
  return s ? raster::surface_content_bounds(*s) : canvas;
}

}  // namespace

CommandResult run_layer_merge_down(Engine& engine, const json& params) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  // The merge composites every pixel of both layers' content: on a large document it runs as a job.
  return engine::commit_edit_in_background(
      engine, "Merge Down", [upper_id = *id](doc::Document& d) -> EditOutcome {
        // The layer is looked up inside the edit, in the document the edit is given. The id is
        // captured by value because the edit may run as a background job, when this function's
        // locals could be gone.
        auto path = doc::find_layer_path(d, upper_id);
        if (!path) return edit_failure(CommandError::no_such_layer(upper_id));
        // Index 0 is the bottom of the layer's own list. The lowest layer in a group is therefore
        // refused, even when other layers lie beneath the group.
        if (path->back() == 0) return edit_failure(CommandError::failed("no layer below to merge into"));
        std::vector<doc::Layer>* list = list_of(d, *path);
        const size_t upper_index = path->back();
        const doc::Layer& upper = (*list)[upper_index];
        const doc::Layer& lower = (*list)[upper_index - 1];

        const raster::PixelFormat format = doc::layer_pixel_format(d);
        const geom::Rect canvas = doc::canvas_rect(d);
        // The union is not cut to the canvas, so content outside its edges survives, unlike in
        // `merge_selected_layers`. A lower layer spanning x 0 to 100 and an upper one spanning 50
        // to 300 give a merged span of 0 to 300.
        const geom::Rect rect = geom::rect_union(merge_bounds(lower, canvas), merge_bounds(upper, canvas));
        // The merge composites every pixel between the two layers' content; content pushed towards the
        // far edges of the coordinate plane would ask for more pixels than any machine holds.
        if (auto refusal = merge_refusal("Merge Down", rect, format))
          return edit_failure(CommandError::failed(*refusal));

        // The scratch document keeps what the layers' look depends on besides themselves (patterns,
        // global light, resolution, profile), so the merged pixels are what the canvas showed.
        doc::Document scratch = doc::new_document_from_str("merge", d.width, d.height, format.mode, d.depth);
        scratch.resolution_dpi = d.resolution_dpi;
        scratch.icc_profile = d.icc_profile;
        scratch.patterns = d.patterns;
        scratch.global_light = d.global_light;
        // Lower goes in first because later layers are drawn on top. Clones are used since the
        // document still owns both originals, and the scratch holds nothing else, so other layers
        // do not get into the merged pixels.
        scratch.layers.push_back(engine::clone_layer(lower));
        scratch.layers.push_back(engine::clone_layer(upper));
        raster::Surface merged_pixels = composite_rect_to_surface(scratch, rect, format);

        doc::Layer merged = doc::new_layer(lower.name, std::move(merged_pixels));
        // The result takes over the lower layer's id, so whatever refers to that layer by id now
        // finds the merged one. Besides the id, its name and blend mode are carried over; the
        // other properties are those a new layer starts with.
        merged.id = lower.id;
        merged.blend = lower.blend;
        const doc::LayerId merged_id = lower.id;
        // The upper layer is erased first, which does not shift the lower one: with upper_index 3,
        // slot 3 goes and slot 2 is then overwritten. `upper` must not be used from here on, and
        // `lower` refers to the merged layer after the assignment.
        list->erase(list->begin() + static_cast<std::ptrdiff_t>(upper_index));
        (*list)[upper_index - 1] = std::move(merged);
        return edit_result("Merge Down", merged_id);
      });
}

CommandResult merge_selected_layers(Engine& engine, const json&) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const std::vector<doc::LayerId> selected = selected_layers_in_order(*slot);
  // The empty params make Merge Down use the active layer. An empty selection takes this route as
  // well as a single layer.
  if (selected.size() <= 1) return execute_command(engine, "layer.mergeDown", json::object(), false);
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    const std::vector<doc::LayerId> roots = edit::selection_roots(d, selected);
    // Counted again because the roots can be fewer than the selected layers.
    if (roots.size() < 2) return edit_failure(CommandError::failed("Merge Layers needs two or more layers"));
    const raster::PixelFormat format = doc::layer_pixel_format(d);
    const geom::Rect canvas = doc::canvas_rect(d);
    doc::Document scratch = doc::new_document_from_str("merge", d.width, d.height, format.mode, d.depth);
    scratch.resolution_dpi = d.resolution_dpi;
    scratch.icc_profile = d.icc_profile;
    scratch.patterns = d.patterns;
    scratch.global_light = d.global_light;
    geom::Rect rect{0, 0, 0, 0};
    // The order of `roots` is the stacking order in the scratch document, and its last entry is
    // treated as the topmost layer further down.
    for (doc::LayerId id : roots) {
      const doc::Layer* l = doc::find_layer(d, id);
      if (!l) return edit_failure(CommandError::no_such_layer(id));
      // A hidden root adds neither pixels nor bounds, but it is still removed from the document
      // with the others at the end.
      if (!l->visible) continue;
      rect = geom::rect_union(rect, merge_bounds(*l, canvas));
      scratch.layers.push_back(engine::clone_layer(*l));
    }
    if (scratch.layers.empty()) return edit_failure(CommandError::failed("the selected layers are all hidden"));
    // The merged layer holds what the canvas shows of them: content beyond its edges is not kept.
    rect = geom::rect_intersect(rect, canvas);
    if (auto refusal = merge_refusal("Merge Layers", rect, format))
      return edit_failure(CommandError::failed(*refusal));

    // Refers to the layer that is about to be overwritten, so its name and locks are read first.
    // It supplies them even when it is hidden and gave no pixels.
    const doc::Layer& top = *doc::find_layer(d, roots.back());
    doc::Layer merged = doc::new_layer(top.name, composite_rect_to_surface(scratch, rect, format));
    merged.locks = top.locks;
    // Kept because `merged` is moved from on the next line. This is the new layer's own id, not
    // that of the layer it replaces.
    const doc::LayerId merged_id = merged.id;
    *doc::find_layer(d, roots.back()) = std::move(merged);
    // The topmost root is left out of the loop: its place now holds the merged layer, under
    // another id. For roots 4, 7 and 9, layer 9 has been replaced, and 4 and 7 are removed here.
    // Doing the replacement first means no position has to be tracked through the removals.
    for (size_t i = 0; i + 1 < roots.size(); ++i) doc::remove_layer(d, roots[i]);
    return edit_result("Merge Layers", merged_id, json{{"layer", merged_id}});
  });
}

CommandResult run_layer_flatten_image(Engine& engine, const json&) {
  // The composite covers every pixel of the canvas: on a large document it runs as a job.
  return engine::commit_edit_in_background(engine, "Flatten Image", [](doc::Document& d) -> EditOutcome {
    // Flattening composites onto opaque white, so areas no layer covers come out white instead of
    // transparent.
    compose::FlattenOptions white;
    white.flatten = true;
    white.color = {1, 1, 1};
    auto pixels = compose::composite_to_surface_within(d, doc::layer_pixel_format(d), white,
                                                       base::available_memory_bytes());
    // The composite is given the memory available now as its limit and reports an error instead of
    // pixels when it cannot be made. The layers are untouched at this point.
    if (!pixels) return edit_failure(CommandError::failed(pixels.error()));
    doc::Layer background = doc::new_layer("Background", std::move(*pixels));
    background.locks.transparency = true;
    const doc::LayerId id = background.id;
    // The old layers are cleared after the composite has been taken from them. From here the
    // document holds one layer, hidden layers and groups included in what is dropped.
    d.layers.clear();
    d.layers.push_back(std::move(background));
    return edit_result("Flatten Image", id);
  });
}

}  // namespace qv::commands
