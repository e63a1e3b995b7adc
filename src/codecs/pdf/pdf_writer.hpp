// PDF 1.4 files built in memory from raster data: the one-page print PDF (the image placed on a white
// page, vector marks, Helvetica captions, every stream Flate-compressed) and the multi-page artboard PDF
// (one JPEG per page, each page the size of its board). The writers take plain records and return the
// bytes of the whole file; saving belongs to the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"

namespace qv::codecs {

// The zlib stream (RFC 1950) of `data` at DEFLATE's fastest level. Large inputs are cut into bands that
// are compressed in parallel and joined on byte boundaries behind one header, with the Adler-32 of the
// whole; the stream inflates to the same bytes whatever the thread count. Empty when the compressor fails
// (a real stream is never empty: even of no bytes it holds a header, a block and the checksum).
std::vector<uint8_t> zlib_compress(std::span<const uint8_t> data);

// Appends one indirect object: records the output's length as the next object's offset, then writes
// "{N} 0 obj" LF, the body, LF "endobj" LF, N being the new number of offsets.
void append_pdf_object(std::vector<uint64_t>& offsets, std::vector<uint8_t>& out, std::string_view body);
// The same for a stream object: `dict` LF "stream" LF, the bytes, LF "endstream".
void append_pdf_stream_object(std::vector<uint64_t>& offsets, std::vector<uint8_t>& out, std::string_view dict,
                              std::span<const uint8_t> stream);
// Appends one stroked segment "{x1} {y1} m {x2} {y2} l S" LF, every number with two decimals.
void pdf_stroke_line(std::string& content, double x1, double y1, double x2, double y2);
// A caption as a PDF literal string: "(", ")" and "\" escaped with a backslash; a control character,
// DEL and every character above 127 written as one "?".
std::string pdf_text_literal(std::string_view text);

struct PrintPage {
  std::vector<uint8_t> pixels;             // 8-bit samples, top row first, `channels` per pixel, no gaps
  std::optional<std::vector<uint8_t>> icc;  // embedded for the image; none means a device colour space
  uint32_t channels = 3;                    // 1 grey, 3 RGB, 4 CMYK
  uint32_t width = 0;
  uint32_t height = 0;
  std::optional<std::string> description;  // caption below the image
  std::optional<std::string> label;        // caption above the image
  double paper_width = 612;
  double paper_height = 792;
  double image_x = 0;  // lower-left corner, PDF user space
  double image_y = 0;
  double image_width = 0;
  double image_height = 0;
  bool corner_crop_marks = false;
  bool center_crop_marks = false;
  bool registration_marks = false;
};

struct ArtboardPage {
  uint32_t width = 0;
  uint32_t height = 0;
  float resolution = 72;         // pixels per inch, taken as at least 1
  std::vector<uint8_t> jpeg;     // a baseline JPEG of width × height with three components
};

// The one-page print PDF. Refused rather than written: a page or image number that is not finite (it
// would print as "inf" and no reader opens the file), a pixel buffer shorter than the image, and a
// compressor failure (a stream of length 0 would print a blank page and report success).
base::expected<std::vector<uint8_t>, std::string> write_print_pdf(const PrintPage& page);
// One page per board, each exactly its board's size at its resolution. The caller passes at least one.
std::vector<uint8_t> write_artboards_pdf(std::span<const ArtboardPage> pages);

}  // namespace qv::codecs
