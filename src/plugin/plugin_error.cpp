/*
 * Turns plug-in errors into the text a user sees, and quotes names that come from plug-ins so that
 * they show up plainly in a message. plugin_error_text chooses the wording by kind and calls
 * quote_plugin_text for a plug-in id. The quoting walks the text one UTF-8 sequence at a time and
 * escapes what would be invisible or would alter its neighbours.
 */
#include "plugin/plugin_error.hpp"

#include <array>
#include <utility>

#include "base/json_read.hpp"
#include "base/text.hpp"

namespace qv::plugin {

namespace {

// Code points shown escaped although they are not ASCII controls: C1 controls, the combining-mark
// blocks (they would attach to the quote before them) and the invisible format characters.
constexpr std::array<std::pair<char32_t, char32_t>, 14> kEscaped{{{0x80, 0x9F},
                                                                  {0xAD, 0xAD},
                                                                  {0x300, 0x36F},
                                                                  {0x483, 0x489},
                                                                  {0x1AB0, 0x1AFF},
                                                                  {0x1DC0, 0x1DFF},
                                                                  {0x200B, 0x200F},
                                                                  {0x2028, 0x202E},
                                                                  {0x2060, 0x2064},
                                                                  {0x20D0, 0x20FF},
                                                                  {0xFE00, 0xFE0F},
                                                                  {0xFE20, 0xFE2F},
                                                                  {0xFEFF, 0xFEFF},
                                                                  {0xFFF9, 0xFFFB}}};

// Both ends of a range belong to it, so a single code point is listed as a pair of equal values.
bool shown_escaped(char32_t c) {
  for (const auto& [lo, hi] : kEscaped) {
    if (c >= lo && c <= hi) return true;
  }
  return false;
}

}  // namespace

std::string quote_plugin_text(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      // ASCII: the message quoting's escapes (quotes, backslashes, controls).
      const std::string one = base::quote_for_message(text.substr(i, 1));
      // The helper returns the character with quotes around it; only the part between them is
      // kept. A tab comes back as four characters, of which the middle two, \t, are appended.
      out.append(one, 1, one.size() - 2);
      ++i;
      continue;
    }
    size_t bad = 0;
    const size_t n = base::utf8_sequence(text, i, bad);
    if (n == 0) {
      // A malformed stretch becomes one replacement character, and i skips the `bad` bytes it
      // covers, so decoding resumes after them.
      out += base::kUtf8Replacement;
      i += bad;
      continue;
    }
    // The lead byte gives its low 5, 4 or 3 bits, and each following byte adds 6. For C3 A9 that
    // is 3, then 3 * 64 + 0x29 = 0xE9, which is in no escaped range and is copied as it is.
    char32_t c = n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (shown_escaped(c)) {
      static constexpr char kHex[] = "0123456789abcdef";
      std::string hex;
      for (char32_t v = c; v; v >>= 4) hex.insert(hex.begin(), kHex[v & 15]);
      out += "\\u{" + hex + "}";
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out + "\"";
}

// The detail must suit its prefix: for Exceeded it completes the sentence after "its", for
// NotInstalled it is a bare id that gets quoted here, and for File it is the whole message.
std::string plugin_error_text(const PluginError& error) {
  using K = PluginError::Kind;
  switch (error.kind) {
    case K::InvalidModule: return "not a valid plug-in module: " + error.detail;
    case K::Abi: return "plug-in ABI: " + error.detail;
    case K::Manifest: return "plug-in manifest: " + error.detail;
    case K::Trapped: return "plug-in trapped: " + error.detail;
    case K::Exceeded: return "plug-in exceeded its " + error.detail;
    case K::Params: return "plug-in parameters: " + error.detail;
    case K::Failed: return "plug-in failed: " + error.detail;
    case K::NotInstalled: return "no plug-in " + quote_plugin_text(error.detail) + " is installed";
    case K::File: return error.detail;
  }
  return error.detail;
}

}  // namespace qv::plugin
