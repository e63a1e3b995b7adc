// How control requests cross from the connection threads to the thread that runs them, and how each
// answer comes back: one queue of requests with many producers and one consumer, and a one-shot reply
// slot per request. The queue also wakes the consumer for reasons of its own (a signal, a job).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

namespace qv::app {

// A request's round trip is a few tens of microseconds, mostly the thread wake-ups; looking at a flag
// for a short while before sleeping saves most of them when what is waited for is about to come.
template <typename Ready>
bool spin_until(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
  do {
    if (ready()) return true;
    std::this_thread::yield();
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

// How long a request may take before its answer: the engine side lets a request wait this long for its
// background job before it answers with the job's id. A little longer than a plug-in's time budget, so
// that a plug-in that runs out of time answers that itself.
inline constexpr std::chrono::milliseconds kDefaultReplyDeadline{65000};

struct ReplySlot;

// The answering end of one request. Only the first value sent counts; dropping it unanswered ends the
// requester's wait at once.
class ReplySender {
 public:
  explicit ReplySender(std::shared_ptr<ReplySlot> slot) : slot_(std::move(slot)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&& o) noexcept;
  ReplySender(const ReplySender&) = delete;
  ReplySender& operator=(const ReplySender&) = delete;
  ~ReplySender();
  // False when the requester has stopped waiting (its deadline passed); the value goes nowhere.
  bool send(nlohmann::json value);
  // Waits until the requester has written the answer to its socket or given up.
  void wait_written(std::chrono::milliseconds timeout) const;

 private:
  void drop();
  std::shared_ptr<ReplySlot> slot_;
};

// The requester's end.
class ReplyReceiver {
 public:
  explicit ReplyReceiver(std::shared_ptr<ReplySlot> slot) : slot_(std::move(slot)) {}
  ReplyReceiver(ReplyReceiver&&) noexcept = default;
  ~ReplyReceiver();
  // The answer, or nothing when the deadline passed or the sender was dropped unanswered.
  std::optional<nlohmann::json> wait(std::chrono::milliseconds timeout);
  // Tells the sender the answer reached the socket (or never will).
  void mark_written();

 private:
  std::shared_ptr<ReplySlot> slot_;
};

std::pair<ReplySender, ReplyReceiver> make_reply_channel();

struct ControlRequest {
  ReplySender reply;
  std::string method;
  nlohmann::json params;
  // When the connection handed it over: the reply deadline counts from here.
  std::chrono::steady_clock::time_point received = std::chrono::steady_clock::now();
};

class RequestQueue {
 public:
  // False once the consumer is gone.
  bool push(ControlRequest request);
  std::optional<ControlRequest> try_pop();
  // Returns when a request waits, wake() was called, or the timeout passed.
  void wait(std::chrono::milliseconds timeout);
  void wake();
  void close();
  // Called after every request pushed, on the pushing thread (the window loop sleeps in the window
  // system's event wait, which only its own wake-up ends).
  void set_push_hook(std::function<void()> hook);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<ControlRequest> queue_;
  bool woken_ = false;
  bool closed_ = false;
  std::function<void()> push_hook_;
  std::atomic<bool> signalled_{false};  // a request or a wake-up since the last wait
};

}  // namespace qv::app
