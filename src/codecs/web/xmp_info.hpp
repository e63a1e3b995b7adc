// The descriptive fields of an XMP packet (title, author, position, description, keywords, copyright
// notice, status and URL) read from and merged into the packet text. The packet is searched as text, not
// parsed as XML: whatever the routines do not manage stays byte for byte as it was, and a malformed or
// hostile packet reads as empty fields instead of failing.
#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace qv::codecs {

// The packet an edit starts from when there is no usable one.
extern const std::string_view kMinimalXmpPacket;

struct XmlMatch {
  size_t start = 0;
  size_t end = 0;  // just after the element or the attribute's closing quote
  std::string_view value;
};

// The first element "<{name}" (followed by white space, "/" or ">") with its inner text; none when the
// first such element has no end.
std::optional<XmlMatch> find_xml_element(std::string_view text, std::string_view name, size_t from = 0);
// The first attribute ` {name}="…"`; start is the position of the leading space.
std::optional<XmlMatch> find_xml_attribute(std::string_view text, std::string_view name, size_t from = 0);
std::string xml_unescape(std::string_view text);
// "&", "<", ">" and the double quote as entities ("&" first); apostrophes stay.
std::string html_escape(std::string_view text);
// One item of an XMP list: <rdf:li xml:lang="x-default"> around the escaped text for the container kind
// "Alt" (exactly), a plain <rdf:li> for every other kind ("Seq", "Bag").
std::string xmp_list_item(std::string_view kind, std::string_view item);

// The File Info object: author, authorTitle, copyright, copyrightStatus, copyrightUrl, description,
// keywords, title. An absent packet reads as empty fields.
nlohmann::json parse_xmp_file_info(std::optional<std::string_view> packet);

// The packet with the File Info keys of `fields` written. A packet that holds "</rdf:RDF>" keeps every
// property that `fields` does not name as it stands (other languages of a title, creators whose names
// hold commas); only the named properties are removed and written again, in one new rdf:Description.
// Without a usable packet the result starts from kMinimalXmpPacket and carries every field.
std::string write_xmp_file_info(std::optional<std::string_view> packet, const nlohmann::json& fields);

}  // namespace qv::codecs
