// Command error constructors and their display texts.
#include "engine/command_error.hpp"

#include <fmt/format.h>

#include "base/fault.hpp"

namespace qv::engine {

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
      return fmt::format("unknown command `{}`", id);
    case Kind::NotAvailable:
      return fmt::format("command `{}` is not available right now: {}", id, message);
    case Kind::InvalidParams:
      return fmt::format("invalid parameters for `{}`: {}", id, message);
    case Kind::NoActiveDocument:
      return "no active document";
    case Kind::NoSuchLayer:
      return fmt::format("no such layer LayerId({})", layer);
    case Kind::Failed:
      return message;
    case Kind::Cancelled:
      return "cancelled";
  }
  return message;
}

std::string internal_error_text(std::string_view what) {
  return fmt::format("`{}` failed with an internal error (logged); the document is unchanged", what);
}

const nlohmann::json& result_value(const CommandResult& r) {
  static const nlohmann::json kNull;
  QV_ASSERT(r.has_value(), "result_value of a failed command");
  if (const auto* v = std::get_if<nlohmann::json>(&*r)) return *v;
  return kNull;
}

}  // namespace qv::engine
