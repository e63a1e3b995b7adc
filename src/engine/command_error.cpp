// Command error constructors and their display texts.
#include "engine/command_error.hpp"

#include <fmt/format.h>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <new>

#include "base/fault.hpp"
#include "base/memory.hpp"
#include "base/messages.hpp"
#include "raster/surface.hpp"

namespace qv::engine {

// Builds the errors that commands answer with and turns them into display text. The constructors
// fill just the fields their kind uses and leave the rest empty or zero; text() reads those same
// fields back. A caught exception goes through current_fault_error, which logs its detail and
// returns a Failed error whose message is already the finished text.
CommandError CommandError::unknown_command(std::string_view id) {
  return {Kind::UnknownCommand, std::string(id), {}, 0};
}
CommandError CommandError::not_available(std::string_view id, std::string_view message) {
  return {Kind::NotAvailable, std::string(id), std::string(message), 0};
}
CommandError CommandError::invalid_params(std::string_view id, std::string_view message) {
  return {Kind::InvalidParams, std::string(id), std::string(message), 0};
}
CommandError CommandError::no_active_document() { return {Kind::NoActiveDocument, {}, {}, 0}; }
CommandError CommandError::no_such_layer(doc::LayerId layer) { return {Kind::NoSuchLayer, {}, {}, layer}; }
CommandError CommandError::failed(std::string message) { return {Kind::Failed, {}, std::move(message), 0}; }
CommandError CommandError::cancelled() { return {Kind::Cancelled, {}, {}, 0}; }

std::string CommandError::text() const {
  switch (kind) {
    case Kind::UnknownCommand:
      return base::compose(base::msg::kUnknownCommand, {{"id", id}});
    case Kind::NotAvailable:
      return base::compose(base::msg::kNotAvailableNow, {{"id", id}, {"reason", message}});
    case Kind::InvalidParams:
      return base::compose(base::msg::kInvalidParams, {{"id", id}, {"error", message}});
    case Kind::NoActiveDocument:
      return "no active document";
    case Kind::NoSuchLayer:
      return base::compose(base::msg::kNoSuchLayer, {{"n", std::to_string(layer)}});
    case Kind::Failed:
      return message;
    case Kind::Cancelled:
      return "cancelled";
  }
  // Reached only when kind holds a value outside the enum; a Kind added without its own case would
  // show its bare message here.
  return message;
}

std::string internal_error_text(std::string_view what) {
  return base::compose(base::msg::kInternalFault, {{"what", what}});
}

namespace {

std::shared_ptr<spdlog::logger> engine_logger() {
  constexpr const char* kName = "quorvane::engine";
  if (auto l = spdlog::get(kName)) return l;
  try {
    return spdlog::stderr_color_mt(kName);
  } catch (const spdlog::spdlog_ex&) {  // made by another thread meanwhile
    return spdlog::get(kName);
  }
}

}  // namespace

void give_back_memory() {
  // The pool goes first, since tiles it still holds are not free memory the allocator could
  // return.
  raster::release_tile_pool();
  base::return_free_memory();
}

CommandError current_fault_error(std::string_view what) {
  std::string text = internal_error_text(what);
  std::string detail;
  try {
    // Rethrows the exception being handled so the handlers below can sort it by type; with none in
    // flight this ends the program. bad_alloc must come before std::exception, its base, which
    // would catch it too.
    throw;
  } catch (const std::bad_alloc&) {
    // Done before the new text is composed, as that may need memory itself.
    give_back_memory();
    detail = "out of memory";
    text = base::compose(base::msg::kRanOutOfMemory, {{"what", what}});
  } catch (const std::exception& e) {
    detail = e.what();
  } catch (...) {
    detail = "an exception of unknown type";
  }
  try {
    if (auto log = engine_logger()) log->error("`{}` failed with an internal error: {}", what, detail);
  } catch (...) {  // logging must not turn a reported fault into another one
  }
  return CommandError::failed(std::move(text));
}

const nlohmann::json& result_value(const CommandResult& r) {
  static const nlohmann::json kNull;
  QV_ASSERT(r.has_value(), "result_value of a failed command");
  // This reference points into r and must not outlive it, while the null below is static and stays
  // valid.
  if (const auto* v = std::get_if<nlohmann::json>(&*r)) return *v;
  return kNull;
}

}  // namespace qv::engine
