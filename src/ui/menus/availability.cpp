// The availability rules, tried in order; the first that decides answers. The fixed ids are indexed
// once by the first rule that names them, so a call costs one probe and a few prefix tests, not a
// walk through every list (the menu model asks for each of its eight hundred rows every frame).
#include "ui/menus/availability.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "doc/patterns.hpp"
#include "doc/tree.hpp"
#include "edit/color/proof_setup.hpp"
#include "engine/availability_memo.hpp"
#include "engine/dispatch.hpp"
#include "i18n/i18n.hpp"
#include "i18n/messages.hpp"
#include "plugin/registry.hpp"
#include "ui/menus/layer_rules.hpp"
#include "ui/menus/menu_table.hpp"
#include "ui/menus/row_facts.hpp"
#include "ui/menus/rows.hpp"
#include "ui/menus/view_cmds.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

enum class Kind : std::uint8_t {
  EngineSelf,       // the engine's answer for the id itself
  DeleteWorkspace,  // a saved workspace exists
  AlwaysTrue,
  Plugin,
  Save,         // a document and the writer service
  HasDocument,
  Undo,         // true while a transform or a warp session is edited, else the engine
  Paste,        // the engine, else the clipboard reader
  SelectAndMask,
  TransformSelection,
  PasteInPlace,
  Transform,    // no canvas session running, a document with an active layer
  HelpLink,     // the page has an address in this build
  StartsSession,  // no canvas session running, else the engine
  WarpMode,       // the free transform's warp: no other canvas session running, else the engine
  PatternArea,    // the area a new pattern would take holds pixels and fits, else the engine
};

struct Rule {
  int order;  // the rule's place in the sequence; the view and window hook sits at 9
  Kind kind;
};
static_assert(sizeof(Kind) == 1);
constexpr int kHookOrder = 9;
constexpr int kEngineOrder = 28;

using RuleMap = std::unordered_map<std::string_view, Rule>;

const RuleMap& exact_rules() {
  static const RuleMap rules = [] {
    RuleMap m;
    const auto add = [&](int order, Kind kind, std::initializer_list<std::string_view> ids) {
      for (std::string_view id : ids) m.try_emplace(id, Rule{order, kind});
    };
    add(2, Kind::EngineSelf, {"view.thirtyTwoBitPreviewOptions"});
    add(3, Kind::DeleteWorkspace, {"window.workspace.deleteWorkspace"});
    add(4, Kind::AlwaysTrue,
        {"window.workspace.select", "window.workspace.newWorkspace", "window.workspace.lockWorkspace",
         "window.panel.modifierKeys", "view.show.showExtrasOptions", "view.pixelAspectRatio.custom",
         "window.panel.notes", "window.panel.measurementLog", "window.panel.styles", "window.panel.shapes",
         "window.panel.patterns", "window.panel.gradients", "window.panel.toolPresets", "window.panel.cloneSource",
         "type.panels.glyphs", "type.panels.characterStyles", "type.panels.paragraphStyles", "window.panel.glyphs",
         "window.panel.characterStyles", "window.panel.paragraphStyles", "window.panel.timeline"});
    add(11, Kind::AlwaysTrue,
        {"file.open", "file.exit", "help.about", "help.systemInfo", "edit.search", "file.clearRecent",
         "type.loadDeviceFonts"});
    add(12, Kind::HelpLink, {"help.website", "help.community", "help.contact", "help.download"});
    // The other core Help rows.
    for (const MenuRecord& r : core_menu_table())
      if (r.depth == 1 && r.path()[0] == "Help") add(12, Kind::AlwaysTrue, {r.id});
    add(14, Kind::Save, {"file.save", "file.saveAs", "file.export.exportAs", "file.export.quickExportAsPng"});
    for (const auto table : {static_menu_table(), core_menu_table()})
      for (const MenuRecord& r : table) {
        if (panel_toggle_for(r.id) || workspace_name_for(r.id)) add(16, Kind::AlwaysTrue, {r.id});
        if (proof_setup_profile_key(r.id)) add(17, Kind::HasDocument, {r.id});
      }
    add(18, Kind::AlwaysTrue, {"view.snap", "view.rulers", "view.show.grid", "view.show.guides", "view.lockGuides"});
    add(19, Kind::Undo, {"edit.undo"});
    add(20, Kind::Paste, {"edit.paste", "file.newFromClipboard"});
    add(21, Kind::SelectAndMask, {"select.selectAndMask"});
    add(22, Kind::HasDocument, {"view.proofSetup.custom"});
    add(23, Kind::TransformSelection, {"select.transformSelection"});
    add(24, Kind::PasteInPlace, {"edit.pasteSpecial.pasteInPlace"});
    add(26, Kind::HasDocument, {"view.fitOnScreen", "view.actualPixels", "window.newWindowForDocument"});
    add(27, Kind::Transform,
        {"edit.freeTransform", "edit.freeTransformCopy", "edit.transform.scale", "edit.transform.rotate",
         "edit.transform.skew", "edit.transform.distort", "edit.transform.perspective"});
    // The rows that give the canvas, or the whole window, to a session of their own.
    add(27, Kind::StartsSession,
        {"edit.puppetWarp", "edit.perspectiveWarp", "layer.smartObjects.puppetWarp",
         "layer.smartObjects.perspectiveWarp", "edit.contentAwareScale", "filter.liquify", "filter.cameraRaw",
         "filter.adaptiveWideAngle", "filter.vanishingPoint", "filter.filterGallery"});
    // Warp turns a running free transform into a warp; it starts a session of its own otherwise.
    add(27, Kind::WarpMode, {"edit.transform.warp", "layer.smartObjects.warp"});
    // The window names no area: the pattern comes from the selection, else the canvas, and the row says
    // before the click when that area cannot make one.
    add(27, Kind::PatternArea, {"edit.definePattern", "pattern.presets.new"});
    return m;
  }();
  return rules;
}

struct PrefixRule {
  std::string_view prefix;
  Rule rule;
};
constexpr PrefixRule kPrefixRules[] = {
    {"plugin.filter.", {10, Kind::Plugin}},
    {"file.openRecent.", {11, Kind::AlwaysTrue}},
    {"window.workspace.saved.", {11, Kind::AlwaysTrue}},
    {"window.theme.", {13, Kind::AlwaysTrue}},
    {"window.toggle.", {15, Kind::AlwaysTrue}},
    {"view.zoom", {25, Kind::HasDocument}},
};

Rule rule_for(std::string_view id) {
  Rule best{kEngineOrder, Kind::EngineSelf};
  if (auto it = exact_rules().find(id); it != exact_rules().end()) best = it->second;
  for (const PrefixRule& p : kPrefixRules)
    if (p.rule.order < best.order && id.starts_with(p.prefix)) best = p.rule;
  return best;
}

// The slot's active layer as found in its document's tree; none when the id is unset or unknown. The
// walk allocates nothing: the menus ask this for many rows every frame.
const doc::Layer* active_layer(const engine::DocumentSlot& slot) {
  if (!slot.active_layer_id || !slot.document) return nullptr;
  return doc::find_layer(*slot.document, *slot.active_layer_id);
}

}  // namespace

namespace detail {

AvailabilityRule availability_rule(std::string_view id) {
  static const std::unordered_set<std::string_view> awaiting(awaiting_command_ids().begin(), awaiting_command_ids().end());
  const Rule r = rule_for(id);
  return {static_cast<std::int8_t>(r.order), static_cast<std::uint8_t>(r.kind), awaiting.contains(id)};
}

bool is_awaiting_rule(AvailabilityRule rule) { return rule.awaiting; }
bool is_help_link_rule(AvailabilityRule rule) { return rule.kind == static_cast<std::uint8_t>(Kind::HelpLink); }

RowDecision command_decision(const MenuState& state, std::string_view id, AvailabilityRule found) {
  const Rule rule{found.order, static_cast<Kind>(found.kind)};
  const engine::Engine& engine = *state.engine;
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  const bool has_document = slot && slot->document;
  // The engine's answer for `command`; a refusal's reason is the engine's for that command.
  const auto engine_says = [&](std::string_view command) {
    return RowDecision{engine_command_available(engine, command), {}, command};
  };
  const auto refused = [](std::string_view why) { return RowDecision{false, why, {}}; };
  const auto either = [](bool enabled, std::string_view why) { return RowDecision{enabled, enabled ? "" : why, {}}; };
  // The canvas session that holds the canvas, as the reason the rows that would start another give.
  const std::string_view session = state.transform_in_progress ? kTransformRunningReason : state.session_running;
  // Neither the engine nor the interface runs a waiting row before its command is registered; once it
  // is, the row's own rule below applies.
  if (found.awaiting && !engine.catalogue->index.contains(id)) return refused(kAwaitingCommandReason);

  // The Background layer's and the active layer's own refusals come before every other rule.
  if (has_document && layer_state_rules_name(id))
    if (const std::string_view why = layer_state_block(*slot->document, active_layer(*slot), id); !why.empty())
      return refused(why);
  if (has_document && state.layer_refuses_command)
    if (const std::string_view why = state.layer_refuses_command(*slot->document, active_layer(*slot), id);
        !why.empty())
      return refused(why);
  if (rule.order > kHookOrder && state.view_item_answer)
    if (const std::optional<RowAnswer> answer = state.view_item_answer(id))
      return answer->enabled || !answer->why.empty() ? either(answer->enabled, answer->why) : engine_says(id);
  switch (rule.kind) {
    case Kind::EngineSelf: return engine_says(id);
    case Kind::DeleteWorkspace: return either(state.saved_workspaces > 0, kNoSavedWorkspaceReason);
    case Kind::AlwaysTrue: return {true, {}, {}};
    case Kind::Plugin:
      // The registry's answer for the rest of the id; its reference is not kept.
      if (!state.plugin_installed || !state.plugin_installed(id.substr(14))) return refused(kPluginMissingReason);
      return engine_says("plugin.run");
    case Kind::Save:
      if (!has_document) return refused(kNoDocumentReason);
      return either(state.document_writer, kNoWriterReason);
    case Kind::HasDocument: return either(has_document, kNoDocumentReason);
    // Undo leaves a free transform or a warp session (`warp_session_before_command`).
    case Kind::Undo:
      return state.transform_in_progress || state.session_running == kPerspectiveWarpRunningReason ||
                     state.session_running == kPuppetWarpRunningReason
                 ? RowDecision{true, {}, {}}
                 : engine_says(id);
    case Kind::Paste:
    case Kind::PasteInPlace: {
      const bool reader = state.clipboard_image_reader && (rule.kind == Kind::Paste || has_document);
      return reader ? RowDecision{true, {}, {}} : engine_says(id);
    }
    case Kind::SelectAndMask: return engine_says(engine_command_of_row(id));
    case Kind::TransformSelection:
    case Kind::StartsSession:
      return !session.empty() ? refused(session) : engine_says(id);
    case Kind::WarpMode:
      return !state.transform_in_progress && !session.empty() ? refused(session) : engine_says(id);
    case Kind::Transform:
      if (!session.empty()) return refused(session);
      if (!has_document) return refused(kNoDocumentReason);
      return either(slot->active_layer_id.has_value(), kNoActiveLayerReason);
    case Kind::HelpLink:
      return either(!state.help_link_known || state.help_link_known(id), kNoAddressReason);
    case Kind::PatternArea:
      if (has_document)
        if (const std::string_view why = doc::pattern_area_refusal(doc::default_pattern_area(*slot->document));
            !why.empty())
          return refused(why);
      return engine_says(id);
  }
  return engine_says(id);
}

bool command_enabled_with(const MenuState& state, std::string_view id, AvailabilityRule found) {
  return command_decision(state, id, found).enabled;
}

}  // namespace detail

bool engine_command_available(const engine::Engine& engine, std::string_view id) {
  thread_local engine::AvailabilityMemo memo;
  return memo.available(engine, id);
}

bool command_enabled(const MenuState& state, std::string_view id) {
  return detail::command_enabled_with(state, id, detail::availability_rule(id));
}

std::span<const std::string_view> awaiting_command_ids() {
  // Every row's command is run by the engine or by the interface today; a row added before its
  // command is listed here, so that it draws unavailable with its reason instead of failing.
  return {};
}

i18n::Phrase unavailable_reason_phrase(const engine::Engine& engine, std::string_view id) {
  if (awaits_command(engine, id)) return i18n::phrase(kAwaitingCommandReason);
  // The layer rules come first when the menus enable a row, so their reason is the one a greyed row has.
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (slot && slot->document)
    if (const std::string_view why = layer_state_block(*slot->document, active_layer(*slot), id); !why.empty())
      return i18n::phrase(why);
  // A plug-in's row and Select and Mask run an engine command of another name.
  const std::string_view asked =
      id.starts_with("plugin.filter.") ? std::string_view("plugin.run") : engine_command_of_row(id);
  if (const engine::CommandSpec* spec = engine::find_command_spec(engine, asked); spec && spec->available)
    if (engine::Availability why = engine::command_unavailable_reason(engine, asked))
      return i18n::message_phrase(*why);
  return i18n::phrase(slot && slot->document ? "not available in the current state" : kNoDocumentReason);
}

std::string unavailable_reason(const engine::Engine& engine, std::string_view id) {
  return i18n::shown(unavailable_reason_phrase(engine, id));
}

i18n::Phrase unavailable_reason_phrase(const MenuState& menus, std::string_view id) {
  const detail::RowDecision d = detail::command_decision(menus, id, detail::availability_rule(id));
  if (!d.why.empty()) return i18n::phrase(d.why);
  return unavailable_reason_phrase(*menus.engine, d.engine_command.empty() ? id : d.engine_command);
}

CommandRow command_row(const MenuState& menus, std::string_view id) {
  const detail::RowDecision d = detail::command_decision(menus, id, detail::availability_rule(id));
  if (d.enabled) return {true, {}};
  const engine::Engine* engine = menus.engine;
  // A command neither the engine nor the interface's own handlers run says which command it waits for.
  const bool handled = engine::find_command_spec(*engine, id) || (menus.is_view_item && menus.is_view_item(id));
  if (!handled && !awaits_command(*engine, id))
    return {false, [id = std::string(id)] { return needs_command_text(id); }};
  // The rule's own reason is a catalogue key, kept as a view; the engine's is asked when the row shows it.
  return {false, [engine, why = d.why, id = std::string(d.engine_command.empty() ? id : d.engine_command)] {
            return why.empty() ? unavailable_reason(*engine, id) : i18n::shown(i18n::phrase(why));
          }};
}

namespace {

// Makes `layer` the active document's active and only selected layer, as "layer.select" would, until
// destroyed, and then puts back what was there. A mask target the selection would drop is dropped too.
// Nothing the memo of the engine's answers keys on is left changed, and no revision moves.
class ActiveLayerLoan {
 public:
  ActiveLayerLoan(engine::Engine& engine, doc::LayerId layer) {
    engine::DocumentSlot* slot = engine::active_slot(engine);
    if (!slot || !slot->document || !doc::find_layer(*slot->document, layer)) return;
    std::vector<doc::LayerId> only{layer};  // the one allocation, before anything is changed
    slot_ = slot;
    active_ = std::exchange(slot->active_layer_id, layer);
    anchor_ = std::exchange(slot->selection_anchor, layer);
    selected_ = std::exchange(slot->selected_layers, std::move(only));
    mask_target_ = slot->channel_view.mask_target;
    mask_edit_ = slot->channel_view.mask_edit;
    if ((mask_target_ || mask_edit_) && !engine::active_layer_mask_target(*slot)) {
      slot->channel_view.mask_target.reset();
      slot->channel_view.mask_edit = false;
    }
  }
  ~ActiveLayerLoan() {
    if (!slot_) return;
    slot_->active_layer_id = active_;
    slot_->selection_anchor = anchor_;
    slot_->selected_layers.swap(selected_);
    slot_->channel_view.mask_target = mask_target_;
    slot_->channel_view.mask_edit = mask_edit_;
  }
  ActiveLayerLoan(const ActiveLayerLoan&) = delete;
  ActiveLayerLoan& operator=(const ActiveLayerLoan&) = delete;
  bool lent() const { return slot_ != nullptr; }

 private:
  engine::DocumentSlot* slot_ = nullptr;
  std::optional<doc::LayerId> active_, anchor_;
  std::vector<doc::LayerId> selected_;
  std::optional<bool> mask_target_;
  bool mask_edit_ = false;
};

}  // namespace

CommandRow command_row_for_layer(engine::Engine& engine, const MenuState& menus, std::string_view id,
                                 doc::LayerId layer) {
  CommandRow row;
  {
    const ActiveLayerLoan loan(engine, layer);
    row = command_row(menus, id);
    if (row.enabled || !loan.lent()) return row;
  }
  // The reason is asked when the row shows it, under the same loan.
  return {false, [&engine, why = std::move(row.why), layer] {
            const ActiveLayerLoan loan(engine, layer);
            return why();
          }};
}

std::string_view canvas_session_reason(const AppState& state) {
  if (state.modal_sessions.perspective) return kPerspectiveWarpRunningReason;
  if (state.modal_sessions.puppet) return kPuppetWarpRunningReason;
  if (state.canvas.tools.pending_crop) return kCropRunningReason;
  if (state.canvas.tools.pen.path) return kPenPathRunningReason;
  if (state.text_edit) return kTextEditRunningReason;
  return {};
}

bool awaits_command(const engine::Engine& engine, std::string_view id) {
  return !engine.catalogue->index.contains(id) && detail::is_awaiting_rule(detail::availability_rule(id));
}


MenuState menu_state_of(const AppState& state) {
  MenuState m;
  m.engine = &state.engine;
  m.panels = state.ui.panels;
  m.dock_tabs = state.ui.dock_tabs;
  m.workspace = state.ui.workspace;
  m.workspace_locked = state.ui.workspace_locked;
  m.extra = state.ui.extra;
  m.extra.timeline = state.ui.timeline_visible;
  m.view = state.ui.view_flags;
  m.transform_in_progress = state.transform_edit.has_value();
  m.session_running = canvas_session_reason(state);
  m.clipboard_image_reader = static_cast<bool>(state.services.clipboard_get_image);
  m.pixel_aspect_ratio = state.ui.menu_choice.pixel_aspect_ratio;
  m.is_view_item = [](std::string_view id) { return is_view_item(id) || is_menu_item_in_ui(id); };
  m.view_item_check_state = [&state](std::string_view id) -> std::optional<CheckState> {
    return view_item_check_state(state, id);
  };
  m.view_item_answer = [&state](std::string_view id) { return view_item_answer(state, id); };
  m.help_link_known = state.hooks.help_link_known;
  // The registry is asked when a row needs it, so a plug-in installed or removed shows at the next build.
  m.plugin_installed = [](std::string_view id) { return plugin::find_plugin(id) != nullptr; };
  m.installed_plugins = [] {
    std::vector<InstalledPlugin> out;
    for (const plugin::PluginRef& p : plugin::list_plugins())
      out.push_back({p->manifest.id, p->manifest.name, !p->manifest.params.empty()});
    return out;
  };
  m.recent_files = state.ui.recent_files;
  for (const auto& [name, layout] : state.engine.preferences.workspaces)
    m.saved_workspace_names.push_back(name);
  m.saved_workspaces = m.saved_workspace_names.size();
  // The check marks of View > Proof Colors and Gamut Warning.
  if (const engine::DocumentSlot* slot = engine::active_slot(state.engine); slot && slot->document) {
    const prefs::ProofSetup proof = edit::proof_setup_for_document(state.engine, slot->document->id);
    m.proof = ProofSetup{proof.proof_colors, proof.gamut_warning, {}};
  }
  return m;
}

std::string_view alt_variant_command(std::string_view id, bool alt) {
  if (!alt) return id;
  if (id == "layer.mergeDown" || id == "layer.mergeLayers") return "layer.stampDown";
  if (id == "layer.mergeVisible") return "layer.stampVisible";
  return id;
}

std::string_view engine_command_of_row(std::string_view id) {
  return id == "select.selectAndMask" ? std::string_view("select.refineEdge") : id;
}

}  // namespace qv::ui
