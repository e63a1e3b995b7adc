// The metadata an exported file carries: none, a fresh packet with only the copyright (and, on request,
// the contact) fields of the document's packet or, where it has none, of its EXIF block, or the stored
// packet and EXIF block unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "codecs/web/web_settings.hpp"
namespace qv::doc {
struct Document;
}  // namespace qv::doc

namespace qv::prefs {
enum class ExportMetadata : uint8_t;
}  // namespace qv::prefs

namespace qv::edit {

std::optional<std::vector<uint8_t>> export_metadata_packet(const doc::Document& document,
                                                           codecs::WebMetadata kind);
// What the Export preference's "metadata" keeps.
codecs::WebMetadata export_metadata_kind(prefs::ExportMetadata preference);
// Gives `out`, the export copy of `source`, the packet and EXIF block that `kind` keeps.
void keep_export_metadata(doc::Document& out, const doc::Document& source, codecs::WebMetadata kind);

}  // namespace qv::edit
