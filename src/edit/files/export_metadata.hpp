// The XMP packet an exported file carries: none, a fresh packet with only the copyright (and, on request,
// the contact) fields of the document's packet, or the stored packet unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "codecs/web/web_settings.hpp"

namespace qv::doc {
struct Document;
}  // namespace qv::doc

namespace qv::edit {

std::optional<std::vector<uint8_t>> export_metadata_packet(const doc::Document& document,
                                                           codecs::WebMetadata kind);

}  // namespace qv::edit
