// The clipboard commands: thin handlers over the operations in clipboard.cpp, and their registration.
#include "commands/clipboard/clipboard_commands.hpp"

#include <string>

#include "color/luma.hpp"
#include "commands/clipboard/clipboard.hpp"
#include "commands/clipboard/registrar.hpp"
#include "doc/tree.hpp"
#include "edit/adjust/auto_levels.hpp"
#include "edit/edit_support.hpp"
#include "edit/layers/composite.hpp"
#include "edit/layers/walk.hpp"
#include "edit/repeat_commands.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::commands {

using namespace engine;
using namespace edit;

using nlohmann::json;

// An empty result means the command may run; a string is the reason it may not. The alpha channel
// test comes first because copying such a channel reads no layer, so it must work without an
// active one.
Availability require_copy_source(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document open";
  const ChannelTarget& t = slot->channel_view.target_channel;
  // The index is checked against the current list: with two channels, a target index of 2 fails
  // here and the layer tests decide instead. single_channel_target makes the same check, so a copy
  // then takes the layer path too.
  if (t.kind == ChannelTarget::Kind::Alpha && t.index < slot->document->channels.size()) return std::nullopt;
  auto layer = active_layer(engine);
  if (!layer) return std::move(layer.error());
  // A component target also ends up here, since its samples come from the active layer's pixels.
  if (!layer_pixel_surface(**layer))
    return std::string("the active layer (") + layer_kind_display_name(**layer) + ") has no pixels";
  return std::nullopt;
}

Availability require_clipboard(const Engine& engine) {
  if (!engine.clipboard) return "the clipboard is empty";
  return std::nullopt;
}

// The document is tested first, so with neither present the reason given is the missing document.
// paste_from_clipboard would open a new document in that case; this check keeps the in-place
// command from getting that far.
Availability require_document_and_clipboard(const Engine& engine) {
  if (Availability a = require_document(engine)) return a;
  return require_clipboard(engine);
}

// Copies first and removes second, so a failed copy leaves the document untouched. The copy
// records no undo step and the removal is one step. If the removal fails, the clipboard already
// holds the new image.
CommandResult run_edit_cut(Engine& engine, const json&) {
  CommandResult copied = copy_to_clipboard(engine, false);
  if (!copied) return copied;
  // The copy's JSON (the bounds, plus the channel flag for a channel) is also the result of the
  // cut on both paths below.
  json value = result_value(copied);
  const std::array<float, 4> background = engine.background_color;

  // copy_to_clipboard chose its source with this same function and changes only the clipboard, so
  // the removal hits the channel or layer that was copied.
  const ChannelTarget target = single_channel_target(engine);
  if (target.kind == ChannelTarget::Kind::None) {
    const DocumentSlot* slot = active_slot(engine);
    if (!slot || !slot->active_layer_id) return command_error(CommandError::failed("no active layer"));
    const doc::LayerId layer = *slot->active_layer_id;
    // The layer id is captured by value and looked up again in the document being edited; no
    // pointer into the slot's document is carried into the commit.
    return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
      if (auto cleared = clear_layer_in_selection(d, layer, background); !cleared)
        return base::unexpected(std::move(cleared.error()));
      return edit_result("Cut Pixels", std::nullopt, value);
    });
  }

  // A targeted channel is cut to the background colour's grey, where the copy took pixels and by as much.
  if (!engine.clipboard) return command_error(CommandError::failed("the clipboard is empty"));
  // Works on its own copy, because the samples are overwritten below while the engine's clipboard
  // must keep the pixels that were cut.
  Clipboard image = *engine.clipboard;
  const float grey = color::luma(background[0], background[1], background[2]);
  const size_t spp = raster::samples_per_pixel(image.surface.format);
  const size_t colours = raster::channel_count(image.surface.format.mode);
  // Replaces the colour with the grey and leaves alpha alone. A channel copy is greyscale with
  // alpha, so spp is 2 and colours is 1: samples 0, 2, 4 change, while 1, 3, 5 keep the
  // selection's coverage.
  raster::for_each_tile_row_band(image.rect, [&](const geom::Rect& band) {
    // A band without tiles reads as the all-zero default pixel; its alpha of 0 gives no weight in
    // the blend, so it can be skipped.
    if (!raster::has_tiles_in_rect(image.surface, band)) return;
    auto samples = raster::read_region(image.surface, band);
    if (!samples) return;
    for (size_t i = 0; i < samples->size(); i += spp)
      for (size_t c = 0; c < colours; ++c) (*samples)[i + c] = grey;
    (void)raster::write_region(image.surface, band, *samples);
  });
  // The blend computes a·g + (1 − a)·v. With coverage 0.25, grey 1 and an old value of 0.4, the
  // channel gets 0.25 + 0.3 = 0.55, so soft selection edges are cut only in part.
  if (auto pasted = paste_into_channel(engine, target, image, "Cut Pixels"); !pasted) return pasted;
  return value;
}

CommandResult run_edit_copy(Engine& engine, const json&) {
  return copy_to_clipboard(engine, false);
}
CommandResult run_edit_copy_merged(Engine& engine, const json&) {
  return copy_to_clipboard(engine, true);
}
CommandResult run_edit_paste(Engine& engine, const json& params) {
  return paste_from_clipboard(engine, params, false);
}
// With in_place true the offset is fixed at (0, 0), so a "center" in params has no effect.
CommandResult run_edit_paste_in_place(Engine& engine, const json& params) {
  return paste_from_clipboard(engine, params, true);
}
CommandResult run_file_new_from_clipboard(Engine& engine, const json&) {
  return new_document_from_clipboard(engine);
}
CommandResult run_layer_via_copy(Engine& engine, const json&) {
  return new_layer_via_copy(engine, false);
}
// Without a selection this still needs pixels and moves the layer's content within the canvas,
// whereas the copy variant duplicates the whole layer.
CommandResult run_layer_via_cut(Engine& engine, const json&) {
  return new_layer_via_copy(engine, true);
}

CommandResult run_merge_visible(Engine& engine, const json&) {
  return edit::merge_visible(engine);
}

namespace {

CommandResult run_auto_tone(Engine& engine, const json&) { return edit::apply_auto_levels(engine, "tone"); }
CommandResult run_auto_contrast(Engine& engine, const json&) { return edit::apply_auto_levels(engine, "contrast"); }
CommandResult run_auto_color(Engine& engine, const json&) { return edit::apply_auto_levels(engine, "color"); }

}  // namespace

std::vector<CommandSpec> edit_command_specs() {
  std::vector<CommandSpec> out;
  // The params text is a description for readers: several rows add prose after the braces, so it
  // can't be parsed as JSON. The last field is true for every row.
  const auto row = [&](const char* id, const char* label, std::vector<std::string> menu, const char* params,
                       AvailableFn available, RunFn run, std::optional<std::string> shortcut) {
    out.push_back(CommandSpec{id, label, std::move(menu), params, available, run, std::move(shortcut), true});
  };
  row("edit.cut", "Cut", {"Edit"}, "{}", edit::require_raster_layer, run_edit_cut, "Cmd+X");
  row("edit.copy", "Copy", {"Edit"}, "{}", require_copy_source, run_edit_copy, "Cmd+C");
  row("edit.copyMerged", "Copy Merged", {"Edit"}, "{}", require_document, run_edit_copy_merged,
      "Cmd+Shift+C");
  // Asks only for a clipboard image, not a document, because pasting with nothing open creates
  // one.
  row("edit.paste", "Paste", {"Edit"},
      R"({"center":[x,y]? (view centre; default keeps the position when it overlaps the canvas)} (with no document open: a new document from the clipboard))",
      require_clipboard, run_edit_paste, "Cmd+V");
  row("file.newFromClipboard", "New from Clipboard", {"File"},
      "{} (a new document the size of the clipboard image, holding it as one layer)", require_clipboard,
      run_file_new_from_clipboard, std::nullopt);
  row("edit.pasteSpecial.pasteInPlace", "Paste in Place", {"Edit", "Paste Special"}, "{}",
      require_document_and_clipboard, run_edit_paste_in_place, "Cmd+Shift+V");
  // A document is enough here, since without a selection a layer of any kind can be duplicated;
  // the handler itself reports a missing layer or missing pixels.
  row("layer.new.layerViaCopy", "Layer via Copy", {"Layer", "New"}, "{}", require_document,
      run_layer_via_copy, "Cmd+J");
  row("layer.new.layerViaCut", "Layer via Cut", {"Layer", "New"}, "{}", edit::require_raster_layer,
      run_layer_via_cut, "Cmd+Shift+J");
  row("layer.mergeVisible", "Merge Visible", {"Layer"}, "{}", require_document, run_merge_visible,
      "Cmd+Shift+E");
  row("image.autoTone", "Auto Tone", {"Image"}, "{}", edit::require_raster_layer, run_auto_tone, "Cmd+Shift+L");
  row("image.autoContrast", "Auto Contrast", {"Image"}, "{}", edit::require_raster_layer, run_auto_contrast,
      "Cmd+Alt+Shift+L");
  row("image.autoColor", "Auto Color", {"Image"}, "{}", edit::require_raster_layer, run_auto_color, "Cmd+Shift+B");
  row("edit.toggleLastState", "Toggle Last State", {"Edit"}, "{}", require_document, edit::run_toggle_last_state,
      "Cmd+Alt+Z");
  row("edit.deleteState", "Delete State", {},
      "{} (the current state and every state after it go, the one before becomes current; not an undo step)",
      edit::require_state_before, edit::run_delete_current_state, std::nullopt);
  row("edit.transform.again", "Again", {"Edit", "Transform"}, "{}", require_document, edit::run_transform_again,
      "Cmd+Shift+T");
  row("edit.transform.againCopy", "Transform Again on a Copy", {},
      "{} (duplicates the active layer and repeats the last transform on the copy: step and repeat)",
      require_document, edit::run_transform_again_on_copy, "Cmd+Alt+Shift+T");
  row("view.newGuide", "New Guide…", {"View"}, R"({"orientation":"horizontal|vertical","position":px})",
      require_document, edit::run_new_guide, std::nullopt);
  row("view.moveGuide", "Move Guide", {}, R"({"orientation":"horizontal|vertical","index":n,"position":px})",
      require_document, edit::run_move_guide, std::nullopt);
  row("view.deleteGuide", "Delete Guide", {}, R"({"orientation":"horizontal|vertical","index":n})",
      require_document, edit::run_delete_guide, std::nullopt);
  row("view.clearGuides", "Clear Guides", {"View"}, "{}", require_document, edit::run_clear_guides, std::nullopt);
  return out;
}

}  // namespace qv::commands
