// The control token: where it comes from at start-up and the handshake every connection opens with.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>

#include "automation/security.hpp"
#include "base/json_text.hpp"
#include "base/text.hpp"

namespace qv::automation {

namespace {

bool is_hex_token(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

AutomationError io_at(const std::string& path, const base::OsError& e) {
  return AutomationError::io_error(path + ": " + e.text, e.kind);
}

// A token file is a few bytes; anything much larger is not one.
constexpr uint64_t kMaxTokenFileBytes = 64 * 1024;

}  // namespace

std::string AutomationError::display() const { return kind == Kind::Io ? "I/O: " + text : text; }

AutomationResult<std::string> generate_control_token() {
  std::array<uint8_t, 32> bytes{};
  if (auto r = base::fill_random(bytes); !r)
    return base::unexpected(AutomationError::io_error("random source: " + r.error().text, r.error().kind));
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

AutomationResult<std::string> read_control_token_file(const std::string& path) {
  // Opened without blocking, so a FIFO put in the file's place cannot stall start-up.
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return base::unexpected(io_at(path, base::os_error(errno)));
  // The token is a password: a file that other users can read (or write) gives it away, so it is
  // refused rather than used, and the message says how to mend it.
  struct stat st{};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0)
    return base::unexpected(AutomationError::message(
        "control token file " + path + " can be read or changed by other users; make it readable by its owner only (chmod 600)"));
  auto bytes = base::read_regular_file(fd.get(), kMaxTokenFileBytes);
  if (!bytes) return base::unexpected(io_at(path, bytes.error()));
  const std::string text(bytes->begin(), bytes->end());
  if (!base::is_valid_utf8(text))
    return base::unexpected(AutomationError::io_error(path + ": stream did not contain valid UTF-8",
                                                      base::IoKind::InvalidData));
  const std::string_view t = base::trim_unicode_space(text);
  if (!is_hex_token(t)) return base::unexpected(AutomationError::message(std::string(kTokenFormatText)));
  return std::string(t);
}

AutomationResult<bool> create_control_token_file(const std::string& path, const std::string& token) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return base::unexpected(io_at(parent.string(), base::os_error(ec.value())));
  }
  // Owner-only from the moment it exists: the token is a password.
  base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return base::unexpected(io_at(path, base::os_error(errno)));
  const std::string text = token + "\n";
  if (auto w = base::write_all(fd.get(), {reinterpret_cast<const uint8_t*>(text.data()), text.size()}); !w)
    return base::unexpected(io_at(path, w.error()));
  return true;
}

AutomationResult<std::string> configure_control_auth(const std::optional<std::string>& token,
                                                     const std::optional<std::string>& token_file) {
  if (token) {
    if (token_file)
      return base::unexpected(
          AutomationError::message("use either a control token or a control token file, not both"));
    if (!is_hex_token(*token)) return base::unexpected(AutomationError::message(std::string(kTokenFormatText)));
    return base::ascii_lower(*token);
  }
  auto generated = generate_control_token();
  if (!generated) return generated;
  if (!token_file) return generated;

  auto exists = [](const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
  };
  auto read = read_control_token_file(*token_file);
  if (read) return base::ascii_lower(*read);
  if (read.error().kind == AutomationError::Kind::Message || exists(*token_file)) return read;
  auto created = create_control_token_file(*token_file, *generated);
  if (created) return generated;
  if (!exists(*token_file)) return base::unexpected(created.error());
  // Another process made the file meanwhile: its token wins.
  auto again = read_control_token_file(*token_file);
  if (!again) return again;
  return base::ascii_lower(*again);
}

AuthCheck check_auth_request(std::string_view line, std::string_view token) {
  auto parsed = base::parse_json_text(line);
  nlohmann::json id = nullptr;
  bool accepted = false;
  if (parsed && parsed->is_object()) {
    const nlohmann::json& v = *parsed;
    if (auto it = v.find("id"); it != v.end()) id = *it;
    const std::string* presented = nullptr;
    if (auto p = v.find("params"); p != v.end() && p->is_object())
      if (auto t = p->find("token"); t != p->end() && t->is_string()) presented = t->get_ptr<const std::string*>();
    auto m = v.find("method");
    const bool method_ok = m != v.end() && m->is_string() && *m == "auth";
    if (method_ok && token.size() == 64 && presented && presented->size() == 64) {
      // Every byte is looked at, so the time taken says nothing about where a guess went wrong.
      unsigned diff = 0;
      for (size_t i = 0; i < 64; ++i)
        diff |= static_cast<unsigned char>((*presented)[i]) ^ static_cast<unsigned char>(token[i]);
      accepted = diff == 0;
    }
  }
  AuthCheck out;
  out.authenticated = accepted;
  out.reply = nlohmann::json::object();
  out.reply["id"] = std::move(id);
  out.reply["ok"] = accepted;
  if (accepted)
    out.reply["result"] = {{"authenticated", true}};
  else
    out.reply["error"] = "authentication required";
  return out;
}

}  // namespace qv::automation
