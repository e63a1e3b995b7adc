// The platform services that need no window: writing, appending and reading files, the preferences
// file, PNG encoding of RGBA buffers, handing a file or web address to the desktop, and the automation
// file and command checks. Every member reports failure as a text ready to show, never by ending the
// process.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_dirs.hpp"
#include "automation/security.hpp"
#include "base/expected.hpp"
#include "codecs/image/codec.hpp"
#include "engine/open_job.hpp"

namespace qv::doc {
struct Document;
}
namespace qv::format {
struct StoreCache;
}
namespace qv::engine {
struct Catalogue;
struct Engine;
}

namespace qv::app {

using ServiceResult = std::optional<std::string>;  // absent: done; otherwise the error text

// Replaces the file atomically (base::write_file_atomically): missing folders are made, the old file
// stays whole on failure.
ServiceResult write_file(const std::string& path, std::span<const uint8_t> bytes);
// Appends, creating a missing file; never truncates.
ServiceResult append_file(const std::string& path, std::span<const uint8_t> bytes);

// Largest preferences file read; a larger one is treated as unreadable.
inline constexpr uint64_t kMaxPreferencesBytes = 16u << 20;
// The bytes of "preferences.json", or nothing without a folder or on any read error.
std::optional<std::vector<uint8_t>> read_preferences(const ConfigDir& config);
// "no config directory" without a folder; the folder is created (owner-only) when missing.
ServiceResult write_preferences(const ConfigDir& config, std::span<const uint8_t> bytes);

// PNG bytes of an 8-bit RGBA buffer, or the codec's text (a buffer of the wrong length included).
base::expected<std::vector<uint8_t>, std::string> encode_png(uint32_t width, uint32_t height,
                                                             std::vector<uint8_t> rgba);

// Hands an http(s) or mailto address, or an existing file, to the desktop's opener (`xdg-open`, run by
// argument vector, never through a shell); returns once it has started. Anything else is refused.
ServiceResult open_with_os(std::string_view target);

// The automation members, present only with a control port.
struct AutomationServices {
  automation::AutomationWorkspace workspace;
  // The engine whose preferences a client's preference change is judged against; none judges only the
  // request's spelling.
  const engine::Engine* engine = nullptr;

  // (file name, bytes) of a file beneath the read root, or the error text.
  base::expected<std::pair<std::string, std::vector<uint8_t>>, std::string> read_file(std::string_view path) const;
  ServiceResult write_file(std::string_view path, std::span<const uint8_t> bytes) const;
  // The document saved as the file kind of `path` beneath the write root, atomically: the notes, or the
  // text. Layered PSD and PSB files are written by bands straight into the file (their spill files in
  // the system's temporary folder), TIFF files strip by strip with `tiff_compression`, never built in
  // memory first; a .qvdoc with the document's kept `bundle_cache` when one is given.
  base::expected<std::vector<std::string>, std::string> save_document(
      const doc::Document& document, std::string_view path,
      codecs::TiffCompression tiff_compression = codecs::TiffCompression::Deflate,
      format::StoreCache* bundle_cache = nullptr) const;
  // The path a client names for a file the window's browser chose, beneath the write root (`write`)
  // or the read root (automation::client_relative_path), or the refusal.
  base::expected<std::string, std::string> client_path(std::string_view path, bool write) const;
  // The command policy of the control port, for callers that run the parameters as they are: a filled
  // file parameter is refused.
  ServiceResult check_method(std::string_view id, const nlohmann::json& params) const;
  // The same for a command a client sends itself: the parameters to run it with, every file parameter
  // resolved beneath the roots (automation::resolve_file_parameters), or the refusal.
  base::expected<nlohmann::json, std::string> admit_method(std::string_view id, nlohmann::json params) const;

 private:
  ServiceResult judge_method(std::string_view id, const nlohmann::json& params,
                             automation::FileParameters files) const;
};

// The document as the bytes of the file type `name`'s extension names, at a JPEG quality (1..100) when
// given: the bytes and the notes, or the text.
base::expected<std::pair<std::vector<uint8_t>, std::vector<std::string>>, std::string> encode_document(
    const doc::Document& document, std::string_view name, std::optional<uint8_t> jpeg_quality);

// The window's reader of document files on its own thread (ui::PlatformServices::import_document): a
// camera raw file as the raw defaults say; the document and its notes, or the error's display text.
base::expected<std::pair<doc::Document, std::vector<std::string>>, std::string> import_document(
    std::string_view name, std::span<const uint8_t> bytes, const prefs::RawDefaults& raw);

// Every file kind the program opens, as the opener of edit::start_open_job: cancel and progress pass
// through, errors arrive as their display text.
engine::DocumentOpener file_opener();

}  // namespace qv::app
