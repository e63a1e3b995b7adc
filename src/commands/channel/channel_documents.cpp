// Channel commands that move content between a document's channels and its selection, layers or other
// documents: Save and Load Selection, Quick Mask, Merge Spot Channel, Split and Merge Channels. Canvas-sized
// work runs a tile row at a time, so only one strip of values is held however large the canvas is.
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "algo/coverage.hpp"
#include "algo/filter_driver.hpp"
#include "base/numeric.hpp"
#include "color/display_convert.hpp"
#include "commands/channel/channel_commands.hpp"
#include "compose/composite.hpp"
#include "edit/channels/source.hpp"
#include "edit/channels/view_edits.hpp"
#include "edit/selection/selection.hpp"
#include "engine/channel_view.hpp"
#include "engine/commit.hpp"
#include "engine/params.hpp"
#include "engine/snapshot_job.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::commands {

using engine::ChannelTarget;
using engine::CommandError;
using engine::CommandResult;
using engine::Engine;
using engine::EditResult;
using edit::ChannelSpec;
using nlohmann::json;

namespace {

using engine::EditOutcome;

// Moves pixel values between selections, channels, layers and whole documents, mostly as planes of
// floats in which 0 is unselected and 1 fully selected. Each command checks its parameters before
// it touches a document; most then change it in a commit_edit callback, while the split hands its
// work to a snapshot job and the merge builds a separate document that is added at the end.
// Results go into fresh surfaces and replace the old content only once the band walk has
// succeeded, so the old content stays readable during the walk. Commands that change channels or
// layers in ways the channel view depends on update that view after the commit.
std::optional<algo::SelectionMode> selection_mode(std::string_view text) {
  if (text == "new" || text == "replace") return algo::SelectionMode::Replace;
  if (text == "add") return algo::SelectionMode::Add;
  if (text == "subtract") return algo::SelectionMode::Subtract;
  if (text == "intersect") return algo::SelectionMode::Intersect;
  return std::nullopt;
}

// Works on one sample, with `existing` always the first operand because Subtract is not symmetric.
// Add takes the larger value and not the sum, so 0.6 and 0.7 give 0.7, and Subtract stops at zero,
// so 0.3 less 0.5 gives 0. The return after the switch covers a mode outside the four listed.
float combine(algo::SelectionMode mode, float existing, float value) {
  switch (mode) {
    case algo::SelectionMode::Replace: return value;
    case algo::SelectionMode::Add: return std::max(existing, value);
    case algo::SelectionMode::Subtract: return std::max(existing - value, 0.0f);
    case algo::SelectionMode::Intersect: return std::min(existing, value);
  }
  return value;
}

}  // namespace

// Reads the selection of the active document and writes it to an alpha channel of the destination
// document, which may be another open one. The result is a new channel unless `channel` names an
// existing one and the operation is something other than "new".
CommandResult run_save_selection(Engine& engine, const json& params) {
  constexpr std::string_view id = "select.saveSelection";
  std::string operation = "new";
  if (const json* op = engine::param_value(params, "operation"); op && op->is_string()) operation = op->get<std::string>();
  const auto mode = selection_mode(operation);
  if (!mode) return engine::command_error(CommandError::invalid_params(id, "unknown operation `" + operation + "`"));
  auto destination = edit::document_index_param(engine, params);
  if (!destination) return engine::command_error(std::move(destination.error()));
  const engine::DocumentSlot* active = engine::active_slot(engine);
  if (!active) return engine::command_error(CommandError::no_active_document());
  // Held through its own pointer and not through the slot, because `selection` below points into
  // this document for as long as the commit runs.
  const engine::DocumentPtr source = active->document;
  const doc::Document& dest_doc = *engine.slots[*destination].document;
  // Bands are read from the selection and written to the destination at the same coordinates,
  // without scaling, so both canvases must match.
  if (dest_doc.width != source->width || dest_doc.height != source->height)
    return engine::command_error(CommandError::invalid_params(id, "the destination document must have the same size"));
  const json* channel_value = engine::param_value(params, "channel");
  std::optional<std::string> name;
  if (const json* n = engine::param_value(params, "name"); n && n->is_string()) {
    std::string text = n->get<std::string>();
    // Trims the name: "  Sky " has its first kept character at 2 and its last at 4, so 3
    // characters remain. A name of whitespace alone becomes empty and counts as not given.
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    text = first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
    if (!text.empty()) name = std::move(text);
  }
  std::optional<size_t> existing;
  // An absent, null or "new" channel leaves `existing` unset, which is what makes the commit
  // append a channel.
  if (channel_value && !channel_value->is_null() && !(channel_value->is_string() && *channel_value == "new")) {
    const auto spec = edit::parse_channel_spec(*channel_value, dest_doc);
    if (!spec || spec->kind != ChannelSpec::Kind::Alpha || spec->index >= dest_doc.channels.size())
      return engine::command_error(
          CommandError::invalid_params(id, "`channel` must be \"new\" or an existing alpha channel"));
    // This is where "new" and "replace" differ, although both map to the same mode: "new" appends
    // a channel even when a valid existing one was named, while "replace" overwrites the named
    // one.
    if (operation != "new") existing = spec->index;
  }
  const raster::Surface* selection = source->selection ? &*source->selection : nullptr;
  // The commit works on the active document, so the destination is made active for its duration
  // and the previous index is kept to put back.
  const std::optional<size_t> home = engine.active_document;
  engine.active_document = *destination;
  size_t index = 0;
  CommandResult r = engine::commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    const geom::Rect canvas = doc::canvas_rect(d);
    raster::Surface surface = raster::new_surface(edit::channel_surface_format(d));
    // Points into the document being edited, so the channel's surface must stay in place until the
    // walk has read all of it; the result is collected in `surface` meanwhile.
    const raster::Surface* before = existing ? &d.channels[*existing].surface : nullptr;
    // Where neither the selection nor the channel it combines with holds a tile, both read zero and so
    // does the result, unless one's default pixel is not zero: only the tiles of the others are walked
    // and written, and the estimate counts a new tile for each of them before any is made.
    const auto zero_default = [](const raster::Surface* s) {
      return !s ||
             std::all_of(s->default_pixel.begin(), s->default_pixel.end(), [](uint8_t b) { return b == 0; });
    };
    geom::Rect walk = canvas;
    // Starts from the worst case, a tile everywhere on the canvas. A size that cannot be counted
    // becomes the largest number, so the memory check sees it as too big and not as zero.
    uint64_t bytes = raster::touched_tile_bytes(surface.format, canvas).value_or(UINT64_MAX);
    if (zero_default(selection) && zero_default(before)) {
      geom::Rect stored{};
      uint64_t tiles = 0;
      for (const raster::Surface* s : {selection, before}) {
        if (!s || s->tiles.empty()) continue;
        const geom::Rect b = raster::layer_tiles_bounds(*s);
        // The first bounds are taken as they are. A union with the initial zero rectangle is
        // avoided, as it is only a placeholder.
        stored = stored.empty() ? b : geom::rect_union(stored, b);
        tiles += s->tiles.size();
      }
      walk = geom::rect_intersect(canvas, stored);
      if (walk.empty()) walk = {};
      // Tiles present in both surfaces are counted twice: 3 in the selection and 5 in the channel
      // give 8 even where they overlap. The sum can thus exceed the full canvas, hence the minimum
      // of the two.
      bytes = std::min(bytes, tiles * raster::tile_byte_size(surface.format));
    }
    // Sharing needs the selection to belong to `d` itself, and nothing to combine it with. Any
    // other case goes through the band walk and its own memory check.
    if (!before && *destination == home) {
      // The selection alone into a new channel of its own document: keys sharing a selection tile share
      // the channel tile, and the estimate counts those.
      auto made = edit::selection_channel(d, "Save Selection");
      if (!made) return base::unexpected(std::move(made.error()));
      surface = std::move(*made);
      // The surface is already complete, so an empty walk keeps the loop below from writing it
      // again.
      walk = {};
    } else if (auto fits = edit::check_memory("Save Selection", bytes); !fits) {
      return base::unexpected(std::move(fits.error()));
    }
    auto walked =
        edit::for_each_band(walk, [&](const geom::Rect& band) -> base::expected<void, CommandError> {
          std::vector<float> s = algo::mask_region_f32(selection, band);
          // With no channel to combine with, the selection values are stored unchanged whatever
          // the mode. Otherwise the channel is the existing operand: a channel value of 0.8 minus
          // a selection value of 0.5 leaves 0.3.
          if (before) {
            const std::vector<float> e = edit::read_first_channel(*before, band);
            for (size_t i = 0; i < s.size(); ++i) s[i] = combine(*mode, e[i], s[i]);
          }
          return edit::write_band(surface, band, s);
        });
    if (!walked) return base::unexpected(std::move(walked.error()));
    // Combining can leave written tiles that hold nothing but the default pixel, for example where
    // Subtract reached zero everywhere; they need no storage.
    raster::drop_default_tiles(surface);
    if (existing) {
      index = *existing;
      d.channels[index].surface = std::move(surface);
      // An existing channel is renamed only when a name was given, while a new one falls back to a
      // generated name.
      if (name) d.channels[index].name = *name;
    } else {
      doc::Channel channel;
      channel.name = name ? *name : edit::next_channel_name("Alpha", d.channels);
      channel.surface = std::move(surface);
      // Taken before the push, so it is the position the new channel is about to get.
      index = d.channels.size();
      d.channels.push_back(std::move(channel));
    }
    return engine::edit_result("Save Selection");
  });
  // Restored before the result is looked at, so a failed commit also leaves the user's document
  // active.
  engine.active_document = home;
  if (!r) return r;
  // The name is read from the document in the slot after the commit, since a generated name is
  // known only there.
  return json{{"channel", index},
              {"document", *destination},
              {"name", engine.slots[*destination].document->channels[index].name}};
}

// Combines a channel source with the selection of the active document and stores the outcome as
// the new selection. The source is opened and checked before the commit, so a bad parameter starts
// no edit.
CommandResult run_load_selection(Engine& engine, const json& params) {
  constexpr std::string_view id = "select.loadSelection";
  std::string operation = "new";
  if (const json* op = engine::param_value(params, "operation"); op && op->is_string()) operation = op->get<std::string>();
  const auto mode = selection_mode(operation);
  if (!mode) return engine::command_error(CommandError::invalid_params(id, "unknown operation `" + operation + "`"));
  if (!engine::param_value(params, "channel")) return engine::command_error(CommandError::invalid_params(id, "missing `channel`"));
  auto source = edit::open_channel_source(engine, params, id);
  if (!source) return engine::command_error(std::move(source.error()));
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  std::string label = "Load Selection";
  // This parse only chooses the label of the edit. The values come from `source`, and a spec that
  // does not parse here keeps the general label.
  if (const auto spec = edit::parse_channel_spec(*engine::param_value(params, "channel"), *slot->document)) {
    if (spec->kind == ChannelSpec::Kind::LayerMask) label = "Load Layer Mask";
    if (spec->kind == ChannelSpec::Kind::Transparency) label = "Load Transparency";
  }
  // The new selection is written over the whole canvas: refused before any band when its tiles would
  // not fit.
  if (auto fits = edit::check_memory(label, raster::touched_tile_bytes(edit::new_selection_surface().format,
                                                                       doc::canvas_rect(*slot->document))
                                                .value_or(UINT64_MAX));
      !fits)
    return engine::command_error(std::move(fits.error()));
  return engine::commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    // Points into `d.selection`, which therefore must not be assigned until every band has been
    // built from it.
    const raster::Surface* current = d.selection ? &*d.selection : nullptr;
    auto made = edit::selection_from_bands(doc::canvas_rect(d), [&](const geom::Rect& band) -> edit::BandResult {
      auto planes = edit::read_channel_source(*source, band, true, id);
      if (!planes) return base::unexpected(std::move(planes.error()));
      std::vector<float> p = std::move(planes->front());
      const std::vector<float> e = algo::mask_region_f32(current, band);
      // The selection is the existing operand and the channel the new value, so "subtract" with a
      // selection of 1.0 and a channel of 0.25 leaves 0.75. Swapping the two would give 0.
      for (size_t i = 0; i < p.size(); ++i) p[i] = combine(*mode, e[i], p[i]);
      return p;
    });
    if (!made) return base::unexpected(std::move(made.error()));
    d.selection = std::move(*made);
    return engine::edit_result(label, std::nullopt, json{{"selected", d.selection.has_value()}});
  });
}

// Enters or leaves quick mask mode by moving the selection into the mask or back out of it, so a
// document holds one of the two after either step. A boolean `on` asks for a state; anything else
// toggles.
CommandResult run_quick_mask(Engine& engine, const json& params) {
  engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  const bool current = slot->document->quick_mask.has_value();
  const json* on = engine::param_value(params, "on");
  const bool wanted = on && on->is_boolean() ? on->get<bool>() : !current;
  // Already in the wanted state: returning here avoids a commit that would change nothing.
  if (wanted == current) return json{{"quickMask", current}};
  const engine::QuickMaskOptions options = engine.quick_mask;
  CommandResult r = engine::commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    const geom::Rect canvas = doc::canvas_rect(d);
    if (wanted) {
      doc::Channel mask;
      mask.name = "Quick Mask";
      mask.surface = raster::new_surface(edit::channel_surface_format(d));
      if (d.selection) {
        auto made = edit::selection_channel(d, "Edit in Quick Mask");
        if (!made) return base::unexpected(std::move(made.error()));
        mask.surface = std::move(*made);
      } else {
        // No selection is represented by a mask filled with 1, the same state that the exit branch
        // turns back into no selection. Entering and leaving without painting is therefore
        // neutral.
        edit::fill_rect_shared(mask.surface, canvas, 1.0f);
      }
      mask.color = options.color;
      mask.opacity = options.opacity;
      // Only 1 means selected areas; every other value falls to masked areas.
      mask.indicates = options.indicates == 1 ? doc::ChannelIndicates::SelectedAreas : doc::ChannelIndicates::MaskedAreas;
      d.quick_mask = std::move(mask);
      // From here on the mask carries the selection, which is rebuilt from it on exit.
      d.selection.reset();
      return engine::edit_result("Edit in Quick Mask", std::nullopt, json{{"quickMask", true}});
    }
    // The surface has to be moved out before the reset on the next line destroys the channel that
    // owns it. `wanted` differs from the current state, so a quick mask is present here.
    const raster::Surface mask = std::move(d.quick_mask->surface);
    d.quick_mask.reset();
    // Values that round to 255 in 8 bits count as fully selected: a quick mask left white means no selection.
    constexpr float kFull = 254.5f / 255.0f;
    bool all_full = true;
    raster::for_each_tile_row_band(canvas, [&](const geom::Rect& band) {
      // The callback returns nothing and so cannot end the walk; once a band has failed the test,
      // the later ones are skipped without being read.
      if (!all_full) return;
      const std::vector<float> v = edit::read_first_channel(mask, band);
      all_full = std::all_of(v.begin(), v.end(), [&](float x) { return x >= kFull; });
    });
    if (all_full || canvas.empty()) {
      d.selection.reset();
    } else {
      auto made = edit::selection_from_bands(canvas, [&](const geom::Rect& band) {
        return edit::BandResult(edit::read_first_channel(mask, band));
      });
      if (!made) return base::unexpected(std::move(made.error()));
      d.selection = std::move(*made);
    }
    return engine::edit_result("Exit Quick Mask", std::nullopt, json{{"quickMask", false}});
  });
  // View state lies outside the document, so it is set only after the commit has succeeded. On
  // entering, the channel target goes back to its default and the quick mask is made visible.
  if (r && wanted) {
    slot = engine::active_slot(engine);
    slot->channel_view.target_channel = ChannelTarget{};
    slot->channel_view.quick_mask_hidden = false;
  }
  return r;
}

// Prints one spot channel onto the composite and replaces all layers with the result. The channel
// is the one given, else the targeted alpha channel, else the first spot channel in the list. A
// targeted channel without spot data is refused below and does not fall through to the search.
CommandResult run_merge_spot(Engine& engine, const json& params) {
  constexpr std::string_view id = "channel.mergeSpot";
  engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  const doc::Document& current = *slot->document;
  size_t index = 0;
  if (engine::param_value(params, "channel")) {
    auto i = edit::alpha_channel_param(params, current, id);
    if (!i) return engine::command_error(std::move(i.error()));
    index = *i;
  } else if (slot->channel_view.target_channel.kind == ChannelTarget::Kind::Alpha &&
             slot->channel_view.target_channel.index < current.channels.size()) {
    index = slot->channel_view.target_channel.index;
  } else {
    auto it = std::find_if(current.channels.begin(), current.channels.end(),
                           [](const doc::Channel& c) { return c.spot.has_value(); });
    if (it == current.channels.end()) return engine::command_error(CommandError::invalid_params(id, "no spot channel"));
    index = static_cast<size_t>(it - current.channels.begin());
  }
  if (!current.channels[index].spot)
    return engine::command_error(CommandError::invalid_params(id, "not a spot channel"));
  doc::LayerId merged_id = 0;
  CommandResult r = engine::commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    const geom::Rect canvas = doc::canvas_rect(d);
    // A reference into `d.channels`, valid only until the erase at the end of this callback; ink
    // and solidity are copied out for the pixel loop.
    const doc::Channel& spot = d.channels[index];
    const color::Rgb ink = color::color_to_rgb(spot.spot->color);
    const float s = spot.spot->solidity;
    const raster::PixelFormat format = doc::layer_format_for(d.mode, d.depth);
    const size_t spp = raster::samples_per_pixel(format);
    // Every tile of the flattened canvas is written, and a band of tile rows holds its composite, the
    // spot's amounts and the pixels made of them: refused before the first band is composited.
    {
      const uint64_t tiles = raster::touched_tile_bytes(format, canvas).value_or(UINT64_MAX);
      // Each pixel of a band costs 4 floats for the RGBA composite, 1 for the spot amount and
      // `spp` for the output. With `spp` at 4 that is 9 floats, or 36 bytes.
      const uint64_t band =
          base::checked_product(static_cast<uint64_t>(canvas.width()), uint64_t{raster::kTileSize},
                                uint64_t{4 + 1 + spp}, uint64_t{sizeof(float)})
              .value_or(UINT64_MAX);
      if (auto fits =
              edit::check_memory("Merge Spot Channel", base::checked_add(tiles, band).value_or(UINT64_MAX));
          !fits)
        return base::unexpected(std::move(fits.error()));
    }
    raster::Surface surface = raster::new_surface(format);
    auto walked = edit::for_each_band(canvas, [&](const geom::Rect& band) -> base::expected<void, CommandError> {
      // Composited from the layers of `d` for every band, which is why they may be cleared only
      // after the walk.
      const compose::RgbaBuffer composite = compose::composite_region(d, band);
      const std::vector<float> amount = edit::read_first_channel(spot.surface, band);
      std::vector<float> out(amount.size() * spp);
      for (size_t i = 0; i < amount.size(); ++i) {
        const float* c = composite.px(i);
        const float x = std::clamp(amount[i], 0.0f, 1.0f);
        // Alpha stays 1 whatever the composite holds, so the merged layer is opaque.
        color::Rgba px{0, 0, 0, 1.0f};
        for (size_t k = 0; k < 3; ++k) {
          // Solidity blends between an ink that multiplies what lies below (0) and one that covers
          // it (1); the amount then mixes the inked colour in. With c 0.5, ink 0.4 and solidity
          // 0.5, `laid` is 0.4 * (0.25 + 0.5) = 0.3, and an amount of 0.5 gives 0.5 + 0.5 * (0.3 -
          // 0.5) = 0.4.
          const float laid = ink[k] * ((1.0f - s) * c[k] + s);
          px[k] = c[k] + x * (laid - c[k]);
        }
        const color::PixelSamples v = color::rgba_to_pixel(format, px);
        std::copy_n(v.values.data(), spp, out.data() + i * spp);
      }
      return edit::write_band(surface, band, out);
    });
    if (!walked) return base::unexpected(std::move(walked.error()));
    raster::drop_default_tiles(surface);
    doc::Layer layer = edit::background_layer(std::move(surface));
    // Read before the layer is moved into the list; the edit result needs it afterwards.
    merged_id = layer.id;
    d.layers.clear();
    d.layers.push_back(std::move(layer));
    // Every later channel moves down by one index. Targets stored in the channel view could then
    // name the wrong channel, so the view is reset after the commit.
    d.channels.erase(d.channels.begin() + static_cast<ptrdiff_t>(index));
    return engine::edit_result("Merge Spot Channel", merged_id);
  });
  if (!r) return r;
  slot = engine::active_slot(engine);
  slot->channel_view = engine::ChannelViewState{};
  engine::normalize_channel_targets(*slot);
  edit::view_state_changed(*slot);
  return json(nullptr);
}

namespace {

// One grey document per colour channel and alpha channel of `d`, reading the composite once per band.
// Stops, failing as cancelled, when the job it runs in is.
base::expected<std::vector<doc::Document>, CommandError> split_into_documents(const doc::Document& d,
                                                                             engine::JobProgress& progress) {
  const geom::Rect canvas = doc::canvas_rect(d);
  const auto names = edit::colour_channel_names(d.mode);
  const size_t colours = raster::channel_count(d.mode);
  // Colour channels come first, then the document's own channels, and `k` keeps that order
  // throughout. With 3 colours and 2 extra channels there are 5 documents, and k = 3 reads
  // channels[0].
  const size_t documents = colours + d.channels.size();
  std::vector<raster::Surface> surfaces;
  const raster::PixelFormat grey{raster::ColorMode::Grayscale, d.depth, true};
  for (size_t k = 0; k < documents; ++k) surfaces.push_back(raster::new_surface(grey));
  // At least 1, so the progress fraction never divides by zero.
  const float rows = static_cast<float>(std::max<int64_t>(canvas.height(), 1));
  // The composite is read once per band and serves every colour channel.
  auto walked = edit::for_each_band(canvas, [&](const geom::Rect& band) -> base::expected<void, CommandError> {
    if (progress.cancelled()) return base::unexpected(CommandError::cancelled());
    // Set by the read to the number of values per pixel, so colour k of pixel i lies at i * stride
    // + k, and the pixel count is the size divided by it.
    size_t stride = 0;
    auto values = edit::read_composite_values(d, std::nullopt, band, stride);
    if (!values) return base::unexpected(std::move(values.error()));
    const size_t n = values->size() / stride;
    // Pairs of grey and alpha. One buffer serves all documents, since each pass overwrites every
    // pair before it is written out.
    std::vector<float> px(n * 2);
    for (size_t k = 0; k < documents; ++k) {
      const std::vector<float> first =
          k < colours ? std::vector<float>{} : edit::read_first_channel(d.channels[k - colours].surface, band);
      for (size_t i = 0; i < n; ++i) {
        px[2 * i] = k < colours ? (*values)[i * stride + k] : first[i];
        px[2 * i + 1] = 1.0f;
      }
      if (auto w = edit::write_band(surfaces[k], band, px); !w) return w;
    }
    // Measured at the lower edge of the band: with a canvas of 1000 rows, a band ending at row 250
    // reports 0.25.
    engine::report_job_progress(progress, static_cast<float>(band.y1 - canvas.y0) / rows, "Split Channels");
    return {};
  });
  if (!walked) return base::unexpected(std::move(walked.error()));

  std::vector<doc::Document> made;
  for (size_t k = 0; k < documents; ++k) {
    std::string suffix;
    if (k < colours) {
      // Colour documents are named by the first letter of the channel, raised to upper case only
      // within a to z: a document "photo" and a channel name starting with "r" give "photo_R".
      // Extra channels append their full name.
      const char first = names[k][0];
      suffix = std::string(1, first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first);
    } else {
      suffix = d.channels[k - colours].name;
    }
    doc::Document out = doc::new_document_from_str(d.name, d.width, d.height, raster::ColorMode::Grayscale, d.depth);
    out.name = d.name + "_" + suffix;
    out.resolution_dpi = d.resolution_dpi;
    out.icc_profile.reset();
    raster::drop_default_tiles(surfaces[k]);
    // Whatever layers the new document was created with are discarded, leaving the split channel
    // as its only layer.
    out.layers.clear();
    out.layers.push_back(edit::background_layer(std::move(surfaces[k])));
    made.push_back(std::move(out));
  }
  return made;
}

}  // namespace

// Checks memory and flags up front, then leaves the pixel work to split_into_documents on a
// snapshot; the lambda applies its result to the engine.
CommandResult run_split_channels(Engine& engine, const json& params) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  const doc::Document& d = *slot->document;
  // Has to match the number of documents split_into_documents makes, or the estimate is wrong.
  const size_t documents = raster::channel_count(d.mode) + d.channels.size();
  // Every new document is one grey layer with alpha over the canvas.
  const uint64_t bytes = static_cast<uint64_t>(d.width) * d.height * documents * 2 *
                         (raster::bytes_per_sample(d.depth));
  // For a 1000 by 1000 RGB canvas at 8 bits with one extra channel this is 4 documents of 2
  // samples each, 8,000,000 bytes. The width is widened to 64 bits before the product is formed.
  if (auto fits = edit::check_memory("Split Channels", bytes); !fits) return engine::command_error(std::move(fits.error()));
  bool close_original = true;
  if (auto refused = engine::read_flags({"channel.split", &params}, {{"closeOriginal", &close_original}}))
    return engine::command_error(std::move(*refused));

  // The composite of every band, written once per channel: seconds on a large canvas, so a background
  // job when the caller allows one. The original closes and the new documents open when it is applied.
  return engine::run_snapshot_work<std::vector<doc::Document>>(
      engine, "Split Channels", split_into_documents,
      [close_original](Engine& e, std::vector<doc::Document> made) -> CommandResult {
        // The original closes before anything is added, so the indices collected below are not
        // shifted by a slot going away. If the close is refused, none of the new documents is
        // added.
        if (close_original) {
          const engine::CloseOutcome closed = engine::close_document(e, *e.active_document);
          if (closed.error) return engine::command_error(CommandError::failed(*closed.error));
        }
        json indices = json::array();
        for (doc::Document& out : made) indices.push_back(engine::add_document(e, std::move(out)));
        return json{{"documents", std::move(indices)}};
      });
}

// Builds one document from several grey ones. The first n sources become the colour channels in
// list order, and further ones become alpha channels. The sources are closed only after all pixels
// have been written, so a failure while merging leaves them open.
CommandResult run_merge_channels(Engine& engine, const json& params) {
  constexpr std::string_view id = "channel.merge";
  raster::ColorMode mode = raster::ColorMode::Rgb;
  std::string mode_word = "Rgb";
  if (const json* m = engine::param_value(params, "mode"); m && m->is_string()) {
    const std::string& text = m->get_ref<const std::string&>();
    if (text == "cmyk") {
      mode = raster::ColorMode::Cmyk;
      mode_word = "Cmyk";
    } else if (text == "lab") {
      mode = raster::ColorMode::Lab;
      mode_word = "Lab";
    } else if (text != "rgb") {
      return engine::command_error(CommandError::invalid_params(id, "unknown mode `" + text + "`"));
    }
  }
  const size_t n = raster::channel_count(mode);
  std::vector<size_t> sources;
  if (const json* list = engine::param_value(params, "documents"); list && list->is_array()) {
    for (const json& v : *list) {
      auto index = engine::json_index(&v);
      if (!index || *index >= engine.slots.size())
        return engine::command_error(CommandError::invalid_params(id, "bad document index"));
      sources.push_back(static_cast<size_t>(*index));
    }
  } else {
    sources = edit::matching_grayscale_documents(engine);
    // The automatic choice is cut to the colour channels; only an explicit list can bring extra
    // alpha channels.
    if (sources.size() > n) sources.resize(n);
  }
  // Also guards what follows: sources[0] exists, and `docs.size() - n` cannot wrap below zero.
  if (sources.size() < n)
    return engine::command_error(CommandError::invalid_params(
        id, mode_word + " needs " + std::to_string(n) + " grayscale documents, got " + std::to_string(sources.size())));
  std::vector<engine::DocumentPtr> docs;
  const doc::Document& reference = *engine.slots[sources[0]].document;
  for (size_t index : sources) {
    const engine::DocumentPtr& d = engine.slots[index].document;
    // Mode and size must agree, but depth is not compared. The new document takes the depth of the
    // first source, and the values pass through floats.
    if (d->mode != raster::ColorMode::Grayscale || d->width != reference.width || d->height != reference.height)
      return engine::command_error(
          CommandError::invalid_params(id, "\"" + d->name + "\" is not a grayscale document of the same size"));
    docs.push_back(d);
  }
  std::string name = "Untitled";
  if (const json* v = engine::param_value(params, "name"); v && v->is_string()) name = v->get<std::string>();

  doc::Document out = doc::new_document_from_str(name, reference.width, reference.height, mode, reference.depth);
  out.name = name;
  out.resolution_dpi = reference.resolution_dpi;
  out.icc_profile.reset();
  const geom::Rect canvas = doc::canvas_rect(out);
  const raster::PixelFormat format{mode, reference.depth, true};
  // Every tile of the new canvas and of each extra channel is written, and a band of tile rows holds the
  // sources' grey values, the read of each and the interleaved pixels: refused before any is made.
  {
    const uint64_t tiles = raster::touched_tile_bytes(format, canvas).value_or(UINT64_MAX);
    const uint64_t channel_tiles =
        raster::touched_tile_bytes(edit::channel_surface_format(out), canvas).value_or(UINT64_MAX);
    const uint64_t extras = base::checked_mul(docs.size() - n, channel_tiles).value_or(UINT64_MAX);
    // Floats per pixel of a band: one plane per source, one for the read in progress, and n + 1
    // interleaved samples. Four sources merged to RGB need 4 + 1 + 4 = 9.
    const uint64_t planes = docs.size() + 1 + (n + 1);
    const uint64_t band = base::checked_product(static_cast<uint64_t>(canvas.width()),
                                                uint64_t{raster::kTileSize}, planes, uint64_t{sizeof(float)})
                              .value_or(UINT64_MAX);
    const uint64_t bytes =
        base::checked_add(base::checked_add(tiles, extras).value_or(UINT64_MAX), band).value_or(UINT64_MAX);
    if (auto fits = edit::check_memory("Merge Channels", bytes); !fits)
      return engine::command_error(std::move(fits.error()));
  }
  raster::Surface surface = raster::new_surface(format);
  std::vector<doc::Channel> extra(docs.size() - n);
  for (size_t k = 0; k < extra.size(); ++k) {
    extra[k].name = "Alpha " + std::to_string(k + 1);
    extra[k].surface = raster::new_surface(edit::channel_surface_format(out));
  }
  const edit::ChannelSpec composite{};
  auto walked = edit::for_each_band(canvas, [&](const geom::Rect& band) -> base::expected<void, CommandError> {
    std::vector<std::vector<float>> grey;
    for (const engine::DocumentPtr& d : docs) {
      auto g = edit::read_source_gray(*d, std::nullopt, std::nullopt, composite, band);
      if (!g) return base::unexpected(std::move(g.error()));
      grey.push_back(std::move(*g));
    }
    const size_t count = grey[0].size();
    std::vector<float> px(count * (n + 1));
    for (size_t i = 0; i < count; ++i) {
      // Pixels are interleaved with alpha last. For n = 3, pixel 2 occupies positions 8 to 11, its
      // second colour at 9 and its alpha at 11.
      for (size_t k = 0; k < n; ++k) px[i * (n + 1) + k] = grey[k][i];
      px[i * (n + 1) + n] = 1.0f;
    }
    if (auto w = edit::write_band(surface, band, px); !w) return w;
    // The planes after the first n go unchanged into the extra channels.
    for (size_t k = 0; k < extra.size(); ++k)
      if (auto w = edit::write_band(extra[k].surface, band, grey[n + k]); !w) return w;
    return {};
  });
  if (!walked) return engine::command_error(std::move(walked.error()));
  raster::drop_default_tiles(surface);
  out.layers.clear();
  out.layers.push_back(edit::background_layer(std::move(surface)));
  for (doc::Channel& c : extra) {
    raster::drop_default_tiles(c.surface);
    out.channels.push_back(std::move(c));
  }
  // Each source is closed once, highest index first, so that no close shifts an index still to be
  // used. Sources 4, 1, 1, 2 become 1, 2, 4 and are closed as 4, 2, 1; without removing
  // duplicates, the second 1 would hit whichever document had moved into that slot.
  std::vector<size_t> closing = sources;
  std::sort(closing.begin(), closing.end());
  closing.erase(std::unique(closing.begin(), closing.end()), closing.end());
  for (auto it = closing.rbegin(); it != closing.rend(); ++it) {
    const engine::CloseOutcome closed = engine::close_document(engine, *it);
    if (closed.error) return engine::command_error(CommandError::failed(*closed.error));
  }
  // Added after the closes, so the index returned is the final one.
  return json{{"document", engine::add_document(engine, std::move(out))}};
}

}  // namespace qv::commands
