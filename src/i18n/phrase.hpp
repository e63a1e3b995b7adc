// A message composed from the catalogue, kept as its English words and the values put into them, so
// that it can be shown again once the interface language changes: a text shown only as it was made
// stays in the language it was made in.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::i18n {

struct Phrase {
  enum class Kind : uint8_t {
    Text,     // an English text of the catalogue, its "{name}" placeholders filled from `args`
    Name,     // a value shown as it is: a document's or a layer's name, a number, a path
    Message,  // an English message from below the interface (an engine error): `tr_message` of it
    Label,    // a command's menu label (the English one, `id` its command): as a sentence names it
    Plural,   // English forms `text` (for one) and `other` of count `count`: the language's form for
              // that count ("{n}" the count), its other placeholders filled from `args` as a Text's
  };
  Kind kind = Kind::Text;
  std::string text;
  std::string id;                     // Label: the command whose catalogue entry names it
  std::string slot;                   // as an argument: the placeholder it fills
  std::vector<Phrase> args;           // Text, Plural: the values of its placeholders
  std::string other;                  // Plural: the English form for any count but one
  uint64_t count = 0;                 // Plural: the count that picks the form
};

using PhraseArg = std::pair<std::string_view, Phrase>;

// An English catalogue text with the values of its placeholders.
Phrase phrase(std::string_view english, std::initializer_list<PhraseArg> args = {});
// The English forms `one` and `other` of count `n` (as `tr_plural` takes them), with the values of their
// other placeholders.
Phrase plural_phrase(uint64_t n, std::string_view one, std::string_view other,
                     std::initializer_list<PhraseArg> args = {});
// A value shown as it is, in every language.
Phrase name_phrase(std::string_view value);
// An English message from below the interface, shown as `tr_message` shows it.
Phrase message_phrase(std::string_view english);
// Command `id`'s menu label `english` (as its menu table writes it).
Phrase label_phrase(std::string_view id, std::string_view english);

// The phrase in the current language: a Text is `tr_format` of it with its arguments shown in their
// turn, a Plural `tr_plural` of its forms filled the same way, a Label the catalogue's entry for its command
// (else `tr` of it) without a trailing "…".
std::string shown(const Phrase& phrase);

}  // namespace qv::i18n
