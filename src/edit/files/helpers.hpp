// The routines every file-handling command shares: the required text parameter, the input list of a
// batch command, reading and opening a file, encoding a document for a path and writing it there
// atomically, and the path texts that output names are built from. Paths are UTF-8 text in which "/"
// and "\" both separate components.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/expected.hpp"
#include "codecs/image/codec.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"
#include "io/camera_raw_import.hpp"

namespace qv::doc {
struct Document;
}  // namespace qv::doc

namespace qv::format {
struct StoreCache;
}
namespace qv::engine {
struct DocumentSlot;
}

namespace qv::edit {

// The value under `key` when `params` is an object holding a non-empty string there; otherwise
// InvalidParams `missing "{key}"` for `id`.
base::expected<std::string, engine::CommandError> required_str_param(const nlohmann::json& params,
                                                                     std::string_view key, std::string_view id);

// "quality" when it holds a finite number; no range check.
std::optional<double> quality_param(const nlohmann::json& params);
// "tiffCompression", the compression of a TIFF file a save writes: Deflate when absent, the text of the
// refusal when it is not one of the names.
base::expected<codecs::TiffCompression, std::string> tiff_compression_param(const nlohmann::json& params);
// The encoder quality 1..100 of a 0..12 quality: round(clamp(q, 0, 12) / 12 × 99 + 1).
uint8_t encoder_quality(double quality);

// The text after the last "/" or "\" (the whole text without one).
std::string_view last_path_component(std::string_view path);
// The last component without the text from its last "." (whole when there is no dot or its only dot
// comes first).
std::string file_stem(std::string_view path);
// The text after the last component's last "." with A..Z lower-cased; none without a dot, or when the
// dot is the component's first or last character.
std::optional<std::string> lowercase_extension(std::string_view path);
// The name alone for an empty folder; folder and name with one "/" between unless the folder already
// ends with "/" or "\".
std::string join_output_path(std::string_view folder, std::string_view name);
// Where an export beside a saved document goes: the document file's folder, its stem, a dot and
// `extension`. None when that names the document's own file (a PNG exported as PNG), which an export
// never writes over.
std::optional<std::string> beside_document_path(std::string_view document_path, std::string_view extension);
// Whether `text` can stand as a file extension a command appends to a name it builds: 1 to 16 ASCII
// letters and digits, so that no separator, dot or ".." reaches the path.
bool is_plain_extension(std::string_view text);
// One path component from a layer or document name: letters and numbers of every script, space, "-",
// "." and "_" stay, every other character becomes "_"; surrounding white space and then leading and
// trailing dots go; an empty result is "layer". Never a separator, never "." or "..".
std::string sanitize_file_name(std::string_view text);
// The stems of the files one export writes: each call gives `stem` itself the first time and
// "{stem}_2", "{stem}_3", … after that, so two outputs of one name never overwrite each other. Stems are
// compared without ASCII case, as a case-insensitive file system would.
class UniqueFileStems {
 public:
  std::string take(std::string_view stem);

 private:
  std::unordered_set<std::string> used_;
};
// qvdoc, psd or psb.
bool is_layered_document_path(std::string_view path);

// The whole file; Failed "{path}: {error}".
base::expected<std::vector<uint8_t>, engine::CommandError> read_file_bytes(const std::string& path);
// The bytes as a document (the path names it), a camera raw file as `raw` says; import notes are
// dropped. Failed "{path}: {error}".
base::expected<doc::Document, engine::CommandError> open_document_file(const std::string& path,
                                                                       std::span<const uint8_t> bytes,
                                                                       const io::RawOpenSettings& raw = {});

struct EncodedFile {
  std::vector<uint8_t> bytes;
  std::vector<std::string> notes;
};
// The file the path's extension names, with the encoder quality of `quality` (0..12) when given.
// Failed "{path}: {error}".
base::expected<EncodedFile, engine::CommandError> encode_document_for_path(const doc::Document& document,
                                                                           const std::string& path,
                                                                           std::optional<double> quality);
// Encodes, then writes atomically; returns the export notes. Nothing is written when encoding fails,
// and a failed write leaves any file at the path unchanged. PSD, PSB, TIFF and .qvdoc files are written
// into the file as they are made (a TIFF with `tiff_compression`), never held whole in memory; a
// .qvdoc with the document's kept `bundle_cache` (io::save_document_to_file) when one is given.
base::expected<std::vector<std::string>, engine::CommandError> save_document_to_path(
    const doc::Document& document, const std::string& path, std::optional<double> quality,
    codecs::TiffCompression tiff_compression = codecs::TiffCompression::Deflate,
    format::StoreCache* bundle_cache = nullptr);

// The slot's kept .qvdoc save cache, made on first use: what the program's saves of that document
// lend to io's save so that the second save copies what did not change.
format::StoreCache& bundle_cache(engine::DocumentSlot& slot);

// `relative` (a name a document made, such as an asset's "icons/a.png") joined to `folder`, when it stays
// inside: no absolute path, no drive or stream colon, no ".." component, and no component that already
// exists as a symbolic link (which could point outside). Failed "{relative}: the name leaves the output
// folder" otherwise.
base::expected<std::string, engine::CommandError> contained_output_path(const std::string& folder,
                                                                        std::string_view relative);

// "input" (or, only when "input" is absent, "files"): a folder to list, or an array whose strings are
// taken in order. Anything else is InvalidParams `missing "input" (folder or array of files)`.
base::expected<std::vector<std::string>, engine::CommandError> batch_input_files(const nlohmann::json& params,
                                                                                 std::string_view id);

// Availability of the filter-like commands that need pixels: a raster layer, or a smart object with a
// rendered cache.
engine::Availability require_filterable_layer(const engine::Engine& engine);

}  // namespace qv::edit
