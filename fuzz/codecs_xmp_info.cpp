// Hostile packets through the File Info reader and writer: nothing crashes or runs away, an edit naming
// no field leaves a usable packet as it was, and fields written into a fresh packet read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "codecs/web/xmp_info.hpp"

using namespace qv::codecs;
using nlohmann::json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const json read = parse_xmp_file_info(text);
  if (!read.is_object() || read.size() != 8) std::abort();

  // The packet, rewritten with the fields it reads as, and with nothing at all.
  const std::string rewritten = write_xmp_file_info(text, read);
  if (parse_xmp_file_info(rewritten).size() != 8) std::abort();
  if (text.find("</rdf:RDF>") != std::string_view::npos && write_xmp_file_info(text, json::object()) != text)
    std::abort();

  // The input as one field value of a fresh packet reads back as it was written.
  const std::string value(qv::base::trim_unicode_space(text));
  if (value.empty()) return 0;
  const json fields{{"title", value}, {"keywords", json::array({value})}, {"copyrightUrl", value},
                    {"authorTitle", value}, {"copyrightStatus", "copyrighted"}};
  const json back = parse_xmp_file_info(write_xmp_file_info(std::nullopt, fields));
  if (back["title"] != value || back["keywords"] != json::array({value}) || back["copyrightUrl"] != value ||
      back["authorTitle"] != value || back["copyrightStatus"] != "copyrighted")
    std::abort();
  return 0;
}
