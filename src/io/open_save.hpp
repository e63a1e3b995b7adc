// Opening files as documents and saving documents as files, bytes in and bytes out: flat image formats
// open as one layer, and a document saves to a flat format as its composite; a .qvdoc bundle keeps the
// whole document both ways. Nothing here touches the file system.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "doc/document.hpp"

namespace qv::io {

struct OpenedDocument {
  doc::Document document;
  std::vector<std::string> notes;  // import notes, as the user reads them
};

// The format is found from the bytes. A bundle opens as the document it holds (ids kept); anything
// else as an 8-bit RGB document named `name` with one layer
// "Background" holding the picture. Errors are the codec's text.
base::expected<OpenedDocument, std::string> open_document(std::string_view name, std::span<const uint8_t> bytes);

struct SavedDocument {
  std::vector<uint8_t> bytes;
  std::vector<std::string> notes;
};

// The composite, encoded in the format the target name's extension names; for ".qvdoc" (any case) the
// whole document as a bundle with its thumbnail and preview.
base::expected<SavedDocument, std::string> save_document(const doc::Document& document, std::string_view target,
                                                         std::optional<uint8_t> jpeg_quality = std::nullopt);

}  // namespace qv::io
