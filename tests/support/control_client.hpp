// A control-port client over a loopback socket for the tests: request lines out, reply lines in.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/os.hpp"

namespace qv::test {

using nlohmann::json;

inline const std::string kToken = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

class ControlClient {
 public:
  explicit ControlClient(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  }
  bool connected() const { return connected_; }
  void send(std::string_view bytes) { (void)base::send_all(fd_.get(), bytes); }
  // One reply line without its line feed; nothing when the server closed or stayed silent. A reply
  // that is expected gets as long as a request's (see below); a check that the server stays silent
  // passes its own short time.
  std::optional<std::string> line(int timeout_ms = 90000) {
    for (;;) {
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        std::string out = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return out;
      }
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) <= 0) return std::nullopt;
      char tmp[65536];
      ssize_t n = ::recv(fd_.get(), tmp, sizeof tmp, 0);
      if (n <= 0) return std::nullopt;
      buf_.append(tmp, static_cast<size_t>(n));
    }
  }
  // A request expects its reply: it waits longer than a silent-server check, since a frame of the window
  // under the sanitizers, with every other test program running beside it, can take seconds. No reply
  // comes back as a failed one (an object), so the test reading it fails instead of throwing.
  json request(const json& r) {
    send(r.dump() + "\n");
    auto l = line(90000);
    return l ? json::parse(*l) : json{{"ok", false}, {"error", "no reply within 90 s"}};
  }
  void end_writing() { ::shutdown(fd_.get(), SHUT_WR); }
  bool authenticate() { return request({{"method", "auth"}, {"params", {{"token", kToken}}}})["ok"] == true; }
  // Whether the server has closed the connection (end of stream within the time; every caller without
  // a time expects the close, so it gets a loaded machine's patience).
  bool closed(int timeout_ms = 90000) {
    pollfd p{fd_.get(), POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char c;
    return ::recv(fd_.get(), &c, 1, MSG_PEEK) <= 0;
  }

 private:
  base::UniqueFd fd_;
  bool connected_ = false;
  std::string buf_;
};

}  // namespace qv::test
