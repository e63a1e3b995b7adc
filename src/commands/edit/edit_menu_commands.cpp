// Fade and Purge, and the Edit menu's registrar (with the preset commands of preset_commands.cpp).
#include "commands/edit/edit_menu_commands.hpp"

#include <string>
#include <utility>
#include <variant>

#include "color/blend.hpp"
#include "commands/edit/content_aware_commands.hpp"
#include "commands/edit/preset_commands.hpp"
#include "compose/bounds.hpp"
#include "compose/fx_cache.hpp"
#include "doc/tree.hpp"
#include "edit/pixels/fade_blend.hpp"
#include "engine/command_error.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Blends the last step with the state before it, frees memory on request, and builds the table of
// commands for the Edit menu. Fade rests on two things that must agree: the engine's fade record,
// which names the layer and step, and the newest undo entry, which holds the earlier pixels. The
// purge commands go through purge_memory, which also clears the fade record, so Fade is
// unavailable until a new record is set; the video cache command is the exception and touches
// nothing.
constexpr std::string_view kFade = "edit.fade";

// The surface a fade works on: the mask for a mask step, else the layer's pixels (or rendering).
const raster::Surface* faded_surface(const doc::Layer* layer, bool mask) {
  // Accepts null, so the result of find_layer can be passed straight in. A null result means there
  // is nothing to fade from or to.
  if (!layer) return nullptr;
  if (mask) return layer->mask ? &layer->mask->surface : nullptr;
  return compose::layer_surface(*layer);
}

// Empty rectangles are left out because their corners would still stretch the result: {0,0,0,0}
// with {500,500,600,600} would give {0,0,600,600}.
geom::Rect united(const geom::Rect& a, const geom::Rect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

}  // namespace

// The record is good only for the document and revision it was made for, so a further change of
// revision ends the offer. The undo list must not be empty either, since run_fade reads the
// earlier pixels from its last entry.
Availability fade_available(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document open";
  if (!engine.fade_record) return "nothing to fade";
  const FadeRecord& f = *engine.fade_record;
  if (f.document != slot->document->id || f.revision != slot->revision || slot->history.undo.empty())
    return "Fade is only available right after a filter, adjustment or painting step";
  if (!doc::find_layer(*slot->document, f.layer)) return "the faded layer no longer exists";
  return std::nullopt;
}

// Takes the newest undo entry as the state before the recorded step; that the record still belongs
// to the current revision is tested in fade_available. The fade is committed as an edit of its
// own.
CommandResult run_fade(Engine& engine, const json& params) {
  if (!engine.fade_record) return command_error(CommandError::invalid_params(kFade, "nothing to fade"));
  // A copy, so the label, layer and mask flag stay the same through the commit, whatever becomes
  // of the engine's record.
  const FadeRecord record = *engine.fade_record;

  float opacity = 100;
  std::string mode_text = "normal";
  if (params.is_object()) {
    if (auto it = params.find("opacity"); it != params.end() && it->is_number())
      opacity = std::clamp(static_cast<float>(it->get<double>()), 0.0f, 100.0f);
    if (auto it = params.find("mode"); it != params.end() && it->is_string()) mode_text = it->get<std::string>();
  }
  const auto mode = color::parse_blend_mode(mode_text);
  if (!mode) return command_error(CommandError::invalid_params(kFade, "unknown blend mode"));

  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  if (slot->history.undo.empty()) return command_error(CommandError::invalid_params(kFade, "no previous state"));

  // `before` points into this document, so `previous` must live until the commit below is done,
  // even if the undo list changes meanwhile.
  const DocumentPtr previous = slot->history.undo.back().document;
  const raster::Surface* before = faded_surface(doc::find_layer(*previous, record.layer), record.mask);
  if (!before) return command_error(CommandError::failed("the layer did not exist before this step"));
  const raster::Surface* after = faded_surface(doc::find_layer(*slot->document, record.layer), record.mask);
  if (!after) return command_error(CommandError::no_such_layer(record.layer));
  if (before->format != after->format)
    return command_error(CommandError::failed("can't fade a step that changed the layer's pixel format"));
  // Covers the content of both states. Pixels that the step erased exist only in `before`, and
  // those it added only in `after`; both have to be blended.
  const geom::Rect region = united(raster::surface_content_bounds(*before), raster::surface_content_bounds(*after));

  json result = json::object();
  result["fade"] = record.label;
  result["opacity"] = static_cast<double>(opacity);
  result["mode"] = std::string(color::blend_mode_display_name(static_cast<size_t>(*mode)));
  return commit_edit(engine, [&](doc::Document& copy) -> base::expected<EditResult, CommandError> {
    // The layer is looked up again in the copy being edited, as `after` belongs to the current
    // document and must stay unchanged. The target starts out with the pixels after the step and
    // is blended in place.
    doc::Layer* layer = doc::find_layer(copy, record.layer);
    raster::Surface* target = nullptr;
    if (layer && record.mask && layer->mask) target = &layer->mask->surface;
    // Only raster content can be written to. A layer that merely has a rendering gets past the
    // checks above but is refused here.
    if (layer && !record.mask) target = std::get_if<raster::Surface>(&layer->content);
    if (!target) return base::unexpected(CommandError::no_such_layer(record.layer));
    edit::fade_blend_region(*before, *target, region, *mode, opacity / 100.0f);
    raster::drop_default_tiles(*target);
    return edit_result("Fade " + record.label, std::nullopt, result);
  });
}

// Runs the stages that match `kind`, or all of them for "all", and reports what was dropped and
// how many bytes that was. A stage with nothing to drop adds no name to the list.
json purge_memory(Engine& engine, std::string_view kind) {
  const bool all = kind == "all";
  std::vector<std::string> purged;
  uint64_t bytes = 0;

  if (kind == "undo" || all) {
    DocumentSlot* slot = active_slot(engine);
    if (slot && !slot->history.undo.empty()) {
      // Measured before and after, so the difference is what this one state held on its own. The
      // comparison below keeps the unsigned subtraction from wrapping if the figure did not
      // shrink.
      const uint64_t before = history_only_memory(slot->history, *slot->document);
      pop_last_history_state(slot->history);
      const uint64_t after = history_only_memory(slot->history, *slot->document);
      bytes += before > after ? before - after : 0;
      purged.emplace_back("undo");
    }
  }
  if (kind == "clipboard" || all) {
    if (engine.clipboard || engine.copied_layer_style) {
      if (engine.clipboard)
        for (const auto& [key, tile] : engine.clipboard->surface.tiles) bytes += tile->size();
      engine.clipboard.reset();
      engine.copied_layer_style.reset();
      purged.emplace_back("clipboard");
    }
  }
  if (kind == "histories" || all) {
    // Measured before the states go, as there would be nothing left to measure afterwards. In an
    // "all" purge the undo stage has already run, so nothing is counted twice: of 300 MB with a
    // last state of 100 MB, that stage adds 100 and this one the remaining 200.
    uint64_t measured = 0;
    bool any = false;
    for (const DocumentSlot& slot : engine.slots) {
      // Redo states count as well, and the documents that aren't active are included.
      any |= !slot.history.undo.empty() || !slot.history.redo.empty();
      measured += history_only_memory(slot.history, *slot.document);
    }
    if (any) {
      for (DocumentSlot& slot : engine.slots) {
        drop_history_states(slot.history);
        // The next command must not merge into a step that is gone.
        slot.last_coalesce_key.reset();
      }
      bytes += measured;
      purged.emplace_back("histories");
    }
  }
  if (all) {
    // The effect cache has no command of its own and is emptied only by "all".
    if (const uint64_t cached = compose::purge_effect_cache(); cached > 0) {
      bytes += cached;
      purged.emplace_back("effect cache");
    }
  }
  // Must go even when nothing else was dropped. Once an undo state is popped, the last entry is an
  // older one, and a fade would blend with the wrong pixels.
  engine.fade_record.reset();
  // What a purge drops goes back to the system, not only to the allocator: the purge is how the user
  // makes room, and the next large command (or the canvas waiting for room) counts on it.
  if (!purged.empty()) give_back_memory();

  std::string message = purged.empty() ? "nothing to purge" : "purged ";
  // Joins the names with commas, giving for example "purged undo, clipboard".
  for (size_t i = 0; i < purged.size(); ++i) message += (i ? ", " : "") + purged[i];
  json out = json::object();
  out["purged"] = purged;
  out["bytes"] = bytes;
  out["message"] = std::move(message);
  return out;
}

namespace {

// Looks at every open document, to match the histories purge; the undo purge tests the active one
// only.
bool any_history(const Engine& engine) {
  for (const DocumentSlot& slot : engine.slots)
    if (!slot.history.undo.empty() || !slot.history.redo.empty()) return true;
  return false;
}
bool any_clipboard(const Engine& engine) { return engine.clipboard || engine.copied_layer_style; }

Availability purge_undo_available(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot || slot->history.undo.empty()) return "nothing to purge";
  return std::nullopt;
}
Availability purge_clipboard_available(const Engine& engine) {
  if (!any_clipboard(engine)) return "the clipboard is empty";
  return std::nullopt;
}
Availability purge_histories_available(const Engine& engine) {
  if (!any_history(engine)) return "no history to purge";
  return std::nullopt;
}
Availability purge_all_available(const Engine& engine) {
  // A filled effect cache is reason enough to offer this command, since purge_memory empties it
  // for "all".
  if (!any_history(engine) && !any_clipboard(engine) && compose::effect_cache_total() == 0) return "nothing to purge";
  return std::nullopt;
}

CommandResult run_purge_undo(Engine& engine, const json&) { return CommandValue(purge_memory(engine, "undo")); }
CommandResult run_purge_clipboard(Engine& engine, const json&) {
  return CommandValue(purge_memory(engine, "clipboard"));
}
CommandResult run_purge_histories(Engine& engine, const json&) {
  return CommandValue(purge_memory(engine, "histories"));
}
CommandResult run_purge_all(Engine& engine, const json&) { return CommandValue(purge_memory(engine, "all")); }
// No video layers hold frames in memory, so there is never anything to drop; the fade record stays.
CommandResult run_purge_video_cache(Engine&, const json&) {
  // Uses the same three keys as purge_memory, so a caller can read any purge reply in the same
  // way.
  return CommandValue(json{{"bytes", 0}, {"message", "nothing to purge (no video layers)"}, {"purged", json::array()}});
}

}  // namespace

// The order of the rows is the order of the returned list. The parameter texts only describe: each
// run function reads, checks and defaults its parameters itself, so a limit or default changed
// there has to be changed here too, such as the opacity of 100 in run_fade.
std::vector<CommandSpec> edit_menu_command_specs() {
  std::vector<CommandSpec> out;
  // Fills in what the rows share; the closing `true` is the same for every command here. The menu
  // path is taken by value, so one path can serve several rows.
  const auto row = [&](const char* id, const char* label, std::vector<std::string> menu, const char* params,
                       AvailableFn available, RunFn run, std::optional<std::string> shortcut) {
    out.push_back(CommandSpec{id, label, std::move(menu), params, available, run, std::move(shortcut), true});
  };
  row("edit.fade", "Fade…", {"Edit"},
      R"({"opacity":0..100=100,"mode":"normal|multiply|screen|overlay|softLight|hardLight|darken|lighten|difference|color|luminosity"})",
      fade_available, run_fade, "Cmd+Shift+F");
  const std::vector<std::string> purge_menu{"Edit", "Purge"};
  row("edit.purge.undo", "Undo", purge_menu, "{}", purge_undo_available, run_purge_undo, std::nullopt);
  row("edit.purge.clipboard", "Clipboard", purge_menu, "{}", purge_clipboard_available, run_purge_clipboard,
      std::nullopt);
  row("edit.purge.histories", "Histories", purge_menu, "{}", purge_histories_available, run_purge_histories,
      std::nullopt);
  // Always available, as it has no state to test and can simply answer that there is nothing to
  // purge.
  row("edit.purge.videoCache", "Video Cache", purge_menu, "{}", always_available, run_purge_video_cache,
      std::nullopt);
  row("edit.purge.all", "All", purge_menu, "{}", purge_all_available, run_purge_all, std::nullopt);
  // The defaults named here are those of run_content_aware_fill: "auto" sampling, "current" output
  // and seed 1.
  row("edit.contentAwareFill", "Content-Aware Fill…", {"Edit"},
      R"({"sampling":"auto|rectangular|custom","margin":px?,"area":[x,y,w,h]?,"channel":index|name?,"colorAdaptation":"default|none|high|veryHigh","rotationAdaptation":"none|low|medium|high|full","scale":bool=false,"mirror":bool=false,"output":"current|new|duplicate","seed":u64=1})",
      content_aware_fill_available, run_content_aware_fill, std::nullopt);
  row("edit.contentAwareScale", "Content-Aware Scale", {"Edit"},
      R"({"width":px?,"height":px?,"scaleX":1..400=100,"scaleY":1..400=100,"amount":0..100=100,"protect":"none"|channel index|name,"protectSkinTones":bool=false})",
      content_aware_scale_available, run_content_aware_scale, "Cmd+Alt+Shift+C");
  row("edit.defineBrushPreset", "Define Brush Preset…", {"Edit"}, R"({"name":text})", define_brush_preset_available,
      run_define_brush_preset, std::nullopt);
  row("edit.defineCustomShape", "Define Custom Shape…", {"Edit"}, R"({"name":text,"path":"work|<saved path name>"?})",
      define_custom_shape_available, run_define_custom_shape, std::nullopt);
  row("edit.findAndReplaceText", "Find and Replace Text…", {"Edit"},
      R"({"find":text,"replace":text,"action":"changeAll|find|change|changeFind","caseSensitive":bool=false,"wholeWord":bool=false,"forward":bool=true,"allLayers":bool=true})",
      find_text_available, run_find_and_replace_text, std::nullopt);
  const std::vector<std::string> presets_menu{"Edit", "Presets"};
  row("edit.presets.presetManager", "Preset Manager…", presets_menu,
      R"({"action":"list|rename|delete|move","kind":"brushes|customShapes|patterns","index":n?,"name":str?,"newName":str?,"to":n?})",
      always_available, run_preset_manager, std::nullopt);
  row("edit.presets.exportImportPresets", "Export/Import Presets…", presets_menu,
      R"({"action":"export|import","kinds":["brushes","customShapes"]?,"data":json (import),"includeBuiltins":bool=false})",
      always_available, run_export_import_presets, std::nullopt);
  return out;
}

}  // namespace qv::commands
