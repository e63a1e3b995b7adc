#include "edit/files/export_metadata.hpp"

#include <nlohmann/json.hpp>
#include <string>

#include "codecs/web/xmp_info.hpp"
#include "doc/document.hpp"

namespace qv::edit {

std::optional<std::vector<uint8_t>> export_metadata_packet(const doc::Document& document,
                                                           codecs::WebMetadata kind) {
  const std::optional<std::string>& stored = document.metadata.xmp;
  if (!stored || kind == codecs::WebMetadata::None) return std::nullopt;
  if (kind == codecs::WebMetadata::All) return std::vector<uint8_t>(stored->begin(), stored->end());
  const nlohmann::json read = codecs::parse_xmp_file_info(*stored);
  nlohmann::json kept = nlohmann::json::object();
  const auto keep = [&](const char* key) {
    if (read.is_object() && read.contains(key)) kept[key] = read[key];
  };
  keep("copyright");
  keep("copyrightStatus");
  keep("copyrightUrl");
  if (kind == codecs::WebMetadata::CopyrightAndContact) {
    keep("author");
    keep("authorTitle");
  }
  if (kept.empty()) return std::nullopt;
  const std::string packet = codecs::write_xmp_file_info(std::nullopt, kept);
  return std::vector<uint8_t>(packet.begin(), packet.end());
}

}  // namespace qv::edit
