// The one error value of the bundle store (saving, opening, autosave, recovery) and the I/O error of
// the file operations under it. An error's display text is the user's message; message texts are built
// where the failure happens and travel unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace qv::format {

// A failed file operation: the kind (a portable std::errc code, so callers can test it) and the text
// shown to the user.
struct IoError {
  std::error_code kind;
  std::string message;

  // The platform's error `code`, its text as the message.
  static IoError from(std::error_code code) { return {code, code.message()}; }
  // The current errno.
  static IoError from_errno();

  bool operator==(const IoError&) const = default;
};

// An error of the JSON reader or writer: the message, and the position in the text when the error was
// found while parsing bytes (not while reading records out of a parsed value).
struct JsonError {
  std::string message;
  std::optional<uint64_t> line;
  std::optional<uint64_t> column;

  bool operator==(const JsonError&) const = default;
};

// The highest manifest format version this build reads.
inline constexpr uint32_t kSupportedFormatVersion = 1;

class BundleError {
 public:
  enum class Kind : uint8_t { Corrupt, Unsupported, NewerVersion, Limit, Io, Json };

  static BundleError corrupt(std::string message) { return {Kind::Corrupt, std::move(message)}; }
  static BundleError unsupported(std::string message) { return {Kind::Unsupported, std::move(message)}; }
  static BundleError limit(std::string message) { return {Kind::Limit, std::move(message)}; }
  static BundleError newer_version(uint32_t found, uint32_t supported = kSupportedFormatVersion);
  static BundleError io(IoError error);
  static BundleError io(std::error_code code) { return io(IoError::from(code)); }
  static BundleError json(JsonError error);

  Kind kind() const { return kind_; }
  // The variant's own message (for Io the I/O error's text, for Json the error's text with its
  // position); for NewerVersion empty.
  const std::string& message() const { return message_; }
  // The I/O error's kind (Io only; empty otherwise).
  std::error_code io_kind() const { return io_kind_; }
  uint32_t found_version() const { return found_; }
  uint32_t supported_version() const { return supported_; }

  // The display text: "corrupt .qvdoc bundle: {}", "unsupported .qvdoc feature: {}", "bundle written by
  // a newer version (format {}, this build reads up to {})", "limit exceeded: {}", "I/O: {}",
  // "manifest JSON: {}".
  std::string text() const;

  bool operator==(const BundleError&) const = default;

 private:
  BundleError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
  std::error_code io_kind_;
  uint32_t found_ = 0;
  uint32_t supported_ = 0;
};

}  // namespace qv::format
