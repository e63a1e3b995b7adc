// Channel edits: calculations, duplicate, order and Quick Mask options.
#include "edit/channels/edits.hpp"

#include <algorithm>
#include <memory>
#include <span>

#include "color/display_convert.hpp"
#include "algo/coverage.hpp"
#include "edit/selection/selection.hpp"
#include "engine/commit.hpp"
#include "engine/snapshot_job.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::edit {

using engine::CommandError;
using engine::CommandResult;
using engine::EditResult;
using nlohmann::json;

namespace {

using engine::EditOutcome;

// One grey sample at the document's depth, without alpha. Both new channels and channels copied
// from another document are brought to this format before they join the list.
raster::PixelFormat channel_format(const doc::Document& d) {
  return {raster::ColorMode::Grayscale, d.depth, false};
}

}  // namespace

std::string unused_alpha_name(const doc::Document& document) {
  return next_channel_name("Alpha", document.channels);
}

CommandResult store_calculations(engine::Engine& engine, BandValues values, CalculationsOutput output,
                                 std::optional<std::string> name) {
  // The estimate covers the stored result only: 4000 by 3000 pixels at 16 bits take 24,000,000
  // bytes as a channel and 12,000,000 as a selection. It is made before the edit starts, so a
  // refusal computes no band.
  if (const engine::DocumentSlot* slot = engine::active_slot(engine)) {
    const doc::Document& d = *slot->document;
    const uint64_t sample = raster::bytes_per_sample(d.depth);
    // The cast comes first so that the whole product is worked out in 64 bits; 50,000 by 100,000
    // pixels would already overflow 32.
    const uint64_t bytes = static_cast<uint64_t>(d.width) * d.height * (output == CalculationsOutput::Selection ? 1 : sample);
    if (auto fits = check_memory("Calculations", bytes); !fits) return engine::command_error(std::move(fits.error()));
  }
  // Every band of the canvas computed and stored, seconds on a large one: a background job when the
  // caller allows one.
  return engine::commit_edit_in_background(engine, "Calculations", [values = std::move(values), output, name](doc::Document& d) -> EditOutcome {
    const geom::Rect canvas = doc::canvas_rect(d);
    if (output == CalculationsOutput::Selection) {
      auto made = selection_from_bands(canvas, values);
      if (!made) return base::unexpected(std::move(made.error()));
      d.selection = std::move(*made);
      // The edit can succeed and still leave no selection, so the result reports whether there is
      // one.
      return engine::edit_result("Calculations", std::nullopt, json{{"selected", d.selection.has_value()}});
    }
    // The channel is built apart and appended only once every band is written, so a failing band
    // leaves the document's channel list as it was.
    doc::Channel channel;
    // The free name is looked up in the document being edited, at the time the edit runs.
    channel.name = name ? *name : unused_alpha_name(d);
    channel.surface = raster::new_surface(channel_format(d));
    // An error from computing or writing a band is returned through the walk and fails the whole
    // edit.
    auto walked = for_each_band(canvas, [&](const geom::Rect& band) -> base::expected<void, CommandError> {
      auto v = values(band);
      if (!v) return base::unexpected(std::move(v.error()));
      return write_band(channel.surface, band, *v);
    });
    if (!walked) return base::unexpected(std::move(walked.error()));
    raster::drop_default_tiles(channel.surface);
    const size_t index = d.channels.size();
    d.channels.push_back(std::move(channel));
    return engine::edit_result("Calculations", std::nullopt, json{{"channel", index}});
  });
}

// Takes a finished plane, one float per canvas pixel in row-major order, and serves it band by
// band to the overload above.
CommandResult store_calculations(engine::Engine& engine, std::span<const float> values, CalculationsOutput output,
                                 std::optional<std::string> name) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  const uint32_t width = slot->document->width;
  // The band reader below slices the plane without checks of its own, so a plane of another size
  // has to be refused here.
  if (values.size() != static_cast<uint64_t>(width) * slot->document->height)
    return engine::command_error(CommandError::failed("the computed channel does not match the canvas"));
  // The bands may be read on a job's thread after the caller's plane is gone: they read a copy.
  return store_calculations(
      engine,
      [plane = std::make_shared<const std::vector<float>>(values.begin(), values.end()), width](const geom::Rect& band) {
        // Only the band's rows choose the slice, so bands must span the full canvas width: at
        // width 100, a band from row 64 that is 64 high starts at float 6400 and takes 6400.
        // Copies of this callable share the one plane.
        const auto run = std::span<const float>(*plane).subspan(static_cast<size_t>(band.y0) * width,
                                                                static_cast<size_t>(band.height()) * width);
        return BandResult(std::vector<float>(run.begin(), run.end()));
      },
      output, std::move(name));
}

CommandResult duplicate_channel_into(engine::Engine& engine, doc::Channel channel, std::optional<size_t> document) {
  const std::optional<size_t> home = engine.active_document;
  const engine::DocumentSlot* source = engine::active_slot(engine);
  if (!source) return engine::command_error(CommandError::no_active_document());
  // The fallback is evaluated even when a destination is given, so it relies on the check for an
  // active document above.
  const size_t destination = document.value_or(*home);
  if (destination >= engine.slots.size())
    return engine::command_error(CommandError::failed("no open document " + std::to_string(destination)));
  // Only the size has to match; a different depth is converted inside the edit.
  const doc::Document& target = *engine.slots[destination].document;
  if (target.width != source->document->width || target.height != source->document->height)
    return engine::command_error(CommandError::failed("the destination document must have the same size"));

  // The commit takes no document argument and works on the active one, so the destination is made
  // active for the call. The previous one is put back whether the commit succeeds or fails.
  engine.active_document = destination;
  CommandResult r = engine::commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    if (channel.surface.format != channel_format(d))
      channel.surface = color::convert_surface_format(channel.surface, channel_format(d));
    const size_t index = d.channels.size();
    d.channels.push_back(std::move(channel));
    return engine::edit_result("Duplicate Channel", std::nullopt,
                               json{{"channel", index}, {"document", destination}});
  });
  engine.active_document = home;
  return r;
}

// Keeps the visibility flags and the target channel on the same channels after one moves. `from`
// is the position before the move and `to` the position after it, both below `count`.
void follow_moved_channel(engine::ChannelViewState& view, size_t count, size_t from, size_t to) {
  if (from >= count || to >= count) return;
  std::vector<bool>& shown = view.visible_alphas;
  // The flags may be fewer than the channels; the missing ones count as hidden and are added so
  // that both positions exist.
  if (shown.size() < count) shown.resize(count, false);
  const bool moved = shown[from];
  shown.erase(shown.begin() + static_cast<ptrdiff_t>(from));
  shown.insert(shown.begin() + static_cast<ptrdiff_t>(to), moved);
  engine::ChannelTarget& t = view.target_channel;
  if (t.kind != engine::ChannelTarget::Kind::Alpha) return;
  // Moving channel 0 to 2 turns A B C D into B C A D: a target of 0 becomes 2, 1 becomes 0, 2
  // becomes 1, and 3 stays.
  if (t.index == from)
    t.index = static_cast<uint32_t>(to);
  else if (from < t.index && t.index <= to)
    --t.index;
  else if (to <= t.index && t.index < from)
    ++t.index;
}

CommandResult reorder_channel(engine::Engine& engine, size_t from, size_t to) {
  engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  const size_t count = slot->document->channels.size();
  if (from >= count)
    return engine::command_error(CommandError::failed("no alpha channel " + std::to_string(from) +
                                                      " (document has " + std::to_string(count) + ")"));
  // A position past the end means the last one. Staying in place then returns success without
  // committing an edit.
  to = std::min(to, count - 1);
  if (from == to) return json{{"channel", from}};
  CommandResult r = engine::commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    doc::Channel moved = std::move(d.channels[from]);
    d.channels.erase(d.channels.begin() + static_cast<ptrdiff_t>(from));
    // `to` counts positions after the removal, so the last one, `count - 1`, is now the end of the
    // shortened list and still valid for an insert.
    d.channels.insert(d.channels.begin() + static_cast<ptrdiff_t>(to), std::move(moved));
    return engine::edit_result("Channel Order", std::nullopt, json{{"channel", to}});
  });
  // The view follows only a committed move, or its flags would point at the wrong channels. The
  // order change leaves the count as it was, so the earlier value still holds.
  if (r) follow_moved_channel(engine::active_slot(engine)->channel_view, count, from, to);
  return r;
}

// Returns true when an edit was committed and false when there was no quick mask to update. The
// engine's options are set first, so they stay changed in both cases and also when the commit
// fails.
base::expected<bool, CommandError> set_quick_mask_options(engine::Engine& engine,
                                                          const engine::QuickMaskOptions& options) {
  engine.quick_mask = options;
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot || !slot->document->quick_mask) return false;
  CommandResult r = engine::commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    if (d.quick_mask) {
      d.quick_mask->color = options.color;
      d.quick_mask->opacity = options.opacity;
      // 1 selects SelectedAreas; any other value falls back to MaskedAreas.
      d.quick_mask->indicates =
          options.indicates == 1 ? doc::ChannelIndicates::SelectedAreas : doc::ChannelIndicates::MaskedAreas;
    }
    return engine::edit_result("Quick Mask Options");
  });
  if (!r) return base::unexpected(std::move(r.error()));
  return true;
}

}  // namespace qv::edit
