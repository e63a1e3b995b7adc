// What the modal sessions report about themselves, in one object.
#include "ui/tools/distort.hpp"

#include <nlohmann/json.hpp>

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

}  // namespace qv::ui
