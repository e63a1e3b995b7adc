// Messages composed from templates, recognised and shown in the interface's language.
#include "i18n/messages.hpp"

#include <algorithm>
#include <vector>

#include "base/messages.hpp"
#include "i18n/i18n.hpp"

namespace qv::i18n {

namespace message_detail {

// A template cut at its placeholders: words[0] {names[0]} words[1] … {names[k-1]} words[k].
struct Pattern {
  std::string_view templ;
  std::vector<std::string_view> words;
  std::vector<std::string_view> names;
};

Pattern cut(std::string_view templ) {
  Pattern p{templ, {}, {}};
  std::size_t i = 0;
  for (;;) {
    const std::size_t open = templ.find('{', i);
    const std::size_t close = open == std::string_view::npos ? open : templ.find('}', open + 1);
    if (close == std::string_view::npos) break;
    p.words.push_back(templ.substr(i, open - i));
    p.names.push_back(templ.substr(open + 1, close - open - 1));
    i = close + 1;
  }
  p.words.push_back(templ.substr(i));
  return p;
}

const std::vector<Pattern>& patterns() {
  static const std::vector<Pattern> all = [] {
    std::vector<Pattern> out;
    for (const std::string_view t : base::message_templates()) out.push_back(cut(t));
    return out;
  }();
  return all;
}

// Values for placeholders `at` onwards of `p` from text[pos..]: each one at least one byte, the
// shortest that lets the rest match.
bool match_from(const Pattern& p, std::string_view text, std::size_t pos, std::size_t at,
                std::vector<std::string_view>& values) {
  if (at == p.names.size()) return text.substr(pos) == p.words[at];
  const std::string_view next = p.words[at + 1];
  const bool last = at + 1 == p.names.size();
  if (last) {  // the value runs to the final words
    if (text.size() < pos + 1 + next.size() || !text.ends_with(next)) return false;
    values[at] = text.substr(pos, text.size() - next.size() - pos);
    return true;
  }
  if (next.empty()) return false;  // two placeholders side by side cannot be told apart
  for (std::size_t end = text.find(next, pos + 1); end != std::string_view::npos;
       end = text.find(next, end + 1)) {
    values[at] = text.substr(pos, end - pos);
    if (match_from(p, text, end + next.size(), at + 1, values)) return true;
  }
  return false;
}

bool match(const Pattern& p, std::string_view text, std::vector<std::string_view>& values) {
  if (!text.starts_with(p.words[0])) return false;
  values.assign(p.names.size(), {});
  return match_from(p, text, p.words[0].size(), 0, values);
}

constexpr int kDeepest = 4;  // a message inside a message inside …: deeper ones show as they are

std::string shown(std::string_view text, int depth) {
  std::vector<std::string_view> values;
  if (depth < kDeepest)
    for (const Pattern& p : patterns()) {
      if (!match(p, text, values)) continue;
      std::vector<std::string> kept;  // the values as shown, for the pairs below to point into
      kept.reserve(values.size());
      std::vector<FormatArg> args;
      args.reserve(values.size());
      for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string_view name = p.names[i];
        if (name == "error" || name == "reason")
          kept.push_back(shown(values[i], depth + 1));
        else if (name == "what")
          kept.emplace_back(tr(values[i]));
        else
          kept.emplace_back(values[i]);
      }
      for (std::size_t i = 0; i < values.size(); ++i) args.emplace_back(p.names[i], kept[i]);
      std::string_view words = tr(p.templ);
      if (!same_placeholders(words, p.templ)) words = p.templ;
      std::string out;
      base::compose_into(out, words, args);
      return out;
    }
  return std::string(tr(text));
}

std::vector<std::string_view> placeholder_list(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t i = text.find('{'); i != std::string_view::npos; i = text.find('{', i + 1)) {
    const std::size_t close = text.find_first_of("{}", i + 1);
    if (close == std::string_view::npos) break;
    if (text[close] == '}') out.push_back(text.substr(i, close + 1 - i));
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace message_detail

std::string tr_message(std::string_view text) {
  return message_detail::shown(text, 0);
}

bool same_placeholders(std::string_view a, std::string_view b) {
  return message_detail::placeholder_list(a) == message_detail::placeholder_list(b);
}

std::string_view ShownMessage::operator()(std::string_view message) {
  const std::size_t language = current_language().index;
  if (language != language_ || message != source_) {
    source_.assign(message);
    language_ = language;
    shown_ = tr_message(message);
  }
  return shown_;
}

}  // namespace qv::i18n
