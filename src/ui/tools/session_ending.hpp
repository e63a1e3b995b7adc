// How the control port ends a modal tool session through its "ui" object, the same for every session:
// true "commit" commits, else true "cancel" cancels.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "base/json.hpp"

namespace qv::ui {

// {"committed": true} after `commit`, {"cancelled": true} after `cancel`, or nothing when `ui` asks
// for neither (the caller then reads the session's other members).
template <class Commit, class Cancel>
std::optional<nlohmann::json> session_ending(const nlohmann::json& ui, Commit&& commit, Cancel&& cancel) {
  if (base::json_flag(ui, "commit")) {
    commit();
    return nlohmann::json{{"committed", true}};
  }
  if (base::json_flag(ui, "cancel")) {
    cancel();
    return nlohmann::json{{"cancelled", true}};
  }
  return std::nullopt;
}

}  // namespace qv::ui
