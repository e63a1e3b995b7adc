// The availability rules, tried in order; the first that decides answers.
#include "ui/availability.hpp"

#include <algorithm>

#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "ui/menu_rows.hpp"

namespace qv::ui {

namespace {

bool one_of(std::string_view id, std::initializer_list<std::string_view> ids) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The slot's active layer, walked down its path; none when the id is unset, unknown, or the path
// leaves the tree.
const doc::Layer* active_layer(const engine::DocumentSlot& slot) {
  if (!slot.active_layer_id || !slot.document) return nullptr;
  const auto path = doc::find_layer_path(*slot.document, *slot.active_layer_id);
  if (!path) return nullptr;
  return doc::layer_at_path(*slot.document, *path);
}

}  // namespace

// Each test either returns an answer or lets the id fall through to the next, so moving a rule can
// change the result for ids that match several. `state.engine` is dereferenced at once and must be
// set.
bool command_enabled(const MenuState& state, std::string_view id) {
  const engine::Engine& engine = *state.engine;
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  const bool has_document = slot && slot->document;
  const auto engine_says = [&](std::string_view command) { return engine::is_command_available(engine, command); };

  // Asked first, so a refusal overrides even the ids enabled unconditionally below. The layer
  // passed may be null, and the hook must cope with that.
  if (has_document && state.layer_refuses_command &&
      state.layer_refuses_command(*slot->document, active_layer(*slot), id))
    return false;
  // Settled here, ahead of the view_item_enabled hook, which therefore is not asked about this id.
  if (id == "view.thirtyTwoBitPreviewOptions") return engine_says(id);
  if (id == "window.workspace.deleteWorkspace") return state.saved_workspaces > 0;
  // These stay enabled with no document open. The two view ids among them are also settled before
  // the hook below can answer.
  if (one_of(id, {"window.workspace.select", "window.workspace.newWorkspace", "window.workspace.lockWorkspace",
                  "window.panel.modifierKeys", "view.show.showExtrasOptions", "view.pixelAspectRatio.custom",
                  "window.panel.notes", "window.panel.measurementLog", "window.panel.styles",
                  "window.panel.shapes", "window.panel.patterns", "window.panel.gradients",
                  "window.panel.toolPresets", "window.panel.cloneSource", "type.panels.glyphs",
                  "type.panels.characterStyles", "type.panels.paragraphStyles", "window.panel.glyphs",
                  "window.panel.characterStyles", "window.panel.paragraphStyles", "window.panel.timeline"}))
    return true;
  // An empty answer means the hook has no opinion, and the later rules decide.
  if (state.view_item_enabled)
    if (auto answer = state.view_item_enabled(id)) return *answer;
  // The 14 characters of the prefix are cut off to leave the plugin's own id. The engine is then
  // asked about "plugin.run", not about this id; with no plugin_installed hook the item is
  // disabled.
  if (id.starts_with("plugin.filter.")) {
    const std::string_view plugin = id.substr(14);
    if (state.plugin_installed && state.plugin_installed(plugin)) return engine_says("plugin.run");
    return false;
  }
  if (one_of(id, {"file.open", "file.exit", "help.about", "help.systemInfo", "edit.search", "file.clearRecent",
                  "type.loadDeviceFonts", "help.community", "help.contact", "help.download", "help.website"}) ||
      id.starts_with("file.openRecent.") || id.starts_with("window.theme."))
    return true;
  // Needs both an open document and something to write it with.
  if (one_of(id, {"file.save", "file.saveAs", "file.export.exportAs", "file.export.quickExportAsPng"}))
    return has_document && state.document_writer;
  if (id.starts_with("window.toggle.") || panel_toggle_for(id) || workspace_name_for(id)) return true;
  if (proof_setup_profile_key(id)) return has_document;
  if (one_of(id, {"view.snap", "view.rulers", "view.show.grid", "view.show.guides", "view.lockGuides"})) return true;
  // During a transform undo is enabled without asking the engine; otherwise the id falls through
  // to the last line.
  if (id == "edit.undo" && state.transform_in_progress) return true;
  // The presence of a clipboard reader is enough, even without a document; the clipboard itself is
  // not read. Pasting in place, below, also requires a document in that case.
  if (id == "edit.paste" || id == "file.newFromClipboard") return engine_says(id) || state.clipboard_image_reader;
  // Has no availability of its own and follows the refine edge command.
  if (id == "select.selectAndMask") return engine_says("select.refineEdge");
  if (id == "view.proofSetup.custom") return has_document;
  if (id == "select.transformSelection") return !state.transform_in_progress && engine_says(id);
  if (id == "edit.pasteSpecial.pasteInPlace") {
    if (engine_says(id)) return true;
    return state.clipboard_image_reader && has_document;
  }
  if (id.starts_with("view.zoom")) return has_document;
  if (one_of(id, {"view.fitOnScreen", "view.actualPixels", "window.newWindowForDocument"})) return has_document;
  // A second transform cannot start while one is in progress. has_document must be tested before
  // `slot` is dereferenced, because it proves the pointer is set. Only the presence of an active
  // layer id is checked, not that the layer exists.
  if (one_of(id, {"edit.freeTransform", "edit.freeTransformCopy", "edit.transform.scale", "edit.transform.rotate",
                  "edit.transform.skew", "edit.transform.distort", "edit.transform.perspective"}))
    return !state.transform_in_progress && has_document && slot->active_layer_id.has_value();
  // Whatever no rule above has claimed is left to the engine.
  return engine_says(id);
}

}  // namespace qv::ui
