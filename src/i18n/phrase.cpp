// Phrases shown in the current language.
#include "i18n/phrase.hpp"

#include "i18n/i18n.hpp"
#include "i18n/messages.hpp"

namespace qv::i18n {

Phrase phrase(std::string_view english, std::initializer_list<PhraseArg> args) {
  Phrase p{Phrase::Kind::Text, std::string(english), {}, {}, {}};
  p.args.reserve(args.size());
  for (const auto& [slot, value] : args) {
    p.args.push_back(value);
    p.args.back().slot = std::string(slot);
  }
  return p;
}

Phrase name_phrase(std::string_view value) { return Phrase{Phrase::Kind::Name, std::string(value), {}, {}, {}}; }

Phrase message_phrase(std::string_view english) {
  return Phrase{Phrase::Kind::Message, std::string(english), {}, {}, {}};
}

Phrase label_phrase(std::string_view id, std::string_view english) {
  return Phrase{Phrase::Kind::Label, std::string(english), std::string(id), {}, {}};
}

std::string shown(const Phrase& p) {
  switch (p.kind) {
    case Phrase::Kind::Name: return p.text;
    case Phrase::Kind::Message: return tr_message(p.text);
    case Phrase::Kind::Label: {
      // Translated before the "…" goes: the catalogues know the labels as the menu rows show them.
      std::string label(tr_id(current_language(), p.id, p.text));
      static constexpr std::string_view kEllipsis = "\u2026";
      while (label.ends_with(kEllipsis)) label.resize(label.size() - kEllipsis.size());
      return label;
    }
    case Phrase::Kind::Text: break;
  }
  if (p.args.empty()) return std::string(tr(p.text));
  std::vector<std::string> values;
  values.reserve(p.args.size());
  for (const Phrase& a : p.args) values.push_back(shown(a));
  std::vector<FormatArg> pairs;
  pairs.reserve(p.args.size());
  for (size_t i = 0; i < p.args.size(); ++i) pairs.emplace_back(p.args[i].slot, values[i]);
  return tr_format(p.text, pairs);
}

}  // namespace qv::i18n
