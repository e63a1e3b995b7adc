// The request side without sockets: dispatch, job waits and notices against a real engine.
#include "app/control.hpp"

#include <gtest/gtest.h>

#include "commands/catalogue.hpp"
#include "engine/catalogue.hpp"
#include "engine/engine.hpp"

namespace qv::app {
namespace {

using nlohmann::json;

TEST(ControlRequests, AWaitedJobThatIsCancelledAnswersCancelledAndLeavesANotice) {
  engine::Engine engine = commands::new_full_engine();
  ControlHost host;
  host.engine = &engine;
  std::vector<std::string> notices;
  host.notice = [&](const std::string& t) { notices.push_back(t); };

  ASSERT_EQ(std::get<json>(execute_control_request(
                host, "engine.execute",
                {{"command", "file.new"}, {"params", {{"width", 4000}, {"height", 4000}}}}))["ok"],
            true);
  // A slow job, waited for: the request is parked with the job's id.
  ControlOutcome outcome = execute_control_request(
      host, "engine.execute", {{"command", "filter.blur.gaussianBlur"}, {"params", {{"radius", 250}}}});
  ASSERT_TRUE(std::holds_alternative<AwaitJob>(outcome));
  const uint64_t job = std::get<AwaitJob>(outcome).job;
  auto [sender, receiver] = make_reply_channel();
  host.job_waits.emplace_back(job, std::move(sender));

  // Cancelling it answers the parked request with "cancelled" at the next job pump.
  EXPECT_EQ(std::get<json>(execute_control_request(host, "jobs.cancel", json::object())),
            (json{{"ok", true}, {"result", {{"cancelled", 1}}}}));
  pump_control_jobs(host);
  EXPECT_TRUE(host.job_waits.empty());
  EXPECT_EQ(receiver.wait(std::chrono::milliseconds(1000)), (json{{"error", "cancelled"}, {"ok", false}}));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].starts_with("Cancelled ")) << notices[0];
}

TEST(ControlRequests, DialogsAreOffWhileAClientsCommandRuns) {
  // Two commands that report the preference as they see it; the second fails after looking.
  auto seen = [](engine::Engine& e, const json&) -> engine::CommandResult {
    return json(e.preferences.dialogs["enabled"].get());
  };
  auto seen_then_fail = [](engine::Engine& e, const json&) -> engine::CommandResult {
    return engine::command_error(engine::CommandError::failed(e.preferences.dialogs["enabled"].get().dump()));
  };
  engine::Engine engine = engine::new_engine(engine::make_catalogue({
      {"probe.dialogs", "Probe", {}, "{}", engine::always_available, seen, std::nullopt, false},
      {"probe.fail", "Probe", {}, "{}", engine::always_available, seen_then_fail, std::nullopt, false},
  }));
  engine.preferences.dialogs["enabled"] = base::JsonValue(json(true));
  ControlHost host;
  host.engine = &engine;
  EXPECT_EQ(std::get<json>(execute_control_request(host, "engine.execute", {{"command", "probe.dialogs"}})),
            (json{{"ok", true}, {"result", false}}));
  EXPECT_EQ(engine.preferences.dialogs["enabled"].get(), json(true));
  EXPECT_EQ(std::get<json>(execute_control_request(host, "engine.execute", {{"command", "probe.fail"}})),
            (json{{"error", "false"}, {"ok", false}}));
  EXPECT_EQ(engine.preferences.dialogs["enabled"].get(), json(true));
  EXPECT_EQ(std::get<json>(execute_control_request(host, "engine.execute", {{"command", 7}}))["error"],
            "missing `command`");
}

}  // namespace
}  // namespace qv::app
