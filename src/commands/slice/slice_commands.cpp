// The slice lookup and Divide Slice.
#include "commands/slice/slice_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_set>
#include <vector>

#include "base/memory.hpp"
#include "doc/slices.hpp"
#include "doc/tree.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;


namespace {

// Looks up slices and divides, promotes, deletes or locks them. Handlers first turn a `slice` id
// or a table `number` into a stored id through `resolve_slice_param`, then change the document
// inside `commit_edit`. That look-up can itself commit a promotion, because an automatic slice has
// no stored entry, so handlers fetch the active slot and search its list again afterwards. The
// availability checks read the engine's lock setting and the stored list, while the lock command
// changes that setting directly, without an edit.
const nlohmann::json* param(const nlohmann::json& params, std::string_view key) {
  return CommandParams{{}, &params}.get(key);
}

// Promotes the automatic slice with the table rectangle `rect` to a stored user slice, as an undo step
// of its own: the command's coalesce key is held back so that its own edit does not merge into it.
base::expected<uint32_t, CommandError> promote_auto_slice(Engine& engine, const geom::Rect& rect) {
  uint32_t id = 0;
  std::optional<std::string> key = std::exchange(engine.coalesce_key, std::nullopt);
  CommandResult r = commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    doc::Slice s;
    s.id = id = doc::next_slice_id(d.slices);
    s.origin = doc::SliceOrigin::User;
    s.rect = rect;
    d.slices.list.push_back(std::move(s));
    return edit_result("Promote to User Slice");
  });
  // Restored before the result is tested, so a failed promotion also gives the caller its key
  // back.
  engine.coalesce_key = std::move(key);
  if (!r) return base::unexpected(r.error());
  return id;
}

}  // namespace

// Returns the reason for refusing, or nothing when the command may run. The document test comes
// first, so with none open that is the reason given even if the lock is on.
Availability require_unlocked_slices(const Engine& engine) {
  if (!active_slot(engine)) return "no document open";
  if (engine.remembered_settings.slices_locked) return "slices are locked (View › Lock Slices)";
  return std::nullopt;
}

// Finds the stored id for the slice the caller named. A `slice` of 0 or more decides the matter:
// if no slice has that id the call fails, without trying `number`. A missing, negative or
// non-whole `slice` falls through to `number`, which counts from 1. With `promote` set, naming an
// automatic slice edits the document, so pointers into it should be fetched again after the call.
base::expected<uint32_t, CommandError> resolve_slice_param(Engine& engine, const nlohmann::json& params,
                                                           std::string_view command, bool promote) {
  if (auto id = engine::json_whole_number(param(params, "slice")); id && *id >= 0) {
    const DocumentSlot* slot = active_slot(engine);
    if (!slot) return base::unexpected(CommandError::no_active_document());
    // Compared in 64 bits: an id beyond the 32-bit range names no slice instead of wrapping onto one.
    for (const doc::Slice& s : slot->document->slices.list)
      if (int64_t{s.id} == *id) return s.id;
    return base::unexpected(CommandError::invalid_params(command, fmt::format("no slice with id {}", *id)));
  }
  if (auto n = engine::json_whole_number(param(params, "number")); n && *n >= 1) {
    const DocumentSlot* slot = active_slot(engine);
    if (!slot) return base::unexpected(CommandError::no_active_document());
    for (const doc::SliceLayoutEntry& e : doc::slice_layout(*slot->document)) {
      if (static_cast<int64_t>(e.number) != *n) continue;
      if (e.stored_id) return *e.stored_id;
      // An entry without a stored id is automatic. Callers that pass false, such as delete, get an
      // error here and the document stays unchanged.
      if (!promote)
        return base::unexpected(CommandError::invalid_params(command, fmt::format("slice {} is an auto slice", *n)));
      return promote_auto_slice(engine, e.rect);
    }
    return base::unexpected(CommandError::invalid_params(command, fmt::format("no slice number {}", *n)));
  }
  return base::unexpected(CommandError::invalid_params(command, "give \"slice\" (id) or \"number\""));
}

// Replaces one slice by a grid of pieces. The order matters: counts are checked, the limits are
// tested, the slice is resolved (perhaps promoted), and then the grid is committed as an edit of
// its own.
CommandResult run_slice_divide(Engine& engine, const nlohmann::json& params) {
  constexpr std::string_view kId = "slice.divide";
  const int64_t rows_given = engine::json_whole_number(param(params, "horizontal")).value_or(1);
  const int64_t cols_given = engine::json_whole_number(param(params, "vertical")).value_or(1);
  if (rows_given <= 1 && cols_given <= 1)
    return command_error(CommandError::invalid_params(
        kId, "give \"horizontal\" (slices down) and/or \"vertical\" (slices across) > 1"));
  // Clamping lets one direction be left out or be zero: `horizontal` 3 with `vertical` 0 gives 3
  // rows and 1 column. Counts above 1000 are lowered to 1000 without an error, which keeps the
  // product at a million or less.
  const int64_t rows = std::clamp<int64_t>(rows_given, 1, 1000);
  const int64_t cols = std::clamp<int64_t>(cols_given, 1, 1000);
  // Sides and piece edges in 64 bits: a slice spanning most of the 32-bit plane, times up to 1000
  // pieces, overflows 32-bit products.
  auto refusal = [&](const geom::Rect& rect) -> std::optional<CommandError> {
    const int64_t w = std::max<int64_t>(int64_t{rect.x1} - rect.x0, 0);
    const int64_t h = std::max<int64_t>(int64_t{rect.y1} - rect.y0, 0);
    // Guarantees each piece at least one unit per side. A slice 2 wide cut into 3 columns would
    // otherwise yield an empty piece.
    if (w < cols || h < rows)
      return CommandError::invalid_params(kId, "the slice is too small to divide that many times");
    // The pieces replace one slice; a table past the limit would make every later look-up slow.
    const DocumentSlot* slot = active_slot(engine);
    const uint64_t stored = slot ? slot->document->slices.list.size() : 0;
    if (stored + static_cast<uint64_t>(rows * cols) > kMaxDocumentSlices + 1)
      return CommandError::invalid_params(
          kId, fmt::format("a document holds at most {} slices; divide into fewer pieces", kMaxDocumentSlices));
    const uint64_t bytes = static_cast<uint64_t>(rows * cols) * sizeof(doc::Slice);
    if (auto short_of = base::memory_shortfall("Divide Slice", bytes)) return CommandError::failed(*short_of);
    return std::nullopt;
  };
  // An automatic slice named by number is promoted in a step of its own, which a refusal after it
  // would leave behind: everything that can refuse is asked of its rectangle first.
  const auto by_id = engine::json_whole_number(param(params, "slice"));
  if (const DocumentSlot* slot = active_slot(engine); slot && !(by_id && *by_id >= 0))
    if (auto n = engine::json_whole_number(param(params, "number")); n && *n >= 1)
      for (const doc::SliceLayoutEntry& e : doc::slice_layout(*slot->document))
        if (static_cast<int64_t>(e.number) == *n && !e.stored_id) {
          if (auto refused = refusal(e.rect)) return command_error(*refused);
          break;
        }
  auto id = resolve_slice_param(engine, params, kId, true);
  if (!id) return command_error(id.error());
  // Fetched after resolving, because a promotion may have just changed the document and its slice
  // list.
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const auto& list = slot->document->slices.list;
  const auto found = std::find_if(list.begin(), list.end(), [&](const doc::Slice& s) { return s.id == *id; });
  if (found == list.end()) return command_error(CommandError::invalid_params(kId, "no such slice"));
  // Copied, since the edit below replaces this list entry while the piece edges still depend on
  // the original rectangle.
  const geom::Rect rect = found->rect;
  if (auto refused = refusal(rect)) return command_error(*refused);
  const int64_t w = int64_t{rect.x1} - rect.x0, h = int64_t{rect.y1} - rect.y0;
  const uint64_t count = static_cast<uint64_t>(rows * cols);

  std::vector<uint32_t> ids;
  CommandResult done = commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    auto& slices = d.slices.list;
    // Searched again in the document the edit receives; the iterator found above belongs to a
    // const view and cannot be used to change this list.
    const auto first = std::find_if(slices.begin(), slices.end(), [&](const doc::Slice& s) { return s.id == *id; });
    if (first == slices.end()) return base::unexpected(CommandError::invalid_params(kId, "no such slice"));
    const size_t position = static_cast<size_t>(first - slices.begin());
    // A copy taken before the erase, which would invalidate `first`.
    const doc::Slice divided = *first;
    std::erase_if(slices, [&](const doc::Slice& s) { return s.id == *id; });

    std::unordered_set<uint32_t> used;
    for (const doc::Slice& s : slices) used.insert(s.id);
    // The divided slice is already gone from the list, but its id stays reserved because the first
    // piece keeps it.
    used.insert(divided.id);
    // Held in 64 bits so that stepping past the largest 32-bit id gives a value the test below can
    // recognise, instead of wrapping to 0.
    uint64_t next = doc::next_slice_id(d.slices);
    uint32_t lowest_free = 1;
    std::vector<doc::Slice> pieces;
    pieces.reserve(count);
    ids.reserve(count);
    for (int64_t r = 0; r < rows; ++r)
      for (int64_t c = 0; c < cols; ++c) {
        doc::Slice piece;
        if (pieces.empty()) {
          // The first piece inherits the id and the other settings of the divided slice, so
          // references by id still find a slice. Later pieces start from defaults and receive just
          // an id, origin and rectangle.
          piece = divided;
        } else if (next <= std::numeric_limits<uint32_t>::max()) {
          piece.id = static_cast<uint32_t>(next);
        } else {
          // Ids ran out at the top of the 32-bit range: take the smallest ones nothing uses.
          while (used.contains(lowest_free)) ++lowest_free;
          piece.id = lowest_free;
        }
        used.insert(piece.id);
        // Moves past the inherited id as well. If the divided slice is 7 and `next` began at 4, it
        // becomes 8 after the first piece, and the following pieces get 8 and 9. A low id from the
        // fallback never pulls it back.
        next = std::max<uint64_t>(next, uint64_t{piece.id} + 1);
        // Applies to the first piece too, which may be a copy of a layer slice: a piece has its
        // own fixed rectangle and must not stay tied to a layer.
        piece.origin = doc::SliceOrigin::User;
        piece.layer.reset();
        // Multiplying before dividing spreads the remainder and makes neighbours share an edge
        // exactly. A width of 10 in 3 columns has edges at 0, 3, 6 and 10, so the pieces are 3, 3
        // and 4 wide with no gap or overlap.
        piece.rect = {static_cast<int32_t>(rect.x0 + w * c / cols), static_cast<int32_t>(rect.y0 + h * r / rows),
                      static_cast<int32_t>(rect.x0 + w * (c + 1) / cols),
                      static_cast<int32_t>(rect.y0 + h * (r + 1) / rows)};
        ids.push_back(piece.id);
        pieces.push_back(std::move(piece));
      }
    // The pieces take the old slice's place in the order: dividing B in A, B, C gives A, the
    // pieces, then C. The minimum keeps the insertion point within the list after the erase.
    const size_t at = std::min(position, slices.size());
    slices.insert(slices.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(pieces.begin()),
                  std::make_move_iterator(pieces.end()));
    return edit_result("Divide Slice");
  });
  if (!done) return done;
  return CommandValue(nlohmann::json{{"slices", ids}, {"count", count}});
}

// Reuses the unlocked check, which also proves that a document is open, so the active slot can be
// dereferenced on the next line. Keep that order.
Availability require_deletable_slices(const Engine& engine) {
  if (auto refused = require_unlocked_slices(engine)) return refused;
  if (active_slot(engine)->document->slices.list.empty()) return "the document has no user or layer-based slices";
  return std::nullopt;
}

// Ends with a user slice whatever the starting kind. An automatic slice is promoted while being
// resolved, a layer slice is converted by the edit below, and a user slice returns its id without
// an edit.
CommandResult run_slice_promote(Engine& engine, const nlohmann::json& params) {
  auto id = resolve_slice_param(engine, params, "slice.promote", true);
  if (!id) return command_error(id.error());
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const auto& list = slot->document->slices.list;
  auto it = std::find_if(list.begin(), list.end(), [&](const doc::Slice& s) { return s.id == *id; });
  if (it != list.end() && it->origin == doc::SliceOrigin::Layer) {
    CommandResult r = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
      for (doc::Slice& s : d.slices.list)
        if (s.id == *id) {
          s.origin = doc::SliceOrigin::User;
          // The layer link is dropped together with the origin, so the slice no longer names a
          // layer.
          s.layer.reset();
        }
      return edit_result("Promote to User Slice");
    });
    if (!r) return r;
  }
  return nlohmann::json{{"slice", *id}};
}

// An array under `slices` takes precedence over `slice` and `number`; any other type there is
// ignored. Entries that match nothing are skipped, so [3, 99] deletes slice 3 when 99 does not
// exist, and the call fails just when no entry matches.
CommandResult run_slice_delete(Engine& engine, const nlohmann::json& params) {
  constexpr std::string_view kId = "slice.delete";
  std::vector<uint32_t> ids;
  if (const nlohmann::json* many = param(params, "slices"); many && many->is_array()) {
    const DocumentSlot* slot = active_slot(engine);
    if (!slot) return command_error(CommandError::no_active_document());
    for (const nlohmann::json& e : *many) {
      // A whole number of at least 0, as JSON text writes an unsigned integer.
      const auto index = json_index(&e);
      if (!index) continue;
      const uint64_t v = *index;
      // Compared in 64 bits: narrowing 4294967297 to 32 bits would make it match slice 1.
      for (const doc::Slice& s : slot->document->slices.list)
        if (uint64_t{s.id} == v) {
          ids.push_back(s.id);
          break;
        }
    }
    if (ids.empty()) return command_error(CommandError::invalid_params(kId, "none of the slices exist"));
  } else {
    // Promotion is off, since storing an automatic slice merely to delete it would add a pointless
    // undo step.
    auto id = resolve_slice_param(engine, params, kId, false);
    if (!id) return command_error(id.error());
    ids.push_back(*id);
  }
  const std::unordered_set<uint32_t> gone(ids.begin(), ids.end());
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    std::erase_if(d.slices.list, [&](const doc::Slice& s) { return gone.contains(s.id); });
    return edit_result("Delete Slice", std::nullopt, nlohmann::json{{"deleted", ids.size()}});
  });
}

// The lock is an engine setting, not part of a document, so it holds across documents and adds no
// undo step here. It is written after `on` has been read successfully; a malformed value leaves it
// as it was.
CommandResult run_lock_slices(Engine& engine, const nlohmann::json& params) {
  bool& locked = engine.remembered_settings.slices_locked;
  // Without "on" the lock toggles.
  const auto on = engine::read_bool(engine::CommandParams{"view.lockSlices", &params}, "on", !locked);
  if (!on) return command_error(on.error());
  locked = *on;
  return nlohmann::json{{"locked", locked}};
}

}  // namespace qv::commands
