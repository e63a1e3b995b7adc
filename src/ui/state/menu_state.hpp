// What the menu rows read of the application: the few facts about panels, views, the workspace, the
// platform services and the active document that check marks and availability depend on, gathered by
// the frame from the application state. The engine answers for documents and its own commands; the
// hooks let the View and Window items, the Layers panel and the plug-in pages add their answers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/document.hpp"
#include "engine/engine.hpp"
#include "ui/state/layout_records.hpp"

namespace qv::ui {

enum class CheckState : std::uint8_t { Off, On, None };

struct ViewFlags {
  bool rulers = false;
  bool grid = false;
  bool guides = true;
  bool snap = true;
  bool guides_locked = false;
  bool slices_locked = false;
};

// The proof setup of the active document.
struct ProofSetup {
  bool enabled = false;
  bool gamut_warning = false;
  std::string kind;  // the proof-setup row's last id segment: "workingCmyk", "monitorRgb", ...
};

// Panels kept outside `Panels`.
struct ExtraPanels {
  bool modifier_keys = false;
  bool glyphs = false;
  bool timeline = false;
  bool notes = false;
  bool measurement_log = false;
  bool styles = false;
  bool shapes = false;
  bool tool_presets = false;
  bool clone_source = false;
  bool type_styles = false;
  std::uint8_t type_styles_tab = 0;  // 0 character, 1 paragraph
};

// An installed filter plug-in as its menu row shows it.
struct InstalledPlugin {
  std::string id;
  std::string name;
  bool declares_params = false;
};

// The interface's answer for a row it decides: enabled, or greyed with the reason the row shows (a
// catalogue key); a refusal without a reason is the engine's, which then gives the reason.
struct RowAnswer {
  bool enabled = true;
  std::string_view why;
};

struct MenuState {
  const engine::Engine* engine = nullptr;  // never null when asked
  Panels panels;
  DockTabs dock_tabs;
  ViewFlags view;
  ExtraPanels extra;
  std::string workspace = "Essentials";
  bool workspace_locked = false;
  std::size_t saved_workspaces = 0;
  std::vector<std::string> saved_workspace_names;  // the saved workspaces in the preferences, by name
  std::string pixel_aspect_ratio;
  std::vector<std::uint64_t> image_asset_documents;  // documents whose image assets are generated
  std::string current_tool;                          // "ruler", "count", ...
  std::optional<ProofSetup> proof;                   // of the active document
  bool transform_in_progress = false;  // a free transform or a selection transform on the canvas
  // Why the rows that start another gesture are greyed while another canvas session runs (a catalogue
  // key, `canvas_session_reason`); empty while none does.
  std::string_view session_running;
  bool document_writer = true;         // saving and exporting are possible
  bool clipboard_image_reader = false; // an image can be read from the system clipboard
  std::vector<std::string> recent_files;

  // Optional answers of other parts of the interface; an empty hook answers nothing.
  std::function<bool(std::string_view id)> plugin_installed;
  std::function<std::vector<InstalledPlugin>()> installed_plugins;  // in id order
  std::function<bool(std::string_view id)> is_view_item;
  std::function<std::optional<CheckState>(std::string_view id)> view_item_check_state;
  std::function<std::optional<RowAnswer>(std::string_view id)> view_item_answer;
  // Why the window refuses the command for the active layer (a catalogue key), or an empty view when it
  // does not.
  std::function<std::string_view(const doc::Document&, const doc::Layer* active, std::string_view id)>
      layer_refuses_command;
  std::function<bool(std::string_view id)> help_link_known;  // a Help page's address in this build
};

}  // namespace qv::ui
