// Control-port lines from the handshake to the dispatch: each input line goes through the connection's
// judgement (UTF-8, blank lines, the handshake, the JSON reader with its depth limit) and, once past
// the handshake, through the request dispatch against an engine whose automation roots are two empty
// folders. Nothing crashes, every reply is an object that fits the reply budget and reads back, and
// nothing is ever written outside the write root.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/control.hpp"
#include "app/control_server.hpp"
#include "automation/budgets.hpp"
#include "base/json_text.hpp"
#include "commands/catalogue.hpp"
#include "engine/engine.hpp"

using namespace qv;

namespace {

// The seeds authenticate with this token.
constexpr std::string_view kToken = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
constexpr size_t kMaxLines = 16;

struct Roots {
  std::filesystem::path base;
  Roots() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qv-fuzz-control-XXXXXX").string();
    base = ::mkdtemp(tmpl.data());
    std::filesystem::create_directories(base / "in/sub");
    std::filesystem::create_directories(base / "out");
  }
  ~Roots() {
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
  }
};

const Roots& roots() {
  static const Roots r;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::Engine engine = commands::new_full_engine();
  app::ControlHost host;
  host.engine = &engine;
  host.automation = app::AutomationServices{
      automation::configure_automation_workspace((roots().base / "in").string(), (roots().base / "out").string())
          .value(),
      &engine};
  std::string_view input(reinterpret_cast<const char*>(data), size);
  bool authenticated = false;
  for (size_t n = 0; n < kMaxLines && !input.empty(); ++n) {
    const size_t nl = input.find('\n');
    const std::string_view line = input.substr(0, nl == std::string_view::npos ? input.size() : nl + 1);
    input.remove_prefix(line.size());
    app::LineOutcome judged = app::judge_request_line(line, authenticated, kToken);
    nlohmann::json reply;
    if (judged.kind == app::LineOutcome::Kind::Skip) continue;
    if (judged.kind == app::LineOutcome::Kind::Request) {
      app::ControlOutcome outcome = app::execute_control_request(host, judged.method, judged.params);
      if (auto* value = std::get_if<nlohmann::json>(&outcome)) {
        reply = std::move(*value);
        if (!reply.is_object()) abort();
        reply["id"] = judged.id;
      } else {
        if (std::holds_alternative<app::AwaitQuit>(outcome)) break;
        continue;  // a started job: the engine cancels it when it goes
      }
    } else {
      reply = std::move(judged.reply);
    }
    const std::string written = automation::reply_line(reply);
    if (written.size() > automation::kMaxReplyLineBytes || written.back() != '\n') abort();
    auto back = base::parse_json_text(written, 1000);
    if (!back || !back->is_object()) abort();
    if (judged.kind == app::LineOutcome::Kind::ReplyAndClose) break;
  }
  // Writes land beneath "out" only: the entries elsewhere stay as they were.
  size_t outside = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(roots().base)) {
    const auto rel = e.path().lexically_relative(roots().base);
    if (rel.begin()->string() != "out") ++outside;
  }
  if (outside != 2) abort();  // "in" and "in/sub"
  return 0;
}
