#include "app/window_requests.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <system_error>
#include <utility>

#include "automation/requests.hpp"
#include "engine/engine.hpp"
#include "ui/shell/control_requests.hpp"
#include "ui/shell/file_open.hpp"
#include "ui/shell/window_shell.hpp"

namespace qv::app {

using nlohmann::json;
using automation::error_reply;
using automation::ok_reply;

bool runs_lent(const std::string& method) {
  return method == "engine.execute" || method == "ui.menu.invoke" || method == "app.open" || method == "app.save" ||
         method == "ui.dialog.apply" || method == "ui.dialog.confirm";
}

namespace {

// A deadline on the steady clock as the frames' clock tells it.
double ui_deadline_ms(std::chrono::steady_clock::time_point deadline) {
  const std::chrono::duration<double, std::milli> left = deadline - std::chrono::steady_clock::now();
  return ui::ui_clock_ms() + left.count();
}

// Each reply end is shared by the copies of the answer function the frame keeps; the last copy to go
// drops it, which ends the requester's wait.
ui::ReplyFn reply_fn(ReplySender sender) {
  auto shared = std::make_shared<ReplySender>(std::move(sender));
  return [shared](json v) { return shared->send(std::move(v)); };
}

}  // namespace

WindowRequests::WindowRequests(std::shared_ptr<RequestQueue> queue, std::shared_ptr<ReplySender>& quit_reply,
                               std::chrono::milliseconds reply_deadline, engine::Engine& engine,
                               const ui::PlatformServices& services)
    : queue_(std::move(queue)),
      quit_reply_(quit_reply),
      reply_deadline_(reply_deadline),
      engine_(engine),
      desk_(engine.catalogue) {
  services_.encode_png = services.encode_png;
  services_.automation_write_file = services.automation_write_file;
  try {
    lane_.emplace(engine, [this](Ticket& t) { return run_lent(*state_, t); }, ui::wake_window_loop);
  } catch (const std::system_error& e) {
    // Without the command thread every request runs in the frame that takes it.
    std::fprintf(stderr, "quorvane: requests run without a command thread: %s\n", e.what());
  }
}

WindowRequests::~WindowRequests() { drop_waiting(); }

ui::ControlRequest WindowRequests::to_ui(ControlRequest r) {
  ui::ReplyFn reply = reply_fn(std::move(r.reply));
  return ui::ControlRequest{std::move(reply), std::move(r.method), std::move(r.params),
                            ui_deadline_ms(r.received + reply_deadline_)};
}

ui::ControlRequest WindowRequests::to_ui_quit(ControlRequest r) {
  auto sender = std::make_shared<ReplySender>(std::move(r.reply));
  // The process must not end before the answer to "app.quit" has reached its socket.
  quit_reply_ = sender;
  return ui::ControlRequest{[sender](json v) { return sender->send(std::move(v)); }, std::move(r.method),
                            std::move(r.params), ui_deadline_ms(r.received + reply_deadline_)};
}

// A request that waited while the state was lent runs in a frame now; its answer goes to its client,
// or into the job list when it has become a job meanwhile.
ui::ControlRequest WindowRequests::to_ui(const TicketRef& t) {
  {
    std::lock_guard lock(t->m);
    t->phase = Ticket::Phase::Running;
  }
  engine::Engine* engine = &engine_;
  ui::ReplyFn reply = [t, engine](json v) {
    bool record = false;
    bool sent = false;
    {
      std::lock_guard lock(t->m);
      if (t->phase == Ticket::Phase::Done) return false;
      record = t->job.has_value();
      if (!record) sent = t->reply.send(std::move(v));
      t->phase = Ticket::Phase::Done;
    }
    // Answers come in the frames, where the engine is the interface thread's.
    if (record) record_ticket_outcome(*engine, *t, v);
    return sent;
  };
  return ui::ControlRequest{std::move(reply), t->method, t->params, ui_deadline_ms(t->deadline)};
}

std::optional<ui::ControlRequest> WindowRequests::try_pop() {
  if (closed_ || pending_ || lent()) return std::nullopt;
  if (!held_waits_.empty()) {
    // Older than any the command added.
    state_->job_waits.insert(state_->job_waits.begin(), std::make_move_iterator(held_waits_.begin()),
                             std::make_move_iterator(held_waits_.end()));
    held_waits_.clear();
  }
  desk_.forget_done();
  answer_overdue();
  if (!shots_.empty()) {
    // The state came back before a busy frame was drawn for it: the window's own picture answers.
    ControlRequest shot = std::move(shots_.front());
    shots_.erase(shots_.begin());
    return to_ui(std::move(shot));
  }
  if (quit_) {
    // A quit that came while the state was lent goes first; what waited behind the request that ran
    // never runs.
    drop_waiting();
    ControlRequest quit = std::move(*quit_);
    quit_.reset();
    return to_ui_quit(std::move(quit));
  }
  while (!waiting_.empty()) {
    TicketRef t = std::move(waiting_.front());
    waiting_.pop_front();
    bool cancelled = false;
    {
      std::lock_guard lock(t->m);
      cancelled = t->cancelled;
      if (cancelled) t->phase = Ticket::Phase::Done;
    }
    if (cancelled) {
      // Named a job while it waited, then cancelled: it never runs, and its record says so.
      if (t->job) record_ticket_outcome(engine_, *t, json{{"error", "cancelled"}, {"ok", false}});
      continue;
    }
    if (runs_lent(t->method) && lane_) {
      pending_ = std::move(t);
      return std::nullopt;
    }
    return to_ui(t);
  }
  std::optional<ControlRequest> r = queue_->try_pop();
  if (!r) return std::nullopt;
  if (runs_lent(r->method) && lane_) {
    const auto deadline = r->received + reply_deadline_;
    pending_ = desk_.add(std::move(*r), deadline);
    return std::nullopt;
  }
  if (r->method == "app.quit") return to_ui_quit(std::move(*r));
  return to_ui(std::move(*r));
}

void WindowRequests::hand_over(ui::AppState& state) {
  if (!pending_) return;
  state_ = &state;
  // The window as this frame drew it; the command thread never asks the toolkit.
  metrics_ = ui::toolkit_window_metrics();
  // The job list the job methods answer from meanwhile starts as the engine's is now.
  lane_->apply_cancels();
  held_waits_ = std::exchange(state.job_waits, {});
  running_ = std::move(pending_);
  lane_->start({running_});
}

LaneOutcome WindowRequests::run_lent(ui::AppState& state, Ticket& t) {
  const ui::LentStateScope lent;
  const double deadline = ui_deadline_ms(t.deadline);
  ui::ControlOutcome out = ui::execute_control_request(state, ui::ControlRequest{nullptr, t.method, t.params, deadline},
                                                       metrics_);
  ui::AppState* s = &state;
  if (auto* now = std::get_if<ui::ReplyNow>(&out)) {
    // Answered once the next frame has drawn what the command changed, as a command run in a frame is:
    // the client's next inspection then finds the widgets the result shows.
    json value = std::move(now->reply);
    return DeferredAnswer{[s, value](ReplySender sender) {
                            auto shared = std::make_shared<ReplySender>(std::move(sender));
                            s->after_frame_replies.push_back([shared, value](json) { return shared->send(value); });
                          },
                          value};
  }
  // Answered by the frames (after the next one, at the job's end); the job list keeps what the answer
  // would have been had the request become a job by now.
  json record = ok_reply(nullptr);
  if (const auto* job = std::get_if<ui::AfterJob>(&out)) record = ok_reply({{"job", job->job_id}});
  return DeferredAnswer{[s, out, deadline](ReplySender sender) {
                          ui::settle_control_outcome(*s, reply_fn(std::move(sender)), out, deadline, 1.0f / 12.0f);
                        },
                        std::move(record)};
}

void WindowRequests::answer_overdue() { desk_.answer_overdue(engine_.jobs.next_job_id); }

json WindowRequests::lent_inspection() const {
  json busy = json::object();
  if (running_) {
    std::lock_guard lock(running_->m);
    busy = {{"command", running_->command},
            {"elapsedMs", engine::now_ms() - running_->received_ms},
            {"job", running_->job ? json(*running_->job) : json()},
            {"label", running_->label},
            {"method", running_->method}};
  }
  json waiting = json::array();
  for (const TicketRef& t : waiting_) waiting.push_back(t->method);
  return ok_reply({{"busy", std::move(busy)},
                   {"waiting", std::move(waiting)},
                   {"window",
                    {{"width", metrics_.width}, {"height", metrics_.height}, {"pixelsPerPoint", metrics_.pixels_per_point}}}});
}

ui::LentWork WindowRequests::serve_lent() {
  answer_overdue();
  ui::answer_overdue_job_waits(held_waits_);
  while (!closed_) {
    std::optional<ControlRequest> r = queue_->try_pop();
    if (!r) break;
    // Only what reads nothing of the state is answered now.
    if (r->method == "jobs.list") {
      r->reply.send(desk_.list_jobs(*lane_));
    } else if (r->method == "jobs.cancel") {
      r->reply.send(desk_.cancel_jobs(*lane_, r->params));
    } else if (r->method == "ui.inspect") {
      r->reply.send(lent_inspection());
    } else if (r->method == "ui.screenshot") {
      // The busy window's own picture, from the next frame drawn.
      shots_.push_back(std::move(*r));
    } else if (r->method == "app.quit" && !quit_) {
      quit_ = std::move(r);
    } else {
      const auto deadline = r->received + reply_deadline_;
      waiting_.push_back(desk_.add(std::move(*r), deadline));
    }
  }
  answer_overdue();
  ui::LentWork work;
  if (running_) {
    work.label = running_->label;
    work.elapsed_ms = engine::now_ms() - running_->received_ms;
  }
  work.next_due_ms = static_cast<double>(desk_.time_to_deadline(std::chrono::milliseconds(100)).count());
  for (const ui::JobWait& w : held_waits_) work.next_due_ms = std::min(work.next_due_ms, w.deadline_ms - ui::ui_clock_ms());
  return work;
}

void WindowRequests::lent_screenshot(const ui::ScreenshotEvent& image) {
  for (ControlRequest& r : std::exchange(shots_, {}))
    r.reply.send(ui::services_screenshot_reply(services_, automation::param_str(r.params, "path"), image));
}

void WindowRequests::drop_waiting() {
  for (TicketRef& t : waiting_) {
    bool record = false;
    {
      std::lock_guard lock(t->m);
      if (t->phase != Ticket::Phase::Waiting) continue;
      if (!t->job) t->reply.send(error_reply("the editor is stopping"));
      record = t->job.has_value();
      t->cancelled = true;
      t->phase = Ticket::Phase::Done;
    }
    if (record) record_ticket_outcome(engine_, *t, json{{"error", "cancelled"}, {"ok", false}});
  }
  waiting_.clear();
  if (pending_) {
    std::lock_guard lock(pending_->m);
    if (!pending_->job) pending_->reply.send(error_reply("the editor is stopping"));
    pending_->phase = Ticket::Phase::Done;
  }
  pending_.reset();
}

void WindowRequests::close() {
  if (state_ && !held_waits_.empty()) {
    state_->job_waits.insert(state_->job_waits.begin(), std::make_move_iterator(held_waits_.begin()),
                             std::make_move_iterator(held_waits_.end()));
    held_waits_.clear();
  }
  if (quit_) quit_->reply.send(error_reply("the editor is stopping"));
  for (ControlRequest& r : std::exchange(shots_, {})) r.reply.send(error_reply("the editor is stopping"));
  quit_.reset();
  drop_waiting();
  closed_ = true;
}

}  // namespace qv::app
