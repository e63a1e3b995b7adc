// The program the user starts, `veska`, as a measured child process (child_process.hpp): headless, its
// configuration folder a fresh one with the preferences a row gives, driven over its control port as a
// client drives it, each request in turn, then app.quit. Its figures are those of the whole process,
// start-up and exit included. A row that uses it defines QV_VESKA_PROGRAM, the program's path, and
// depends on the program's target.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/control_client.hpp"

namespace qv::bench {

// A loopback port nothing listens on now.
inline uint16_t free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  uint16_t port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}

// A configuration folder holding `preferences` as its preferences.json, made once per `tag` and
// removed at exit.
inline std::string program_config_folder(const std::string& tag, const std::string& preferences) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("qv_bench_config_" + tag + "_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "preferences.json") << preferences;
  static std::vector<std::filesystem::path>* made = [] {
    auto* v = new std::vector<std::filesystem::path>;
    std::atexit([] {
      std::error_code gone;
      for (const auto& p : *made) std::filesystem::remove_all(p, gone);
    });
    return v;
  }();
  made->push_back(dir);
  return dir.string();
}

// One run of the program: started headless with `read_root` and `write_root` as its automation roots
// and `config` as its configuration folder, the requests sent in order (each must answer ok), then
// app.quit. Not ok when the program did not start, a request failed or the program did not exit 0.
// With `answered`, each request's time from sent to answered, in seconds, in order.
inline ChildRun program_job(const std::string& read_root, const std::string& write_root, const std::string& config,
                            const std::vector<nlohmann::json>& requests, std::vector<std::string> env = {},
                            std::vector<double>* answered = nullptr) {
  const uint16_t port = free_loopback_port();
  env.push_back("QUORVANE_CONFIG_DIR=" + config);
  StartedChild started = start_program(QV_VESKA_PROGRAM,
                                       {"--headless", "--control", std::to_string(port), "--control-token",
                                        test::kToken, "--automation-read-root", read_root,
                                        "--automation-write-root", write_root},
                                       env);
  bool done = false;
  // The port is served once the program has started; until then a connection is refused.
  for (int tries = 0; tries < 60000 && started.starter >= 0; ++tries) {
    test::ControlClient c(port);
    if (!c.connected()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    done = c.authenticate();
    for (const nlohmann::json& r : requests) {
      if (!done) break;
      const auto sent = std::chrono::steady_clock::now();
      done = c.request(r)["ok"] == true;
      if (answered) answered->push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count());
    }
    (void)c.request({{"method", "app.quit"}});
    break;
  }
  ChildRun run = finish_child(started);
  run.ok = run.ok && done;
  return run;
}

}  // namespace qv::bench
