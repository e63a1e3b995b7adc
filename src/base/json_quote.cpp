/*
 * Turns a JSON value into one line of text for messages.
 */
#include "base/json_quote.hpp"

#include <nlohmann/json.hpp>

namespace qv::base {

std::string json_for_message(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace qv::base
