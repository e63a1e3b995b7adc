// Print pages built from the input's bytes: the writer refuses or writes a file whose cross-reference
// entries each point at the object they number and whose startxref points at "xref".
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codecs/pdf/pdf_writer.hpp"

namespace {

// Copies through memcpy because the offset need not be aligned for a double. All bit patterns pass
// through, so NaN, infinities and negative values reach the page fields.
double number_at(const uint8_t* p) {
  double v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Four bytes pick size, channels and flags, six doubles give the geometry, and what remains is
  // split between label and description.
  constexpr size_t kHead = 4 + 6 * sizeof(double);
  if (size < kHead) return 0;
  qv::codecs::PrintPage p;
  p.width = 1u + data[0] % 16;
  p.height = 1u + data[1] % 16;
  p.channels = data[2] % 3 == 0 ? 1 : data[2] % 3 == 1 ? 3 : 4;
  p.corner_crop_marks = data[3] & 1;
  p.center_crop_marks = data[3] & 2;
  p.registration_marks = data[3] & 4;
  if (data[3] & 8) p.icc = std::vector<uint8_t>(data, data + size);
  double* fields[] = {&p.paper_width, &p.paper_height, &p.image_x, &p.image_y, &p.image_width, &p.image_height};
  for (size_t i = 0; i < 6; ++i) *fields[i] = number_at(data + 4 + i * sizeof(double));
  const std::string rest(reinterpret_cast<const char*>(data + kHead), size - kHead);
  p.label = rest.substr(0, rest.size() / 2);
  p.description = rest.substr(rest.size() / 2);
  p.pixels.assign(size_t{p.width} * p.height * p.channels, data[0]);
  auto out = qv::codecs::write_print_pdf(p);
  if (!out) return 0;
  const std::string pdf(out->begin(), out->end());
  // Searches from the end, since label, description or profile bytes could hold the same word
  // earlier.
  const size_t sx = pdf.rfind("startxref\n");
  if (sx == std::string::npos) std::abort();
  const size_t xref = std::strtoull(pdf.c_str() + sx + 10, nullptr, 10);
  if (pdf.compare(xref, 5, "xref\n") != 0) std::abort();
  const size_t objects = p.icc ? 7 : 6;
  // Skips the "xref" line and the subsection line, then the 20-byte entry of object 0, so object
  // n's entry starts at first + 20 * (n - 1); object 3's is at first + 40.
  const size_t first = pdf.find('\n', pdf.find('\n', xref) + 1) + 1 + 20;
  for (size_t n = 1; n <= objects; ++n) {
    // Parsing stops at the space after the entry's offset digits.
    const size_t off = std::strtoull(pdf.c_str() + first + 20 * (n - 1), nullptr, 10);
    const std::string head = std::to_string(n) + " 0 obj\n";
    if (pdf.compare(off, head.size(), head) != 0) std::abort();
  }
  return 0;
}
