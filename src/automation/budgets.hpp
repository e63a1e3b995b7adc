// The size budget of the control port: request lines of at most 1 MiB and reply lines of at most
// 8 MiB (both counting the line feed), and the reply encoder that keeps to it.
#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace qv::automation {

inline constexpr size_t kMaxRequestLineBytes = 1048576;
inline constexpr size_t kMaxReplyLineBytes = 8388608;
inline constexpr std::string_view kBudgetExceededLine = R"({"id":null,"ok":false,"error":"response budget exceeded"})";

// The reply as one line (compact JSON and a line feed) within the reply budget. A reply too large for
// it becomes {"error":"response exceeds 8388608 bytes; operation may have completed","id":…,"ok":false}
// with the reply's id, and when even that does not fit, the fixed budget line.
std::string reply_line(const nlohmann::json& reply, size_t max_line_bytes = kMaxReplyLineBytes);
// The same with the reply's "id" written as `id_number`, the request's id number exactly as the client
// wrote it (one that no 64-bit integer or double holds exactly), in place of the reply's own "id".
std::string reply_line(const nlohmann::json& reply, std::string_view id_number,
                       size_t max_line_bytes = kMaxReplyLineBytes);

}  // namespace qv::automation
