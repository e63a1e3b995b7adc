/*
 * Carries a request to the thread that pops it and one answer back. The two ends of a reply share
 * a slot whose mutex guards the value and a flag for each side being finished: a value sent after
 * the receiver has given up goes nowhere. Destroying an unanswered sender also finishes its side,
 * so a dropped request wakes its requester. The atomic flags let a waiter spin briefly without
 * taking a lock before it sleeps.
 */
#include "app/control_channel.hpp"

#include <atomic>
#include <thread>

namespace qv::app {

struct ReplySlot {
  std::atomic<bool> sender_done_flag{false};
  std::mutex m;
  std::condition_variable cv;
  std::optional<nlohmann::json> value;
  bool sender_done = false;    // answered or dropped
  bool receiver_done = false;  // written, or stopped waiting
};

std::pair<ReplySender, ReplyReceiver> make_reply_channel() {
  auto slot = std::make_shared<ReplySlot>();
  return {ReplySender(slot), ReplyReceiver(slot)};
}

ReplySender& ReplySender::operator=(ReplySender&& o) noexcept {
  if (this != &o) {
    drop();
    slot_ = std::move(o.slot_);
  }
  return *this;
}

ReplySender::~ReplySender() { drop(); }

void ReplySender::drop() {
  if (!slot_) return;
  {
    std::lock_guard lock(slot_->m);
    slot_->sender_done = true;
  }
  // Set after the locked write, so a receiver whose spin sees it finds sender_done already true
  // and does not sleep.
  slot_->sender_done_flag.store(true, std::memory_order_release);
  slot_->cv.notify_all();
}

bool ReplySender::send(nlohmann::json value) {
  if (!slot_) return false;
  bool taken = false;
  {
    std::lock_guard lock(slot_->m);
    // A second send, or one after wait() has timed out, returns false and leaves the slot's value
    // alone.
    if (!slot_->sender_done && !slot_->receiver_done) {
      slot_->value = std::move(value);
      taken = true;
    }
    slot_->sender_done = true;
  }
  slot_->sender_done_flag.store(true, std::memory_order_release);
  slot_->cv.notify_all();
  return taken;
}

void ReplySender::wait_written(std::chrono::milliseconds timeout) const {
  if (!slot_) return;
  std::unique_lock lock(slot_->m);
  slot_->cv.wait_for(lock, timeout, [&] { return slot_->receiver_done; });
}

ReplyReceiver::~ReplyReceiver() { mark_written(); }

std::optional<nlohmann::json> ReplyReceiver::wait(std::chrono::milliseconds timeout) {
  spin_until([&] { return slot_->sender_done_flag.load(std::memory_order_acquire); });
  std::unique_lock lock(slot_->m);
  slot_->cv.wait_for(lock, timeout, [&] { return slot_->sender_done; });
  if (!slot_->value) {
    // A late answer is discarded.
    slot_->receiver_done = true;
    lock.unlock();
    slot_->cv.notify_all();
    return std::nullopt;
  }
  return std::move(slot_->value);
}

void ReplyReceiver::mark_written() {
  if (!slot_) return;
  {
    std::lock_guard lock(slot_->m);
    slot_->receiver_done = true;
  }
  slot_->cv.notify_all();
}

bool RequestQueue::push(ControlRequest request) {
  // Copied under the lock but called after its release, so a hook may use the queue itself without
  // deadlocking on m_.
  std::function<void()> hook;
  {
    std::lock_guard lock(m_);
    if (closed_) return false;
    queue_.push_back(std::move(request));
    hook = push_hook_;
  }
  signalled_.store(true, std::memory_order_release);
  cv_.notify_one();
  if (hook) hook();
  return true;
}

void RequestQueue::set_push_hook(std::function<void()> hook) {
  std::lock_guard lock(m_);
  push_hook_ = std::move(hook);
}

std::optional<ControlRequest> RequestQueue::try_pop() {
  std::lock_guard lock(m_);
  if (queue_.empty()) return std::nullopt;
  ControlRequest r = std::move(queue_.front());
  queue_.pop_front();
  return r;
}

void RequestQueue::wait(std::chrono::milliseconds timeout) {
  // try_pop leaves this flag set, so a return can find the queue empty: the caller must check.
  if (spin_until([&] { return signalled_.load(std::memory_order_acquire); })) {
    signalled_.store(false, std::memory_order_relaxed);
    std::lock_guard lock(m_);
    woken_ = false;
    return;
  }
  std::unique_lock lock(m_);
  cv_.wait_for(lock, timeout, [&] { return !queue_.empty() || woken_; });
  woken_ = false;
  signalled_.store(false, std::memory_order_relaxed);
}

void RequestQueue::wake() {
  {
    std::lock_guard lock(m_);
    woken_ = true;
  }
  signalled_.store(true, std::memory_order_release);
  cv_.notify_one();
}

void RequestQueue::close() {
  // Declared outside the locked block, so the requests are destroyed after m_ is released, and
  // their senders then end the requesters' waits.
  std::deque<ControlRequest> dropped;
  {
    std::lock_guard lock(m_);
    closed_ = true;
    dropped.swap(queue_);
  }
}

}  // namespace qv::app
