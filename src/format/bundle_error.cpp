/*
 * Builds the error values of bundle reading and writing and turns them into text. The factories
 * store a kind with a message or, for a newer version, two numbers; text() adds the prefix for the
 * kind when asked.
 */
#include "format/bundle_error.hpp"

#include <cerrno>

namespace qv::format {

// Call it straight after the failed call, before another can change errno.
IoError IoError::from_errno() { return from(std::error_code(errno, std::generic_category())); }

BundleError BundleError::newer_version(uint32_t found, uint32_t supported) {
  BundleError e(Kind::NewerVersion, {});
  e.found_ = found;
  e.supported_ = supported;
  return e;
}

BundleError BundleError::io(IoError error) {
  BundleError e(Kind::Io, std::move(error.message));
  e.io_kind_ = error.kind;
  return e;
}

BundleError BundleError::json(JsonError error) {
  std::string text = std::move(error.message);
  if (error.line && error.column)
    text += " at line " + std::to_string(*error.line) + " column " + std::to_string(*error.column);
  return {Kind::Json, std::move(text)};
}

std::string BundleError::text() const {
  switch (kind_) {
    case Kind::Corrupt: return "corrupt .qvdoc bundle: " + message_;
    case Kind::Unsupported: return "unsupported .qvdoc feature: " + message_;
    case Kind::NewerVersion:
      return "bundle written by a newer version (format " + std::to_string(found_) + ", this build reads up to " +
             std::to_string(supported_) + ")";
    case Kind::Limit: return "limit exceeded: " + message_;
    case Kind::Io: return "I/O: " + message_;
    case Kind::Json: return "manifest JSON: " + message_;
  }
  // Reached for a kind outside the cases above.
  return message_;
}

}  // namespace qv::format
