// libjpeg error handling shared by the reader and the writer: errors leave through longjmp with the
// library's message kept; warnings (such as a premature end of data) are ignored.
#pragma once

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <string>

#include "codecs/image/decoded_image.hpp"

namespace qv::codecs::jpeg_detail {

struct ErrorMgr {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

inline void on_error_exit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}
inline void on_emit_message(j_common_ptr, int) {}
inline void on_output_message(j_common_ptr) {}

// An ICC profile is written in at most 254 APP2 chunks of 65519 bytes. libjpeg itself does not
// check: beyond 255 chunks its one-byte chunk numbers wrap and no reader can put the profile together.
inline constexpr size_t kMaxIccProfile = 254 * size_t{65519};
inline CodecError icc_too_long(size_t len) {
  return CodecError::encode_failed(ImageFormat::Jpeg,
                                   "ICC profile exceeds maximum allowed data length: " + std::to_string(len));
}

inline jpeg_error_mgr* install(ErrorMgr& mgr) {
  jpeg_std_error(&mgr.pub);
  mgr.pub.error_exit = on_error_exit;
  mgr.pub.emit_message = on_emit_message;
  mgr.pub.output_message = on_output_message;
  mgr.message[0] = '\0';
  return &mgr.pub;
}

}  // namespace qv::codecs::jpeg_detail
