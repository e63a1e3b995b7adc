// The control port's cost per request: a no-op command through the whole path (socket, connection
// thread, queue, the engine's loop, dispatcher, reply) beside a bare echo of the same line over a
// loopback socket, which is the floor any request pays. Both run on 1 and 16 connections.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>

#include "app/control.hpp"
#include "app/control_server.hpp"
#include "base/os.hpp"
#include "commands/catalogue.hpp"
#include "engine/engine.hpp"

using namespace qv;

namespace {

const std::string kToken(64, 'c');
const std::string kRequest =
    R"({"id":1,"method":"engine.execute","params":{"command":"jobs.list","params":{}}})" "\n";

int connect_to(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Reads up to and including the next line feed.
bool read_line(int fd, std::string& buf) {
  buf.clear();
  char c[4096];
  for (;;) {
    ssize_t n = ::recv(fd, c, sizeof c, 0);
    if (n <= 0) return false;
    buf.append(c, static_cast<size_t>(n));
    if (buf.back() == '\n') return true;
  }
}

struct Shell {
  app::ControlServer server = app::start_control_server(0, kToken);
  engine::Engine engine = commands::new_full_engine();
  app::ControlHost host;
  std::atomic<bool> stop{false};
  std::thread loop;
  Shell() {
    host.engine = &engine;
    loop = std::thread([this] { app::run_control_loop(host, *server.requests, stop); });
  }
  ~Shell() {
    stop = true;
    server.requests->wake();
    loop.join();
    server.stop();
  }
};

Shell& shell() {
  static Shell s;
  return s;
}

// A thread per connection that sends back every line it reads.
struct Echo {
  base::UniqueFd listener{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  uint16_t port = 0;
  Echo() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ::listen(listener.get(), 64);
    socklen_t len = sizeof addr;
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    std::thread([fd = listener.get()] {
      for (;;) {
        int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        std::thread([c] {
          const int one = 1;
          ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          std::string line;
          while (read_line(c, line))
            if (!base::send_all(c, line)) break;
          ::close(c);
        }).detach();
      }
    }).detach();
  }
};

Echo& echo() {
  static Echo e;
  return e;
}

// Sends the request line and waits for one line back, once per iteration.
void round_trips(benchmark::State& state, int fd) {
  std::string line;
  for (auto _ : state) {
    (void)base::send_all(fd, kRequest);
    if (!read_line(fd, line)) {
      state.SkipWithError("no reply");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ControlNoopRoundTrip(benchmark::State& state) {
  base::UniqueFd fd(connect_to(*shell().server.bound_port));
  std::string line;
  (void)base::send_all(fd.get(), R"({"method":"auth","params":{"token":")" + kToken + "\"}}\n");
  if (!read_line(fd.get(), line)) state.SkipWithError("no handshake");
  round_trips(state, fd.get());
}
BENCHMARK(BM_ControlNoopRoundTrip)->Threads(1)->Threads(16)->UseRealTime();

void BM_LoopbackEcho(benchmark::State& state) {
  base::UniqueFd fd(connect_to(echo().port));
  round_trips(state, fd.get());
}
BENCHMARK(BM_LoopbackEcho)->Threads(1)->Threads(16)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
