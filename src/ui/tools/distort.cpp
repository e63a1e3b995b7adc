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

}  // namespace qv::ui
