// The window's end of the control server's queue. Requests whose command could hold the interface
// thread for long (engine commands, menu items, opening, saving, a dialog's Apply or OK) run on a
// command thread with the application state lent to it, one at a time, in arrival order with the
// rest; while one runs, the window draws busy frames, the job methods and the inspection are answered
// at once, and a request past its reply deadline is answered with the job it has become ("running" for
// the one that runs, "queued" for one behind it), as the headless loop does.
#pragma once

#include <chrono>
#include <memory>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/control_lane.hpp"
#include "ui/shell/control_methods.hpp"
#include "ui/state/app_state.hpp"

namespace qv::app {

class WindowRequests final : public ui::ControlRequestSource {
 public:
  // `quit_reply` gets the reply end of "app.quit": the process must not end before it reached its
  // socket.
  WindowRequests(std::shared_ptr<RequestQueue> queue, std::shared_ptr<ReplySender>& quit_reply,
                 std::chrono::milliseconds reply_deadline, engine::Engine& engine,
                 const ui::PlatformServices& services);
  ~WindowRequests() override;

  std::optional<ui::ControlRequest> try_pop() override;
  bool hand_over_due() const override { return pending_ != nullptr; }
  void hand_over(ui::AppState& state) override;
  bool lent() const override { return lane_ && lane_->busy(); }
  ui::LentWork serve_lent() override;
  bool lent_screenshot_due() const override { return !shots_.empty(); }
  void lent_screenshot(const ui::ScreenshotEvent& image) override;
  void close() override;

 private:
  ui::ControlRequest to_ui(ControlRequest r);
  ui::ControlRequest to_ui(const TicketRef& t);
  ui::ControlRequest to_ui_quit(ControlRequest r);
  LaneOutcome run_lent(ui::AppState& state, Ticket& t);
  nlohmann::json lent_inspection() const;
  void answer_overdue();
  // Tells what still waits that it will never run.
  void drop_waiting();

  std::shared_ptr<RequestQueue> queue_;
  std::shared_ptr<ReplySender>& quit_reply_;
  std::chrono::milliseconds reply_deadline_;
  engine::Engine& engine_;
  LaneDesk desk_;
  std::optional<CommandLane> lane_;
  TicketRef pending_;                 // taken by this frame, handed over at its end
  TicketRef running_;                 // the last handed over
  std::deque<TicketRef> waiting_;     // came while the state was lent: for the frames after, in order
  std::optional<ControlRequest> quit_;  // "app.quit" while lent: first once the state is back
  ui::AppState* state_ = nullptr;     // lent with the request that runs
  ui::WindowMetrics metrics_;         // the window as the hand-over saw it
  // The encoder and the write service, for pictures of the busy window.
  ui::PlatformServices services_;
  std::vector<ControlRequest> shots_;  // "ui.screenshot" while lent
  // The frames' requests waiting for background jobs, held here while the state is lent so that their
  // deadlines are still kept; they go back once it returns (the jobs' ends are the frames' to see).
  std::vector<ui::JobWait> held_waits_;
  bool closed_ = false;
};

// Whether a request runs on the command thread in the window.
bool runs_lent(const std::string& method);

}  // namespace qv::app
