// Phrases shown in the current language.
#include "i18n/phrase.hpp"

#include "i18n/i18n.hpp"
#include "base/messages.hpp"
#include "i18n/messages.hpp"

namespace qv::i18n {

namespace {

// Copies the text and every argument, so the phrase owns its strings and can be shown long after
// the views passed in are gone.
Phrase made(Phrase::Kind kind, std::string_view text, std::initializer_list<PhraseArg> args = {}) {
  Phrase p;
  p.kind = kind;
  p.text = std::string(text);
  p.args.reserve(args.size());
  for (const auto& [slot, value] : args) {
    p.args.push_back(value);
    // The slot is written on the copy, so one phrase can be passed under different names in
    // different messages.
    p.args.back().slot = std::string(slot);
  }
  return p;
}

// `templ` (already in the current language) with the phrase's arguments shown in their turn.
std::string filled(std::string_view templ, const std::vector<Phrase>& args) {
  // Filled completely before the pairs are made, since those refer to these strings.
  std::vector<std::string> values;
  values.reserve(args.size());
  // Each argument is shown by its own kind and may have arguments itself, so this recurses as deep
  // as the phrase is nested.
  for (const Phrase& a : args) values.push_back(shown(a));
  std::vector<base::MessageArg> pairs;
  pairs.reserve(args.size());
  for (size_t i = 0; i < args.size(); ++i) pairs.emplace_back(args[i].slot, values[i]);
  std::string out;
  base::compose_into(out, templ, pairs);
  return out;
}

}  // namespace

Phrase phrase(std::string_view english, std::initializer_list<PhraseArg> args) {
  return made(Phrase::Kind::Text, english, args);
}

Phrase plural_phrase(uint64_t n, std::string_view one, std::string_view other,
                     std::initializer_list<PhraseArg> args) {
  // `text` holds the form for one; the form is picked when shown, because the plural rule depends
  // on the language then current.
  Phrase p = made(Phrase::Kind::Plural, one, args);
  p.other = std::string(other);
  p.count = n;
  return p;
}

Phrase name_phrase(std::string_view value) { return made(Phrase::Kind::Name, value); }

Phrase message_phrase(std::string_view english) { return made(Phrase::Kind::Message, english); }

Phrase label_phrase(std::string_view id, std::string_view english) {
  Phrase p = made(Phrase::Kind::Label, english);
  p.id = std::string(id);
  return p;
}

std::string shown(const Phrase& p) {
  switch (p.kind) {
    // No lookup: a layer named "Open" stays "Open" even when the catalogue translates that word.
    case Phrase::Kind::Name: return p.text;
    case Phrase::Kind::Message: return tr_message(p.text);
    case Phrase::Kind::Label: {
      // Translated before the "…" goes: the catalogues know the labels as the menu rows show them.
      std::string label(tr_id(current_language(), p.id, p.text));
      static constexpr std::string_view kEllipsis = "\u2026";
      while (label.ends_with(kEllipsis)) label.resize(label.size() - kEllipsis.size());
      return label;
    }
    case Phrase::Kind::Plural: {
      // The count goes in first: for 3, "{n} layers in {name}" becomes "3 layers in {name}" in
      // English, and `filled` then puts in the name.
      const std::string form = tr_plural(current_language(), p.count, p.text, p.other);
      return p.args.empty() ? form : filled(form, p.args);
    }
    case Phrase::Kind::Text: break;
  }
  if (p.args.empty()) return std::string(tr(p.text));
  return filled(tr(p.text), p.args);
}

}  // namespace qv::i18n
