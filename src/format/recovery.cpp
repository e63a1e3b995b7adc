/*
 * Keeps crash-recovery entries on disk: it claims a key, lists what earlier sessions left behind
 * and removes an entry's files. An owner calls claim_recovery_key first and keeps the returned
 * RecoveryLock alive; its open descriptor is what makes recovery_entry_locked report the entry as
 * in use, so the listing passes over it. Info files are written with a fixed member order and read
 * back by an event-driven reader that builds no document tree. Claiming, listing and removing must
 * agree on the three file names derived from a key.
 */
#include "format/recovery.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <set>

#include "base/json_read.hpp"
#include "base/pretty_json_writer.hpp"
#include "base/text.hpp"
#include "format/bundle_source.hpp"

namespace qv::format {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The order matters: an index here is also the element's position in the array form, the index
// into InfoReader::seen and the case number in take().
constexpr std::array<std::string_view, 5> kFields = {"key", "document_name", "original_path", "saved_at", "revision"};
// 1,048,576 bytes, the limit handed over when the listing reads an info file.
constexpr uint64_t kMaxInfoBytes = 1 << 20;
constexpr int kMaxKeyTries = 10000;

// Reads the info record straight from the text's events: members of the top-level object (or
// elements of the top-level array) are taken by position or name, anything nested below them is
// passed over without being kept.
class InfoReader final : public nlohmann::json_sax<json> {
 public:
  RecoveryInfo info;
  // Marks members by their index in kFields, to find both repeated and missing ones.
  std::array<bool, 5> seen{};
  std::optional<std::string> error;
  bool array_form = false;
  // Elements taken so far in the array form; stays 0 for an object.
  uint64_t elements = 0;

  bool null() override { return value(json(nullptr)); }
  bool boolean(bool v) override { return value(json(v)); }
  bool number_integer(number_integer_t v) override { return value(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return value(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return value(json(v)); }
  bool string(string_t& v) override { return value(json(std::move(v))); }
  bool binary(binary_t&) override { return value(json::binary({})); }
  bool start_object(std::size_t) override { return open(json::object()); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    // Names at deeper levels are ignored, or a nested "key" would be taken for the record's own.
    if (depth_ == 1) key_ = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    if (!error) error = syntax_text(ex.what());
    return false;
  }

 private:
  // "[json.exception.parse_error.101] parse error at line 1, column 5: syntax error ..." becomes
  // "syntax error ... at line 1 column 5".
  static std::string syntax_text(std::string what) {
    const size_t at = what.find(" at line ");
    // The search starts at the position text, so an earlier colon cannot cut the message in the
    // wrong place.
    const size_t colon = what.find(": ", at == std::string::npos ? 0 : at);
    if (at == std::string::npos || colon == std::string::npos) return what;
    std::string position = what.substr(at, colon - at);
    if (const size_t comma = position.find(", column"); comma != std::string::npos) position.erase(comma, 1);
    return what.substr(colon + 2) + position;
  }

  bool fail(std::string text) {
    error = std::move(text);
    return false;
  }

  bool open(const json& kind) {
    // The outermost container decides the form. One directly below it is judged as a member by
    // take(), which refuses it for a known field and lets it pass for an unknown name; deeper ones
    // are merely counted.
    if (depth_ == 0) {
      array_form = kind.is_array();
    } else if (depth_ == 1 && !take(kind)) {
      return false;
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    // Only the end of the outermost container triggers the completeness checks.
    if (depth_ > 0) return true;
    if (array_form) {
      if (elements < kFields.size())
        return fail(base::invalid_length(elements, "struct RecoveryInfo with 5 elements"));
      return true;
    }
    // Index 2, original_path, is left out because an object may omit it. The array form has no
    // such freedom, since it needs five elements and so a null in that place.
    for (size_t i : {0u, 1u, 3u, 4u})
      if (!seen[i]) return fail(base::missing_field(kFields[i]));
    return true;
  }

  bool value(const json& v) {
    if (depth_ == 0) return fail(base::invalid_type(v, "struct RecoveryInfo"));
    if (depth_ == 1) return take(v);
    return true;  // inside a skipped member
  }

  // One top-level member (object form) or element (array form); a container is judged by its kind.
  bool take(const json& v) {
    size_t field;
    if (array_form) {
      // A sixth element arrives with elements at 5 and is reported as length 6.
      if (elements >= kFields.size()) return fail(base::invalid_length(elements + 1, "fewer elements in array"));
      field = elements++;
    } else {
      const auto it = std::find(kFields.begin(), kFields.end(), key_);
      if (it == kFields.end()) return true;  // an unknown member, skipped
      field = static_cast<size_t>(it - kFields.begin());
      // Tested before the value is looked at, so a repeated member is refused even when both
      // values are equal.
      if (seen[field]) return fail("duplicate field `" + std::string(kFields[field]) + "`");
    }
    seen[field] = true;
    switch (field) {
      case 0:
      case 1:
        if (!v.is_string()) return fail(base::invalid_type(v, "a string"));
        (field == 0 ? info.key : info.document_name) = v.get<std::string>();
        return true;
      case 2:
        // Null leaves the optional empty, yet the member counts as seen, so a second original_path
        // is still refused.
        if (v.is_null()) return true;
        if (!v.is_string()) return fail(base::invalid_type(v, "a string"));
        info.original_path = v.get<std::string>();
        return true;
      default: {
        uint64_t& out = field == 3 ? info.saved_at : info.revision;
        // The unsigned test must come first, because is_number_integer() is also true for unsigned
        // numbers. What reaches the next line is negative, such as -5; fractions and numbers too
        // large for 64 bits arrive as floats and fail as a wrong type.
        if (v.is_number_unsigned()) return out = v.get<uint64_t>(), true;
        if (v.is_number_integer()) return fail(base::invalid_value(v, "u64"));
        return fail(base::invalid_type(v, "u64"));
      }
    }
  }

  // 0 outside the record, 1 among its members, 2 or more inside a member whose content is skipped.
  int depth_ = 0;
  // The latest top-level name, kept until its value arrives.
  std::string key_;
};

std::string ascii_lower(std::string s) {
  // Bytes outside A to Z stay as they are, so the result does not depend on the locale.
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The names of `folder` with their letters folded.
std::set<std::string> folded_names(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  // A folder that cannot be opened gives an empty set, and an error midway ends the walk with the
  // names found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.insert(ascii_lower(it->path().filename().string()));
  return names;
}

fs::path lock_path(const fs::path& folder, std::string_view key) { return folder / (std::string(key) + ".lock"); }

BundleStatus io_failure(std::error_code ec) { return base::unexpected(BundleError::io(ec)); }

}  // namespace

// The key is written as given; the listing later accepts the file only if that key is already
// sanitised and equals the file's stem.
std::string write_recovery_info_json(const RecoveryInfo& info) {
  base::PrettyJsonWriter w;
  w.begin_object();
  w.string_field("key", info.key);
  w.string_field("document_name", info.document_name);
  w.key("original_path");
  if (info.original_path) {
    w.string(*info.original_path);
  } else {
    w.null();
  }
  w.u64_field("saved_at", info.saved_at);
  w.u64_field("revision", info.revision);
  w.end_object();
  return w.text();
}

base::expected<RecoveryInfo, std::string> recovery_info_from_json_text(std::string_view text) {
  InfoReader reader;
  // The last argument makes the parser refuse text after the record.
  const bool ok = json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json, true);
  // Checked before the plain result, since a refusal by the reader also makes the parse return
  // false and its text says more.
  if (reader.error) return base::unexpected(*reader.error);
  if (!ok) return base::unexpected(std::string("invalid recovery record"));
  return std::move(reader.info);
}

// "Été 1.psd" becomes "_t__1_psd". A sanitised key passes through unchanged, which the listing
// uses to test whether a stored key is in that form.
std::string sanitize_recovery_key(std::string_view text) {
  if (text.empty()) return "untitled";
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
      out += c;
      ++i;
      continue;
    }
    out += '_';
    // A length of 0 means ill-formed bytes, and bad then says how many to step over; it must be
    // above 0 or the loop would not advance.
    size_t len = 1, bad = 0;
    if (u >= 0x80) len = base::utf8_sequence(text, i, bad);
    i += len ? len : bad;  // one "_" per character; an ill-formed run counts as one
  }
  return out;
}

std::vector<RecoveryEntry> list_recovery_entries(const fs::path& folder) {
  std::vector<RecoveryEntry> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path name = it->path().filename();
    if (name.extension() != ".json" || name.stem().empty()) continue;
    const auto bytes = read_folder_entry(folder, name.string(), kMaxInfoBytes);
    if (!bytes) continue;
    auto info = recovery_info_from_json_text(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    // These tests come before the key is used in a path. A sanitised key holds no dot or slash, so
    // the bundle name built from it stays directly inside the folder.
    if (!info || sanitize_recovery_key(info->key) != info->key || name.stem().string() != info->key) continue;
    fs::path bundle = folder / (info->key + ".qvdoc");
    // A separate error code, because a failure on one entry stored in ec would end the whole walk.
    std::error_code e2;
    if (!fs::is_regular_file(bundle / "manifest.json", e2)) continue;
    // The probe briefly takes a shared lock, so it is left until the entry has passed the other
    // tests.
    if (recovery_entry_locked(folder, info->key)) continue;
    out.push_back({std::move(*info), std::move(bundle)});
  }
  std::stable_sort(out.begin(), out.end(), [](const RecoveryEntry& a, const RecoveryEntry& b) {
    // Times 100 "a", 200 "b" and 200 "a" come out as 200 "a", 200 "b", 100 "a".
    if (a.info.saved_at != b.info.saved_at) return a.info.saved_at > b.info.saved_at;
    return a.info.key < b.info.key;
  });
  return out;
}

// The key goes into the paths unchanged, so it must be a sanitised one. With the lock file removed
// last, its name keeps the key taken while the rest is being deleted.
BundleStatus remove_recovery_files(const fs::path& folder, std::string_view key) {
  std::error_code ec;
  const fs::path bundle = folder / (std::string(key) + ".qvdoc");
  if (fs::exists(bundle, ec)) {
    // A plain file under the bundle's name is reported, not deleted.
    if (!fs::is_directory(bundle, ec)) return io_failure(std::make_error_code(std::errc::not_a_directory));
    fs::remove_all(bundle, ec);
    if (ec) return io_failure(ec);
  }
  for (const fs::path& file : {folder / (std::string(key) + ".json"), lock_path(folder, key)}) {
    // Looks at the link itself, so a dangling symbolic link is removed too and not taken for
    // absent.
    if (!fs::exists(fs::symlink_status(file, ec))) continue;
    fs::remove(file, ec);
    if (ec) return io_failure(ec);
  }
  return {};
}

RecoveryLock& RecoveryLock::operator=(RecoveryLock&& o) noexcept {
  // Without this test a self-assignment would close the descriptor and then keep its number.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    key_ = std::move(o.key_);
  }
  return *this;
}

RecoveryLock::~RecoveryLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

// The snapshot of folded names rules out taken keys cheaply, while exclusive creation of the lock
// file makes the final decision. The descriptor is opened close-on-exec, so a program started
// later does not inherit it and prolong the lock.
BundleResult<RecoveryLock> claim_recovery_key(const fs::path& folder, std::string_view wanted) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return base::unexpected(BundleError::io(ec));
  const std::string base_key = sanitize_recovery_key(wanted);
  std::set<std::string> used = folded_names(folder);
  for (int n = 1; n <= kMaxKeyTries; ++n) {
    // With "draft.json" and "Draft-2.lock" in the folder, a wish for "Draft" yields "Draft-3".
    const std::string key = n == 1 ? base_key : base_key + "-" + std::to_string(n);
    const std::string folded = ascii_lower(key);
    // Any one of the three files blocks the key, so a leftover bundle without an info file is not
    // reused.
    if (used.contains(folded + ".json") || used.contains(folded + ".qvdoc") || used.contains(folded + ".lock")) continue;
    // Exclusive creation settles a race with another instance choosing the same key.
    const int fd = ::open(lock_path(folder, key).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno != EEXIST) return base::unexpected(BundleError::io(IoError::from_errno()));
      // Another instance created this lock file after the snapshot, so the names are read afresh
      // and the next number is tried.
      used = folded_names(folder);
      continue;
    }
    // The file is ours alone; at most a listing holds it for a moment, so wait for that.
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      // Saved before the close, which may overwrite errno.
      const IoError e = IoError::from_errno();
      ::close(fd);
      return base::unexpected(BundleError::io(e));
    }
    return RecoveryLock(fd, key);
  }
  return base::unexpected(BundleError::io(IoError{std::make_error_code(std::errc::file_exists),
                                                  "no free recovery key for " + base_key}));
}

bool recovery_entry_locked(const fs::path& folder, std::string_view key) {
  // A lock file that is missing or cannot be opened counts as not held, so an entry without one
  // can still be listed. The non-blocking flag keeps the open from waiting if the name belongs to
  // a pipe.
  const int fd = ::open(lock_path(folder, key).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  // A shared request lets several listings probe at once and conflicts only with an owner's
  // exclusive lock. The lock belongs to the open descriptor, not the process, so a claim made by
  // this same process is noticed as well; other failures count as not locked.
  const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // drops the shared lock taken just now, if any
  return locked;
}

}  // namespace qv::format
