// The four modal tool sessions that take over the canvas with their own OK and Cancel: Liquify,
// Puppet Warp, Perspective Warp and the Filter Gallery. Each slot is empty while its tool is closed;
// sessions of different kinds may be open together.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>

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

}  // namespace qv::ui
