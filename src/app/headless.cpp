#include "app/headless.hpp"

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "app/control.hpp"
#include "app/control_server.hpp"
#include "app/ai_service.hpp"
#include "app/app_dirs.hpp"
#include "app/autosave_service.hpp"
#include "app/brush_store_file.hpp"
#include "app/prefs_file.hpp"
#include "app/stop_signals.hpp"
#include "automation/reply_paths.hpp"
#include "automation/security.hpp"
#include "base/os.hpp"
#include "commands/catalogue.hpp"
#include "edit/documents/open.hpp"
#include "engine/engine.hpp"
#include "io/open_save.hpp"

namespace qv::app {

void open_command_line_files(engine::Engine& engine, const std::vector<std::string>& files,
                             const std::function<void(const std::string&)>& notice) {
  for (const std::string& path : files) {
    auto bytes = base::read_regular_file(path, automation::kMaxAutomationReadBytes);
    if (!bytes) {
      notice("cannot open " + path + ": " + bytes.error().text);
      continue;
    }
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (auto imported = import_preset_library(engine, name, *bytes)) {
      if (!*imported) notice("cannot import " + path + ": " + imported->error());
      continue;
    }
    auto opened = io::open_document(name, std::move(*bytes), {}, edit::raw_open_settings(engine.preferences.raw_defaults));
    if (!opened) {
      notice("cannot open " + path + ": " + opened.error().text());
      continue;
    }
    edit::adopt_opened_document(engine, std::move(opened->document), path);
  }
}

int run_headless(ControlSettings settings, const std::vector<std::string>& files) {
  ControlServer server = start_control_server(settings.port, settings.token, {},
                                              automation::client_reply_roots(settings.workspace));
  if (!server.bound_port) {
    std::fprintf(stderr, "quorvane: control server failed to bind 127.0.0.1:%u: %s\n", unsigned{settings.port},
                 server.error.c_str());
    return 1;
  }
  // The bound port, not the one asked for: with port 0 the client needs the one the system picked.
  std::fprintf(stderr, "quorvane: control server listening on 127.0.0.1:%u\n", unsigned{*server.bound_port});
  std::fflush(stderr);

  // A stop signal only raises the flag and wakes the loop, which then ends the session; further ones
  // change nothing until the files below are written.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  const StopListener stops([stop, requests = server.requests] {
    stop->store(true);
    requests->wake();
  });

  engine::Engine engine = commands::new_full_engine();
  ControlHost host;
  host.engine = &engine;
  host.automation = AutomationServices{std::move(settings.workspace), &engine};
  host.notice = [](const std::string& text) { std::fprintf(stderr, "quorvane: %s\n", text.c_str()); };
  PreferencesFile prefs_file(preferences_path(), host.notice);
  prefs_file.start(engine);
  if (const ConfigDir& folder = config_dir(); folder.dir)
    start_brush_store(engine, std::filesystem::path(*folder.dir) / kBrushStoreFolderName, host.notice);
  // Kept for the whole session; dropping it ends the worker.
  const std::optional<AiClient> ai = start_ai_service_where_found(ai_search_inputs_from_process(), host.notice);
  AutosaveService autosave(recovery_folder(), host.notice);
  // What an earlier run left behind comes first, so the command line's files end up the active ones.
  autosave.recover(engine);
  host.idle = [&] {
    prefs_file.save_if_due(engine);
    autosave.tick(engine);
  };
  open_command_line_files(engine, files, host.notice);
  run_control_loop(host, *server.requests, *stop);
  server.requests->close();
  // The client's "app.quit" is its word on unsaved work: nothing is left to recover. A stop from outside
  // asks nobody, so the unsaved documents are written as they stand for the next start instead.
  if (host.quit || !stop->load())
    autosave.finish(engine);
  else
    (void)autosave.keep_unsaved_and_say(engine);
  // Changes made since the last turn, "app.quit" and stop signals included, reach the file before exit.
  prefs_file.flush(engine);
  return 0;
}

}  // namespace qv::app
