/*
 * Carries out the program's window-free file work and turns the outcome of the lower layers into
 * results whose failure is plain text. The free functions work on the path or bytes they are
 * given, while the AutomationServices members reach files through the automation layer with the
 * roots held in `workspace`. The command checks meet in judge_method: check_method stops there,
 * and admit_method goes on to resolve the file parameters it accepted. Document reading and
 * writing goes through the io layer, and file_opener wraps the same reader with cancel and
 * progress for the engine.
 */
#include "app/services.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/atomic_file.hpp"
#include "base/os.hpp"
#include "codecs/image/codec.hpp"
#include "commands/file_parameters.hpp"
#include "commands/prefs/pref_change.hpp"
#include "edit/documents/open.hpp"
#include "engine/engine.hpp"
#include "io/open_save.hpp"

namespace qv::app {

namespace {

// Asks whether `r` holds a value, not what the bool inside it says: a held false still counts as
// done.
ServiceResult text_of(const base::OsResult<bool>& r) {
  if (r) return std::nullopt;
  return r.error().text;
}

bool web_address(std::string_view t) {
  return t.starts_with("http://") || t.starts_with("https://") || t.starts_with("mailto:");
}

}  // namespace

ServiceResult write_file(const std::string& path, std::span<const uint8_t> bytes) {
  if (auto written = base::write_file_atomically(path, bytes); !written) return written.error().message;
  return std::nullopt;
}

ServiceResult append_file(const std::string& path, std::span<const uint8_t> bytes) {
  return text_of(base::append_to_file(path, bytes));
}

std::optional<std::vector<uint8_t>> read_preferences(const ConfigDir& config) {
  if (!config.dir) return std::nullopt;
  const std::string path = (std::filesystem::path(*config.dir) / "preferences.json").string();
  // Regular files only, read without blocking: a FIFO or device in its place is no preferences file.
  auto bytes = base::read_regular_file(path, kMaxPreferencesBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// The text of a failed write comes back unchanged, so the caller needs no second check of the
// folder.
ServiceResult write_preferences(const ConfigDir& config, std::span<const uint8_t> bytes) {
  if (!config.dir) return "no config directory";
  std::error_code ec;
  // create_directories returns true only when it made the folder, so the permissions of one that
  // already existed are left as the user set them. Parents made on the way are not narrowed, only
  // the last folder. `ec` is not examined: if the folder could not be made, the write below
  // reports it.
  if (std::filesystem::create_directories(*config.dir, ec))
    std::filesystem::permissions(*config.dir, std::filesystem::perms::owner_all, ec);
  return write_file((std::filesystem::path(*config.dir) / "preferences.json").string(), bytes);
}

base::expected<std::vector<uint8_t>, std::string> encode_png(uint32_t width, uint32_t height,
                                                             std::vector<uint8_t> rgba) {
  // Four channels of one byte each, so a 2 by 2 image takes 16 bytes of `rgba`. The buffer is
  // moved in, not copied.
  auto image = codecs::new_decoded_image(width, height, codecs::ImageColorType::Rgba, codecs::ImageSampleType::U8,
                                         std::move(rgba));
  if (!image) return base::unexpected(codecs::fmt_codec_error(image.error()));
  auto bytes = codecs::encode_image(*image, codecs::ImageFormat::Png, {});
  if (!bytes) return base::unexpected(codecs::fmt_codec_error(bytes.error()));
  return std::move(*bytes);
}

ServiceResult open_with_os(std::string_view target) {
  const std::string text(target);
  struct stat st {};
  // An option-looking name would be read by the opener as an option; a file must exist.
  const bool file = !text.starts_with('-') && ::stat(text.c_str(), &st) == 0;
  if (!web_address(text) && !file)
    return "cannot open `" + text + "`: only http, https and mailto addresses and existing files are opened";
  const std::string args[] = {text};
  if (auto started = base::spawn_detached("xdg-open", args); !started)
    return "cannot start xdg-open: " + started.error().text;
  return std::nullopt;
}

base::expected<std::pair<std::string, std::vector<uint8_t>>, std::string> AutomationServices::read_file(
    std::string_view path) const {
  auto bytes = automation::read_automation_file(workspace, path);
  if (!bytes) return base::unexpected(bytes.error().display());
  // The name is what follows the last slash: "in/photo.png" gives "photo.png", and a path without
  // a slash is the name as a whole.
  const size_t slash = path.rfind('/');
  std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  return std::pair{std::move(name), std::move(*bytes)};
}

ServiceResult AutomationServices::write_file(std::string_view path, std::span<const uint8_t> bytes) const {
  auto written = automation::write_automation_file(workspace, path, bytes);
  if (!written) return written.error().display();
  return std::nullopt;
}

base::expected<std::vector<std::string>, std::string> AutomationServices::save_document(
    const doc::Document& document, std::string_view path, codecs::TiffCompression tiff_compression,
    format::StoreCache* bundle_cache) const {
  // A bad path is refused before the time to encode is spent.
  if (auto valid = automation::validate_automation_path(path); !valid) return base::unexpected(valid.error().display());
  std::error_code ec;
  std::filesystem::path spill = std::filesystem::temp_directory_path(ec);
  // temp_directory_path fails when, for example, TMPDIR names no folder; the save then goes on
  // with /tmp instead of ending here.
  if (ec) spill = "/tmp";
  io::FlatExportOptions options;
  options.encode.tiff_compression = tiff_compression;
  // Where the file lands beneath the write root, so that the next save of the document finds it (and
  // reads it only while it is still the file this save wrote).
  std::filesystem::path landed;
  // Resolved only for a save with a bundle cache. A failure leaves `landed` empty and is not
  // reported here, because the write in the callback below goes through the workspace itself and
  // returns its own error.
  if (bundle_cache)
    if (auto resolved = automation::resolve_automation_path(workspace, path, true)) landed = std::move(*resolved);
  // The io layer receives a callback instead of an open file: it passes a fill, and the automation
  // layer applies that fill to the destination beneath the write root. The callback captures
  // `path` and this object by reference, so it must not be kept beyond the call.
  auto saved = io::save_document_with(
      document, path, spill,
      [&](const base::FileFill& fill) -> ServiceResult {
        if (auto written = automation::write_automation_file_with(workspace, path, fill); !written)
          return written.error().display();
        return std::nullopt;
      },
      options, bundle_cache, landed);
  if (!saved) return base::unexpected(saved.error().text());
  return std::move(*saved);
}

namespace {

// Whether `path` names a file beneath the write root once symbolic links that exist are followed: the
// history log appends there, so a client may point it nowhere else.
bool beneath_write_root(const std::string& path, const automation::AutomationWorkspace& ws) {
  // A relative path is refused because it would be resolved against the process's working
  // directory, not the write root. Without a write root no log path is accepted.
  if (!ws.write_root || path.empty() || path.front() != '/') return false;
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::weakly_canonical(std::filesystem::absolute(ws.write_root->path, ec), ec);
  if (ec) return false;
  // weakly_canonical follows links in the part that exists and tidies the rest by text, so a log
  // file not yet made can be judged, and "/a/out/../h.log" is seen as "/a/h.log".
  const std::filesystem::path target = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
  if (ec) return false;
  // Compares whole path components, not characters. With root "/a/out", "/a/out/h.log" uses up the
  // root and leaves "h.log", so it passes; "/a/output/h.log" differs at the second name and fails.
  // The root itself leaves nothing over and fails too, as it is the folder and not a file in it.
  const auto [r, t] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
  return r == root.end() && t != target.end();
}

}  // namespace

base::expected<std::string, std::string> AutomationServices::client_path(std::string_view path,
                                                                         bool write) const {
  auto relative = automation::client_relative_path(workspace, path, write);
  if (!relative) return base::unexpected(relative.error().display());
  return std::move(*relative);
}

ServiceResult AutomationServices::check_method(std::string_view id, const nlohmann::json& params) const {
  return judge_method(id, params, automation::FileParameters::Refused);
}

base::expected<nlohmann::json, std::string> AutomationServices::admit_method(std::string_view id,
                                                                             nlohmann::json params) const {
  // Judged on the parameters as the client sent them, before the call below moves them away and
  // replaces its file parameters.
  if (ServiceResult refused = judge_method(id, params, automation::FileParameters::Resolved))
    return base::unexpected(std::move(*refused));
  auto resolved =
      automation::resolve_file_parameters(workspace, commands::file_parameters(), id, std::move(params));
  if (!resolved) return base::unexpected(resolved.error().display());
  return std::move(*resolved);
}

// Judges in two stages: first the request by itself, then, with an engine, the preferences the
// command would leave. The engine is reached through a const pointer and the outcome is worked out
// apart in `after`, so a refused command changes nothing.
ServiceResult AutomationServices::judge_method(std::string_view id, const nlohmann::json& params,
                                               automation::FileParameters files) const {
  auto verdict = automation::check_control_command(commands::file_parameters(), id, params, files);
  if (!verdict) return verdict.error().display();
  if (engine)
    if (auto after = commands::preferences_after_change(*engine, id, params)) {
      verdict = automation::check_preference_result(id, engine->preferences, engine->color_settings,
                                                    after->preferences, after->color_settings);
      if (!verdict) return verdict.error().display();
      const std::string& log = after->preferences.history_log.file_path;
      // Only a log path that this command changes is held to the write root. One already set
      // elsewhere does not block a change to other preferences, and an empty path passes.
      if (log != engine->preferences.history_log.file_path && !log.empty() && !beneath_write_root(log, workspace))
        return "`historyLog.filePath` must name a file inside the automation write root";
    }
  return std::nullopt;
}

base::expected<std::pair<std::vector<uint8_t>, std::vector<std::string>>, std::string> encode_document(
    const doc::Document& document, std::string_view name, std::optional<uint8_t> jpeg_quality) {
  io::FlatExportOptions options;
  // Out-of-range qualities are pulled in, not refused: 0 becomes 1 and 250 becomes 100. Without a
  // value the encoder options keep their default.
  if (jpeg_quality) options.encode.quality = std::clamp<uint8_t>(*jpeg_quality, 1, 100);
  auto saved = io::save_document(document, name, options);
  if (!saved) return base::unexpected(saved.error().text());
  return std::make_pair(std::move(saved->bytes), std::move(saved->notes));
}

base::expected<std::pair<doc::Document, std::vector<std::string>>, std::string> import_document(
    std::string_view name, std::span<const uint8_t> bytes, const prefs::RawDefaults& raw) {
  // The empty third argument is the progress: this import has no cancel check and reports no
  // progress, unlike the one from file_opener.
  auto opened = io::open_document(name, bytes, {}, edit::raw_open_settings(raw));
  if (!opened) return base::unexpected(opened.error().text());
  return std::make_pair(std::move(opened->document), std::move(opened->notes));
}

engine::DocumentOpener file_opener() {
  // The lambda captures nothing, so the opener can outlive this call and be used from another
  // thread; what it needs arrives with each call in `callbacks`.
  return [](std::string_view name, std::span<const uint8_t> bytes,
            const engine::OpenCallbacks& callbacks) -> base::expected<engine::OpenedFile, engine::OpenFailure> {
    const io::OpenProgress progress{callbacks.cancelled, callbacks.progress};
    const io::RawOpenSettings raw = edit::raw_open_settings(callbacks.raw_defaults);
    // The bytes of a file read for this open alone are used up rather than copied.
    auto opened = callbacks.file_bytes ? io::open_document(name, std::move(*callbacks.file_bytes), progress, raw)
                                       : io::open_document(name, bytes, progress, raw);
    // Cancelling is flagged apart from the text, so the caller can tell a stopped open from a
    // failed one without reading the message.
    if (!opened)
      return base::unexpected(engine::OpenFailure{opened.error().kind == io::OpenSaveError::Kind::Cancelled,
                                                  opened.error().text()});
    return engine::OpenedFile{std::move(opened->document), std::move(opened->notes)};
  };
}

}  // namespace qv::app
