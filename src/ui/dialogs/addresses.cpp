/*
 * Supplies the outside addresses the dialogs use, taken from build-time macros, and has small
 * string helpers to shorten an address to its host or build a waitlist link.
 */
#include "ui/dialogs/addresses.hpp"

// The maker's addresses are configuration of the build.
#ifndef QV_PRODUCT_URL
#define QV_PRODUCT_URL ""
#endif
#ifndef QV_SOCIAL_URL
#define QV_SOCIAL_URL ""
#endif
#ifndef QV_CONTACT_URL
#define QV_CONTACT_URL ""
#endif
#ifndef QV_MAKER_URL
#define QV_MAKER_URL ""
#endif

namespace qv::ui {

std::optional<std::string> help_link_address(std::string_view id) {
  std::string_view url;
  if (id == "help.website") url = QV_PRODUCT_URL;
  else if (id == "help.community") url = QV_SOCIAL_URL;
  else if (id == "help.contact") url = QV_CONTACT_URL;
  else if (id == "help.download") url = QV_PRODUCT_URL;
  else return std::nullopt;
  // Tested before the suffix is added, so a missing base never yields a bare "/download".
  if (url.empty()) return std::nullopt;
  if (id == "help.download") return std::string(url) + "/download";
  return std::string(url);
}

// Built on the first call and kept until the program ends, so callers may hold the reference.
const MakerLinks& maker_links() {
  static const MakerLinks kLinks{QV_PRODUCT_URL, QV_MAKER_URL, QV_SOCIAL_URL};
  return kLinks;
}

std::string address_host(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme + 3);
  // With none of these characters present the search gives npos, and substr keeps the whole rest.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // Credentials and a port are no part of the name shown.
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  // Must follow the '@' step, since credentials can hold a colon: "user:pw@host:8080" becomes
  // "host:8080", then "host".
  if (const size_t colon = rest.find(':'); colon != std::string_view::npos) rest = rest.substr(0, colon);
  return std::string(rest);
}

std::string waitlist_address(std::string_view product_page, std::string_view programme) {
  return std::string(product_page) + "/?waitlist=" + std::string(programme);
}

}  // namespace qv::ui
