// What keeps control clients inside their bounds: the shared control token and the handshake that
// checks it, the automation workspace (a read root and a write root held open as folder handles) with
// its path rules and its reads and writes beneath the roots, and the policy that refuses commands which
// would reach the file system through paths the client names.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/atomic_file.hpp"
#include "base/expected.hpp"
#include "base/os.hpp"
#include "engine/file_parameters.hpp"

namespace qv::prefs {
struct Preferences;
struct ColorSettings;
}  // namespace qv::prefs

namespace qv::automation {

struct AutomationError {
  enum class Kind : uint8_t { Message, Io };
  Kind kind = Kind::Message;
  std::string text;
  base::IoKind io = base::IoKind::Other;  // Io only

  static AutomationError message(std::string text) { return {Kind::Message, std::move(text), {}}; }
  static AutomationError io_error(std::string text, base::IoKind kind = base::IoKind::Other) {
    return {Kind::Io, std::move(text), kind};
  }
  // What the user sees: Io errors read "I/O: {text}".
  std::string display() const;
};

template <typename T>
using AutomationResult = base::expected<T, AutomationError>;

// ---------------------------------------------------------------- control token

inline constexpr std::string_view kTokenFormatText =
    "control token must contain exactly 64 hexadecimal characters";

// 64 lowercase hexadecimal characters from 32 bytes of the kernel's random source; fails only when that
// source does.
AutomationResult<std::string> generate_control_token();

// The trimmed 64 hexadecimal characters of a token file, as found (case not folded). The file must be a
// regular file of reasonable size; a folder or a FIFO is refused without blocking.
AutomationResult<std::string> read_control_token_file(const std::string& path);
// Creates the file exclusively (missing parent folders too), readable by its owner only, holding the
// token and one line feed.
AutomationResult<bool> create_control_token_file(const std::string& path, const std::string& token);

// The token in force: a supplied token (64 hex digits, lowercased), else the token file's (created with
// a fresh token when missing), else a fresh token. Both a token and a token file are an error.
AutomationResult<std::string> configure_control_auth(const std::optional<std::string>& token,
                                                     const std::optional<std::string>& token_file);

struct AuthCheck {
  nlohmann::json reply;  // complete reply object: id, ok, result or error
  bool authenticated = false;
};
// The handshake: {"method":"auth","params":{"token":...}} whose token equals the configured one. The
// comparison always looks at all 64 bytes.
AuthCheck check_auth_request(std::string_view line, std::string_view token);

// ---------------------------------------------------------------- workspace

// An open folder handle shared by everything that reads or writes beneath it.
struct AutomationRoot {
  base::UniqueFd dir;
  std::string path;  // as configured, for messages
  // For the write root: while it lives, every atomic file write beneath it walks there from the
  // handle without following links (base::confine_writes_beneath), so a folder a client swaps for a
  // link after resolve_automation_path checked the path is refused when the command writes.
  std::shared_ptr<const void> confinement = nullptr;
};

struct AutomationWorkspace {
  std::shared_ptr<const AutomationRoot> read_root;
  std::shared_ptr<const AutomationRoot> write_root;
};

// No path: no root. An empty path or one that is not an openable folder is an error. The "write" root
// confines the writes beneath it.
AutomationResult<std::shared_ptr<const AutomationRoot>> open_automation_root(
    const std::optional<std::string>& path, std::string_view label);
AutomationResult<AutomationWorkspace> configure_automation_workspace(
    const std::optional<std::string>& read_root, const std::optional<std::string>& write_root);

// The path unchanged, or "automation path rejected: {reason}: `{path}`".
AutomationResult<std::string> validate_automation_path(std::string_view path);

// The path a command opens itself for `path` beneath the read root (`write` false) or the write root:
// the path rules first, then the longest part that exists resolved beneath the root's handle (links
// followed only while they stay beneath it; a read needs all of it to exist), and for a folder each of
// its entries the same way, at every depth; then the root's real path joined with `path`.
AutomationResult<std::string> resolve_automation_path(const AutomationWorkspace& ws, std::string_view path,
                                                      bool write);

// The other way: the path a client names for `path`, an absolute path the window's own file browser
// chose, relative to the read root (`write` false) or the write root, as its real or configured path
// begins it; refused when it lies elsewhere. Only the text is judged: the file is reached afterwards
// through the root's handle, by the doors of the client's own requests.
AutomationResult<std::string> client_relative_path(const AutomationWorkspace& ws, std::string_view path,
                                                   bool write);

// Largest file a client may read through the read root.
inline constexpr uint64_t kMaxAutomationReadBytes = uint64_t{2} << 30;

// The bytes of a regular file beneath the read root.
AutomationResult<std::vector<uint8_t>> read_automation_file(const AutomationWorkspace& ws,
                                                            std::string_view path);
// Writes through an exclusive temporary sibling, a flush and a rename beneath the write root: the target
// is either untouched or wholly replaced, and no temporary file survives a failure.
AutomationResult<bool> write_automation_file(const AutomationWorkspace& ws, std::string_view path,
                                             std::span<const uint8_t> data);
// The same for content written by `fill` into the open temporary file (opened for reading and writing),
// for files too large to build in memory first. A failure of `fill` is the write's failure.
AutomationResult<bool> write_automation_file_with(const AutomationWorkspace& ws, std::string_view path,
                                                  const base::FileFill& fill);

// ---------------------------------------------------------------- command policy

// What a command that the policy turns down whole by its id would do (reach files no parameter names,
// start another program), as the words after "it would"; nothing for a command it does not refuse so.
std::optional<std::string_view> refused_command_effect(std::string_view id);
// The refusal text of a command turned down whole for what it would do:
// "automation command `{id}` is disabled for control clients: it would {effect}".
std::string command_refusal(std::string_view id, std::string_view effect);
// The refusal text of a command turned down for one of its file parameters.
std::string file_parameter_refusal(std::string_view id, std::string_view member, std::string_view why);

// The verdict on a command id and its parameters by the fixed rules: allowed and refused commands,
// the file commands that open a browser, and the protected preference sections. The working-space
// names are data for every command: a space that is a file is withheld where it resolves
// (edit::working_space_withheld).
AutomationResult<bool> check_ambient_path_command(std::string_view id, const nlohmann::json& params);

// How a caller treats the file parameters the catalogue's file table names. Resolved: it runs the
// command with resolve_file_parameters's parameters, so a filled one must be a path the workspace rules
// accept (and a required one must be there). Refused: it cannot resolve them (a step that an event
// sets off, a gesture in the window), so a filled file parameter is refused.
enum class FileParameters : uint8_t { Resolved, Refused };

// What the control port applies before it runs a command: the fixed rules; a preference change of the
// additional plug-ins folder; every "file." command that neither is a known one without files nor has
// rows in the file table (the full catalogue's is commands::file_parameters); and each file parameter
// of the table as `files` says. Every other parameter
// is data. A refusal for a parameter names it.
AutomationResult<bool> check_control_command(std::span<const engine::FileParameter> table,
                                             std::string_view id, const nlohmann::json& params,
                                             FileParameters files = FileParameters::Refused);

// The parameters the command runs with: check_control_command's verdict (Resolved), then every filled
// file parameter (a text, or each text of an array) replaced by the path it names beneath the read or
// write root (resolve_automation_path). A refusal names the parameter.
AutomationResult<nlohmann::json> resolve_file_parameters(const AutomationWorkspace& ws,
                                                         std::span<const engine::FileParameter> table,
                                                         std::string_view id, nlohmann::json params);

// The verdict on a preference change by what it would leave in the records, whatever form the request
// took (a whole-record or section value, a values map, a reset): refused when the additional plug-ins
// folder (which code the editor loads), the colour settings or the script events (steps and script
// files run on events) would differ from what they are now.
AutomationResult<bool> check_preference_result(std::string_view id, const prefs::Preferences& now,
                                               const prefs::ColorSettings& now_colors,
                                               const prefs::Preferences& after,
                                               const prefs::ColorSettings& after_colors);

}  // namespace qv::automation
