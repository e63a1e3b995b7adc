// Drives replace_text_range, restyle_char_range and restyle_paragraphs with offsets and texts taken
// from the input: the text stays valid UTF-8 and after every edit the runs are in their normal form
// (they cover the text, end on character boundaries, have no empty run but an empty text's one, and
// no two equal neighbours).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "edit/type_edits.hpp"

using namespace qv;

namespace {

bool on_boundary(std::string_view text, uint64_t at) {
  return at == text.size() || (at < text.size() && (static_cast<uint8_t>(text[at]) & 0xC0) != 0x80);
}

template <typename Run>
void check_runs(std::string_view text, const std::vector<Run>& runs, bool merged) {
  if (runs.empty()) std::abort();
  uint64_t at = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].len == 0 && !text.empty()) std::abort();
    if (merged && i > 0 && runs[i].style == runs[i - 1].style) std::abort();
    at += runs[i].len;
    if (!on_boundary(text, at)) std::abort();
  }
  if (at != text.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  doc::TextContent content;
  content.runs = {{0, {}}};
  content.paragraphs = {{0, {}}};
  for (int step = 0; step < 16 && in.size() >= 3; ++step) {
    const uint8_t op = static_cast<uint8_t>(in[0]);
    const uint64_t chars = edit::char_offset_of_byte(content.text, content.text.size());
    const uint64_t a = edit::byte_offset_of_char(content.text, static_cast<uint8_t>(in[1]) % (chars + 2));
    const uint64_t b = edit::byte_offset_of_char(content.text, static_cast<uint8_t>(in[2]) % (chars + 2));
    in.remove_prefix(3);
    switch (op % 3) {
      case 0: {
        const size_t n = std::min<size_t>(in.size(), op / 3 % 16);
        edit::replace_text_range(content, a, b, base::utf8_lossy(in.substr(0, n)));
        in.remove_prefix(n);
        break;
      }
      case 1:
        edit::restyle_char_range(content, std::min(a, b), std::max(a, b),
                                 [&](doc::CharStyle& s) { s.size_pt = float(op % 7 + 1); });
        break;
      default:
        edit::restyle_paragraphs(content, std::min(a, b), std::max(a, b),
                                 [&](doc::ParagraphStyle& p) { p.align = doc::TextAlign(op % 3); });
        break;
    }
    if (!base::is_valid_utf8(content.text)) std::abort();
    check_runs(content.text, content.runs, true);
    check_runs(content.text, content.paragraphs, false);
  }
  return 0;
}
