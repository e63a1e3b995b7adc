#include "app/control_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "automation/budgets.hpp"
#include "automation/reply_paths.hpp"
#include "automation/security.hpp"
#include "base/json_text.hpp"
#include "base/os.hpp"
#include "base/text.hpp"
#include "base/thread.hpp"

namespace qv::app {

namespace {

using nlohmann::json;
using automation::kMaxRequestLineBytes;

// The engine answers a request parked on a job at the reply deadline; the connection gives it this
// long beyond to arrive.
constexpr std::chrono::milliseconds kReplyGrace{2000};
// A newcomer to a port whose slots are all held waits at most this long for one to come free before it
// is turned away. A client that has closed frees its slot the moment the accept thread sees the close,
// whether or not its connection's thread has run since (see Shared::free_closed), and a slot taken from
// a quiet client passes to the newcomer at once: neither waits for this.
constexpr std::chrono::milliseconds kSlotWait{500};
// How often a waiting newcomer looks again for a close that the system delivered meanwhile.
constexpr std::chrono::milliseconds kSlotLook{5};

// A connection past the handshake, by its socket: whether it waits for its client's next line, whether
// its thread holds bytes of the client's it has not answered yet, and since when it has heard nothing
// from it.
struct ServedConnection {
  int fd = -1;
  bool waiting = false;
  bool unread = false;
  std::chrono::steady_clock::time_point quiet_since{};
};

struct Shared {
  std::shared_ptr<RequestQueue> requests;
  std::string token;
  ControlServerLimits limits;
  automation::ReplyRoots reply_roots;  // automation::client_reply_roots of the workspace
  std::shared_ptr<std::atomic<bool>> stopping;

  std::mutex m;
  std::condition_variable slot_freed;
  std::map<uint64_t, ServedConnection> served;  // by serial number
  // Connections in their handshake, oldest first, by serial number and socket.
  std::deque<std::pair<uint64_t, int>> pending;
  uint64_t next_serial = 0;

  std::chrono::steady_clock::time_point now() const {
    return limits.clock ? limits.clock() : std::chrono::steady_clock::now();
  }

  // A client that sends nothing keeps its connection however long it thinks (a loaded machine may
  // keep it from its next request for a long while): only a full port takes back the slot of the one
  // that has waited longest without a word, and only once it has been quiet for the idle time.
  std::map<uint64_t, ServedConnection>::iterator idle_longest(std::chrono::steady_clock::time_point now) {
    auto best = served.end();
    for (auto it = served.begin(); it != served.end(); ++it)
      if (it->second.waiting && now - it->second.quiet_since >= limits.socket_timeout &&
          (best == served.end() || it->second.quiet_since < best->second.quiet_since))
        best = it;
    return best;
  }

  // Gives back the slots of connections whose clients have closed and that owe them nothing: answered
  // up to the last byte the client sent (bytes are taken from a socket only under the lock, so none can
  // be in a thread's hands unseen), nothing left unread on the socket, and the client's end shut. Such a
  // connection's thread only has its socket's end left to see, and a loaded machine may not run it for
  // a long while: a client that closes and reconnects at once would find its own old slot taken.
  // Whether any was freed.
  bool free_closed() {
    bool freed = false;
    for (auto it = served.begin(); it != served.end();) {
      const ServedConnection& c = it->second;
      pollfd p{c.fd, POLLRDHUP, 0};
      int queued = 0;
      if (c.waiting && !c.unread && ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) &&
          ::ioctl(c.fd, FIONREAD, &queued) == 0 && queued == 0) {
        it = served.erase(it);
        freed = true;
      } else {
        ++it;
      }
    }
    return freed;
  }
};

// A connection's place in the counts, given back however its thread ends. It must be released before
// the socket closes: a pending entry's descriptor is shut down by the accept thread under the lock.
class Slot {
 public:
  Slot(std::shared_ptr<Shared> s, uint64_t serial) : shared_(std::move(s)), serial_(serial) {}
  Slot(Slot&& o) noexcept
      : shared_(std::move(o.shared_)), serial_(o.serial_), served_(std::exchange(o.served_, false)) {}
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  Slot& operator=(Slot&&) = delete;
  ~Slot() {
    if (!shared_) return;
    {
      std::lock_guard lock(shared_->m);
      drop_pending();
      if (served_) shared_->served.erase(serial_);
    }
    shared_->slot_freed.notify_all();
  }
  Shared& shared() const { return *shared_; }
  // Moves a connection that passed the handshake to the served ones, busy until it has written its
  // handshake's reply. When all are taken, one whose client has closed gives its slot up, or else the
  // one that has been quiet longest, past the idle time, is closed and its slot passes to this one in
  // the same step; false when none is. Its old holder's thread, which sees the socket end whenever it
  // next runs, finds itself served no more: waiting for that thread instead would, on a loaded machine,
  // turn the newcomer away after all, with the quiet client already dropped and the slot left empty.
  bool promote(int fd) {
    std::lock_guard lock(shared_->m);
    drop_pending();
    const auto now = shared_->now();
    if (shared_->served.size() >= kMaxControlConnections && !shared_->free_closed()) {
      const auto idle = shared_->idle_longest(now);
      if (idle == shared_->served.end()) return false;
      ::shutdown(idle->second.fd, SHUT_RDWR);
      shared_->served.erase(idle);
    }
    shared_->served[serial_] = ServedConnection{fd, false, false, now};
    served_ = true;
    return true;
  }
  // The client is about to get its last reply, or needs none (`since`: a moment taken before it is
  // written, so that a client that read its reply before another connected counts as the quieter one
  // however late this thread runs again), and the connection waits for its next line; `buffered`: the
  // reader already holds bytes of it. Marked before the reply is written, so that a client that reads it
  // and closes frees its slot even if this thread does not run again for a while.
  void mark_waiting(std::chrono::steady_clock::time_point since, bool buffered) {
    std::lock_guard lock(shared_->m);
    auto it = shared_->served.find(serial_);
    if (it == shared_->served.end()) return;
    it->second.waiting = true;
    it->second.unread = buffered;
    it->second.quiet_since = since;
  }
  // Takes what the socket holds (after a poll said it is readable) under the lock, so that the accept
  // thread never sees a socket drained by bytes this thread has not accounted for.
  ssize_t receive(int fd, char* into, size_t size) {
    std::lock_guard lock(shared_->m);
    const ssize_t n = ::recv(fd, into, size, MSG_DONTWAIT);
    if (n > 0)
      if (auto it = shared_->served.find(serial_); it != shared_->served.end()) it->second.unread = true;
    return n;
  }
  // The connection has a line to answer; false when its slot has passed to a newcomer meanwhile (the
  // line came as it was closed), and the line must not run.
  bool mark_busy() {
    std::lock_guard lock(shared_->m);
    auto it = shared_->served.find(serial_);
    if (it == shared_->served.end()) return false;
    it->second.waiting = false;
    return true;
  }

 private:
  void drop_pending() {
    auto& p = shared_->pending;
    for (auto it = p.begin(); it != p.end(); ++it)
      if (it->first == serial_) {
        p.erase(it);
        return;
      }
  }
  std::shared_ptr<Shared> shared_;
  uint64_t serial_ = 0;
  bool served_ = false;
};

timeval time_value(std::chrono::milliseconds t) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(t.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
  return tv;
}

// The send time-out: a client that does not read its replies for this long is closed.
bool set_send_timeout(int fd, std::chrono::milliseconds t) {
  const timeval tv = time_value(t);
  return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

// Lines through an 8 KiB buffer, at most one byte past the request limit buffered for one line. A line
// is at most the limit long with its line feed. Bytes come through the connection's slot.
class LineReader {
 public:
  enum class Status : uint8_t { Line, End, Error, TooLong };

  LineReader(int fd, std::chrono::milliseconds idle, Slot& slot)
      : fd_(fd), idle_(std::max(idle, std::chrono::milliseconds(1))), slot_(slot) {}

  // Whether bytes after the last line are buffered.
  bool buffered() const { return pos_ < len_; }

  // `deadline`, when given, ends the wait for bytes (as an error) once it has passed, however often
  // bytes trickle in, and no wait is longer than the idle time; without one the reader waits for ever.
  Status next(std::string& line, std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) {
    line.clear();
    for (;;) {
      for (; pos_ < len_; ++pos_) {
        line.push_back(buf_[pos_]);
        if (line.size() > kMaxRequestLineBytes) return Status::TooLong;
        if (buf_[pos_] == '\n') {
          ++pos_;
          return Status::Line;
        }
      }
      int wait_ms = -1;
      if (deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Status::Error;
        wait_ms = static_cast<int>(std::min<int64_t>(left.count(), idle_.count()));
      }
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, wait_ms);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return Status::Error;
      ssize_t n = slot_.receive(fd_, buf_, sizeof buf_);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n < 0) return Status::Error;
      if (n == 0) return line.empty() ? Status::End : Status::Line;
      pos_ = 0;
      len_ = static_cast<size_t>(n);
    }
  }

 private:
  int fd_;
  std::chrono::milliseconds idle_;
  Slot& slot_;
  char buf_[8192];
  size_t pos_ = 0, len_ = 0;
};

bool write_reply(int fd, const json& reply, const std::optional<std::string>& id_number = std::nullopt) {
  return base::send_all(fd, id_number ? automation::reply_line(reply, *id_number) : automation::reply_line(reply))
      .has_value();
}

json limit_reply() { return {{"error", "connection limit reached"}, {"id", nullptr}, {"ok", false}}; }

void serve_connection(base::UniqueFd sock, Slot given) {
  base::name_this_thread("quorvane-conn");
  // A local, so that it is given back before the socket (a parameter) closes.
  Slot slot = std::move(given);
  const Shared& sh = slot.shared();
  if (!set_send_timeout(sock.get(), sh.limits.socket_timeout)) return;
  LineReader reader(sock.get(), std::min(sh.limits.socket_timeout, std::chrono::milliseconds(INT32_MAX)), slot);
  bool authenticated = false;
  const auto handshake_until = std::chrono::steady_clock::now() + sh.limits.handshake_deadline;
  std::string line;
  for (;;) {
    const LineReader::Status status =
        reader.next(line, authenticated ? std::nullopt : std::optional(handshake_until));
    if (status == LineReader::Status::End || status == LineReader::Status::Error) {
      if (sh.limits.connection_ending) sh.limits.connection_ending();
      return;
    }
    if (status == LineReader::Status::TooLong) {
      write_reply(sock.get(), {{"error", "request exceeds " + std::to_string(kMaxRequestLineBytes) + " bytes"},
                               {"id", nullptr},
                               {"ok", false}});
      return;
    }
    const bool was_authenticated = authenticated;
    if (was_authenticated && !slot.mark_busy()) return;
    LineOutcome judged = judge_request_line(line, authenticated, sh.token);
    if (authenticated && !was_authenticated) {
      // Past the handshake a quiet client is never dropped for its quiet alone (see idle_longest): the
      // reader waits for its next line without end, the send time-out stays for one that does not read
      // its replies.
      if (!slot.promote(sock.get())) {
        write_reply(sock.get(), limit_reply());
        return;
      }
    }
    switch (judged.kind) {
      case LineOutcome::Kind::Skip:
        if (authenticated) slot.mark_waiting(sh.now(), reader.buffered());
        continue;
      case LineOutcome::Kind::Reply: {
        const auto answered = sh.now();
        if (authenticated) slot.mark_waiting(answered, reader.buffered());
        if (!write_reply(sock.get(), judged.reply)) return;
        continue;
      }
      case LineOutcome::Kind::ReplyAndClose:
        write_reply(sock.get(), judged.reply);
        return;
      case LineOutcome::Kind::Request: break;
    }
    const json id = std::move(judged.id);
    const std::optional<std::string> id_number = std::move(judged.id_number);
    // What a refusal may quote back of the client's own request.
    const std::vector<std::string> echoed = automation::request_path_texts(judged.params);
    auto [sender, receiver] = make_reply_channel();
    if (!sh.requests->push(ControlRequest{std::move(sender), std::move(judged.method), std::move(judged.params)}))
      return;
    std::optional<json> answer = receiver.wait(sh.limits.reply_deadline + kReplyGrace);
    json reply;
    if (!answer) {
      reply = {{"error", "timeout"}, {"ok", false}};
    } else {
      reply = std::move(*answer);
    }
    // Every reply of every method leaves through here, the window's (its snapshot, the texts its frames
    // drew, its dialogs' fields, status line and notices) as the engine's: the files it names are named
    // as the client names them, no other path of the machine's is named at all, and the id (set after, so
    // that it is echoed as sent) is as the client wrote it. A picture of the window is pixels: the frame
    // captured for it leaves out what the policy withholds (ui/toolkit/drawn_texts.hpp).
    automation::client_reply(reply, sh.reply_roots, echoed);
    if (reply.is_object()) reply["id"] = id;
    slot.mark_waiting(sh.now(), reader.buffered());
    const bool written = write_reply(sock.get(), reply, id_number);
    receiver.mark_written();
    if (!written) return;
  }
}

void turn_away(base::UniqueFd sock, const Shared& shared) {
  set_send_timeout(sock.get(), shared.limits.socket_timeout);
  (void)base::send_all(sock.get(), automation::reply_line(limit_reply()));
}

void accept_loop(base::UniqueFd listener, std::shared_ptr<Shared> shared) {
  base::name_this_thread("quorvane-accept");
  for (;;) {
    int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (shared->stopping->load()) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) {
      // Out of descriptors or memory: accept fails at once until something is freed, so pause rather
      // than spin.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    base::UniqueFd sock(fd);
    uint64_t serial = 0;
    {
      std::unique_lock lock(shared->m);
      // A client that has closed gives its slot up as soon as its close shows; one that has been quiet
      // for the idle time gives it up when the newcomer passes the handshake.
      const auto room = [&] {
        return shared->served.size() < kMaxControlConnections || shared->free_closed() ||
               shared->idle_longest(shared->now()) != shared->served.end();
      };
      bool found = room();
      for (const auto give_up = std::chrono::steady_clock::now() + kSlotWait;
           !found && std::chrono::steady_clock::now() < give_up;)
        found = shared->slot_freed.wait_for(lock, kSlotLook, room);
      if (!found) {
        lock.unlock();
        turn_away(std::move(sock), *shared);
        continue;
      }
      if (shared->pending.size() >= kMaxPendingHandshakes) {
        // The longest-waiting handshake makes room: its thread sees the socket end and leaves.
        ::shutdown(shared->pending.front().second, SHUT_RDWR);
        shared->pending.pop_front();
      }
      serial = ++shared->next_serial;
      shared->pending.emplace_back(serial, sock.get());
    }
    try {
      std::thread(serve_connection, std::move(sock), Slot(shared, serial)).detach();
    } catch (const std::system_error&) {
      // The system refuses threads: no further connection can be served. The socket and the slot went
      // with the failed thread's arguments.
      return;
    }
  }
}

// The text of the request's top-level "id" when it is a number whose value does not give it back: one
// that is no 64-bit integer, or -0 (the last "id" member, as the parsed object keeps it).
std::optional<std::string> raw_id_number(std::string_view line) {
  auto nodes = base::parse_json_nodes(
      line, [](const std::vector<std::string>& path, std::string_view key) { return path.empty() && key == "id"; });
  if (!nodes || nodes->kind != base::JsonNode::Kind::Object) return std::nullopt;
  const base::JsonNode* id = nullptr;
  for (const base::JsonMember& m : nodes->members)
    if (m.key == "id") id = &m.value;
  if (!id || !id->is_number() || id->text.empty()) return std::nullopt;
  return id->text;
}

// Whether a number beyond the double range is anywhere in `node`.
bool holds_huge_number(const base::JsonNode& node) {
  if (node.kind == base::JsonNode::Kind::Float && !std::isfinite(node.float_value)) return true;
  for (const base::JsonNode& item : node.items)
    if (holds_huge_number(item)) return true;
  for (const base::JsonMember& m : node.members)
    if (holds_huge_number(m.value)) return true;
  return false;
}

}  // namespace

LineOutcome judge_request_line(std::string_view line, bool& authenticated, std::string_view token) {
  LineOutcome out;
  // Bytes that are not UTF-8 are a bad line like any other: the JSON reader names where they are.
  if (base::is_valid_utf8(line) && base::trim_unicode_space(line).empty()) {
    out.kind = LineOutcome::Kind::Skip;
    return out;
  }
  if (!authenticated) {
    automation::AuthCheck check = automation::check_auth_request(line, token);
    authenticated = check.authenticated;
    out.kind = check.authenticated ? LineOutcome::Kind::Reply : LineOutcome::Kind::ReplyAndClose;
    out.reply = std::move(check.reply);
    return out;
  }
  auto parsed = base::parse_json_text(line, base::kJsonMaxDepth);
  // An id beyond the double range is an id all the same, echoed as written; a number elsewhere that no
  // double holds still makes the line bad.
  std::optional<std::string> huge_id;
  if (!parsed && parsed.error().message == "number out of range")
    if (auto nodes = base::parse_json_nodes_keeping_huge_numbers(line); nodes && nodes->kind == base::JsonNode::Kind::Object) {
      base::JsonNode rest = std::move(*nodes);
      std::optional<base::JsonNode> id;
      std::erase_if(rest.members, [&](base::JsonMember& m) {
        if (m.key != "id") return false;
        id = std::move(m.value);
        return true;
      });
      if (id && id->kind == base::JsonNode::Kind::Float && !std::isfinite(id->float_value) && !holds_huge_number(rest)) {
        parsed = base::json_from_node(rest);
        (*parsed)["id"] = nullptr;  // written back as its text
        huge_id = id->text;
      }
    }
  if (!parsed) {
    out.kind = LineOutcome::Kind::Reply;
    out.reply = {{"error", "bad JSON: " + parsed.error().text()}, {"ok", false}};
    return out;
  }
  out.kind = LineOutcome::Kind::Request;
  out.params = json::object();
  if (parsed->is_object()) {
    if (auto it = parsed->find("id"); it != parsed->end()) {
      // A number id is echoed exactly as written: the parsed double may not hold it (a 30-digit id).
      if (huge_id) out.id_number = std::move(huge_id);
      else if (it->is_number_float() || (it->is_number_integer() && it->get<int64_t>() == 0))
        out.id_number = raw_id_number(line);
      out.id = std::move(*it);
    }
    if (auto it = parsed->find("method"); it != parsed->end() && it->is_string())
      out.method = it->get_ref<const std::string&>();
    if (auto it = parsed->find("params"); it != parsed->end()) out.params = std::move(*it);
  }
  return out;
}

void ControlServer::stop() {
  if (!stopping || listener < 0) return;
  stopping->store(true);
  ::shutdown(listener, SHUT_RDWR);
  listener = -1;
}

ControlServer start_control_server(uint16_t port, std::string token, ControlServerLimits limits,
                                   automation::ReplyRoots reply_roots) {
  ControlServer out;
  out.requests = std::make_shared<RequestQueue>();
  out.stopping = std::make_shared<std::atomic<bool>>(false);
  base::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  auto fail = [&](int err) {
    out.error = base::os_error(err).text;
    out.requests->close();
    return std::move(out);
  };
  if (!listener) return fail(errno);
  const int one = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return fail(errno);
  if (::listen(listener.get(), 128) != 0) return fail(errno);
  socklen_t len = sizeof addr;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return fail(errno);
  out.bound_port = ntohs(addr.sin_port);
  out.listener = listener.get();

  auto shared = std::make_shared<Shared>();
  shared->requests = out.requests;
  shared->token = std::move(token);
  shared->limits = limits;
  shared->reply_roots = std::move(reply_roots);
  shared->stopping = out.stopping;
  try {
    std::thread(accept_loop, std::move(listener), std::move(shared)).detach();
  } catch (const std::system_error& e) {
    out.listener = -1;
    out.bound_port.reset();
    out.error = e.what();
    out.requests->close();
  }
  return out;
}

}  // namespace qv::app
