// Droplet files of any bytes through Run Droplet, with nothing to run them on: every file is refused
// with a message (the reader's, or "no input images" once it was read whole), and nothing crashes.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands/automate/automate_cmds.hpp"
#include "commands/catalogue.hpp"
#include "engine/engine.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("veska-fuzz-droplet-" + std::to_string(::getpid()) + ".qvdroplet")).string();
  static qv::engine::Engine engine = qv::commands::new_full_engine();
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const auto r = qv::commands::run_droplet(engine, nlohmann::json{{"droplet", path}, {"input", nlohmann::json::array()}});
  if (r || r.error().text().empty()) std::abort();
  return 0;
}
