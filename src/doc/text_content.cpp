/*
 * Makes run lists that fit the text exactly from stored ones that may not, and copies style
 * between the base fields and the character runs. Both list readers hand their stored list to
 * cut_runs and return a new one, so the content itself stays as it was.
 */
#include "doc/text_content.hpp"

namespace qv::doc {

namespace {

// The cutting rule shared by both run lists.
template <typename Run, typename Style>
std::vector<Run> cut_runs(const std::string& text, const std::vector<Run>& stored, const Style& fallback) {
  const uint64_t n = text.size();
  std::vector<Run> out;
  if (n == 0) {
    out.push_back(Run{0, stored.empty() ? fallback : stored.front().style});
    return out;
  }
  uint64_t pos = 0;
  // A run that ends inside a character grows to take all of it, and the next keeps its full length
  // from there: lengths 1 and 1 over "éa" (3 bytes) give 2 and 1.
  for (const Run& r : stored) {
    if (pos >= n) break;
    // min(pos + len, n) without overflowing on a huge stored length
    uint64_t stop = r.len >= n - pos ? n : pos + r.len;
    while (stop < n && (static_cast<unsigned char>(text[stop]) & 0xC0) == 0x80) ++stop;
    // Drops runs of length 0.
    if (stop > pos) {
      out.push_back(Run{stop - pos, r.style});
      pos = stop;
    }
  }
  if (pos < n) {
    if (!out.empty())
      out.back().len += n - pos;
    else
      out.push_back(Run{n, fallback});
  }
  return out;
}

}  // namespace

CharStyle content_default_char_style(const TextContent& content) {
  CharStyle s;
  s.font_family = content.font_family;
  s.size_pt = content.size_pt;
  s.color = content.color;
  return s;
}

void sync_text_base_style(TextContent& content) {
  if (content.runs.empty()) return;
  const CharStyle& first = content.runs.front().style;
  content.font_family = first.font_family;
  content.size_pt = first.size_pt;
  content.color = first.color;
}

std::vector<ParagraphRun> paragraph_runs_for_text(const TextContent& content) {
  return cut_runs(content.text, content.paragraphs, ParagraphStyle{});
}

std::vector<TextRun> text_runs_for_text(const TextContent& content) {
  return cut_runs(content.text, content.runs, content_default_char_style(content));
}

}  // namespace qv::doc
