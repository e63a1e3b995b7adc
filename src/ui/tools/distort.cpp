// What the modal sessions report about themselves, in one object.
#include "ui/tools/distort.hpp"

#include <nlohmann/json.hpp>

#include "engine/dispatch.hpp"
#include "ui/state/app_state.hpp"
#include "ui/tools/wide_angle.hpp"

namespace qv::ui {

namespace {

template <typename Session, typename Describe>
nlohmann::json describe(const std::optional<Session>& session, Describe describe_session) {
  return session ? describe_session(*session) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json modal_session_json(const ModalSessions& s) {
  nlohmann::json out = nlohmann::json::object();
  out["liquify"] = describe(s.liquify, liquify_session_json);
  out["puppet"] = describe(s.puppet, puppet_session_json);
  out["perspective"] = describe(s.perspective, perspective_session_json);
  out["gallery"] = describe(s.gallery, gallery_session_json);
  return out;
}

namespace {

nlohmann::json session_answer(const ModalSessions& sessions, const char* key) {
  const nlohmann::json all = modal_session_json(sessions);
  const auto it = all.find(key);
  return nlohmann::json{{key, it != all.end() ? *it : nlohmann::json()}};
}

}  // namespace

nlohmann::json liquify_session_answer(const ModalSessions& sessions) { return session_answer(sessions, "liquify"); }
nlohmann::json gallery_session_answer(const ModalSessions& sessions) { return session_answer(sessions, "gallery"); }

MenuItemOutcome distort_menu_command(AppState& state, std::string_view id, const nlohmann::json& params) {
  const bool bare_params = params.is_null() || (params.is_object() && params.empty());
  // The menu's Filter Gallery opens the gallery; a script's stack (or {"list": true}) goes to the engine.
  if (id == "filter.filterGallery") {
    if (!bare_params) return MenuItemOutcome::declined();
    if (auto opened = open_filter_gallery(state); !opened) return MenuItemOutcome::error(std::move(opened.error()));
    return MenuItemOutcome::ok(gallery_session_answer(state.modal_sessions));
  }
  // The menu's Liquify opens its window; a script's strokes go to the engine. A "ui" object talks to
  // the open session, and with none open it is refused rather than run as an empty filter that would
  // answer as if something had been committed.
  if (id == "filter.liquify") {
    if (params.is_object() && params.contains("ui")) {
      auto answer = liquify_session_command(state, params["ui"]);
      if (!answer) return MenuItemOutcome::error(std::move(answer.error()));
      return MenuItemOutcome::ok(std::move(*answer));
    }
    if (!bare_params) return MenuItemOutcome::declined();
    if (auto opened = liquify_start(state); !opened) return MenuItemOutcome::error(std::move(opened.error()));
    return MenuItemOutcome::ok(liquify_session_answer(state.modal_sessions));
  }
  // The menu's Adaptive Wide Angle opens its window; a script's settings without "ui" run headless. A
  // "ui" object opens the window first when none is open, then applies its keys.
  if (id == kWideAngleCommand) {
    if (bare_params || (params.is_object() && params.contains("ui"))) {
      if (bare_params || !state.wide_angle)
        if (auto opened = start_wide_angle(state); !opened)
          return MenuItemOutcome::error(std::move(opened.error()));
      if (bare_params) return MenuItemOutcome::ok(wide_angle_state_json(*state.wide_angle));
      auto answer = wide_angle_session_command(state, params["ui"]);
      if (!answer) return MenuItemOutcome::error(std::move(answer.error()));
      return MenuItemOutcome::ok(std::move(*answer));
    }
    return MenuItemOutcome::declined();
  }
  const bool puppet = id == "edit.puppetWarp" || id == "layer.smartObjects.puppetWarp";
  const bool perspective = id == "edit.perspectiveWarp" || id == "layer.smartObjects.perspectiveWarp";
  if (!puppet && !perspective) return MenuItemOutcome::declined();
  if (params.is_object() && params.contains("ui")) {
    const nlohmann::json& ui = params["ui"];
    auto answer = puppet ? puppet_warp_ui(state, ui) : perspective_warp_ui(state, ui);
    if (!answer) return MenuItemOutcome::error(std::move(answer.error()));
    return MenuItemOutcome::ok(std::move(*answer));
  }
  if (!bare_params) return MenuItemOutcome::declined();
  if (auto reason = engine::command_unavailable_reason(state.engine, id)) return MenuItemOutcome::error(std::move(*reason));
  auto opened = puppet ? open_puppet_warp(state, id) : open_perspective_warp(state, id);
  if (!opened) return MenuItemOutcome::error(std::move(opened.error()));
  return MenuItemOutcome::ok(puppet ? nlohmann::json{{"puppet", puppet_session_json(*state.modal_sessions.puppet)}}
                                    : nlohmann::json{{"perspective",
                                                      perspective_session_json(*state.modal_sessions.perspective)}});
}

bool warp_session_key(AppState& state, WarpKey key) {
  if (state.modal_sessions.puppet) {
    switch (key) {
      // A refused commit keeps the session; its text is on the status line.
      case WarpKey::Commit: (void)commit_puppet_warp(state); return true;
      case WarpKey::Cancel: (void)cancel_puppet_warp(state); return true;
      case WarpKey::Remove: return remove_selected_puppet_pin(*state.modal_sessions.puppet);
    }
  }
  if (state.modal_sessions.perspective) {
    switch (key) {
      case WarpKey::Commit: (void)commit_perspective_warp(state); return true;
      case WarpKey::Cancel: (void)cancel_perspective_warp(state); return true;
      case WarpKey::Remove: return false;
    }
  }
  if (state.modal_sessions.liquify) {
    switch (key) {
      // A refused commit keeps the session; its text is on the status line.
      case WarpKey::Commit: (void)commit_liquify(state); return true;
      case WarpKey::Cancel: (void)cancel_liquify(state); return true;
      case WarpKey::Remove: return true;
    }
  }
  if (state.modal_sessions.gallery) {
    switch (key) {
      case WarpKey::Commit: (void)commit_filter_gallery(state); return true;
      case WarpKey::Cancel: state.modal_sessions.gallery.reset(); return true;
      case WarpKey::Remove: return false;
    }
  }
  return false;
}

}  // namespace qv::ui
