// Multi-layer commands. Every editing handler copies the active document, edits the copy and commits it
// as one undo step (commit_edit); any failure drops the copy, so the slot, its history and its layer
// selection stay as they were. Selecting layers records no undo step: it only raises the revision so
// panels and canvas redraw, without giving the document unsaved changes.
#include "commands/layer/multi_layer_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/json.hpp"
#include "base/numeric.hpp"
#include "base/text.hpp"
#include "commands/layer/layer_commands.hpp"
#include "doc/tree.hpp"
#include "edit/layers/align.hpp"
#include "edit/layers/edits.hpp"
#include "edit/layers/tree_edits.hpp"
#include "edit/layers/walk.hpp"
#include "engine/commit.hpp"
#include "engine/copies.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/layer_ids.hpp"
#include "engine/params.hpp"
#include "raster/surface.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

using engine::EditOutcome;
using engine::edit_failure;


// A layer id given as a non-negative JSON integer; nothing for any other value.
std::optional<doc::LayerId> layer_id_param(const json* v) {
  if (!v) return std::nullopt;
  // nlohmann stores a parsed non-negative integer as unsigned; a json value built in C++ from a
  // signed integer is not, and the next line takes that one. Fractions fail both tests, even 3.0,
  // and so do negative numbers and strings.
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  if (v->is_number_integer() && v->get<int64_t>() >= 0) return static_cast<doc::LayerId>(v->get<int64_t>());
  return std::nullopt;
}

// A pixel offset: integers as given, fractions rounded half away from zero, both saturated to the i32
// range (a far offset lands on the plane's edge instead of wrapping to the other side); 0 when missing
// or not a number.
int32_t offset_param(const json* v) {
  if (!v || !v->is_number()) return 0;
  // Tested before is_number_integer, which is also true for unsigned values. Read as int64, a
  // number of 2^63 or more would turn negative and land on the wrong edge of the plane.
  if (v->is_number_unsigned()) {
    const uint64_t u = v->get<uint64_t>();
    return u > uint64_t{std::numeric_limits<int32_t>::max()} ? std::numeric_limits<int32_t>::max()
                                                            : static_cast<int32_t>(u);
  }
  if (v->is_number_integer()) return base::saturate_i32(v->get<int64_t>());
  // std::round takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3. The result is
  // clamped twice, first into the int64 range and then into the i32 range.
  return base::saturate_i32(base::saturate_cast<int64_t>(std::round(v->get<double>())));
}

// A group's id comes before the ids of its children, and siblings keep their stored order.
// delete_selected_layers and the range mode of select_layer_command both count on this one
// sequence.
void append_tree_order_ids(std::span<const doc::Layer> layers, std::vector<doc::LayerId>& out) {
  for (const doc::Layer& l : layers) {
    out.push_back(l.id);
    if (const doc::GroupContent* g = l.group()) append_tree_order_ids(g->children, out);
  }
}

// Every layer id in tree order, without the index paths a full walk builds.
std::vector<doc::LayerId> tree_order_ids(const doc::Document& d) {
  std::vector<doc::LayerId> out;
  append_tree_order_ids(d.layers, out);
  return out;
}

json id_list(std::span<const doc::LayerId> ids) {
  // Starts as an array so that no ids give an empty list in the result and not null.
  json out = json::array();
  for (doc::LayerId id : ids) out.push_back(id);
  return out;
}

bool contains(std::span<const doc::LayerId> ids, doc::LayerId id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// A selection change: a new revision for the redraw, with the saved revision following along when the
// document had no unsaved changes, and nothing to recomposite.
void bump_selection_revision(DocumentSlot& slot) {
  // Has to be read before the revision goes up, because the increment itself makes the slot differ
  // from its saved revision. An unmodified slot at revision 7 ends with both numbers at 8; a
  // modified one at 9, saved at 7, ends at 10 and 7.
  const bool was_saved = !slot.modified();
  ++slot.revision;
  if (was_saved) slot.saved_revision = slot.revision;
  slot.dirty_region = geom::Rect{0, 0, 0, 0};
}

// Lower case for the scripts whose case pairs sit at fixed distances (Latin, Greek, Cyrillic, Armenian,
// the fullwidth forms); other characters stay as they are.
char32_t lower_char(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  // 0xD7 is the multiplication sign in the middle of the Latin capitals. 0x3A2 is an unassigned
  // gap in the Greek ones, and adding 32 to it would give the final sigma.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
      (c >= 0x410 && c <= 0x42F) || (c >= 0xFF21 && c <= 0xFF3A))
    return c + 32;
  // Comes after the +32 test because the Cyrillic block has two distances: 0x410 to 0x42F lie 32
  // below their small letters, while these sixteen lie 80 below, so 0x401 becomes 0x451.
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x531 && c <= 0x556) return c + 48;
  // In these ranges an even code counts as the capital and the next odd one as its small letter:
  // 0x100 becomes 0x101, and 0x101 stays as it is.
  const bool even_upper = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177) ||
                          (c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x1E00 && c <= 0x1EFF);
  if (even_upper) return c % 2 == 0 ? c + 1 : c;
  // Here the pairs start on odd codes, so 0x139 becomes 0x13A. Folding these with the even rule
  // would join the small letter of one pair to the capital of the next.
  const bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E) || (c >= 0x4C1 && c <= 0x4CE);
  if (odd_upper) return c % 2 == 1 ? c + 1 : c;
  // This capital sits between the even and the odd ranges, and its small letter is back in the
  // Latin-1 block, so neither rule reaches it.
  if (c == 0x178) return 0xFF;
  return c;
}

// Folds one code point at a time; utf8_next moves `i` forward, which is why the loop has no
// increment. find_layers passes both the needle and the layer names through here, so the two sides
// compare alike. Accents are kept: an accented letter does not match the plain one.
std::string lower_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) base::append_utf8(out, lower_char(base::utf8_next(s, i)));
  return out;
}

// Gives 0 without a document too, so the checks built on it report a missing selection in that
// case and not a missing document.
size_t selected_count(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  return slot ? selected_layer_count(*slot) : 0;
}

}  // namespace

// ---------------------------------------------------------------- availability

std::vector<doc::LayerId> active_selected_layers(const Engine& engine) {
  // An empty list can mean no document or no selection. Handlers that must tell the two apart test
  // active_slot themselves, and may do so after this call.
  const DocumentSlot* slot = active_slot(engine);
  return slot ? selected_layers_in_order(*slot) : std::vector<doc::LayerId>{};
}

// A returned text is the reason why the command is unavailable; nullopt means that it can run. The
// other availability checks here follow the same convention.
Availability needs_selected_layer(const Engine& engine) {
  if (selected_count(engine) == 0) return "no layer selected";
  return std::nullopt;
}

Availability needs_layer_to_align(const Engine& engine) {
  // Tested first so that the reason names the missing document; needs_selected_layer alone would
  // answer "no layer selected".
  if (!active_slot(engine)) return "no document open";
  return needs_selected_layer(engine);
}

Availability needs_three_layers(const Engine& engine) {
  // Counts selected layers only. distribute_layers counts again on the layers that have bounds, so
  // a command that passes here can still fail there.
  if (selected_count(engine) < 3) return "select three or more layers to distribute";
  return std::nullopt;
}

Availability needs_two_layers(const Engine& engine) {
  if (selected_count(engine) < 2) return "select two or more layers";
  return std::nullopt;
}

Availability can_link_layers(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document open";
  // Counted rather than listed: the Layers footer asks every frame.
  const size_t count = selected_layer_count(*slot);
  if (count == 0) return "no layer selected";
  // A single layer is accepted only when it already carries a link group, because link_layers then
  // takes the link away. A single unlinked layer has nothing to be linked to.
  if (count == 1) {
    // The one is the active layer, which the counted selection always holds, unless that is stale.
    const doc::Layer* l = doc::find_layer(*slot->document, *slot->active_layer_id);
    if (!l) l = doc::find_layer(*slot->document, selected_layers_in_order(*slot).front());
    if (!l || !l->link_group) return "select two or more layers to link";
  }
  return std::nullopt;
}

Availability selection_is_linked(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document open";
  if (edit::link_groups_of(*slot->document, selected_layers_in_order(*slot)).empty())
    return "the selected layers are not linked";
  return std::nullopt;
}

// ---------------------------------------------------------------- selection setters

base::expected<void, CommandError> select_layers(Engine& engine, std::span<const doc::LayerId> ids,
                                                std::optional<doc::LayerId> active,
                                                std::optional<doc::LayerId> anchor) {
  // Both the ids and `active` are checked before the first write to the slot, so an unknown id
  // leaves the selection untouched. Empty `ids` without `active` is valid and clears the
  // selection.
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return base::unexpected(CommandError::no_active_document());
  const doc::Document& d = *slot->document;
  // One walk for the whole list: a selection grown row by row reaches thousands of layers.
  std::vector<doc::LayerId> named(ids.begin(), ids.end());
  if (active) named.push_back(*active);
  // An empty request, as deselect_layers makes, needs no walk through the tree.
  const std::unordered_set<doc::LayerId> existing =
      named.empty() ? std::unordered_set<doc::LayerId>{} : existing_layer_ids(d, named);
  for (doc::LayerId id : ids)
    if (!existing.contains(id)) return base::unexpected(CommandError::no_such_layer(id));
  if (active && !existing.contains(*active)) return base::unexpected(CommandError::no_such_layer(*active));
  // Without an explicit `active` the last id becomes the active layer: ids 4, 9, 6 make 6 active.
  const std::optional<doc::LayerId> now_active =
      active ? active : (ids.empty() ? std::nullopt : std::optional<doc::LayerId>(ids.back()));
  // `ids` must not be a view of slot->selected_layers itself, since assign does not allow
  // iterators into the vector that it refills. The callers here pass lists of their own.
  slot->selected_layers.assign(ids.begin(), ids.end());
  // Keeps the active layer part of the selection even when the caller names one outside `ids`, as
  // select_linked_layers can.
  if (now_active && !contains(ids, *now_active)) slot->selected_layers.push_back(*now_active);
  slot->active_layer_id = now_active;
  // The anchor is the fixed end of a later range selection. It follows the active layer unless the
  // caller wants to hold it elsewhere.
  slot->selection_anchor = anchor ? anchor : now_active;
  prune_layer_selection(*slot);
  bump_selection_revision(*slot);
  return {};
}

void replace_layer_selection(Engine& engine, std::span<const doc::LayerId> ids, std::optional<doc::LayerId> active) {
  // For use after a successful commit, when new layers should become the selection. Unlike
  // select_layers it does not report unknown ids and raises no revision. Without `active`, the
  // active layer and the anchor are not assigned here.
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return;
  slot->selected_layers.assign(ids.begin(), ids.end());
  if (active) {
    slot->active_layer_id = active;
    slot->selection_anchor = active;
  }
  prune_layer_selection(*slot);
  // Copies the selection into the history's current state as well, so that the undo bookkeeping
  // knows the new layers as selected. It runs after the pruning so that both hold the same list.
  assign_layer_selection(slot->history.current_selection, slot->layer_selection());
}

// ---------------------------------------------------------------- align and distribute

namespace {

// Counts only moves that shift something, so aligning layers that are already in place reports 0
// moved.
size_t moved_count(std::span<const edit::LayerMove> moves) {
  return static_cast<size_t>(
      std::count_if(moves.begin(), moves.end(), [](const edit::LayerMove& m) { return m.dx != 0 || m.dy != 0; }));
}

// Keeps the first move of each root, moves the layers and gives the command's result.
EditOutcome apply_moves(doc::Document& d, std::span<const edit::LayerMove> moves, std::string label) {
  // The count below is taken from the kept moves, so a root that was named more than once is
  // counted once.
  const std::vector<edit::LayerMove> kept = edit::normalize_moves(d, moves);
  if (auto r = edit::apply_layer_moves(d, kept); !r) return edit_failure(r.error());
  return edit_result(std::move(label), std::nullopt, json{{"moved", moved_count(kept)}});
}

}  // namespace

// The edge name is checked before anything else; the target is chosen inside the edit because it
// depends on the layer bounds. With "auto", a single selected layer aligns to the pixel selection
// if there is one and otherwise to the canvas, while several layers align to their common bounds.
CommandResult align_layers(Engine& engine, const json& params, std::string_view edge_name) {
  const std::string id = "layer.align." + std::string(edge_name);
  const std::optional<edit::AlignEdge> edge = edit::parse_align_edge(edge_name);
  if (!edge) return command_error(CommandError::invalid_params(id, "unknown edge"));
  const std::vector<doc::LayerId> selected = active_selected_layers(engine);
  std::string to = "auto";
  if (const json* v = base::json_member(params, "to"); v && v->is_string()) to = v->get<std::string>();
  if (!active_slot(engine)) return command_error(CommandError::no_active_document());

  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    const auto bounds = edit::root_bounds(d, selected);
    if (bounds.empty()) return edit_failure(CommandError::failed("the selected layers have no content to align"));
    // "auto" prefers the pixel selection only for a single layer; an explicit "selection" holds
    // for any number and fails below when there is none.
    const bool selection_target = to == "selection" || (to == "auto" && selected.size() == 1 && d.selection);
    geom::Rect target{0, 0, 0, 0};
    if (selection_target) {
      if (!d.selection) return edit_failure(CommandError::failed("there is no selection to align to"));
      // Uses the bounds of what is selected, not the size of the surface that stores the
      // selection.
      target = raster::surface_content_bounds(*d.selection);
    } else if (to == "canvas" || (to == "auto" && selected.size() == 1)) {
      target = doc::canvas_rect(d);
    } else if (to == "layers" || to == "auto") {
      // Starts from the first bounds, not from an empty rectangle. Layers spanning x 10 to 30 and
      // 50 to 90 give a target from 10 to 90, so a left alignment moves only the second one.
      target = bounds.front().second;
      for (const auto& [layer, r] : bounds) target = geom::rect_union(target, r);
    } else {
      return edit_failure(CommandError::invalid_params(
          id, fmt::format("`to` must be auto|layers|selection|canvas, not `{}`", to)));
    }
    // Catches a target without area, such as a selection that exists but has no content, before
    // offsets are worked out from it.
    if (target.empty()) return edit_failure(CommandError::failed("nothing to align to"));
    // Edge positions are passed at twice their value, which lets a centre that falls on a half
    // pixel stay an integer.
    const auto moves = edit::align_offsets(d, bounds, *edge, edit::doubled_edge_coordinate(target, *edge));
    return apply_moves(d, moves, "Align");
  });
}

// Two ways of spacing: "horizontally" and "vertically" make the gaps between neighbouring layers
// equal, while an edge name spaces that edge of the layers evenly. Both work out unrounded
// positions first and round each layer's offset on its own.
CommandResult distribute_layers(Engine& engine, std::string_view mode) {
  const std::vector<doc::LayerId> selected = active_selected_layers(engine);
  if (!active_slot(engine)) return command_error(CommandError::no_active_document());

  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    auto entries = edit::root_bounds(d, selected);
    // Tested on the bounds that were found and not on the selected ids. It also keeps n - 1 at 2
    // or more for the divisions below.
    if (entries.size() < 3)
      return edit_failure(CommandError::failed("distributing needs three or more layers with content"));
    const size_t n = entries.size();
    std::vector<edit::LayerMove> moves;
    if (mode == "horizontally" || mode == "vertically") {
      const bool x = mode == "horizontally";
      auto start = [x](const geom::Rect& r) -> int64_t { return x ? r.x0 : r.y0; };
      auto end = [x](const geom::Rect& r) -> int64_t { return x ? r.x1 : r.y1; };
      std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
        // Start plus end is twice the centre, so layers are ordered by centre without halves, and
        // equal centres by their start. The sums are made in 64 bits, so two large 32-bit
        // coordinates cannot overflow.
        const int64_t ka = start(a.second) + end(a.second), kb = start(b.second) + end(b.second);
        return ka != kb ? ka < kb : start(a.second) < start(b.second);
      });
      int64_t total = 0;
      for (const auto& [layer, r] : entries) total += end(r) - start(r);
      const int64_t first = start(entries.front().second), last = end(entries.back().second);
      // The free space is shared among n - 1 gaps. Layers at 0 to 10, 15 to 35 and 70 to 100 have
      // a total width of 60 in a span of 100, so each gap is 20 and the middle layer moves to 30.
      // The gap is negative when the widths exceed the span, and the layers then overlap evenly.
      const double gap = static_cast<double>(last - total - first) / static_cast<double>(n - 1);
      double pos = static_cast<double>(first);
      for (const auto& [layer, r] : entries) {
        const int64_t to = base::saturate_cast<int64_t>(std::round(pos));
        const int32_t delta = base::saturate_i32(to - start(r));
        moves.push_back({layer, x ? delta : 0, x ? 0 : delta});
        // Advances from the unrounded position, not from `to`, so the rounding errors of single
        // layers do not add up along the row.
        pos += static_cast<double>(end(r) - start(r)) + gap;
      }
    } else {
      const std::optional<edit::AlignEdge> edge = edit::parse_align_edge(mode);
      if (!edge)
        return edit_failure(CommandError::invalid_params("layer.distribute", fmt::format("unknown kind `{}`", mode)));
      // Puts the layers in order of the chosen edge; the first and the last then become the fixed
      // ends between which the others are spread.
      std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
        return edit::doubled_edge_coordinate(a.second, *edge) < edit::doubled_edge_coordinate(b.second, *edge);
      });
      const double k0 = static_cast<double>(edit::doubled_edge_coordinate(entries.front().second, *edge));
      const double k1 = static_cast<double>(edit::doubled_edge_coordinate(entries.back().second, *edge));
      const bool vertical = edit::is_vertical_edge(*edge);
      for (size_t i = 0; i < n; ++i) {
        const double key = static_cast<double>(edit::doubled_edge_coordinate(entries[i].second, *edge));
        // Index 0 gives k0 and index n - 1 gives k1, so the outer layers stay where they are.
        const double want = static_cast<double>(i) * (k1 - k0) / static_cast<double>(n - 1) + k0;
        // The keys are doubled coordinates, so half the difference is the offset in pixels. With
        // keys 0, 30 and 100 the middle one wants 50, and its layer moves by 10.
        const int32_t delta = base::saturate_cast<int32_t>(std::round((want - key) * 0.5));
        // An edge that is_vertical_edge accepts moves layers along y, the others along x; the
        // other offset stays 0.
        moves.push_back({entries[i].first, vertical ? 0 : delta, vertical ? delta : 0});
      }
    }
    return apply_moves(d, edit::distribute_offsets(d, moves), "Distribute");
  });
}

// ---------------------------------------------------------------- group

CommandResult group_layers(Engine& engine, const json& params) {
  std::vector<doc::LayerId> ids;
  // A `layer` that is missing or not a valid id makes the command use the selection instead of
  // failing.
  if (auto one = layer_id_param(base::json_member(params, "layer")))
    ids = {*one};
  else
    ids = active_selected_layers(engine);
  if (ids.empty()) return command_error(CommandError::failed("no layer selected"));
  if (!active_slot(engine)) return command_error(CommandError::no_active_document());
  const json* name = base::json_member(params, "name");

  doc::LayerId group_id = 0;
  CommandResult r = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    const std::vector<doc::LayerId> roots = edit::selection_roots(d, ids);
    // Only the outermost layers are moved into the group; a selected layer inside a selected group
    // goes along with it and keeps its place there.
    if (roots.empty()) return edit_failure(CommandError::no_such_layer(ids.front()));
    // A name from the caller is used as given, even if another layer has it; only the default name
    // is made unique.
    doc::Layer group = doc::new_layer(name && name->is_string() ? name->get<std::string>()
                                                                 : doc::unique_layer_name(d, "Group"),
                                      doc::GroupContent{});
    group_id = group.id;
    // The group goes in while the last root is still in the tree, because that root's id marks the
    // place. Removing the roots first would lose it.
    doc::insert_layer(d, roots.back(), std::move(group));
    std::vector<doc::Layer> children;
    // Taken out in the order of the roots, which becomes the order of the children in the new
    // group.
    for (doc::LayerId root : roots) {
      std::optional<doc::Layer> l = doc::remove_layer(d, root);
      if (!l) return edit_failure(CommandError::no_such_layer(root));
      children.push_back(std::move(*l));
    }
    // Looked up by id after the insertion and the removals, since both can shift layers in memory
    // and leave an earlier pointer dangling.
    doc::find_layer(d, group_id)->group()->children = std::move(children);
    return edit_result("Group Layers", group_id, json{{"layer", group_id}});
  });
  // The selection changes only once the commit has succeeded; after a failure the old layers stay
  // selected and `group_id` may name a group that was dropped with the copy.
  if (r) {
    const doc::LayerId one[] = {group_id};
    replace_layer_selection(engine, one, group_id);
  }
  return r;
}

CommandResult duplicate_selected_layers(Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  // The active layer is noted before the edit so that its copy can become the active one.
  const std::optional<doc::LayerId> active = slot->active_layer_id;
  const std::vector<doc::LayerId> ids = selected_layers_in_order(*slot);
  if (ids.empty()) return command_error(CommandError::failed("no layer selected"));
  std::vector<doc::LayerId> copies;
  std::optional<doc::LayerId> new_active;
  CommandResult r = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    // A layer inside a selected group is copied with its group, once.
    for (const doc::LayerId root : edit::selection_roots(d, ids)) {
      const doc::Layer* source = doc::find_layer(d, root);
      if (!source) return edit_failure(CommandError::no_such_layer(root));
      doc::Layer copy = engine::clone_layer(*source);
      // Gives the copied layer new ids. With the old ones a lookup by id could no longer tell the
      // copy from its source.
      doc::renumber_layer_ids(copy);
      copy.name = source->name + " copy";
      // The copy is complete, name included, before this call: inserting can move the layers in
      // memory, and `source` must not be used afterwards.
      copies.push_back(doc::insert_layer(d, root, std::move(copy)));
      if (root == active) new_active = copies.back();
    }
    if (copies.empty()) return edit_failure(CommandError::no_such_layer(ids.front()));
    // Reached when the active layer is not itself a root, for example when it lies inside a group
    // that was copied as a whole. The last copy then becomes active.
    if (!new_active) new_active = copies.back();
    return edit_result("Duplicate Layers", new_active, json{{"layers", id_list(copies)}});
  });
  if (r) replace_layer_selection(engine, copies, new_active);
  return r;
}

CommandResult delete_selected_layers(Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const std::vector<doc::LayerId> selected = selected_layers_in_order(*slot);
  if (selected.empty()) return command_error(CommandError::failed("no layer selected"));
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    const std::vector<doc::LayerId> roots = edit::selection_roots(d, selected);
    if (roots.empty()) return edit_failure(CommandError::no_such_layer(selected.front()));
    // The next active layer is the nearest layer below the first deleted one that is not deleted
    // itself, chosen before anything goes.
    const std::vector<doc::LayerId> all = tree_order_ids(d);
    std::optional<doc::LayerId> candidate;
    const auto first = std::find(all.begin(), all.end(), roots.front());
    // Steps back through the tree order from the first deleted root. With A, B, C and both B and C
    // deleted, A is chosen; with A deleted there is nothing before it and the fallback below
    // decides.
    for (auto it = first; it != all.begin();) {
      --it;
      if (!contains(selected, *it)) {
        candidate = *it;
        break;
      }
    }
    for (doc::LayerId root : roots)
      if (!doc::remove_layer(d, root)) return edit_failure(CommandError::no_such_layer(root));
    // Tested after the removals, when it is clear what is left. Nothing needs putting back,
    // because the failure drops the edited copy.
    if (d.layers.empty()) return edit_failure(CommandError::failed("a document must keep at least one layer"));
    // Without a candidate, the last top-level layer that remains becomes active.
    const doc::LayerId next = candidate && doc::find_layer(d, *candidate) ? *candidate : d.layers.back().id;
    // Reports how many layers were selected, not how many roots were removed, so a selected group
    // counts together with its selected children.
    return edit_result("Delete Layers", next, json{{"deleted", selected.size()}});
  });
}

// ---------------------------------------------------------------- select, find, lock, rename

CommandResult select_layer_command(Engine& engine, const json& params) {
  const std::optional<doc::LayerId> clicked = layer_id_param(base::json_member(params, "layer"));
  if (!clicked) return command_error(CommandError::invalid_params("layer.select", "missing `layer`"));
  std::string mode = "replace";
  if (const json* v = base::json_member(params, "mode"); v && v->is_string()) mode = v->get<std::string>();
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::LayerId l = *clicked;
  // The clicked layer is checked here for all modes, so the branches below can rely on it being in
  // the document.
  if (!doc::find_layer(*slot->document, l)) return command_error(CommandError::no_such_layer(l));

  std::vector<doc::LayerId> current = selected_layers_in_order(*slot);
  // Starts out as success. The "replace" branch returns its own error and leaves this untouched,
  // so it passes the check after the branches.
  base::expected<void, CommandError> done;
  if (mode == "replace") {
    if (auto r = make_layer_active(engine, l); !r) return command_error(r.error());
  } else if (mode == "add" || (mode == "toggle" && !contains(current, l))) {
    // Adding a layer that is already selected does not list it twice; it only makes it the active
    // layer and the anchor.
    if (!contains(current, l)) current.push_back(l);
    done = select_layers(engine, current, l, l);
  } else if (mode == "toggle") {
    // Toggling the only selected layer changes nothing, so this mode cannot empty the selection,
    // and current.back() below has a layer to return.
    if (current.size() == 1) return json{{"selected", id_list(current)}};
    std::erase(current, l);
    // The active layer stays unless it is the one being removed. With 3, 5 and 8 selected and 5
    // active, toggling 5 leaves 3 and 8 with 8 active.
    const doc::LayerId next =
        slot->active_layer_id && *slot->active_layer_id != l ? *slot->active_layer_id : current.back();
    done = select_layers(engine, current, next, next);
  } else if (mode == "range") {
    const doc::Document& d = *slot->document;
    // The range starts at the stored anchor if that layer still exists, otherwise at the active
    // layer, and at the clicked layer itself when there is neither.
    doc::LayerId anchor = l;
    if (slot->selection_anchor && doc::find_layer(d, *slot->selection_anchor))
      anchor = *slot->selection_anchor;
    else if (slot->active_layer_id)
      anchor = *slot->active_layer_id;
    const std::vector<doc::LayerId> all = tree_order_ids(d);
    auto position = [&](doc::LayerId id) {
      const auto it = std::find(all.begin(), all.end(), id);
      // An id that is not in the tree counts as position 0, which keeps the iterators below within
      // the list.
      return it == all.end() ? size_t{0} : static_cast<size_t>(it - all.begin());
    };
    const size_t i = position(anchor), j = position(l);
    // Works in both directions: an anchor at position 4 and a click at position 1 select positions
    // 1 to 4. The + 1 is there because the end iterator is exclusive.
    const std::vector<doc::LayerId> range(all.begin() + static_cast<std::ptrdiff_t>(std::min(i, j)),
                                          all.begin() + static_cast<std::ptrdiff_t>(std::max(i, j)) + 1);
    // Passes the old anchor on, so a further range click is measured from the same layer and not
    // from this one.
    done = select_layers(engine, range, l, anchor);
  } else {
    return command_error(CommandError::invalid_params("layer.select", fmt::format("unknown mode `{}`", mode)));
  }
  if (!done) return command_error(done.error());
  // Read back from the slot, so the result shows the selection as it stands after pruning.
  return json{{"selected", id_list(selected_layers_in_order(*active_slot(engine)))}};
}

CommandResult find_layers(Engine& engine, const json& params) {
  const json* name = base::json_member(params, "name");
  if (!name || !name->is_string())
    return command_error(CommandError::invalid_params("select.findLayers", "missing `name`"));
  const std::string needle = lower_text(name->get_ref<const std::string&>());
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  std::vector<doc::LayerId> matches;
  for (const doc::LayerEntry& e : doc::collect_layer_paths(*slot->document))
    if (lower_text(e.layer->name).find(needle) != std::string::npos) matches.push_back(e.layer->id);
  // Fails before the selection is touched, so a search without a match keeps the old one. The
  // message shows the needle in its lower-case form.
  if (matches.empty()) return command_error(CommandError::failed(fmt::format("no layer name contains \"{}\"", needle)));
  // No active layer is given, so the last match becomes both the active layer and the anchor.
  if (auto r = select_layers(engine, matches, std::nullopt, std::nullopt); !r) return command_error(r.error());
  return json{{"selected", id_list(matches)}};
}

CommandResult lock_layers(Engine& engine, const json& params) {
  static constexpr const char* kFlags[] = {"transparency", "pixels", "position", "artboard", "all"};
  std::vector<std::pair<std::string_view, bool>> flags;
  const CommandParams p{"layer.lockLayers", &params};
  for (const char* key : kFlags) {
    // Two levels: the outer one holds an error for an unusable value, the inner one is empty when
    // the key is missing. A missing flag leaves that lock alone, while an explicit false removes
    // it.
    const auto on = read_optional_bool(p, key);
    if (!on) return command_error(on.error());
    if (*on) flags.emplace_back(key, **on);
  }
  if (!active_slot(engine)) return command_error(CommandError::no_active_document());
  const std::vector<doc::LayerId> selected = active_selected_layers(engine);

  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    if (flags.empty()) {
      // Lock all toggles for the selection as a whole: on unless every layer already has it.
      const bool all_locked = std::all_of(selected.begin(), selected.end(), [&](doc::LayerId id) {
        const doc::Layer* l = doc::find_layer(d, id);
        return l && l->locks.all;
      });
      // With one layer locked and one unlocked this gives true, so the first call locks both and
      // the next one unlocks both.
      flags.emplace_back("all", !all_locked);
    }
    for (doc::LayerId id : selected) {
      doc::Layer* l = doc::find_layer(d, id);
      if (!l) return edit_failure(CommandError::no_such_layer(id));
      for (const auto& [key, on] : flags) {
        // The last arm stands for "all". A key added to kFlags needs an arm of its own here, or it
        // would switch that lock. Only the selected layers are written to; children of a selected
        // group are not visited.
        bool& flag = key == "transparency" ? l->locks.transparency
                     : key == "pixels"     ? l->locks.pixels
                     : key == "position"   ? l->locks.position
                     : key == "artboard"   ? l->locks.artboard
                                           : l->locks.all;
        flag = on;
      }
    }
    return edit_result("Lock Layers", std::nullopt, json{{"layers", selected.size()}});
  });
}

CommandResult rename_layer_command(Engine& engine, const json& params) {
  const json* name = base::json_member(params, "name");
  // A missing name, a value that is not text and a name of nothing but spaces all end as an empty
  // view and get the same error. The view points into `params`, so the call below makes a string
  // of its own.
  const std::string_view trimmed =
      name && name->is_string() ? base::trim_unicode_space(name->get_ref<const std::string&>()) : std::string_view{};
  if (trimmed.empty()) return command_error(CommandError::invalid_params("layer.renameLayer", "missing `name`"));
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  return edit::rename_layer(engine, *id, std::string(trimmed));
}

CommandResult select_all_layers(Engine& engine, const json&) {
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  std::vector<doc::LayerId> ids;
  for (const doc::LayerEntry& e : doc::collect_layer_paths(*slot->document)) {
    const doc::Layer& l = *e.layer;
    // All three conditions must hold for a layer to be left out: a raster layer with exactly this
    // name and with locked transparency. Renaming it or unlocking its transparency makes it
    // selectable here.
    const bool locked_background = doc::layer_kind(l.content) == doc::LayerKind::Raster && l.name == "Background" &&
                                   l.locks.transparency;
    if (!locked_background) ids.push_back(l.id);
  }
  if (ids.empty()) return command_error(CommandError::failed("there are no layers to select"));
  // Keeps the active layer where it is if it is among the selected ones, and otherwise takes the
  // last.
  const doc::LayerId active =
      slot->active_layer_id && contains(ids, *slot->active_layer_id) ? *slot->active_layer_id : ids.back();
  if (auto r = select_layers(engine, ids, active, active); !r) return command_error(r.error());
  return json{{"selected", ids.size()}};
}

CommandResult deselect_layers(Engine& engine, const json&) {
  // With neither ids nor an active layer, select_layers sets the active layer and the anchor to
  // none as well.
  if (auto r = select_layers(engine, {}, std::nullopt, std::nullopt); !r) return command_error(r.error());
  return json(nullptr);
}

CommandResult select_linked_layers(Engine& engine, const json&) {
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Document& d = *slot->document;
  // Has to be in ascending order for the binary search below.
  const std::vector<uint64_t> groups = edit::link_groups_of(d, selected_layers_in_order(*slot));
  std::vector<doc::LayerId> ids;
  for (const doc::LayerEntry& e : doc::collect_layer_paths(d))
    if (e.layer->link_group && std::binary_search(groups.begin(), groups.end(), *e.layer->link_group))
      ids.push_back(e.layer->id);
  const std::optional<doc::LayerId> active = slot->active_layer_id;
  // Passing the active layer keeps it active and selected even when it has no link itself. That is
  // why the result counts the slot's list and not `ids`.
  if (auto r = select_layers(engine, ids, active, active); !r) return command_error(r.error());
  return json{{"selected", active_slot(engine)->selected_layers.size()}};
}

CommandResult link_layers(Engine& engine, const json&) {
  const std::vector<doc::LayerId> selected = active_selected_layers(engine);
  if (!active_slot(engine)) return command_error(CommandError::no_active_document());
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    // These pointers stay valid through the edit because only link_group fields change; no layer
    // is added, removed or moved.
    std::vector<doc::Layer*> layers;
    for (doc::LayerId id : selected) {
      doc::Layer* l = doc::find_layer(d, id);
      if (!l) return edit_failure(CommandError::no_such_layer(id));
      layers.push_back(l);
    }
    // Linking works as a toggle: if all the selected layers already share one group, `group` stays
    // empty and the assignment below unlinks them. Any other mix is joined into a new group.
    const bool one_group = !layers.empty() && layers.front()->link_group &&
                           std::all_of(layers.begin(), layers.end(), [&](const doc::Layer* l) {
                             return l->link_group == layers.front()->link_group;
                           });
    std::optional<uint64_t> group;
    if (!one_group) {
      // The new number is one above the largest in the whole document, so it cannot meet a group
      // still in use. Unlinked layers count as 0, which makes the first group 1.
      uint64_t largest = 0;
      for (const doc::LayerEntry& e : doc::collect_layer_paths(d))
        largest = std::max(largest, e.layer->link_group.value_or(0));
      group = largest + 1;
    }
    for (doc::Layer* l : layers) l->link_group = group;
    // A link group of one layer links nothing.
    std::unordered_map<uint64_t, size_t> members;
    // Counted after the assignment, because relinking can strand a layer. If A and B share group 1
    // and B is linked with C, those two get group 2 and A, now alone in group 1, loses its link.
    for (const doc::LayerEntry& e : doc::collect_layer_paths(d))
      if (e.layer->link_group) ++members[*e.layer->link_group];
    for (const doc::LayerEntry& e : doc::collect_layer_paths(d))
      if (e.layer->link_group && members[*e.layer->link_group] == 1)
        doc::find_layer(d, e.layer->id)->link_group.reset();
    return edit_result("Link Layers", std::nullopt, json{{"linked", !one_group}});
  });
}

CommandResult reverse_layers(Engine& engine, const json&) {
  const std::vector<doc::LayerId> selected = active_selected_layers(engine);
  if (!active_slot(engine)) return command_error(CommandError::no_active_document());
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    const std::vector<doc::LayerId> roots = edit::selection_roots(d, selected);
    if (roots.size() < 2) return edit_failure(CommandError::failed("select two or more layers to reverse"));
    // Roots never hold one another, so putting one in another's place moves no other root's position.
    std::vector<doc::LayerPath> places;
    std::vector<doc::Layer> layers;
    for (doc::LayerId id : roots) {
      places.push_back(*doc::find_layer_path(d, id));
      // Copies all roots out before the first place is overwritten; otherwise a later place would
      // receive a layer that had already been replaced.
      layers.push_back(*doc::layer_at_path(d, places.back()));
    }
    for (size_t i = 0; i < places.size(); ++i) {
      doc::Layer* place = doc::layer_at_path(d, places[i]);
      if (!place) return edit_failure(CommandError::failed("layer tree changed"));
      *place = std::move(layers[layers.size() - 1 - i]);
    }
    return edit_result("Reverse");
  });
}

// ---------------------------------------------------------------- navigation

Availability layer_nav_available(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document open";
  // Only a layer in the document is required, not an active one, since navigate_layers also works
  // without a current row.
  if (slot->document->layers.empty()) return "the document has no layers";
  return std::nullopt;
}

CommandResult navigate_layers(Engine& engine, LayerStep step, bool add) {
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Document& d = *slot->document;
  std::vector<uint64_t> rows;
  // Rows run from the top of the panel to the bottom, so Above means a smaller index. Layers
  // within collapsed groups have no row and cannot be stepped to.
  edit::panel_order_layer_ids(d.layers, rows);
  if (rows.empty()) return command_error(CommandError::failed("the document has no layers"));
  const size_t last = rows.size() - 1;

  // A layer hidden in collapsed groups stands on the row of the outermost collapsed group around it:
  // the first of the layer and its groups, innermost first, that is a row.
  std::optional<size_t> current;
  if (slot->active_layer_id)
    if (const auto path = doc::find_layer_path(d, *slot->active_layer_id)) {
      doc::LayerPath prefix = *path;
      while (!current && !prefix.empty()) {
        const doc::LayerId id = doc::layer_at_path(d, prefix)->id;
        if (auto it = std::find(rows.begin(), rows.end(), id); it != rows.end())
          current = static_cast<size_t>(it - rows.begin());
        // Dropping the last index turns the path into that of the enclosing group. A layer at 2,
        // 0, 1 is looked for first, then the group at 2, 0, then the one at 2.
        prefix.pop_back();
      }
    }
  size_t target = 0;
  switch (step) {
    // Steps do not wrap round: Above stays on the first row and Below on the last. Without a
    // current row, Above goes to the first row and Below to the last.
    case LayerStep::Above: target = current && *current > 0 ? *current - 1 : 0; break;
    case LayerStep::Below: target = current && *current < last ? *current + 1 : last; break;
    case LayerStep::Top: target = 0; break;
    case LayerStep::Bottom: target = last; break;
  }
  const doc::LayerId id = rows[target];
  if (!add) {
    if (auto r = make_layer_active(engine, id); !r) return command_error(r.error());
  } else {
    std::vector<doc::LayerId> selected = selected_layers_in_order(*slot);
    if (!contains(selected, id)) selected.push_back(id);
    // The anchor stays where it was while the selection grows step by step; only without one does
    // the new layer become the anchor.
    const std::optional<doc::LayerId> anchor = slot->selection_anchor ? slot->selection_anchor : id;
    if (auto r = select_layers(engine, selected, id, anchor); !r) return command_error(r.error());
  }
  return json{{"layer", id}, {"selected", id_list(selected_layers_in_order(*active_slot(engine)))}};
}

// ---------------------------------------------------------------- group expansion

namespace {

// With `expanded_only` a collapsed group does not count itself, but its children are still
// searched, so an expanded group inside it is found.
bool any_group(std::span<const doc::Layer> layers, bool expanded_only) {
  for (const doc::Layer& l : layers)
    if (const doc::GroupContent* g = l.group())
      if ((!expanded_only || g->expanded) || any_group(g->children, expanded_only)) return true;
  return false;
}

// Returns the number of groups visited, nested ones included, whether or not their state was
// different before.
size_t set_all_expanded(std::span<doc::Layer> layers, bool expanded) {
  size_t n = 0;
  for (doc::Layer& l : layers)
    if (doc::GroupContent* g = l.group()) {
      g->expanded = expanded;
      n += 1 + set_all_expanded(g->children, expanded);
    }
  return n;
}

}  // namespace

Availability require_layer_group(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document open";
  if (!any_group(slot->document->layers, false)) return "the document has no layer groups";
  return std::nullopt;
}

// Expansion is written straight into the slot's document without commit_edit, so this handler
// records no undo step. Everything that can fail is checked before the document is made writable.
CommandResult set_group_expanded(Engine& engine, const json& params) {
  auto invalid = [](std::string_view msg) {
    return command_error(CommandError::invalid_params("layer.setExpanded", msg));
  };
  std::optional<bool> expanded, all;
  for (auto [key, out] : {std::pair{"expanded", &expanded}, std::pair{"all", &all}}) {
    auto read = read_optional_bool(CommandParams{"layer.setExpanded", &params}, key);
    if (!read) return command_error(std::move(read.error()));
    *out = *read;
  }
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  std::optional<doc::LayerId> layer;
  // A null `layer` counts as missing, but any other value that is not an id is an error here,
  // where group_layers would use the selection instead.
  if (const json* v = base::json_member(params, "layer"); v && !v->is_null()) {
    layer = layer_id_param(v);
    if (!layer) return invalid("`layer` must be a layer id");
  }
  const doc::Document& d = *slot->document;
  // The active layer stands in only when neither a layer nor "all" was given.
  if (!layer && !all.value_or(false)) {
    if (!slot->active_layer_id) return invalid("no layer given and no active layer");
    layer = slot->active_layer_id;
  }
  bool reference = false;
  if (layer) {
    const doc::Layer* l = doc::find_layer(d, *layer);
    if (!l) return command_error(CommandError::no_such_layer(*layer));
    if (!l->group()) return invalid(fmt::format("layer {} is not a group", *layer));
    reference = l->group()->expanded;
  } else {
    // For the whole document one expanded group is enough to count as expanded. A toggle therefore
    // collapses everything first and expands everything only when all groups are closed.
    reference = any_group(d.layers, true);
  }
  // An explicit "expanded" decides; without it the state found above is reversed.
  const bool state = expanded.value_or(!reference);
  doc::Document& edited = make_document_mut(*slot);
  size_t count = 1;
  if (all.value_or(false))
    count = set_all_expanded(edited.layers, state);
  else
    doc::find_layer(edited, *layer)->group()->expanded = state;
  // "groups" is 1 for a single group and otherwise the number of groups in the document.
  return json{{"expanded", state}, {"groups", count}};
}

// ---------------------------------------------------------------- move

std::vector<doc::LayerId> layers_to_move(const doc::Document& document, std::span<const doc::LayerId> ids) {
  // Linked layers are added first and the list is reduced to roots afterwards. The other way
  // round, a linked layer inside a selected group would remain in the list next to its group and
  // be shifted twice.
  return edit::selection_roots(document, edit::with_linked_layers(document, ids));
}

CommandResult translate_layers(Engine& engine, const json& params) {
  const int32_t dx = offset_param(base::json_member(params, "dx"));
  const int32_t dy = offset_param(base::json_member(params, "dy"));
  // A move by nothing succeeds with null before the document or the layer is looked at, and leaves
  // no undo step.
  if (dx == 0 && dy == 0) return json(nullptr);
  std::vector<doc::LayerId> ids;
  if (auto one = layer_id_param(base::json_member(params, "layer"))) {
    if (!active_slot(engine)) return command_error(CommandError::no_active_document());
    ids = {*one};
  } else {
    ids = active_selected_layers(engine);
  }
  if (ids.empty()) return command_error(CommandError::failed("no active layer"));
  // Holds on to the document from before the edit, which is compared with the new one below. `ids`
  // is not empty here, so there is an active slot.
  const DocumentPtr before = active_slot(engine)->document;

  // Filled inside the edit and used again after it, because the area to redraw must also cover the
  // linked layers that moved along.
  std::vector<doc::LayerId> moved;
  CommandResult r = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    moved = layers_to_move(d, ids);
    if (moved.empty()) return edit_failure(CommandError::no_such_layer(ids.front()));
    std::vector<edit::LayerMove> moves;
    for (doc::LayerId id : moved) moves.push_back({id, dx, dy});
    // One refused move fails the whole command, so linked layers cannot drift apart.
    if (auto applied = edit::apply_layer_moves(d, moves); !applied) return edit_failure(applied.error());
    return edit_result("Move");
  });
  if (r) {
    DocumentSlot* slot = active_slot(engine);
    // Limits the redraw to where the moved layers were and now are. The two documents are compared
    // only if the canvas kept its size; otherwise the region is left as the commit set it.
    if (slot->document->width == before->width && slot->document->height == before->height)
      slot->dirty_region = layers_dirty_region(*before, *slot->document, moved);
  }
  return r;
}

base::expected<doc::Document, CommandError> move_layers_preview(const doc::Document& document,
                                                                std::span<const doc::LayerId> ids, int32_t dx,
                                                                int32_t dy) {
  // Works on a clone, so a preview touches neither a slot nor its history. The ids are used as
  // given: linked layers are not added and nested ones are not reduced to their roots, which is
  // what layers_to_move does.
  doc::Document copy = engine::clone_document(document);
  for (doc::LayerId id : ids) {
    doc::Layer* l = doc::find_layer(copy, id);
    if (!l) return base::unexpected(CommandError::no_such_layer(id));
    // Tests the locks of the named layer itself, not those of its children. One locked layer fails
    // the whole preview and no partly moved document is returned.
    if (l->locks.position || l->locks.all)
      return base::unexpected(CommandError::failed(fmt::format("layer \"{}\" is position-locked", l->name)));
    edit::translate_layer_deep(document, *l, dx, dy);
  }
  return copy;
}

}  // namespace qv::commands
