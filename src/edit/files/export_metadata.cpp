#include "edit/files/export_metadata.hpp"

#include <nlohmann/json.hpp>
#include <string>

#include "codecs/image/orientation.hpp"
#include "codecs/web/xmp_info.hpp"
#include "doc/document.hpp"
#include "prefs/preferences.hpp"

namespace qv::edit {

namespace {

constexpr uint16_t kExifArtist = 315, kExifCopyright = 33432;

// A field that is absent, not a string or empty counts as not filled. The type test has to come
// before get_ref, which throws on a mismatch.
bool filled(const nlohmann::json& info, const char* key) {
  const auto it = info.find(key);
  return it != info.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

}  // namespace

std::optional<std::vector<uint8_t>> export_metadata_packet(const doc::Document& document,
                                                           codecs::WebMetadata kind) {
  const std::optional<std::string>& stored = document.metadata.xmp;
  if (kind == codecs::WebMetadata::None) return std::nullopt;
  if (kind == codecs::WebMetadata::All) {
    if (!stored) return std::nullopt;
    return std::vector<uint8_t>(stored->begin(), stored->end());
  }
  const nlohmann::json read =
      codecs::parse_xmp_file_info(stored ? std::optional<std::string_view>(*stored) : std::nullopt);
  nlohmann::json kept = nlohmann::json::object();
  const auto keep = [&](const char* key) {
    if (filled(read, key)) kept[key] = read[key];
  };
  keep("copyright");
  keep("copyrightUrl");
  // value() falls back to "unknown" for an absent key, so the lookup below runs only when the key
  // exists; operator[] on a const object must not be given a missing key.
  if (read.value("copyrightStatus", "unknown") != "unknown")
    kept["copyrightStatus"] = read["copyrightStatus"];
  if (kind == codecs::WebMetadata::CopyrightAndContact) {
    keep("author");
    keep("authorTitle");
  }
  // A camera records the copyright and the photographer in its EXIF block, which only "all" carries: a
  // file that no editor has given a packet keeps them in the fresh one.
  const doc::SharedBytes& exif = document.metadata.exif;
  const auto from_exif = [&](const char* key, uint16_t tag) {
    if (kept.contains(key) || !exif) return;
    if (std::optional<std::string> text = codecs::exif_text(*exif, tag)) kept[key] = std::move(*text);
  };
  from_exif("copyright", kExifCopyright);
  if (kind == codecs::WebMetadata::CopyrightAndContact) from_exif("author", kExifArtist);
  if (kept.empty()) return std::nullopt;
  const std::string packet = codecs::write_xmp_file_info(std::nullopt, kept);
  return std::vector<uint8_t>(packet.begin(), packet.end());
}

codecs::WebMetadata export_metadata_kind(prefs::ExportMetadata preference) {
  switch (preference) {
    case prefs::ExportMetadata::None:
      return codecs::WebMetadata::None;
    case prefs::ExportMetadata::Copyright:
      return codecs::WebMetadata::Copyright;
    case prefs::ExportMetadata::All:
      return codecs::WebMetadata::All;
  }
  return codecs::WebMetadata::Copyright;
}

void keep_export_metadata(doc::Document& out, const doc::Document& source, codecs::WebMetadata kind) {
  const std::optional<std::vector<uint8_t>> packet = export_metadata_packet(source, kind);
  out.metadata.xmp =
      packet ? std::optional<std::string>(std::string(packet->begin(), packet->end())) : std::nullopt;
  // The camera's EXIF block goes only with everything; the copyright lives in the packet.
  if (kind == codecs::WebMetadata::All)
    out.metadata.exif = source.metadata.exif;
  else
    out.metadata.exif.reset();
}

}  // namespace qv::edit
