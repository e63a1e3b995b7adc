// The outcome of one command: a JSON value, a started background job, or a CommandError whose display
// text is what people and programs see (the user interface, the control port and job records all use
// the text, never the variant).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "base/expected.hpp"
#include "doc/layer.hpp"

namespace qv::engine {

struct CommandError {
  // The order is the variant's index.
  enum class Kind : uint8_t {
    UnknownCommand,
    NotAvailable,
    InvalidParams,
    NoActiveDocument,
    NoSuchLayer,
    Failed,
    Cancelled,
  };

  Kind kind = Kind::Failed;
  std::string id;       // UnknownCommand, NotAvailable, InvalidParams
  std::string message;  // NotAvailable, InvalidParams, Failed
  doc::LayerId layer = 0;  // NoSuchLayer

  static CommandError unknown_command(std::string_view id);
  static CommandError not_available(std::string_view id, std::string_view message);
  static CommandError invalid_params(std::string_view id, std::string_view message);
  static CommandError no_active_document();
  static CommandError no_such_layer(doc::LayerId layer);
  static CommandError failed(std::string message);
  static CommandError cancelled();

  // The display text, exactly as users see it.
  std::string text() const;

  friend bool operator==(const CommandError&, const CommandError&) = default;
};

inline std::string to_string(const CommandError& e) { return e.text(); }

// The text a fault inside a handler, a job body or a job's apply step turns into; `what` is the
// command id or the job's label.
std::string internal_error_text(std::string_view what);

// The error for the exception being handled; called only inside a catch block. The fault is logged
// (logger "quorvane::engine") with the exception's text. An allocation failure gives the memory back
// first (the tile pool is emptied and the allocator trimmed) and answers "`{what}` ran out of memory
// (logged); the document is unchanged"; every other fault answers internal_error_text.
CommandError current_fault_error(std::string_view what);

// Hands back memory that freed documents and a failed command leave in the tile pool and the
// allocator, so that the next large allocation (or a job's thread) finds it.
void give_back_memory();

// A handler's or the dispatcher's success: a JSON value, or the id of the background job that will
// finish the command. Callers test for the job before they use a value.
struct StartedJob {
  uint64_t id = 0;
  friend bool operator==(const StartedJob&, const StartedJob&) = default;
};
using CommandValue = std::variant<nlohmann::json, StartedJob>;
using CommandResult = base::expected<CommandValue, CommandError>;

inline CommandResult command_error(CommandError e) { return base::unexpected(std::move(e)); }

// The JSON value of a result that holds one; null for a started job. Faults on an error.
const nlohmann::json& result_value(const CommandResult& r);
// The job id of a result that started one.
inline const StartedJob* started_job(const CommandResult& r) {
  return r.has_value() ? std::get_if<StartedJob>(&*r) : nullptr;
}

}  // namespace qv::engine
