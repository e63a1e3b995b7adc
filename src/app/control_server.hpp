// The socket side of the control port: a listener on 127.0.0.1, an accept thread, and one thread per
// connection (at most 16 served, and a few more still in their handshake) that reads request lines,
// holds back everything until the handshake passed, hands each request to the queue and writes its
// answer. It never touches the engine.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/control_channel.hpp"
#include "automation/reply_paths.hpp"

namespace qv::app {

inline constexpr unsigned kMaxControlConnections = 16;
// Connections that have not passed the handshake yet are held apart from the served ones, this many at
// most (as many as can be served, so that clients connecting all at once all reach their handshake): a
// new one beyond them pushes out the one that has waited longest, so that idle sockets can neither take
// the served slots nor keep a real client from reaching the handshake.
inline constexpr unsigned kMaxPendingHandshakes = 16;

struct ControlServerLimits {
  // The send time-out of every connection and the handshake's longest wait for a byte; past the
  // handshake, also the quiet after which a full port may take a connection's slot back.
  std::chrono::milliseconds socket_timeout{30000};
  // How long a connection waits for an answer. The engine side answers a request that waits for a job
  // at this deadline itself (naming the job); the connection waits a little longer before it gives up
  // with "timeout", which only a command that holds the engine's thread that long leads to.
  std::chrono::milliseconds reply_deadline = kDefaultReplyDeadline;
  std::chrono::milliseconds handshake_deadline{5000};  // from the connection to a passed handshake
  // The time by which a served connection's quiet is measured (the socket time-out is its idle time).
  // None reads the steady clock; a test moves its own on instead of waiting out the idle time.
  std::function<std::chrono::steady_clock::time_point()> clock{};
  // Runs on a connection's thread once it has seen its socket end, before it gives its slot back. A
  // test holds it there to stand for a thread that a loaded machine leaves unscheduled; none does nothing.
  std::function<void()> connection_ending{};
};

struct ControlServer {
  std::shared_ptr<RequestQueue> requests;  // always present; nothing arrives when the bind failed
  std::optional<uint16_t> bound_port;      // the port the system gave (port 0 asks it to pick)
  std::string error;                       // the bind failure's text
  std::shared_ptr<std::atomic<bool>> stopping;
  int listener = -1;

  // Stops accepting (tests; the editor's server lives as long as the process).
  void stop();
};

// What a connection does with one line read within the size limit.
struct LineOutcome {
  enum class Kind : uint8_t {
    Skip,           // blank: no reply
    Reply,          // write `reply` and read on
    ReplyAndClose,  // a refused handshake
    Request,        // hand `method` and `params` over; the answer gets `id`
  };
  Kind kind = Kind::Skip;
  nlohmann::json reply;
  nlohmann::json id;  // null when the request has none
  // A number id that no 64-bit integer holds, as the client wrote it: the reply echoes this text.
  std::optional<std::string> id_number;
  std::string method;
  nlohmann::json params;
};
// Judges one line (its line feed included) of a connection; the first non-blank line must be the
// handshake, which sets `authenticated`.
LineOutcome judge_request_line(std::string_view line, bool& authenticated, std::string_view token);

// Binds and starts the accept thread. Prints nothing: the caller reports the outcome.
// `reply_roots` (automation::client_reply_roots): the folders beneath which replies name files as the
// client does; they name no path outside them (with none, no path at all).
ControlServer start_control_server(uint16_t port, std::string token, ControlServerLimits limits = {},
                                   automation::ReplyRoots reply_roots = {});

}  // namespace qv::app
