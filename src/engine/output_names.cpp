// Batch output-name guard and preset store folder listing.
#include "engine/output_names.hpp"

#include <filesystem>
#include <system_error>

namespace qv::engine {
namespace {

// Decodes one UTF-8 character at `i`; 0 bytes when it is not valid UTF-8.
std::pair<char32_t, size_t> decode_utf8(std::string_view s, size_t i) {
  // Reads byte k of the sequence as unsigned, because plain char may be signed and the range tests
  // below would then fail for bytes from 0x80 up.
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  // ASCII returns at once with length 1, so a NUL character gives {0, 1} and differs from the
  // failure value {0, 0}; callers must test the length, not the character.
  if (c < 0x80) return {c, 1};
  size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  // A sequence cut off by the end of the text fails here, before the loop below could read past
  // it.
  if (len == 0 || i + len > s.size()) return {0, 0};
  // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
  // 0x07 for four.
  char32_t cp = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((b(k) & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  // Overlong forms and surrogates fail although their bytes are well shaped; otherwise one
  // character could be spelled in two ways and compare as different names.
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
      (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return {0, 0};
  return {cp, len};
}

// Expects a code point as decode_utf8 returns it and checks nothing itself. U+00E9 takes the
// two-byte branch: 0xC0 | 3 gives C3, 0x80 | 0x29 gives A9.
void encode_utf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// One-to-one lower casing for selected Latin, Greek, Cyrillic, Armenian and full-width letters,
// independent of the locale. Characters outside the listed ranges come back unchanged.
char32_t lower_char(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c;
  // The multiplication sign 0xD7 and the unassigned 0x3A2 sit inside these capital ranges but have
  // no small letter 32 places on.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
      (c >= 0x410 && c <= 0x42F) || (c >= 0xFF21 && c <= 0xFF3A))
    return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x531 && c <= 0x556) return c + 48;
  // Must come before the alternating range below, which contains 0x130 and would turn it into
  // 0x131, the dotless i.
  if (c == 0x130) return 'i';
  if (c == 0x178) return 0xFF;
  // Latin Extended-A and the Cyrillic pairs: capital and small letters alternate.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177) || (c >= 0x460 && c <= 0x481) ||
      (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
    return (c % 2 == 0) ? c + 1 : c;
  // In these ranges the capitals are the odd code points: 0x139 becomes 0x13A, while 0x13A stays.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E) || (c >= 0x4C1 && c <= 0x4CE))
    return (c % 2 == 1) ? c + 1 : c;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  return c;
}

}  // namespace

std::string lower_case_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto [cp, len] = decode_utf8(text, i);
    if (len == 0) {
      // An undecodable byte is copied as it is and the scan moves on by one, so any input gives a
      // usable key and the loop ends.
      out += text[i++];
      continue;
    }
    encode_utf8(lower_char(cp), out);
    i += len;
  }
  return out;
}

// Only looks the name up; a name counts as taken once record_output_name has stored it. Both use
// the same folding, so "A.PNG" is refused after "a.png".
base::expected<void, std::string> check_output_name(const WrittenNames& written, std::string_view output) {
  auto it = written.find(lower_case_name(output));
  if (it == written.end()) return {};
  return base::unexpected("not written: " + std::string(output) + " already holds the result of " +
                          it->second + " from this run (same output name)");
}

void record_output_name(WrittenNames& written, std::string_view output, std::string_view input) {
  // Keeps the input so that a later clash can name it. Recording the same folded name again
  // replaces the earlier input.
  written[lower_case_name(output)] = std::string(input);
}

bool is_valid_store_key(std::string_view name) {
  // One "tips/" prefix is allowed and does not count towards the length limit. "tips/" alone
  // leaves an empty name and "tips/a/b" keeps a slash, so both are refused.
  if (name.size() > 4 && name.substr(0, 5) == "tips/") name.remove_prefix(5);
  if (name.empty() || name.size() > 128 || name.front() == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                    c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Appends to `out` without clearing it, in whatever order the file system lists the entries.
base::expected<void, std::string> list_store_files(const std::string& folder, const std::string* subfolder,
                                                   std::vector<StoreFile>& out) {
  namespace fs = std::filesystem;
  const fs::path dir = subfolder ? fs::path(folder) / *subfolder : fs::path(folder);
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    // A folder that does not exist yet counts as an empty store, not as an error.
    if (ec == std::errc::no_such_file_or_directory) return {};
    return base::unexpected(dir.string() + ": " + ec.message());
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return base::unexpected(dir.string() + ": " + ec.message());
    const fs::directory_entry& entry = *it;
    std::error_code sec;
    // Looks at the entry itself without following links, so a link to a regular file is skipped
    // too.
    const fs::file_status st = entry.symlink_status(sec);
    if (sec || fs::is_symlink(st) || fs::is_directory(st) || !fs::is_regular_file(st)) continue;
    const std::string name = entry.path().filename().string();
    bool utf8 = true;
    for (size_t i = 0; i < name.size() && utf8;) {
      const auto [cp, len] = decode_utf8(name, i);
      // A zero length would leave `i` where it is; the `utf8` test in the loop condition is what
      // stops the scan then.
      utf8 = len != 0;
      i += len;
    }
    if (!utf8) continue;
    const std::string relative = subfolder ? *subfolder + "/" + name : name;
    // The key is tested with its subfolder, and since "tips/" is the one prefix allowed, files
    // under another subfolder are not listed.
    if (!is_valid_store_key(relative)) continue;
    const uint64_t size = entry.file_size(sec);
    // A file whose size cannot be read, for instance because it was just deleted, is left out and
    // the listing goes on.
    if (sec) continue;
    out.push_back({relative, size});
  }
  return {};
}

}  // namespace qv::engine
