// The command-line runner that droplet shims call: `quorvane-cli droplet [--overwrite] DROPLET
// [FILE|FOLDER ...]` runs the droplet's action over the files on a private engine, without a window, and
// prints the run's result as JSON.
#include <cstdio>
#include <string>
#include <vector>

#include "base/allocator.hpp"
#include "commands/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"

namespace {

constexpr const char* kUsage =
    "Usage: quorvane-cli droplet [--overwrite] DROPLET [FILE|FOLDER ...]\n"
    "Runs the droplet's action over the files and the image files of the folders given.\n"
    "--overwrite (anywhere before \"--\") replaces the results an earlier run left; without it the\n"
    "droplet's own choice decides. Arguments after \"--\" are files, whatever their names.\n";

}  // namespace

int main(int argc, char** argv) {
  qv::base::set_up_allocator();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // The shim passes what it is given after the droplet's path, so the switch may come there too.
  bool overwrite = false, files_only = false;
  std::vector<std::string> words;
  for (size_t i = 1; i < args.size(); ++i) {
    if (!files_only && args[i] == "--") {
      files_only = true;
    } else if (!files_only && args[i] == "--overwrite") {
      overwrite = true;
    } else if (!files_only && args[i].starts_with("--")) {
      std::fprintf(stderr, "quorvane-cli: unknown option %s\n%s", args[i].c_str(), kUsage);
      return 2;
    } else {
      words.push_back(args[i]);
    }
  }
  if (args.empty() || args[0] != "droplet" || words.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  qv::engine::Engine engine = qv::commands::new_full_engine();
  nlohmann::json params = {{"droplet", words[0]},
                           {"input", std::vector<std::string>(words.begin() + 1, words.end())}};
  if (overwrite) params["overwrite"] = true;
  const qv::engine::CommandResult r =
      qv::engine::execute_command_and_wait(engine, "file.automate.runDroplet", params);
  if (!r) {
    std::fprintf(stderr, "quorvane-cli: %s\n", r.error().text().c_str());
    return 1;
  }
  std::printf("%s\n", qv::engine::result_value(r).dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  return 0;
}
