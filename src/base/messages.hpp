// The templates of the messages below the interface (the engine's, the readers' and writers') that carry
// names and numbers inside. Such a message is composed in English from its template, so the control
// port, job records and the log read the same words whatever the interface's language; the interface
// recognises it by its template when it shows it, and shows the template's words translated with the
// inserted values as they are. Every template is listed once, in `message_templates()`, and each
// catalogue holds it as an ordinary entry.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace qv::base {

using MessageArg = std::pair<std::string_view, std::string_view>;

// `templ` into `out` (its old text replaced, its storage kept) with each "{name}" replaced by the value
// of the first pair of that name, in one pass: a value is never searched for placeholders again, so a
// layer named "{size}" stays as typed. A placeholder no pair names stays unchanged; "{{name}" keeps its
// first brace as plain text.
void compose_into(std::string& out, std::string_view templ, std::span<const MessageArg> args);
std::string compose(std::string_view templ, std::initializer_list<MessageArg> args);

// Placeholder names say what is inserted: {error} and {reason} hold a message of their own (shown
// translated in turn), {what} the label of a command or a step (translated when the catalogue knows
// it), every other name a value shown as it is (a file name, a size, an id).
namespace msg {
inline constexpr std::string_view kNotAvailableNow = "command `{id}` is not available right now: {reason}";
inline constexpr std::string_view kInvalidParams = "invalid parameters for `{id}`: {error}";
inline constexpr std::string_view kUnknownCommand = "unknown command `{id}`";
inline constexpr std::string_view kNoSuchLayer = "no such layer LayerId({n})";
inline constexpr std::string_view kInternalFault =
    "`{what}` failed with an internal error (logged); the document is unchanged";
inline constexpr std::string_view kRanOutOfMemory =
    "`{what}` ran out of memory (logged); the document is unchanged";
inline constexpr std::string_view kNeedsMemory =
    "{what} needs about {size} of memory, but only {available} is available";
inline constexpr std::string_view kUnknownFileFormat = "unknown file format: {name}";
inline constexpr std::string_view kUnsupportedFile = "unsupported: {reason}";
inline constexpr std::string_view kNotEnoughMemoryForImage = "not enough memory for a {size} MB image";
inline constexpr std::string_view kNotPixelLayer = "active layer is a {what} layer, not a pixel layer";
inline constexpr std::string_view kLayerWithoutMask = "active layer is a {what} layer without a mask";
inline constexpr std::string_view kFiltersNeedPixelLayer =
    "filters need a pixel layer (active layer is a {what} layer)";
inline constexpr std::string_view kMissingParam = "missing `{key}`";
inline constexpr std::string_view kMissingOrInvalidParam = "missing or invalid `{key}`";
inline constexpr std::string_view kLayerLocked = "layer \"{name}\" is locked";
inline constexpr std::string_view kRequestLayerLocked =
    "Could not complete your request because the layer \"{name}\" is locked";
inline constexpr std::string_view kExportFailed = "export `{path}`: {error}";
inline constexpr std::string_view kClipboardToolFailed =
    "Unknown error while interacting with the clipboard: {tool} {reason}";
inline constexpr std::string_view kCouldNotRun = "could not run: {error}";
inline constexpr std::string_view kFilesDone = "{done} of {total} files";  // a batch job's progress
inline constexpr std::string_view kCodecError = "codec: {error}";
inline constexpr std::string_view kPsdError = "PSD: {error}";
inline constexpr std::string_view kBundleError = "qvdoc: {error}";
inline constexpr std::string_view kMalformedData = "{format}: malformed data: {reason}";
inline constexpr std::string_view kEncodeFailed = "{format}: encode failed: {reason}";
inline constexpr std::string_view kLimitExceeded = "limit exceeded: {reason}";
inline constexpr std::string_view kInvalidImage = "invalid image: {reason}";
}  // namespace msg

// Every template above, the more particular before the more general where one text could match two.
std::span<const std::string_view> message_templates();

}  // namespace qv::base
