// The four modal tool sessions that take over the canvas with their own OK and Cancel: Liquify,
// Puppet Warp, Perspective Warp and the Filter Gallery. Each slot is empty while its tool is closed;
// sessions of different kinds may be open together.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "ui/menus/view_cmds.hpp"
#include "ui/state/session_records.hpp"
#include "ui/tools/gallery.hpp"
#include "ui/tools/liquify.hpp"
#include "ui/tools/perspective.hpp"
#include "ui/tools/puppet.hpp"

namespace qv::ui {

// Always an object with exactly the keys "liquify", "puppet", "perspective" and "gallery": null for a
// closed session, else the session's own description. Read only; the control port's status snapshot
// carries it under "distort" and the tools' interfaces read their own entry.
nlohmann::json modal_session_json(const ModalSessions& sessions);

// What the interface answers for "filter.liquify" once Liquify has opened: {"liquify": ...}, a copy of
// that entry of `modal_session_json` (null while the session is closed).
nlohmann::json liquify_session_answer(const ModalSessions& sessions);
// The same for "filter.filterGallery": {"gallery": ...}.
nlohmann::json gallery_session_answer(const ModalSessions& sessions);

struct AppState;

// The rows that start Puppet Warp and Perspective Warp ("edit.puppetWarp", "layer.smartObjects.puppetWarp",
// "edit.perspectiveWarp", "layer.smartObjects.perspectiveWarp"): without parameters the session opens over
// the active layer ({"puppet": ...} or {"perspective": ...}), refused with the row's availability text;
// with a "ui" object the session's port side answers. Declined for other ids, and for parameters the
// engine's command takes itself (pins or planes sent by a script).
MenuItemOutcome distort_menu_command(AppState& state, std::string_view id, const nlohmann::json& params);

// "filter.filterGallery" without parameters opens the Filter Gallery ({"gallery": ...}); with a stack
// it is declined for the engine.
// Enter commits the open warp session or gallery, Escape cancels it, Delete or Backspace removes Puppet Warp's
// selected pin; `key` names the key. True when a session took it.
enum class WarpKey : uint8_t { Commit, Cancel, Remove };
bool warp_session_key(AppState& state, WarpKey key);

}  // namespace qv::ui
