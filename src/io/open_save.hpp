// Opening files as documents and saving documents as files, bytes in and bytes out. A file is told by
// its content (only the bundle also by its ".qvdoc" extension); a save by the target name's extension:
// the bundle keeps the whole document, the flat formats get the composite with a note per conversion.
// Nothing here touches the file system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/atomic_file.hpp"
#include "base/expected.hpp"
#include "codecs/image/codec.hpp"
#include "doc/document.hpp"
#include "io/camera_raw_import.hpp"
#include "io/open_progress.hpp"
#include "io/open_save_error.hpp"
#include "psd/stream.hpp"

namespace qv::format {
struct StoreCache;
}

namespace qv::io {

// The caller's cancel question and progress report (fraction 0..1), asked and called on the opening
// thread only while the open runs. Empty members never cancel and report nowhere.
struct OpenedDocument {
  doc::Document document;
  std::vector<std::string> notes;  // import notes, as the user reads them
};

// `name` is the path or file name the caller opens the file under (the bundle extension test). A bundle
// opens as the document it holds; a flat picture as a one-layer document named `name`; a camera raw
// file developed as `raw` says. Cancelling is honoured before anything is read and once the opener has
// finished.
base::expected<OpenedDocument, OpenSaveError> open_document(std::string_view name, std::span<const uint8_t> bytes,
                                                            const OpenProgress& progress = {},
                                                            const RawOpenSettings& raw = {});
// The same, for bytes the caller hands over: a PSD's model keeps views into this buffer instead of a
// copy, so the file is held once while it opens (read the file straight into the buffer).
base::expected<OpenedDocument, OpenSaveError> open_document(std::string_view name, psd::Buffer bytes,
                                                            const OpenProgress& progress = {},
                                                            const RawOpenSettings& raw = {});
// The same for the file's bytes given to the open to use up (a file read for it alone): a PSD hands
// the pages of the layer data it has decoded back as it goes, so the file and the document are never
// held whole side by side. The bytes are gone afterwards.
base::expected<OpenedDocument, OpenSaveError> open_document(std::string_view name, std::vector<uint8_t>&& bytes,
                                                            const OpenProgress& progress = {},
                                                            const RawOpenSettings& raw = {});

struct FlatExportOptions {
  codecs::EncodeOptions encode;  // quality 90 unless the user chose one
  bool large_document = false;   // the large-document layout for PSD targets
};

struct SavedDocument {
  std::vector<uint8_t> bytes;
  std::vector<std::string> notes;
};

// The file `target` names by its extension (the last piece after '.', '/' or '\', any ASCII case).
base::expected<SavedDocument, OpenSaveError> save_document(const doc::Document& document, std::string_view target,
                                                           const FlatExportOptions& options = {});

// The same written to the file at `path` atomically (a failure leaves a file there untouched). PSD and
// PSB files of layered documents are written by bands straight into the temporary file, never built in
// memory; they are refused before any work when the estimate of memory, disk space or time is beyond
// what there is (or an hour). Answers the notes; the errors are the save's and the file system's.
// `bundle_cache`, when given, is what the program keeps of this document between its `.qvdoc` saves: the
// save copies the frames of unchanged entries from the file the last save wrote, while it is still the
// file that save left, and then records this file there. Other file types leave it alone.
base::expected<std::vector<std::string>, OpenSaveError> save_document_to_file(const doc::Document& document,
                                                                              const std::filesystem::path& path,
                                                                              const FlatExportOptions& options = {},
                                                                              format::StoreCache* bundle_cache = nullptr);

// The same for a caller that owns where the file goes and how it is made atomic (the control port
// writes only beneath its root, through a folder descriptor): `write` makes the file with the fill it is
// given and answers the failure's text, or nothing. The banded writer's spill files and its disk
// estimate go by `spill_folder`.
// `bundle_cache` as above, with `bundle_file`, the path the writer's file has once it is in place (an
// empty path: the cache's frames are used but this file is not recorded).
using SaveFileWriter = std::function<std::optional<std::string>(const base::FileFill& fill)>;
base::expected<std::vector<std::string>, OpenSaveError> save_document_with(
    const doc::Document& document, std::string_view target, const std::filesystem::path& spill_folder,
    const SaveFileWriter& write, const FlatExportOptions& options = {}, format::StoreCache* bundle_cache = nullptr,
    const std::filesystem::path& bundle_file = {});

}  // namespace qv::io
