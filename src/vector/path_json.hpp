// The JSON form in which commands take and return a path. The reader is lenient (aliases, bare [x, y]
// knots, defaults for optional keys of the wrong type); the writer emits one canonical form, which
// the reader accepts unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/expected.hpp"
#include "vector/path.hpp"

namespace qv::vector {

// The help text the argument synopses of the commands that take a path end with.
inline constexpr std::string_view kPathArgHelp =
    R"(path: {"subpaths":[{"closed":bool=true,"op":"combine|subtract|intersect|exclude","knots":[[x,y] | {"anchor":[x,y],"in":[x,y],"out":[x,y],"smooth":bool}]}],"fillRule":"nonzero|evenodd","inverted":bool})";

// [x, y] (further elements ignored) or {"x": .., "y": ..}; integers and floats both count.
std::optional<Point> point_from_json(const nlohmann::json& value);

// ASCII-caseless: combine/add/union, subtract/minus, intersect, exclude/xor, join.
std::optional<SubpathOp> path_op_from_name(std::string_view name);
// The lower-case name the writer uses.
const char* path_op_name(SubpathOp op);

// The message is the user's text; callers wrap it in their invalid-parameters error.
base::expected<Path, std::string> path_from_json(const nlohmann::json& value);
// Non-finite coordinates are written as null.
nlohmann::json path_to_json(const Path& path);

}  // namespace qv::vector
