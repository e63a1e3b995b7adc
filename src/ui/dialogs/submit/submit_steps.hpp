// The OK of a dialog that runs several commands: they carry one coalesce key, so they make one undo step
// together, and a refusal part-way puts the active document back as it was before the first, so nothing
// of the dialog is stored.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "engine/commit.hpp"

namespace qv::ui {

struct AppState;

class DialogSubmitSteps {
 public:
  // Notes the active document as it is now; the key is "{name}.{n}", n counting every submission.
  DialogSubmitSteps(AppState& state, std::string_view name);

  // Runs `id` through the interface's command entry with `params` and the key as "coalesce".
  base::expected<nlohmann::json, std::string> run(std::string_view id, nlohmann::json params);

  // Puts the noted document back (only when the same slot is still the active one) and answers `error`.
  // The restore point is used up: a second call changes nothing more.
  base::expected<nlohmann::json, std::string> fail(std::string error);

  // After the last step: names the undo step `label` when the steps changed the document, and lets the
  // next command start a step of its own.
  void finish(std::string_view label);

  const std::string& key() const { return key_; }

 private:
  AppState& state_;
  std::optional<size_t> index_;
  std::optional<engine::SlotRestorePoint> before_;
  std::string key_;
};

}  // namespace qv::ui
