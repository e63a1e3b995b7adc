// The command-line runner that droplet shims call: `quorvane-cli droplet DROPLET [FILE|FOLDER ...]`
// runs the droplet's action over the files on a private engine, without a window, and prints the run's
// result as JSON.
#include <cstdio>
#include <string>
#include <vector>

#include "base/allocator.hpp"
#include "commands/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"

namespace {

constexpr const char* kUsage =
    "Usage: quorvane-cli droplet DROPLET [FILE|FOLDER ...]\n"
    "Runs the droplet's action over the files and the image files of the folders given.\n";

}  // namespace

int main(int argc, char** argv) {
  qv::base::set_up_allocator();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.size() < 2 || args[0] != "droplet") {
    std::fputs(kUsage, stderr);
    return 2;
  }
  qv::engine::Engine engine = qv::commands::new_full_engine();
  const nlohmann::json params = {{"droplet", args[1]},
                                 {"input", std::vector<std::string>(args.begin() + 2, args.end())}};
  const qv::engine::CommandResult r =
      qv::engine::execute_command_and_wait(engine, "file.automate.runDroplet", params);
  if (!r) {
    std::fprintf(stderr, "quorvane-cli: %s\n", r.error().text().c_str());
    return 1;
  }
  std::printf("%s\n", qv::engine::result_value(r).dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  return 0;
}
