// The edits that store channel data into the active document, each one undo step: computed channel
// values as the selection or a new alpha channel, a prepared channel appended (also into another open
// document of the same size), the channel list reordered with the view following the moved channel, and
// the Quick Mask display options. The channel commands read their parameters and call these.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "doc/document.hpp"
#include "edit/channels/source.hpp"
#include "engine/command_error.hpp"
#include "engine/engine.hpp"

namespace qv::edit {

// "Alpha n" with the smallest n from 1 that no channel of the document is named.
std::string unused_alpha_name(const doc::Document& document);

// Where computed values go: the selection, or a new alpha channel.
enum class CalculationsOutput : uint8_t { Selection, NewChannel };

// Stores one value per canvas pixel (row by row, width x height of the active document) under the label
// "Calculations". Selection: the values replace the selection (all zero leaves none) and the result is
// {"selected": flag}. New channel: a grey channel in the document's sample type, the values clamped to
// 0..1 (NaN to 0), default-pixel tiles dropped, named `name` or unused_alpha_name, shown red at 50 %
// over masked areas; the result is {"channel": index}. A plane of another length fails before any change.
// The values come band by band (`values(band)`, a tile row of the canvas at a time), so a huge canvas
// holds one strip of them; the memory the result needs is checked first. When the caller allows a
// background job the bands are computed on its thread, so `values` owns everything it reads.
engine::CommandResult store_calculations(engine::Engine& engine, BandValues values,
                                         CalculationsOutput output, std::optional<std::string> name);
// The same from a whole plane.
engine::CommandResult store_calculations(engine::Engine& engine, std::span<const float> values,
                                         CalculationsOutput output, std::optional<std::string> name);

// Appends `channel`, converted to grey without alpha in the destination's sample type when it is in
// another format, under "Duplicate Channel". `document` names another open document (index into the
// slots): it must have the active document's width and height, is active while the edit runs (so the
// undo step is its own) and the active document is made active again afterwards. Result:
// {"channel": index, "document": destination index}.
engine::CommandResult duplicate_channel_into(engine::Engine& engine, doc::Channel channel,
                                             std::optional<size_t> document = std::nullopt);

// Moves the channel at `from` to `to` (clamped to the last place) under "Channel Order"; the shown
// alphas and an alpha target follow the channels they named. `from` equal to the clamped `to` changes
// nothing and makes no undo step. Result: {"channel": where the channel now is}. `from` beyond the list
// fails with "no alpha channel {from} (document has {n})".
engine::CommandResult reorder_channel(engine::Engine& engine, size_t from, size_t to);

// The view after a channel moved: `visible_alphas` grown to `count`, the moved entry taken out and put
// back at `to`; an alpha target follows its channel.
void follow_moved_channel(engine::ChannelViewState& view, size_t count, size_t from, size_t to);

// Makes `options` the engine's Quick Mask defaults, then, only when the active document has a quick mask,
// gives it that colour, opacity and indication under "Quick Mask Options". Returns whether an undo step
// was made; no document or no quick mask changes only the defaults.
base::expected<bool, engine::CommandError> set_quick_mask_options(engine::Engine& engine,
                                                                  const engine::QuickMaskOptions& options);

}  // namespace qv::edit
