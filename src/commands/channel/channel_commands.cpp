// The channel command table, the targeting and visibility commands and the alpha and spot channel
// management commands (new, new spot, duplicate, delete, rename, move, options).
#include "commands/channel/channel_commands.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

#include "algo/coverage.hpp"
#include "edit/channels/edits.hpp"
#include "edit/channels/source.hpp"
#include "edit/channels/view_edits.hpp"
#include "edit/selection/selection.hpp"
#include "engine/channel_view.hpp"
#include "engine/commit.hpp"
#include "engine/params.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::commands {

using engine::ChannelTarget;
using engine::CommandError;
using engine::CommandResult;
using engine::Engine;
using engine::EditResult;
using edit::ChannelSpec;
using nlohmann::json;
using SpecKind = ChannelSpec::Kind;

namespace {

using engine::EditOutcome;

// Most targeting and visibility commands answer with this list, so the caller gets the state after
// the change without a second request.
json channel_list(const Engine& engine) {
  return edit::active_channel_list(engine);
}

// A member of another type reads like a missing one, so callers can't tell the two apart. An empty
// string still counts as present; a caller that needs real text has to test for that itself, as
// run_rename_channel does.
std::optional<std::string> string_member(const json& params, const char* key) {
  const json* v = engine::param_value(params, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// Unicode white space at either end of UTF-8 text: ASCII space and controls, NBSP, the U+2000 block,
// line and paragraph separators, narrow NBSP, medium mathematical space and the ideographic space.
size_t space_at(std::string_view s, size_t i) {
  // Plain char may be signed, in which case a byte such as 0xe2 would be negative and never equal
  // the constants below. The index is not checked here, so space_at needs i < s.size().
  const auto u = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  if (u(i) == ' ' || (u(i) >= 0x09 && u(i) <= 0x0d)) return 1;
  // Each multi-byte case checks the remaining length before reading on, so a sequence cut off at
  // the end of the text counts as non-space instead of reading past it.
  if (u(i) == 0xc2 && i + 1 < s.size() && (u(i + 1) == 0x85 || u(i + 1) == 0xa0)) return 2;
  if (u(i) == 0xe1 && i + 2 < s.size() && u(i + 1) == 0x9a && u(i + 2) == 0x80) return 3;
  if (u(i) == 0xe2 && i + 2 < s.size()) {
    const unsigned b = u(i + 1), c = u(i + 2);
    // Third bytes up to 0x8a cover U+2000 to U+200A. The zero width space U+200B ends in 0x8b and
    // is therefore kept as text.
    if (b == 0x80 && (c <= 0x8a || c == 0xa8 || c == 0xa9 || c == 0xaf)) return 3;
    if (b == 0x81 && c == 0x9f) return 3;
  }
  if (u(i) == 0xe3 && i + 2 < s.size() && u(i + 1) == 0x80 && u(i + 2) == 0x80) return 3;
  return 0;
}

// Strips both ends and leaves inner white space alone. For two spaces, "a b" and one more space, b
// stops at 2, last ends at 5, and the three bytes "a b" are returned. Text of white space alone
// gives an empty string, because last starts out equal to b and never moves.
std::string trim_spaces(std::string_view s) {
  size_t b = 0;
  while (b < s.size())
    if (size_t n = space_at(s, b)) b += n; else break;
  size_t e = s.size();
  // Scan forward for the last non-space: white space runs are only recognised from their first byte.
  size_t last = b;
  for (size_t i = b; i < e;) {
    if (size_t n = space_at(s, i)) {
      i += n;
    } else {
      // Continuation bytes have the form 10xxxxxx. Skipping them puts last behind the whole
      // character, so a two-byte letter at the end of the text is not cut in half.
      ++i;
      while (i < e && (static_cast<unsigned char>(s[i]) & 0xc0) == 0x80) ++i;
      last = i;
    }
  }
  return std::string(s.substr(b, last - b));
}

// Turns a percentage into a fraction: 40 gives 0.4, 150 gives 1 and -5 gives 0. An absent or
// non-numeric member gives nullopt rather than 0, which lets apply_channel_options leave a setting
// alone when it was not passed.
std::optional<float> percent_member(const json& params, const char* key) {
  auto v = engine::json_number(engine::param_value(params, key));
  if (!v) return std::nullopt;
  const float f = static_cast<float>(*v) / 100.0f;
  // NaN has to be caught before the clamp, since its comparisons are all false and std::clamp
  // would hand it back unchanged.
  if (std::isnan(f)) return 0.0f;
  return std::clamp(f, 0.0f, 1.0f);
}

// The alpha in c[3] is dropped and the last member is fixed at 1. The fourth component has no use
// in RGB and stays 0.
color::Color rgb_color(const engine::Rgba& c) {
  return color::Color{raster::ColorMode::Rgb, {c[0], c[1], c[2], 0.0f}, 1.0f};
}

// The slot number is a template argument, so each shortcut gets its own function and the command
// table needs no parameter for it. As in the other availability checks, nullopt means the command
// can run and a string is the reason it can't.
template <uint32_t N>
engine::Availability require_channel_slot(const Engine& engine) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return "no document open";
  if (!edit::channel_slot_target(*slot->document, N)) return "no channel for Ctrl+" + std::to_string(N);
  return std::nullopt;
}

// Resolves the slot again instead of relying on require_channel_slot, so a run without a preceding
// availability check ends in an error and not in an empty optional being dereferenced.
template <uint32_t N>
CommandResult run_target_slot(Engine& engine, const json&) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  auto target = edit::channel_slot_target(*slot->document, N);
  if (!target) return engine::command_error(CommandError::failed("no channel for Ctrl+" + std::to_string(N)));
  edit::set_channel_target(engine, *target);
  return channel_list(engine);
}

CommandResult run_channel_list(Engine& engine, const json&) {
  return channel_list(engine);
}

// Without a `channel` member the default-constructed target is used, which stands for the
// composite. An unusable `channel` is an error and leaves the current target as it was.
CommandResult run_target(Engine& engine, const json& params) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  const doc::Document& d = *slot->document;
  ChannelTarget target;
  if (const json* value = engine::param_value(params, "channel")) {
    const auto spec = edit::parse_channel_spec(*value, d);
    // Specs that parse but name something that can't be targeted, such as the Quick Mask, fail
    // here. Grey documents refuse colour channels as targets, so their single component is reached
    // through the composite. The index checks keep a target from pointing past the component or
    // alpha list.
    const bool ok = spec && (spec->kind == SpecKind::Composite ||
                             (spec->kind == SpecKind::Alpha && spec->index < d.channels.size()) ||
                             (spec->kind == SpecKind::Color && !edit::is_grey_mode(d.mode) &&
                              spec->index < raster::channel_count(d.mode)));
    if (!ok)
      return engine::command_error(CommandError::invalid_params(
          "channel.target", "`channel` must be \"composite\", a colour channel name or an alpha channel"));
    if (spec->kind == SpecKind::Alpha) target = {ChannelTarget::Kind::Alpha, spec->index};
    if (spec->kind == SpecKind::Color) target = {ChannelTarget::Kind::Component, spec->index};
  }
  edit::set_channel_target(engine, target);
  return channel_list(engine);
}

// Beyond choosing the composite this also shows every colour component again, which
// "channel.target" does not do itself.
CommandResult run_target_composite(Engine& engine, const json&) {
  engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  slot->channel_view.target_channel = ChannelTarget{};
  // An empty list means that nothing is hidden: run_set_visible treats a component without an
  // entry as shown.
  slot->channel_view.hidden_components.clear();
  engine::normalize_channel_targets(*slot);
  edit::view_state_changed(*slot);
  return channel_list(engine);
}

// Sets the visibility when `visible` is a boolean and toggles it when the member is missing or of
// another type. Only the slot's view state changes; the document is read but not edited, so there
// is no commit.
CommandResult run_set_visible(Engine& engine, const json& params) {
  engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  const doc::Document& d = *slot->document;
  const json* value = engine::param_value(params, "channel");
  const auto spec = value ? edit::parse_channel_spec(*value, d) : std::nullopt;
  if (!spec) return engine::command_error(CommandError::invalid_params("channel.setVisible", "missing or unknown `channel`"));
  std::optional<bool> visible;
  if (const json* v = engine::param_value(params, "visible"); v && v->is_boolean()) visible = v->get<bool>();
  engine::ChannelViewState& view = slot->channel_view;
  const size_t c = raster::channel_count(d.mode);
  const auto no_visibility = [] {
    return engine::command_error(CommandError::invalid_params("channel.setVisible", "that channel has no visibility"));
  };
  switch (spec->kind) {
    case SpecKind::Color: {
      if (spec->index >= c) return no_visibility();
      // The two lists differ in what a missing entry means. A component beyond the end of
      // hidden_components counts as shown, while an alpha channel beyond the end of visible_alphas
      // counts as hidden.
      const bool shown = !(spec->index < view.hidden_components.size() && view.hidden_components[spec->index]);
      engine::set_component_visible(view, spec->index, visible.value_or(!shown));
      break;
    }
    case SpecKind::Alpha: {
      if (spec->index >= d.channels.size()) return no_visibility();
      const bool shown = spec->index < view.visible_alphas.size() && view.visible_alphas[spec->index];
      engine::set_alpha_visible(view, spec->index, visible.value_or(!shown));
      break;
    }
    // The stored flag says hidden while the parameter says visible, hence the negation when a
    // value is given.
    case SpecKind::QuickMask: view.quick_mask_hidden = visible ? !*visible : !view.quick_mask_hidden; break;
    case SpecKind::Composite: {
      bool all_shown = true;
      // A toggle hides the components only if all of them are shown; otherwise it shows them all.
      // With the hidden flags {false, true, false}, all_shown becomes false, show becomes true and
      // the list is refilled with false.
      for (size_t i = 0; i < c && i < view.hidden_components.size(); ++i) all_shown = all_shown && !view.hidden_components[i];
      const bool show = visible.value_or(!all_shown);
      view.hidden_components.assign(c, !show);
      break;
    }
    default: return no_visibility();
  }
  // Normalising comes before the change is announced, so whatever reacts to view_state_changed
  // sees the corrected state.
  engine::normalize_channel_targets(*slot);
  edit::view_state_changed(*slot);
  return channel_list(engine);
}

// Parameters are read before the commit, so a refused colour ends the command with the document
// untouched. An unknown `indicates` falls back to masked areas here, whereas "channel.options"
// reports it as an error.
CommandResult run_new_channel(Engine& engine, const json& params) {
  const std::optional<std::string> fill = string_member(params, "fill");
  const std::optional<std::string> name = string_member(params, "name");
  const doc::ChannelIndicates indicates =
      edit::parse_indicates(engine::param_value(params, "indicates")).value_or(doc::ChannelIndicates::MaskedAreas);
  auto read = engine::read_color_arg({"channel.new", &params}, "color", {1, 0, 0, 1});
  if (!read) return engine::command_error(std::move(read.error()));
  const color::Color colour = rgb_color(*read);
  float opacity = 0.5f;
  if (auto v = engine::json_number(engine::param_value(params, "opacity")))
    opacity = std::isnan(*v) ? 0.0f : std::clamp(static_cast<float>(*v) / 100.0f, 0.0f, 1.0f);
  size_t index = 0;
  CommandResult r = engine::commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    doc::Channel channel;
    channel.name = name ? *name : edit::next_channel_name("Alpha", d.channels);
    // The blank surface is already the result for "black". A missing or unknown `fill` ends up
    // here as well, because neither comparison below matches.
    channel.surface = raster::new_surface(edit::channel_surface_format(d));
    if (fill == "white") {
      // Whole tiles share one white tile, so a white channel of a large canvas costs little.
      edit::fill_rect_shared(channel.surface, doc::canvas_rect(d), 1.0f);
    } else if (fill == "selection") {
      // Returning the error from inside the edit makes the commit fail, and the channel is not
      // appended because push_back comes later.
      auto s = edit::selection_channel(d, "New Channel");
      if (!s) return base::unexpected(std::move(s.error()));
      channel.surface = std::move(*s);
    }
    channel.color = colour;
    channel.opacity = opacity;
    channel.indicates = indicates;
    // The size before push_back is the index of the new channel: with two channels present it gets
    // index 2. The variable lives outside the lambda because the targeting step after the commit
    // needs it.
    index = d.channels.size();
    d.channels.push_back(std::move(channel));
    return engine::edit_result("New Channel", std::nullopt, json{{"channel", index}});
  });
  // Targeting waits for the commit to succeed, since before that the index names no existing
  // channel.
  if (r) edit::set_channel_target(engine, {ChannelTarget::Kind::Alpha, static_cast<uint32_t>(index)});
  return r;
}

// Works like run_new_channel but stores an ink and a solidity, and afterwards makes the channel
// visible instead of targeting it.
CommandResult run_new_spot(Engine& engine, const json& params) {
  const std::optional<std::string> name = string_member(params, "name");
  auto read = engine::read_color_arg({"channel.newSpot", &params}, "color", {1, 0, 0, 1});
  if (!read) return engine::command_error(std::move(read.error()));
  const color::Color ink = rgb_color(*read);
  const float solidity = percent_member(params, "solidity").value_or(0.0f);
  bool from_selection = true;
  if (auto refused = engine::read_flags({"channel.newSpot", &params}, {{"fromSelection", &from_selection}}))
    return engine::command_error(std::move(*refused));
  size_t index = 0;
  CommandResult r = engine::commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    doc::Channel channel;
    channel.name = name ? *name : edit::next_channel_name("Spot Color", d.channels);
    channel.surface = raster::new_surface(edit::channel_surface_format(d));
    // `fromSelection` is on by default, so a document without a selection must not fail here. It
    // simply gets a blank spot channel.
    if (from_selection && d.selection) {
      auto s = edit::selection_channel(d, "New Spot Channel");
      if (!s) return base::unexpected(std::move(s.error()));
      channel.surface = std::move(*s);
    }
    channel.spot = doc::SpotColor{ink, solidity};
    index = d.channels.size();
    d.channels.push_back(std::move(channel));
    return engine::edit_result("New Spot Channel", std::nullopt, json{{"channel", index}});
  });
  if (r) {
    // The slot is looked up again because it was not fetched before the commit. It can be
    // dereferenced directly, as a successful commit implies an active document.
    engine::DocumentSlot& slot = *engine::active_slot(engine);
    engine::set_alpha_visible(slot.channel_view, index, true);
    edit::view_state_changed(slot);
  }
  return r;
}

// Builds the complete copy first, with pixels, name and optional inversion, and only then picks
// the destination: a new grayscale document or an open one. Errors up to that point leave all
// documents unchanged. Alpha and Quick Mask sources are copied with their options, other sources
// are rendered to grey and get default options.
CommandResult run_duplicate(Engine& engine, const json& params) {
  constexpr std::string_view id = "channel.duplicate";
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  // The source is read through this local pointer, so d does not depend on what the slot points to
  // later in the command.
  const engine::DocumentPtr source_doc = slot->document;
  const doc::Document& d = *source_doc;
  const json* value = engine::param_value(params, "channel");
  const auto spec = value ? edit::parse_channel_spec(*value, d) : std::nullopt;
  if (!spec) return engine::command_error(CommandError::invalid_params(id, "missing or unknown `channel`"));
  bool invert = false;
  if (auto refused = engine::read_flags({id, &params}, {{"invert", &invert}}))
    return engine::command_error(std::move(*refused));
  const geom::Rect canvas = doc::canvas_rect(d);
  doc::Channel copy;
  if (spec->kind == SpecKind::Alpha) {
    if (spec->index >= d.channels.size())
      return engine::command_error(CommandError::invalid_params(id, "no alpha channel " + std::to_string(spec->index)));
    copy = d.channels[spec->index];
  } else if (spec->kind == SpecKind::QuickMask) {
    if (!d.quick_mask) return engine::command_error(CommandError::invalid_params(id, "not in Quick Mask mode"));
    copy = *d.quick_mask;
    // Set so that the default name below becomes "Quick Mask copy", whatever name the stored mask
    // carries.
    copy.name = "Quick Mask";
  } else {
    copy.surface = raster::new_surface(edit::channel_surface_format(d));
    std::optional<CommandError> failure;
    // Rendering goes band by band along the tile rows, so only one band of grey values is held at
    // a time. The callback can't stop the loop; after an error the remaining bands return at once
    // and the first failure is the one reported.
    raster::for_each_tile_row_band(canvas, [&](const geom::Rect& band) {
      if (failure) return;
      auto grey = edit::read_source_gray(d, std::nullopt, slot->active_layer_id, *spec, band);
      if (!grey) {
        failure = std::move(grey.error());
        return;
      }
      if (auto w = edit::write_clamped(copy.surface, band, *grey); !w) failure = CommandError::failed(w.error());
    });
    if (failure) return engine::command_error(std::move(*failure));
    raster::drop_default_tiles(copy.surface);
    copy.name = spec->kind == SpecKind::Color ? std::string(edit::colour_channel_names(d.mode)[spec->index])
                                              : std::string(edit::composite_channel_name(d.mode));
  }
  // A given name is used as it is and only the default gets the suffix, for example "Red copy".
  // The branches above must have set copy.name by now, because the default is built from it.
  copy.name = string_member(params, "name").value_or(copy.name + " copy");
  if (invert) {
    // Inversion covers the whole canvas, so a sample of 0.25 becomes 0.75 and an empty area
    // becomes full. The values go into a fresh surface of the same format that replaces the one in
    // the copy, which leaves the source channel as it was.
    std::vector<float> values = edit::read_first_channel(copy.surface, canvas);
    for (float& v : values) v = 1.0f - v;
    auto s = edit::surface_from_values(values, canvas, copy.surface.format);
    if (!s) return engine::command_error(CommandError::failed(s.error()));
    copy.surface = std::move(*s);
  }
  // Has to be tested before document_index_param, which looks for an open document and not for the
  // word "new". The result then holds the index of the added document, not that of a channel.
  if (string_member(params, "document") == "new") {
    const raster::Surface& surface = copy.surface;
    // The callback reads from copy.surface by reference, so the copy has to stay alive and unmoved
    // until new_grayscale_document returns.
    auto made = edit::new_grayscale_document(copy.name, d, [&](const geom::Rect& band) {
      return base::expected<std::vector<float>, CommandError>(edit::read_first_channel(surface, band));
    });
    if (!made) return engine::command_error(std::move(made.error()));
    const size_t index = engine::add_document(engine, std::move(*made));
    return json{{"document", index}};
  }
  auto destination = edit::document_index_param(engine, params);
  if (!destination) return engine::command_error(std::move(destination.error()));
  const doc::Document& target = *engine.slots[*destination].document;
  // The samples are carried over without scaling or shifting, so both canvases must match in width
  // and height.
  if (target.width != d.width || target.height != d.height)
    return engine::command_error(CommandError::invalid_params(id, "the destination document must have the same size"));
  return edit::duplicate_channel_into(engine, std::move(copy), *destination);
}

// Deletes the named channel or, without `channel`, the targeted alpha channel. A `channel` that is
// present but doesn't resolve is an error and never falls back to the target, so a mistyped name
// can't delete something else.
CommandResult run_delete_channel(Engine& engine, const json& params) {
  engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  size_t index = 0;
  if (engine::param_value(params, "channel")) {
    auto i = edit::alpha_channel_param(params, *slot->document, "channel.delete");
    if (!i) return engine::command_error(std::move(i.error()));
    index = *i;
  } else if (slot->channel_view.target_channel.kind == ChannelTarget::Kind::Alpha &&
             slot->channel_view.target_channel.index < slot->document->channels.size()) {
    index = slot->channel_view.target_channel.index;
  } else {
    return engine::command_error(CommandError::invalid_params("channel.delete", "missing `channel`"));
  }
  // The commit's normalisation cuts the lists to the new count; the entries above the deleted channel
  // have to move down instead, so the view is taken from before the commit.
  engine::ChannelViewState view = slot->channel_view;
  CommandResult r = engine::commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    d.channels.erase(d.channels.begin() + static_cast<ptrdiff_t>(index));
    return engine::edit_result("Delete Channel");
  });
  if (!r) return r;
  // Fetched again after the commit so that the steps below write to the slot as it now stands.
  slot = engine::active_slot(engine);
  // The list may be shorter than the number of channels, so there is not always an entry to
  // remove. With flags {true, false, true}, deleting channel 1 leaves {true, true}, and the old
  // channel 2 keeps its visibility as channel 1.
  if (index < view.visible_alphas.size()) view.visible_alphas.erase(view.visible_alphas.begin() + static_cast<ptrdiff_t>(index));
  ChannelTarget& t = view.target_channel;
  if (t.kind == ChannelTarget::Kind::Alpha) {
    // If the target itself was deleted, the view returns to the composite with every component
    // shown. A target above it follows its channel down, from 3 to 2 when channel 1 goes, and one
    // below stays put.
    if (t.index == index) {
      t = ChannelTarget{};
      view.hidden_components.clear();
    } else if (t.index > index) {
      --t.index;
    }
  }
  // The mask target is the one member taken from the state after the commit; the rest comes from
  // the saved view. Without this line the assignment below would bring back the value from before
  // the commit.
  view.mask_target = slot->channel_view.mask_target;
  slot->channel_view = std::move(view);
  engine::normalize_channel_targets(*slot);
  edit::view_state_changed(*slot);
  return json(nullptr);
}

// The name is trimmed before the test for emptiness, so a name of white space alone is refused
// like a missing one and no commit takes place.
CommandResult run_rename_channel(Engine& engine, const json& params) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  auto index = edit::alpha_channel_param(params, *slot->document, "channel.rename");
  if (!index) return engine::command_error(std::move(index.error()));
  const std::string name = trim_spaces(string_member(params, "name").value_or(""));
  if (name.empty()) return engine::command_error(CommandError::invalid_params("channel.rename", "missing `name`"));
  return engine::commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    d.channels[*index].name = name;
    return engine::edit_result("Rename Channel");
  });
}

// Moves a channel to the position `to`, with positions past the end meaning the last one.
CommandResult run_move_channel(Engine& engine, const json& params) {
  engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  auto from = edit::alpha_channel_param(params, *slot->document, "channel.move");
  if (!from) return engine::command_error(std::move(from.error()));
  auto to = engine::json_index(engine::param_value(params, "to"));
  if (!to) return engine::command_error(CommandError::invalid_params("channel.move", "missing `to`"));
  const size_t count = slot->document->channels.size();
  // The minimum is taken in 64 bits before narrowing, so a huge `to` can't wrap around. With four
  // channels, 10 becomes 3. The subtraction needs count to be at least 1, or it would wrap.
  const size_t clamped = static_cast<size_t>(std::min<uint64_t>(*to, count - 1));
  CommandResult r = edit::reorder_channel(engine, *from, clamped);
  // When the channel already sits at the requested position nothing has moved, and no view change
  // is announced.
  if (r && clamped != *from) edit::view_state_changed(*engine::active_slot(engine));
  return r;
}

// Applies the options of "channel.options" to one channel; the error names `id`.
base::expected<void, CommandError> apply_channel_options(doc::Channel& channel, const json& params,
                                                         std::string_view id) {
  // The default red only satisfies the reader when `color` is absent; it must not reach the
  // channel. That is why the presence of the member is tested again below before the value is
  // used.
  auto read = engine::read_color_arg({id, &params}, "color", {1, 0, 0, 1});
  if (!read) return base::unexpected(std::move(read.error()));
  if (auto name = string_member(params, "name")) {
    std::string trimmed = trim_spaces(*name);
    // A blank name is ignored here, unlike in run_rename_channel. The name is changed before
    // `indicates` is checked, so this function can fail with the channel partly edited, and a
    // caller has to discard the channel on error.
    if (!trimmed.empty()) channel.name = std::move(trimmed);
  }
  const std::optional<color::Color> colour =
      engine::param_value(params, "color") ? std::optional(rgb_color(*read)) : std::nullopt;
  const std::optional<float> opacity = percent_member(params, "opacity");
  const std::optional<float> solidity = percent_member(params, "solidity");
  const std::optional<std::string> indicates = string_member(params, "indicates");
  // Without `indicates` the channel keeps its kind. For a spot channel `opacity` stands in for a
  // missing `solidity`, so opacity 40 alone sets solidity 0.4, and `solidity` wins when both are
  // given. For an ordinary alpha channel `solidity` has no effect.
  if (!indicates) {
    if (channel.spot) {
      if (colour) channel.spot->color = *colour;
      if (solidity) channel.spot->solidity = *solidity;
      else if (opacity) channel.spot->solidity = *opacity;
    } else {
      if (colour) channel.color = *colour;
      if (opacity) channel.opacity = *opacity;
    }
    return {};
  }
  if (*indicates == "spot") {
    // The ink is the given colour, else the present ink, else the colour of the alpha channel
    // being converted. Solidity is chosen likewise but starts at 0 for a channel that was not a
    // spot. The channel's own colour and opacity are left untouched.
    const color::Color ink = colour ? *colour : channel.spot ? channel.spot->color : channel.color;
    const float s = solidity ? *solidity : channel.spot ? channel.spot->solidity : 0.0f;
    channel.spot = doc::SpotColor{ink, s};
    return {};
  }
  // parse_indicates takes a JSON value, so the string is wrapped again to share its list of
  // accepted words.
  const json text = *indicates;
  const auto parsed = edit::parse_indicates(&text);
  if (!parsed) return base::unexpected(CommandError::invalid_params(id, "unknown `indicates` " + *indicates));
  channel.indicates = *parsed;
  // Turning a spot channel into an alpha channel drops its ink and solidity. The channel falls
  // back on its own colour and opacity unless new ones are given.
  channel.spot.reset();
  if (colour) channel.color = *colour;
  if (opacity) channel.opacity = *opacity;
  return {};
}

// Alpha and spot channels are edited in the document through a commit. The Quick Mask settings
// belong to the engine, so that branch makes no commit of its own.
CommandResult run_channel_options(Engine& engine, const json& params) {
  constexpr std::string_view id = "channel.options";
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  const json* value = engine::param_value(params, "channel");
  const auto spec = value ? edit::parse_channel_spec(*value, *slot->document) : std::nullopt;
  if (!spec) return engine::command_error(CommandError::invalid_params(id, "missing or unknown `channel`"));
  // An alpha index past the end doesn't match here and falls through to the error at the bottom,
  // so the commit can index the list directly.
  if (spec->kind == SpecKind::Alpha && spec->index < slot->document->channels.size()) {
    CommandResult r = engine::commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
      if (auto applied = apply_channel_options(d.channels[spec->index], params, id); !applied)
        return base::unexpected(std::move(applied.error()));
      return engine::edit_result("Channel Options");
    });
    if (!r) return r;
    return channel_list(engine);
  }
  if (spec->kind == SpecKind::QuickMask) {
    // A temporary channel filled with the current settings lets the Quick Mask share the parsing
    // in apply_channel_options. Options that were not passed keep their values, an error leaves
    // the engine untouched, and a `name` is accepted but goes nowhere.
    doc::Channel scratch;
    scratch.name = "Quick Mask";
    scratch.color = engine.quick_mask.color;
    scratch.opacity = engine.quick_mask.opacity;
    scratch.indicates =
        engine.quick_mask.indicates == 1 ? doc::ChannelIndicates::SelectedAreas : doc::ChannelIndicates::MaskedAreas;
    if (auto applied = apply_channel_options(scratch, params, id); !applied)
      return engine::command_error(std::move(applied.error()));
    // The scratch channel starts without a spot, so it can only have one now if `indicates` was
    // "spot".
    if (scratch.spot) return engine::command_error(CommandError::invalid_params(id, "Quick Mask can't be a spot channel"));
    // The cast turns selected areas into 1 and masked areas into 0, the same encoding that was
    // read into the scratch channel above.
    engine::QuickMaskOptions options{scratch.color, scratch.opacity,
                                     static_cast<uint8_t>(scratch.indicates == doc::ChannelIndicates::SelectedAreas)};
    if (auto set = edit::set_quick_mask_options(engine, options); !set) return engine::command_error(std::move(set.error()));
    return channel_list(engine);
  }
  return engine::command_error(
      CommandError::invalid_params(id, "`channel` must be an alpha/spot channel or \"quickMask\""));
}

engine::CommandSpec row(const char* id, const char* label, std::vector<std::string> menu, const char* synopsis,
                        engine::AvailableFn available, engine::RunFn run, std::optional<std::string> shortcut,
                        bool changes) {
  return engine::CommandSpec{id, label, std::move(menu), synopsis, available, run, std::move(shortcut), changes};
}

}  // namespace

engine::Availability require_document_selection(const Engine& engine) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return "no document open";
  if (!slot->document->selection) return "no selection";
  return std::nullopt;
}

engine::Availability require_alpha_channel(const Engine& engine) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return "no document open";
  if (slot->document->channels.empty()) return "the document has no alpha channels";
  return std::nullopt;
}

// Spot channels share one list with the alpha channels and are told apart only by having `spot`
// set, so a non-empty list is not enough here.
engine::Availability require_spot_channel(const Engine& engine) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return "no document open";
  const auto& channels = slot->document->channels;
  if (std::none_of(channels.begin(), channels.end(), [](const doc::Channel& c) { return c.spot.has_value(); }))
    return "the document has no spot channels";
  return std::nullopt;
}

engine::Availability require_split_source(const Engine& engine) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return "no document open";
  const doc::Document& d = *slot->document;
  // Counts colour components and extra channels together. A grayscale document without alpha
  // channels comes to 1 and is refused; with one alpha channel it comes to 2 and can be split.
  if (d.channels.size() + raster::channel_count(d.mode) <= 1) return "only one channel to split";
  return std::nullopt;
}

engine::Availability require_merge_sources(const Engine& engine) {
  if (!engine::active_slot(engine)) return "no document open";
  if (edit::matching_grayscale_documents(engine).size() < 2)
    return "Merge Channels needs at least two open grayscale documents of the same size";
  return std::nullopt;
}

// Builds the command table, pairing each id with its availability check and its run function. The
// synopsis strings only describe the parameters; the defaults that apply are those in the run
// functions, so a changed default has to be edited in both places.
std::vector<engine::CommandSpec> channel_command_specs() {
  using engine::require_document;
  // An empty menu path is used for the channel commands, while the others appear under Select or
  // Image.
  const std::vector<std::string> none, select{"Select"}, image{"Image"};
  std::vector<engine::CommandSpec> out;
  out.push_back(row("select.saveSelection", "Save Selection\u2026", select,
                    R"({"name":str?,"channel":"new"|index|name="new","document":index?,"operation":"new|replace|add|subtract|intersect"="new"})",
                    require_document_selection, run_save_selection, std::nullopt, true));
  out.push_back(row("select.loadSelection", "Load Selection\u2026", select,
                    R"({"channel":index|name|"composite"|"red|green|blue|…"|"transparency"|"mask"|"vectorMask"|"quickMask"|"selection","layer":id?,"document":index?,"invert":bool=false,"operation":"new|add|subtract|intersect"="new"})",
                    require_document, run_load_selection, std::nullopt, true));
  out.push_back(row("select.editInQuickMaskMode", "Edit in Quick Mask Mode", select, R"({"on":bool?=toggle})",
                    require_document, run_quick_mask, "Q", true));
  out.push_back(row("image.applyImage", "Apply Image\u2026", image,
                    R"({"source":{"document":index?,"layer":id|"merged"="merged","channel":"composite"|"red|…"|index|"selection"|"transparency"|"mask"="composite","invert":bool=false},"blending":"normal|multiply|screen|overlay|softLight|hardLight|colorDodge|colorBurn|darken|lighten|difference|exclusion|linearBurn|linearDodge|add|subtract|…"="multiply","opacity":0..100=100,"scale":1..2=1,"offset":-255..255=0,"preserveTransparency":bool=false,"mask":{"document","layer","channel","invert"}?,"sourceChannel|sourceDocument|sourceLayer|sourceInvert|maskChannel|…":flat form of source/mask?})",
                    require_apply_image_target, run_apply_image, std::nullopt, true));
  out.push_back(row("image.calculations", "Calculations\u2026", image,
                    R"({"source1":{"document","layer","channel","invert"},"source2":{…},"blending":"multiply|…"="multiply","opacity":0..100=100,"scale":1..2=1,"offset":-255..255=0,"mask":{…}?,"result":"newChannel|newDocument|selection"="newChannel","name":str?})",
                    require_document, run_calculations, std::nullopt, true));
  out.push_back(row("channel.new", "New Channel\u2026", none,
                    R"({"name":str?,"fill":"black|white|selection"="black","color":"#rrggbb"="#ff0000","opacity":0..100=50,"indicates":"masked|selected"="masked"})",
                    require_document, run_new_channel, std::nullopt, true));
  out.push_back(row("channel.newSpot", "New Spot Channel\u2026", none,
                    R"({"name":str?,"color":"#rrggbb"="#ff0000","solidity":0..100=0,"fromSelection":bool=true})",
                    require_document, run_new_spot, std::nullopt, true));
  out.push_back(row("channel.duplicate", "Duplicate Channel\u2026", none,
                    R"({"channel":index|name|"red|…"|"composite"|"quickMask","name":str?,"document":index|"new"?=active,"invert":bool=false})",
                    require_document, run_duplicate, std::nullopt, true));
  out.push_back(row("channel.delete", "Delete Channel", none, R"({"channel":index|name?=targeted})",
                    require_alpha_channel, run_delete_channel, std::nullopt, true));
  out.push_back(row("channel.rename", "Rename Channel", none, R"({"channel":index|name,"name":str})",
                    require_alpha_channel, run_rename_channel, std::nullopt, true));
  out.push_back(row("channel.move", "Reorder Channel", none, R"({"channel":index|name,"to":index})",
                    require_alpha_channel, run_move_channel, std::nullopt, true));
  out.push_back(row("channel.target", "Target Channel", none,
                    R"({"channel":"composite"|"red|green|blue|…"|index|name="composite"})", require_document,
                    run_target, std::nullopt, true));
  out.push_back(row("channel.setVisible", "Channel Visibility", none,
                    R"({"channel":"composite"|"red|…"|index|name|"quickMask","visible":bool?=toggle})",
                    require_document, run_set_visible, std::nullopt, true));
  // Needs only an open document, not an alpha channel, because "quickMask" is accepted as well.
  out.push_back(row("channel.options", "Channel Options\u2026", none,
                    R"({"channel":index|name|"quickMask","name":str?,"indicates":"masked|selected|spot"?,"color":"#rrggbb"?,"opacity":0..100?,"solidity":0..100?})",
                    require_document, run_channel_options, std::nullopt, true));
  out.push_back(row("channel.mergeSpot", "Merge Spot Channel", none, R"({"channel":index|name?=targeted or first spot})",
                    require_spot_channel, run_merge_spot, std::nullopt, true));
  out.push_back(row("channel.split", "Split Channels", none, R"({"closeOriginal":bool=true})", require_split_source,
                    run_split_channels, std::nullopt, true));
  out.push_back(row("channel.merge", "Merge Channels\u2026", none,
                    R"({"mode":"rgb|cmyk|lab"="rgb","documents":[index,…]?=open grayscale docs of the active size,"name":str?})",
                    require_merge_sources, run_merge_channels, std::nullopt, true));
  // The only row that passes false for `changes`. Commands that merely alter the view, such as
  // "channel.target", pass true.
  out.push_back(row("channel.list", "Channels", none, "{}", require_document, run_channel_list, std::nullopt, false));
  out.push_back(row("channel.target.composite", "Target Composite Channel", none, "{}", require_document,
                    run_target_composite, "Cmd+2", true));
  // In the slot rows the number appears in the id, the label, both template arguments and the
  // shortcut, and all of them have to agree. Slot 2 is missing from the series because Cmd+2
  // belongs to the composite.
  out.push_back(row("channel.target.slot3", "Target Channel 3", none, "{}", require_channel_slot<3>, run_target_slot<3>, "Cmd+3", true));
  out.push_back(row("channel.target.slot4", "Target Channel 4", none, "{}", require_channel_slot<4>, run_target_slot<4>, "Cmd+4", true));
  out.push_back(row("channel.target.slot5", "Target Channel 5", none, "{}", require_channel_slot<5>, run_target_slot<5>, "Cmd+5", true));
  out.push_back(row("channel.target.slot6", "Target Channel 6", none, "{}", require_channel_slot<6>, run_target_slot<6>, "Cmd+6", true));
  out.push_back(row("channel.target.slot7", "Target Channel 7", none, "{}", require_channel_slot<7>, run_target_slot<7>, "Cmd+7", true));
  out.push_back(row("channel.target.slot8", "Target Channel 8", none, "{}", require_channel_slot<8>, run_target_slot<8>, "Cmd+8", true));
  out.push_back(row("channel.target.slot9", "Target Channel 9", none, "{}", require_channel_slot<9>, run_target_slot<9>, "Cmd+9", true));
  return out;
}

}  // namespace qv::commands
