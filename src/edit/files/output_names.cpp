// Batch output-name guard.
#include "edit/files/output_names.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <filesystem>
#include <system_error>

#include "base/text.hpp"

namespace qv::edit {

// Unicode full lower case (root locale, so final sigma and the like follow their context) of each run of
// valid UTF-8; bytes that are not valid UTF-8 are kept as they are, so two names that differ there stay
// apart.
std::string lower_case_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t run = 0;
  const auto flush = [&](size_t end) {
    if (end == run) return;
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data() + run, static_cast<int32_t>(end - run)));
    u.toLower(icu::Locale::getRoot()).toUTF8String(out);
  };
  for (size_t i = 0; i < text.size();) {
    const size_t len = base::utf8_sequence_length(text.substr(i));
    if (len != 0) {
      i += len;
      continue;
    }
    flush(i);
    out += text[i++];
    run = i;
  }
  flush(text.size());
  return out;
}

base::expected<void, std::string> check_output_name(const WrittenNames& written, std::string_view output) {
  auto it = written.find(lower_case_name(output));
  if (it == written.end()) return {};
  return base::unexpected("not written: " + std::string(output) + " already holds the result of " +
                          it->second + " from this run (same output name)");
}

void record_output_name(WrittenNames& written, std::string_view output, std::string_view input) {
  written[lower_case_name(output)] = std::string(input);
}

}  // namespace qv::edit
