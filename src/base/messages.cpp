#include "base/messages.hpp"

#include <array>

namespace qv::base {

void compose_into(std::string& out, std::string_view templ, std::span<const MessageArg> args) {
  out.clear();
  std::size_t i = 0;
  while (i < templ.size()) {
    const std::size_t open = templ.find('{', i);
    if (open == std::string_view::npos) break;
    const std::size_t close = templ.find_first_of("{}", open + 1);
    if (close == std::string_view::npos) break;
    out.append(templ, i, open - i);
    if (templ[close] == '{') {  // "{{name}": the first brace is plain text
      out.append(templ, open, close - open);
      i = close;
      continue;
    }
    const std::string_view name = templ.substr(open + 1, close - open - 1);
    const MessageArg* arg = nullptr;
    for (const MessageArg& a : args)
      if (a.first == name) {
        arg = &a;
        break;
      }
    if (arg)
      out += arg->second;
    else
      out.append(templ, open, close + 1 - open);
    i = close + 1;
  }
  out.append(templ, i);
}

std::string compose(std::string_view templ, std::initializer_list<MessageArg> args) {
  std::string out;
  out.reserve(templ.size() + 32);
  compose_into(out, templ, std::span<const MessageArg>(args.begin(), args.size()));
  return out;
}

std::span<const std::string_view> message_templates() {
  // A message inside another ("invalid parameters for `x`: unsupported: …") is recognised in its turn.
  // The first template that fits a text is taken, so those that begin with words come before those
  // that begin with a placeholder, which would take the words into the value.
  static constexpr std::array kTemplates{
      // the engine's command errors and availability reasons
      msg::kNotAvailableNow,
      msg::kInvalidParams,
      msg::kUnknownCommand,
      msg::kNoSuchLayer,
      msg::kInternalFault,
      msg::kRanOutOfMemory,
      msg::kNotPixelLayer,
      msg::kLayerWithoutMask,
      msg::kLayerLocked,
      msg::kFiltersNeedPixelLayer,
      msg::kMissingParam,
      msg::kMissingOrInvalidParam,
      msg::kRequestLayerLocked,
      // opening, saving, exporting and the clipboard
      msg::kUnknownFileFormat,
      msg::kUnsupportedFile,
      msg::kNotEnoughMemoryForImage,
      msg::kCodecError,
      msg::kPsdError,
      msg::kBundleError,
      msg::kLimitExceeded,
      msg::kInvalidImage,
      msg::kExportFailed,
      msg::kClipboardToolFailed,
      msg::kCouldNotRun,
      // beginning with a placeholder
      msg::kFilesDone,
      msg::kMalformedData,
      msg::kEncodeFailed,
      msg::kNeedsMemory,
  };
  return kTemplates;
}

}  // namespace qv::base
