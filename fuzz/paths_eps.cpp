// The EPS path writer over paths and names made from the input: names never break a comment line
// (each "%%Note: " line is followed by a moveto or a compound start) and the text ends with the trailer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/eps/paths_eps.hpp"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  uint8_t byte() {
    if (!size) return 0;
    --size;
    return *data++;
  }
  double number() {
    int16_t v = 0;
    const uint8_t lo = byte(), hi = byte();
    v = static_cast<int16_t>(lo | (hi << 8));
    return v / 8.0;
  }
  std::string text() {
    const size_t n = byte() % 16;
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(byte());
    return s;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r{data, size};
  qv::codecs::EpsPage page{r.text(), double(r.byte()), double(r.byte()), double(r.byte())};
  std::vector<qv::codecs::EpsPath> paths(r.byte() % 4);
  for (auto& p : paths) {
    p.name = r.text();
    p.subpaths.resize(r.byte() % 3);
    for (auto& s : p.subpaths) {
      s.closed = r.byte() & 1;
      s.knots.resize(r.byte() % 4);
      for (auto& k : s.knots) k = {{r.number(), r.number()}, {r.number(), r.number()}, {r.number(), r.number()}};
    }
  }
  const qv::codecs::EpsText eps = qv::codecs::write_paths_eps(page, paths);
  const std::string_view t = eps.text;
  constexpr std::string_view kEnd = "%%PageTrailer\n%%Trailer\n%%EOF\n";
  if (t.size() < kEnd.size() || t.substr(t.size() - kEnd.size()) != kEnd) __builtin_trap();
  size_t notes = 0;
  for (size_t at = t.find("%%Note: "); at != std::string_view::npos; at = t.find("%%Note: ", at + 1)) {
    const size_t eol = t.find('\n', at);
    if (eol == std::string_view::npos) __builtin_trap();
    const std::string_view next = t.substr(eol + 1);
    if (!next.starts_with("*u\n") && next.find(" m\n") > next.find('\n')) __builtin_trap();
    ++notes;
  }
  if (notes != eps.paths) __builtin_trap();
  return 0;
}
