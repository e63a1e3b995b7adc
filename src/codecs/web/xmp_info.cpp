#include "codecs/web/xmp_info.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/text.hpp"

namespace qv::codecs {

using nlohmann::json;

// The base for a new packet. It holds the closing RDF tag that write_xmp_file_info inserts in
// front of, and none of the properties handled here.
const std::string_view kMinimalXmpPacket =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "<?xpacket end=\"w\"?>";

namespace {

// The RDF list a property's texts are wrapped in; Simple has no list and holds its text directly.
enum class Container : uint8_t { Alt, Seq, Bag, Simple };

// Ties a JSON key to the qualified XML name it is stored under. The container also decides whether
// a string is split on writing and which JSON shape it takes on reading.
struct Property {
  std::string_view key;
  std::string_view name;
  Container kind;
};

// The text properties in the order they are written.
constexpr std::array<Property, 6> kProperties{{
    {"title", "dc:title", Container::Alt},
    {"author", "dc:creator", Container::Seq},
    {"description", "dc:description", Container::Alt},
    {"keywords", "dc:subject", Container::Bag},
    {"copyright", "dc:rights", Container::Alt},
    {"authorTitle", "dorarezoz:AuthorsPosition", Container::Simple},
}};
// Kept out of kProperties because the marked flag maps to status words and both are written
// without a list.
constexpr std::string_view kMarked = "xmpRights:Marked";
constexpr std::string_view kWebStatement = "xmpRights:WebStatement";

std::string_view container_name(Container c) {
  switch (c) {
    case Container::Alt: return "Alt";
    case Container::Seq: return "Seq";
    case Container::Bag: return "Bag";
    case Container::Simple: break;
  }
  return "";
}

// One pass from left to right over the input; inserted text is not searched again, so replacing
// "&" by a text that itself starts with "&" ends. `from` must not be empty, or the position would
// not advance.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out += to;
  }
  out.append(text, pos, std::string::npos);
  return out;
}

// The values of a property: its rdf:li items (trimmed, unescaped, empty ones kept), or its plain inner
// text, or its attribute form.
std::vector<std::string> read_values(std::string_view packet, std::string_view name) {
  // The element form wins: once an element is found, the attribute is not consulted, even if the
  // element yields no value.
  std::vector<std::string> out;
  if (auto element = find_xml_element(packet, name)) {
    const std::string_view inner = element->value;
    size_t pos = 0;
    bool any_item = false;
    while (auto item = find_xml_element(inner, "rdf:li", pos)) {
      any_item = true;
      out.push_back(xml_unescape(base::trim_unicode_space(item->value)));
      pos = item->end;
    }
    // Without list items, only text free of markup counts as a value, so nested elements of
    // another kind are not returned as raw tags.
    if (!any_item && inner.find('<') == std::string_view::npos) {
      const std::string_view trimmed = base::trim_unicode_space(inner);
      if (!trimmed.empty()) out.push_back(xml_unescape(trimmed));
    }
    return out;
  }
  if (auto attribute = find_xml_attribute(packet, name)) out.push_back(xml_unescape(attribute->value));
  return out;
}

// Only the exact words "True" and "False" count; an absent flag or another spelling such as "true"
// gives "unknown".
std::string copyright_status(std::string_view packet) {
  std::string_view raw;
  if (auto element = find_xml_element(packet, kMarked))
    raw = base::trim_unicode_space(element->value);
  else if (auto attribute = find_xml_attribute(packet, kMarked))
    raw = attribute->value;
  if (raw == "True") return "copyrighted";
  if (raw == "False") return "publicDomain";
  return "unknown";
}

// Removes every element and then every attribute form of `name`. One pass removes the matches found left
// to right; a removal can join text into a new match, which the next pass finds. A pass that finds the
// first candidate unterminated stops, as the search does.
std::string remove_property(std::string text, std::string_view name) {
  for (const bool attributes : {false, true}) {
    // Ends as soon as a pass removes nothing; the limit of 64 bounds the work on text that keeps
    // joining into new matches.
    for (int pass = 0; pass < 64; ++pass) {
      std::string out;
      size_t pos = 0;
      bool removed = false;
      for (;;) {
        auto hit = attributes ? find_xml_attribute(text, name, pos) : find_xml_element(text, name, pos);
        if (!hit) break;
        // Keeps the text between the previous match and this one; the search then resumes behind
        // the match, in the unchanged `text`.
        out.append(text, pos, hit->start - pos);
        pos = hit->end;
        removed = true;
      }
      if (!removed) break;
      out.append(text, pos, std::string::npos);
      text = std::move(out);
    }
  }
  return text;
}

// The texts a field value writes: split strings for the lists, the whole string otherwise, and the
// non-empty strings of an array as they are.
std::vector<std::string> written_texts(const json& value, Container kind) {
  // An empty result means that no line is written. As the caller has already removed the old
  // property, an empty string, a null or a number clears it.
  std::vector<std::string> out;
  if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    if (kind == Container::Bag || kind == Container::Seq) {
      size_t start = 0;
      // Runs one step past the end so that the end of the string closes the last piece. "a, b;;c"
      // gives a, b and c, as empty pieces are dropped.
      for (size_t i = 0; i <= s.size(); ++i) {
        if (i < s.size() && s[i] != ';' && s[i] != ',') continue;
        const std::string_view piece = base::trim_unicode_space(std::string_view(s).substr(start, i - start));
        if (!piece.empty()) out.emplace_back(piece);
        start = i + 1;
      }
    } else if (!s.empty()) {
      out.push_back(s);
    }
  } else if (value.is_array()) {
    // Array strings are not split or trimmed, so an entry "red, green" stays one item.
    for (const json& e : value)
      if (e.is_string() && !e.get_ref<const std::string&>().empty()) out.push_back(e.get<std::string>());
  }
  return out;
}

// Takes raw texts, since the escaping happens here and in xmp_list_item. A Simple property writes
// only its first text; the others write one list item for each.
void append_property_line(std::string& out, const Property& p, const std::vector<std::string>& texts) {
  if (texts.empty()) return;
  out += "   <";
  out += p.name;
  out += '>';
  if (p.kind == Container::Simple) {
    out += html_escape(texts.front());
  } else {
    const std::string_view kind = container_name(p.kind);
    out += "<rdf:";
    out += kind;
    out += '>';
    for (const std::string& t : texts) out += xmp_list_item(kind, t);
    out += "</rdf:";
    out += kind;
    out += '>';
  }
  out += "</";
  out += p.name;
  out += ">\n";
}

}  // namespace

// Finds the first complete element from `from` on. The match runs from the opening bracket to one
// past the closing tag, so callers can cut it out or continue at its end; `value` is a view into
// `text` and lives only as long as that does.
std::optional<XmlMatch> find_xml_element(std::string_view text, std::string_view name, size_t from) {
  const std::string open = "<" + std::string(name);
  size_t start = from;
  for (;;) {
    start = text.find(open, start);
    if (start == std::string_view::npos) return std::nullopt;
    const size_t after = start + open.size();
    if (after < text.size()) {
      // The name must end here, or a search for "dc:title" would also stop at a longer name that
      // starts with it.
      const char c = text[after];
      if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>') break;
    }
    start = after;
  }
  const size_t gt = text.find('>', start);
  if (gt == std::string_view::npos) return std::nullopt;
  // A self-closing tag is a whole match with an empty value; without this case the search would
  // run on to some later closing tag.
  if (text[gt - 1] == '/') return XmlMatch{start, gt + 1, {}};
  const std::string close = "</" + std::string(name) + ">";
  const size_t end = text.find(close, gt);
  if (end == std::string_view::npos) return std::nullopt;
  return XmlMatch{start, end + close.size(), text.substr(gt + 1, end - gt - 1)};
}

// Matches only a name with a space before it and a double-quoted value after it. The span includes
// that space and the closing quote, so cutting it out leaves no gap.
std::optional<XmlMatch> find_xml_attribute(std::string_view text, std::string_view name, size_t from) {
  const std::string key = " " + std::string(name) + "=\"";
  const size_t start = text.find(key, from);
  if (start == std::string_view::npos) return std::nullopt;
  const size_t value = start + key.size();
  const size_t quote = text.find('"', value);
  if (quote == std::string_view::npos) return std::nullopt;
  return XmlMatch{start, quote + 1, text.substr(value, quote - value)};
}

std::string xml_unescape(std::string_view text) {
  std::string s(text);
  s = replace_all(std::move(s), "&lt;", "<");
  s = replace_all(std::move(s), "&gt;", ">");
  s = replace_all(std::move(s), "&quot;", "\"");
  s = replace_all(std::move(s), "&apos;", "'");
  // The ampersand comes last. Done earlier, an escaped ampersand followed by "lt;" would turn into
  // a less-than sign instead of the literal entity text.
  return replace_all(std::move(s), "&amp;", "&");
}

// Only Alt items carry a language, marked as the default one; `item` is raw text and is escaped
// here.
std::string xmp_list_item(std::string_view kind, std::string_view item) {
  return (kind == "Alt" ? "<rdf:li xml:lang=\"x-default\">" : "<rdf:li>") + html_escape(item) + "</rdf:li>";
}

std::string html_escape(std::string_view text) {
  std::string s(text);
  // The ampersand comes first, or the ones brought in by the other entities would be escaped
  // again.
  s = replace_all(std::move(s), "&", "&amp;");
  s = replace_all(std::move(s), "<", "&lt;");
  s = replace_all(std::move(s), ">", "&gt;");
  return replace_all(std::move(s), "\"", "&quot;");
}

// Every key is present in the result, even without a packet: text fields are then empty strings,
// keywords an empty array and the status "unknown". Several authors are joined as "a; b", while
// Alt and Simple properties report their first value.
json parse_xmp_file_info(std::optional<std::string_view> packet) {
  const std::string_view text = packet.value_or(std::string_view());
  json out = json::object();
  for (const Property& p : kProperties) {
    std::vector<std::string> values = read_values(text, p.name);
    if (p.kind == Container::Seq) {
      std::string joined;
      for (size_t i = 0; i < values.size(); ++i) joined += (i ? "; " : "") + values[i];
      out[p.key] = joined;
    } else if (p.kind == Container::Bag) {
      out[p.key] = values;
    } else {
      out[p.key] = values.empty() ? std::string() : values.front();
    }
  }
  out["copyrightStatus"] = copyright_status(text);
  const std::vector<std::string> url = read_values(text, kWebStatement);
  out["copyrightUrl"] = url.empty() ? std::string() : url.front();
  return out;
}

// Chooses the base packet, strips the properties to be rewritten, collects their new lines and
// inserts them as one block. With a kept packet, a `fields` that is not an object names nothing,
// so the packet comes back unchanged.
std::string write_xmp_file_info(std::optional<std::string_view> packet, const json& fields) {
  const std::string_view existing = packet.value_or(std::string_view());
  // A packet without the closing RDF tag has no place to insert the block, so it is replaced by
  // the minimal one.
  const bool keep_base = packet && existing.find("</rdf:RDF>") != std::string_view::npos;
  const auto given = [&](std::string_view key) -> const json* {
    if (!fields.is_object()) return nullptr;
    auto it = fields.find(key);
    return it == fields.end() ? nullptr : &*it;
  };
  // A kept packet rewrites only the named fields. A discarded one carries every field it held into the
  // new packet, the values read as lists so that a creator whose name holds a comma stays one creator.
  const auto rewritten = [&](std::string_view key) { return !keep_base || given(key) != nullptr; };

  std::string base = keep_base ? std::string(existing) : std::string(kMinimalXmpPacket);
  // Old forms must go before the block is added, or the packet would hold the property twice and a
  // reader could find the old value first.
  for (const Property& p : kProperties)
    if (rewritten(p.key)) base = remove_property(std::move(base), p.name);
  if (rewritten("copyrightStatus")) base = remove_property(std::move(base), kMarked);
  if (rewritten("copyrightUrl")) base = remove_property(std::move(base), kWebStatement);

  std::string lines;
  for (const Property& p : kProperties) {
    if (!rewritten(p.key)) continue;
    if (const json* v = given(p.key))
      append_property_line(lines, p, written_texts(*v, p.kind));
    else if (std::vector<std::string> values = read_values(existing, p.name); !values.empty())
      append_property_line(lines, p, p.kind == Container::Bag || p.kind == Container::Seq
                                         ? values
                                         : std::vector<std::string>{values.front()});
  }
  if (rewritten("copyrightStatus")) {
    const json* v = given("copyrightStatus");
    // A given status that is not a string becomes empty. Like "unknown", that writes no line, so
    // the flag stays removed.
    const std::string status = v ? (v->is_string() ? v->get<std::string>() : std::string()) : copyright_status(existing);
    if (status == "publicDomain")
      lines += "   <xmpRights:Marked>False</xmpRights:Marked>\n";
    else if (status == "copyrighted")
      lines += "   <xmpRights:Marked>True</xmpRights:Marked>\n";
  }
  if (rewritten("copyrightUrl")) {
    std::string url;
    if (const json* v = given("copyrightUrl")) {
      // A given value of another kind leaves `url` empty, which clears the statement.
      if (v->is_string()) url = v->get<std::string>();
    } else if (auto values = read_values(existing, kWebStatement); !values.empty()) {
      url = values.front();
    }
    if (!url.empty()) lines += "   <xmpRights:WebStatement>" + html_escape(url) + "</xmpRights:WebStatement>\n";
  }
  // Pure removals end here, so no empty description block is added.
  if (lines.empty()) return base;

  // Declares the three prefixes used by the lines itself, so they resolve whatever the base packet
  // declares.
  std::string block =
      "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
      " xmlns:dorarezoz=\"http://ns.dorarezoz.com/dorarezoz/1.0/\""
      " xmlns:xmpRights=\"http://ns.adobe.com/xap/1.0/rights/\">\n";
  block += lines;
  block += "  </rdf:Description>\n ";
  // The last closing tag is used, which puts the block behind the existing descriptions. If a
  // removal also took that tag out, the block goes to the end of the text.
  const size_t at = base.rfind("</rdf:RDF>");
  base.insert(at == std::string::npos ? base.size() : at, block);
  return base;
}

}  // namespace qv::codecs
