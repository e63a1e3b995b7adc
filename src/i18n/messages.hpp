// Messages composed below the interface from the base module's templates, shown in the interface's
// language with the names and numbers they carry kept as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::i18n {

// A message shown in the current language. A text composed from one of `base::message_templates()`
// is recognised by its template's words around the inserted values: it reads as the template's
// translation with the values put back, an inserted {error} or {reason} shown as a message in its
// turn, a {what} (a command's or a step's label) through `tr`, every other value as it is (names and
// numbers are never translated). Any other text is `tr` of it, so a message no catalogue knows shows
// unchanged. A translation whose placeholders differ from its template's is not used: the names stay
// in the English words.
std::string tr_message(std::string_view text);

// `tr_message` kept for a text drawn every frame: made again only when the message or the language
// changed, so a steady frame allocates nothing.
class ShownMessage {
 public:
  std::string_view operator()(std::string_view message);

 private:
  std::string source_;
  std::size_t language_ = static_cast<std::size_t>(-1);
  std::string shown_;
};

// Whether two texts hold the same placeholders ("{name}"), each as many times.
bool same_placeholders(std::string_view a, std::string_view b);

}  // namespace qv::i18n
