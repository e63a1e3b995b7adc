// Every command of the catalogue has a decided place: a menu row, a default shortcut, a named entry
// elsewhere in the window (a tool, a panel, a dialog), or it is said to be for scripts only or to be a
// query. A command added without any of these fails here, so it gets its window entry or is put on a
// list on purpose. The lists hold only what the menus and the shortcut table cannot show.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/catalogue.hpp"
#include "engine/engine.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/model.hpp"
#include "ui/menus/shortcuts.hpp"
#include "ui/shell/router.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::menu_reach_test {
namespace {

// A command id, or a family when it ends in a dot, with where a person finds it.
struct Entry {
  // An id that ends in a dot, such as "type.characterStyle.", stands for each command whose id
  // starts with it; one without the dot has to equal the command's id in full.
  std::string_view id;
  // The tests compare ids only, so this text has to be kept right by hand when a tool or panel
  // moves.
  std::string_view where;
};

// A command with a menu row or a default shortcut may not be named here, and no command may be
// matched twice by this list and the two below it. A family such as "filter.gallery." therefore
// rules out a separate entry for one of its members.
constexpr Entry kWindowEntries[] = {
    {"select.rect", "marquee tools"},
    {"select.quick", "Quick Selection tool"},
    {"select.object", "Object Selection tool"},
    {"select.magicWand", "Magic Wand tool"},
    {"select.lasso", "Lasso, Polygonal and Magnetic Lasso tools"},
    {"select.refineEdge", "Select › Select and Mask…"},
    {"layer.select", "Layers panel rows"},
    {"layer.setProps", "Layers panel row widgets, Properties"},
    {"layer.setAdjustment", "Properties adjustment editors"},
    {"layer.moveTo", "Layers panel drag"},
    {"layer.translate", "Move tool, Properties position"},
    {"layer.pickAt", "Move tool auto-select, canvas context menu"},
    {"layer.setExpanded", "Layers panel group triangles"},
    {"layer.setEffectsExpanded", "Layers panel effects triangles"},
    {"layer.removeBackground", "Properties quick actions"},
    {"layer.artboard.set", "Properties artboard section"},
    {"layer.vectorMask.edit", "Pen tool on a vector mask"},
    {"layer.smartObjects.saveContents", "File › Save in an Edit Contents document"},
    {"layer.smartFilter.setVisible", "Layers panel smart filter eyes"},
    {"layer.smartFilter.setParams", "Layers panel smart filter double-click"},
    {"view.layerMask", "Channels panel mask row, mask thumbnail Alt-click"},
    {"view.moveGuide", "guide drags"},
    {"view.deleteGuide", "guide dragged off the canvas"},
    {"edit.deleteState", "History panel delete button"},
    {"view.proofSetup", "View › Proof Setup"},
    {"paint.stroke", "Brush and Eraser tools"},
    {"paint.pencil", "Pencil tool"},
    {"paint.magicEraser", "Magic Eraser tool"},
    {"paint.backgroundEraser", "Background Eraser tool"},
    {"paint.cloneStamp", "Clone Stamp tool"},
    {"paint.healingBrush", "Healing Brush tool"},
    {"paint.spotHealing", "Spot Healing Brush tool"},
    {"paint.historyBrush", "History Brush tool"},
    {"paint.dodge", "Dodge tool"},
    {"paint.burn", "Burn tool"},
    {"paint.sponge", "Sponge tool"},
    {"paint.blur", "Blur tool"},
    {"paint.sharpen", "Sharpen tool"},
    {"paint.smudge", "Smudge tool"},
    {"paint.gradient", "Gradient tool"},
    {"paint.bucket", "Paint Bucket tool"},
    {"tools.setColors", "Color Picker, Eyedropper"},
    {"tools.setBrush", "brush options, Brushes panel"},
    {"document.activate", "document tabs (the window sets the active document itself)"},
    {"filter.gallery.", "Filter › Filter Gallery… effect list"},
    {"gradient.fill.create", "Gradient tool in live mode"},
    {"gradient.fill.set", "Gradient tool handles, Properties"},
    {"gradient.fill.stop", "Properties gradient editor"},
    {"type.edit", "Type tool, Character panel"},
    {"type.setStyle", "Character panel, type options bar"},
    {"type.insertText", "Glyphs panel"},
    {"type.characterStyle.", "Character Styles panel"},
    {"type.paragraphStyle.", "Paragraph Styles panel"},
    {"edit.transform", "Free Transform session, Properties size"},
    {"shape.edit", "Pen tool, Properties shape"},
    {"path.set", "Pen tool, Paths panel"},
    {"path.delete", "Paths panel"},
    {"path.rename", "Paths panel"},
    {"path.fill", "Paths panel"},
    {"path.stroke", "Paths panel"},
    {"select.toWorkPath", "Paths panel"},
    {"color.profileMismatch", "profile mismatch prompt"},
    {"prefs.set", "Preferences dialog"},
    {"prefs.reset", "Preferences dialog: Reset Section, then OK"},
    {"brush.defineFromSelection", "Edit › Define Brush Preset…"},
    {"brush.presets.save", "Brushes panel, brush settings"},
    {"brush.presets.delete", "Brushes panel"},
    {"brush.presets.rename", "Brushes panel"},
    {"brush.presets.move", "Brushes panel"},
    {"brush.presets.moveGroup", "Brushes panel"},
    {"brush.presets.renameGroup", "Brushes panel"},
    {"brush.presets.deleteGroup", "Brushes panel"},
    {"brush.presets.importAbr", "File › Open or a dropped .abr file"},
    {"gradient.presets.importGrd", "File › Open or a dropped .grd file"},
    {"channel.new", "Channels panel"},
    {"channel.newSpot", "Channels panel menu"},
    {"channel.duplicate", "Channels panel menu"},
    {"channel.delete", "Channels panel"},
    {"channel.rename", "Channels panel"},
    {"channel.target", "Channels panel rows"},
    {"channel.setVisible", "Channels panel eyes"},
    {"channel.options", "Channels panel menu"},
    {"channel.mergeSpot", "Channels panel menu"},
    {"channel.split", "Channels panel menu"},
    {"channel.merge", "Channels panel menu"},
    {"layerComp.new", "Layer Comps panel"},
    {"layerComp.update", "Layer Comps panel"},
    {"layerComp.apply", "Layer Comps panel"},
    {"layerComp.previous", "Layer Comps panel"},
    {"layerComp.next", "Layer Comps panel"},
    {"layerComp.delete", "Layer Comps panel"},
    {"layerComp.setOptions", "Layer Comps panel"},
    {"layerComp.restoreLastDocumentState", "Layer Comps panel"},
    {"layerComp.updateWarnings", "Layer Comps panel"},
    {"image.analysis.straightenLayer", "Ruler tool options"},
    {"count.add", "Count tool"},
    {"count.remove", "Count tool"},
    {"count.move", "Count tool"},
    {"count.clear", "Count tool options"},
    {"count.newGroup", "Count tool options"},
    {"count.deleteGroup", "Count tool options"},
    {"count.setGroup", "Count tool options"},
    {"measurementLog.delete", "Measurement Log panel"},
    {"measurementLog.export", "Measurement Log panel"},
    {"notes.add", "Note tool"},
    {"notes.set", "Note tool, Notes panel"},
    {"notes.delete", "Notes panel"},
    {"gradient.presets.select", "Gradients panel, gradient picker"},
    {"gradient.presets.apply", "Gradients panel"},
    {"gradient.presets.new", "Gradients panel"},
    {"gradient.presets.edit", "Gradients panel"},
    {"pattern.presets.select", "Patterns panel"},
    {"pattern.presets.apply", "Patterns panel"},
    {"pattern.presets.new", "Patterns panel"},
    {"pattern.presets.edit", "Patterns panel"},
    {"shape.presets.place", "Custom Shape tool, Shapes panel"},
    {"shape.presets.new", "Shapes panel"},
    {"shape.presets.edit", "Shapes panel"},
    {"style.presets.apply", "Styles panel"},
    {"style.presets.new", "Styles panel"},
    {"style.presets.edit", "Styles panel"},
    {"tool.presets.new", "Tool Presets panel"},
    {"tool.presets.select", "Tool Presets panel"},
    {"tool.presets.edit", "Tool Presets panel"},
    {"cloneSource.select", "Clone Source panel"},
    {"cloneSource.set", "Clone Stamp Alt-click, Clone Source panel"},
    {"cloneSource.resetTransform", "Clone Source panel"},
    {"cloneSource.overlay", "Clone Source panel"},
    {"slice.new", "Slice tool"},
    {"slice.set", "Slice Select tool, Slice Options"},
    {"slice.fromGuides", "Slice tool options"},
    {"slice.promote", "Slice Select tool options"},
    {"slice.delete", "Slice Select tool options"},
    {"slice.divide", "Slice Select tool options"},
    {"file.export.quickExport", "File › Export › Quick Export as PNG"},
    {"timeline.create", "Timeline window"},
    {"timeline.delete", "Timeline window"},
    {"timeline.setFrame", "Timeline window"},
    {"timeline.nextFrame", "Timeline window"},
    {"timeline.previousFrame", "Timeline window"},
    {"jobs.cancel", "document tab and status bar cancel buttons (the window cancels the job itself)"},
    {"plugin.run", "Filter › plug-in rows"},
};

// Commands the window offers no entry of their own for: scripts, actions and the control port run them.
constexpr std::string_view kScriptsOnly[] = {
    "paint.mixerBrush",
    "paint.colorReplacement",
    // The Magnetic Lasso tool snaps its outline itself and commits it as a plain lasso.
    "select.magneticLasso",
    "layer.layerStyle.showAllEffects",
    "layer.showLayers",
    "layer.smartFilter.delete",
    "layer.smartFilter.move",
    "channel.move",
    "pattern.rename",
    "pattern.delete",
    "pattern.import",
    "pattern.export",
    "brush.texturePattern",
    "layerComp.duplicate",
    "layerComp.rename",
    "layerComp.setComment",
    "gradient.presets.reset",
    "shape.presets.reset",
    "style.presets.reset",
    "tool.presets.reset",
    "file.automate.runDroplet",
    "timeline.setProps",
    "plugin.remove",
    "plugin.reload",
};

// Commands that only answer, for scripts; the panels show most of the same facts.
constexpr std::string_view kQueries[] = {
    "session.inspect",
    "document.inspect",
    "command.list",
    "document.pixel",
    "gradient.fill.get",
    "type.info",
    "type.fonts",
    "shape.info",
    "path.list",
    "path.info",
    "layer.vectorMask.info",
    "edit.profileInfo",
    "brush.presets.list",
    "brush.get",
    "prefs.get",
    "channel.list",
    "image.adjustments.colorLookup.list",
    "pattern.list",
    "layerComp.list",
    "image.analysis.info",
    "measurementLog.list",
    "notes.list",
    "gradient.presets.list",
    "pattern.presets.list",
    "shape.presets.list",
    "style.presets.list",
    "tool.presets.list",
    "cloneSource.list",
    "slice.list",
    "timeline.info",
    "jobs.list",
    "variables.list",
    "plugin.list",
};

// The dot is part of the prefix, so a family does not take in an id that equals its name without
// the dot. A name without a dot does not reach longer ids either: "brush.presets.move" does not
// match "brush.presets.moveGroup", which is why both are listed.
bool named_by(std::string_view name, std::string_view id) {
  return name.ends_with('.') ? id.starts_with(name) : id == name;
}

// Builds a whole editor state on the full catalogue and notes which ids its menus show, so the
// tests can ask of each command whether it has a row. Each test makes its own, and the ids are a
// snapshot: a later change to the state would not show in them.
struct Reach {
  // Set by its default initializer, which runs before the constructor body; that body already
  // reads the engine and the preferences through this pointer.
  std::unique_ptr<AppState> state =
      new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  // A set, because only the presence of an id matters: one that sits on several rows is kept once.
  std::set<std::string> menu_ids;
  Reach() {
    // The rows come from the same builder that takes a menu state and the preferences, not from
    // the compiled-in tables, so a row that only appears while building counts too.
    for (const MenuItem& item : build_menu_items(menu_state_of(*state), state->engine.preferences))
      menu_ids.insert(item.id);
  }
  // Returns a reference into the engine's catalogue, not a copy, so the Reach has to outlive the
  // loop over it. The tests hold theirs as a local for the whole body.
  const std::vector<engine::CommandSpec>& commands() const { return state->engine.catalogue->commands; }
};

// Gathers all commands without a place before it checks, so one run shows the whole list and not
// just the first miss.
TEST(MenuReach, EveryCatalogueCommandHasADecidedPlace) {
  const Reach r;
  std::vector<std::string> unplaced;
  for (const engine::CommandSpec& spec : r.commands()) {
    // A menu row or a default shortcut settles the matter, and the lists are not consulted. That
    // such a command is also absent from the lists is checked by the last test.
    if (r.menu_ids.contains(spec.id) || spec.shortcut) continue;
    // Fixes the command and leaves the name open, so it can serve as the predicate for the two
    // plain string lists; the window entries need a small wrapper that takes out their id.
    const auto names = [&](std::string_view name) { return named_by(name, spec.id); };
    if (std::any_of(std::begin(kWindowEntries), std::end(kWindowEntries),
                    [&](const Entry& e) { return names(e.id); }) ||
        std::any_of(std::begin(kScriptsOnly), std::end(kScriptsOnly), names) ||
        std::any_of(std::begin(kQueries), std::end(kQueries), names))
      continue;
    unplaced.push_back(spec.id);
  }
  // Compared with an empty vector rather than tested with empty(), so that a failure prints the
  // ids themselves.
  EXPECT_EQ(unplaced, std::vector<std::string>{})
      << "commands with no menu row, no shortcut and no entry on the lists";
}

// A command whose only door is its shortcut is reached by pressing it: on a document with layers the
// chord runs that command (the log names it), or says that command cannot run now.
TEST(MenuReach, EveryShortcutOfACommandInNoMenuReachesItsCommand) {
  const Reach r;
  // Counts the commands really pressed; the check after the loop uses it to notice a run that
  // skipped nearly everything.
  size_t tried = 0;
  for (const engine::CommandSpec& spec : r.commands()) {
    if (r.menu_ids.contains(spec.id) || !spec.shortcut) continue;
    // Reading the shortcut here relies on the skip above, which has passed over specs without one.
    // The trace puts the command and its chord into each failure message of this round.
    SCOPED_TRACE(spec.id + " " + *spec.shortcut);
    const std::optional<ParsedShortcut> chord = parse_shortcut(*spec.shortcut);
    // Fatal, because the chord is dereferenced below to build the press.
    ASSERT_TRUE(chord.has_value());
    // A new editor for each command, so that what one command did to the document, the log or the
    // status line cannot affect the next.
    auto s = testing::painted_editor(32, 24, {2, 2, 10, 10});
    for (int i = 0; i < 2; ++i) (void)run_ui_command(*s, "layer.new.layer", nlohmann::json::object());
    // Taken after the two layers were added, so their log entries are not mistaken for a result of
    // the key press.
    const size_t logged = s->engine.command_log.size();
    KeyEvent press{chord->key, {}, true};
    press.mods.alt = chord->alt;
    press.mods.shift = chord->shift;
    // A chord that names either Ctrl or Cmd sets both flags. For "Cmd+J" the press has ctrl and
    // command true, with alt and shift false.
    press.mods.ctrl = press.mods.command = chord->ctrl || chord->command;
    // The chord is bound to this command and to no other before it.
    const ShortcutBinding* bound =
        match_binding(shortcut_bindings(s->engine.preferences.shortcuts, s->engine.catalogue->commands),
                      press.key, press.mods);
    // A null result means that no binding answers to this chord; the test has to stop there, since
    // the next line reads the binding's id.
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->id, spec.id);
    // A copy of the text from before the press, needed to tell a new message from one that was
    // already there.
    const std::string before = s->ui.status_message;
    // The handler gets a list it may change: a press it uses is taken out, so an empty list
    // afterwards shows that the chord was consumed.
    std::vector<KeyEvent> keys = {press};
    handle_shortcuts(*s, keys, KeyFocus::None);
    ++tried;
    EXPECT_TRUE(keys.empty()) << "the press was left unused";
    // It ran, or it answered why not (its own error, or that it cannot run now).
    const bool ran = s->engine.command_log.size() > logged && s->engine.command_log.back().id == spec.id;
    // For a command that did not run, the status line must hold an error and its text must differ
    // from the one before the press. An old error that merely stayed in place is no answer.
    EXPECT_TRUE(ran || (s->ui.status_error && s->ui.status_message != before))
        << "status: " << s->ui.status_message;
  }
  // Without this the test would pass if no shortcut were found at all. At least 11 commands must
  // have got as far as the key press.
  EXPECT_GT(tried, 10u);
}

// The lists stay true to the catalogue: every name matches a command, and a command that has since
// gained a menu row or a shortcut leaves them, as does one on two lists at once.
TEST(MenuReach, TheListsNameOnlyCommandsWithoutARowOrAShortcut) {
  // Together with the first test this gives each command one settled state: with a menu row or
  // shortcut it is on no list, and without either it is matched by exactly one name.
  const Reach r;
  std::vector<std::string_view> names;
  for (const Entry& e : kWindowEntries) names.push_back(e.id);
  names.insert(names.end(), std::begin(kScriptsOnly), std::end(kScriptsOnly));
  names.insert(names.end(), std::begin(kQueries), std::end(kQueries));
  // Shared by all names, not reset for each list, so it also catches a command matched twice
  // within one list, for instance by a family and by its own full id.
  std::set<std::string> seen;
  for (const std::string_view name : names) {
    SCOPED_TRACE(std::string(name));
    // Counted per name, because a family may match several commands while each name has to match
    // at least one.
    size_t matched = 0;
    for (const engine::CommandSpec& spec : r.commands()) {
      if (!named_by(name, spec.id)) continue;
      ++matched;
      // Applies to each member of a family. If a single command under "filter.gallery." gained a
      // menu row, the family entry would fail and would have to be split into the names that still
      // lack one.
      EXPECT_FALSE(r.menu_ids.contains(spec.id)) << spec.id << " has a menu row";
      EXPECT_FALSE(spec.shortcut.has_value()) << spec.id << " has a shortcut";
      // insert() reports false in second when an earlier name has already claimed the id.
      EXPECT_TRUE(seen.insert(spec.id).second) << spec.id << " is on two lists";
    }
    // Catches a name left behind after its command was renamed or removed from the catalogue.
    EXPECT_GT(matched, 0u) << "names no command";
  }
  // A query changes nothing: one that does belongs on another list.
  for (const std::string_view name : kQueries)
    for (const engine::CommandSpec& spec : r.commands())
      if (named_by(name, spec.id)) {
        // Goes by the flag the command declares in its spec; the query itself is not run.
        EXPECT_FALSE(spec.changes_document) << spec.id;
      }
}

}  // namespace
}  // namespace qv::ui::menu_reach_test
