// How the control port ends a modal tool session through its "ui" object, the same for every session:
// true "commit" commits, else true "cancel" cancels.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/expected.hpp"
#include "base/json.hpp"

namespace qv::ui {

// {"committed": true} after a `commit` the engine took, {"cancelled": true} after `cancel`, the error of
// a commit that was refused (or found no session), or nothing when `ui` asks for neither (the caller then
// reads the session's other members). A client is never told a warp landed when it did not.
template <class Commit, class Cancel>
std::optional<base::expected<nlohmann::json, std::string>> session_ending(const nlohmann::json& ui, Commit&& commit,
                                                                          Cancel&& cancel) {
  if (base::json_flag(ui, "commit")) {
    if (auto done = commit(); !done) return base::unexpected(std::move(done.error()));
    return nlohmann::json{{"committed", true}};
  }
  if (base::json_flag(ui, "cancel")) {
    if (auto done = cancel(); !done) return base::unexpected(std::move(done.error()));
    return nlohmann::json{{"cancelled", true}};
  }
  return std::nullopt;
}

}  // namespace qv::ui
