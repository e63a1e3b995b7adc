// A window's services as its control port installs them over a read and a write root, by the port's own
// resolver and path rules: a client's commands admitted with their files resolved beneath the roots, the
// browser's choices named relative to them, app.save's writes beneath the write root, the roots' real
// paths.
#pragma once

#include <string>

#include "automation/security.hpp"
#include "base/os.hpp"
#include "commands/file_parameters.hpp"
#include "edit/files/helpers.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::testing {

struct ClientRoots {
  automation::AutomationWorkspace workspace;

  ClientRoots(const std::string& read, const std::string& write)
      : workspace(automation::configure_automation_workspace(read, write).value()) {}

  void install(PlatformServices& services) const {
    const automation::AutomationWorkspace ws = workspace;
    for (auto [root, path] : {std::pair{&ws.read_root, &services.automation_read_root},
                              std::pair{&ws.write_root, &services.automation_write_root}})
      if (*root)
        if (auto real = base::open_folder_path((*root)->dir.get())) *path = std::move(*real);
    services.automation_admit_method = [ws](std::string_view id, nlohmann::json params)
        -> base::expected<nlohmann::json, std::string> {
      auto resolved = automation::resolve_file_parameters(ws, commands::file_parameters(), id, std::move(params));
      if (!resolved) return base::unexpected(resolved.error().display());
      return std::move(*resolved);
    };
    services.automation_check_method = [](std::string_view id, const nlohmann::json& params)
        -> std::optional<std::string> {
      auto verdict = automation::check_control_command(commands::file_parameters(), id, params);
      if (!verdict) return verdict.error().display();
      return std::nullopt;
    };
    services.automation_client_path = [ws](std::string_view path, bool write)
        -> base::expected<std::string, std::string> {
      auto relative = automation::client_relative_path(ws, path, write);
      if (!relative) return base::unexpected(relative.error().display());
      return std::move(*relative);
    };
    services.automation_save_document = [ws](const doc::Document& document, std::string_view path,
                                             codecs::TiffCompression compression, format::StoreCache* cache)
        -> base::expected<std::vector<std::string>, std::string> {
      auto target = automation::resolve_automation_path(ws, path, true);
      if (!target) return base::unexpected(target.error().display());
      auto notes = edit::save_document_to_path(document, *target, std::nullopt, compression, cache);
      if (!notes) return base::unexpected(notes.error().text());
      return std::move(*notes);
    };
  }
};

}  // namespace qv::ui::testing
