// The user's raw job as a program of its own, for BM_RawUserJob24MP: `bench_raw_job deflate|none IN OUT`
// opens the camera raw file IN as the window's open and the control port's app.open do (read whole,
// decoded, developed with the default settings, imported as a document, its bytes let go) and saves the
// document as the TIFF OUT as the window's Save and the port's app.save write it (straight into the
// file, Deflate or no compression). It links only what the job needs, so that its peak resident size
// is the job's and not that of the benchmark program's peer libraries.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/allocator.hpp"
#include "base/os.hpp"
#include "io/open_save.hpp"

int main(int argc, char** argv) {
  // As the program starts: its allocator set-up first, the task pool at its default size.
  qv::base::set_up_allocator();
  if (argc != 4) return 1;
  const std::string_view compression = argv[1];
  if (compression != "deflate" && compression != "none") return 1;
  std::optional<qv::io::OpenedDocument> opened;
  {
    auto bytes = qv::base::read_regular_file(argv[2], uint64_t{1} << 32);
    if (!bytes) return 2;
    auto doc = qv::io::open_document(argv[2], std::span<const uint8_t>(*bytes));
    if (!doc) return 3;
    opened.emplace(std::move(*doc));
  }
  qv::io::FlatExportOptions o;
  o.encode.tiff_compression =
      compression == "none" ? qv::codecs::TiffCompression::None : qv::codecs::TiffCompression::Deflate;
  return qv::io::save_document_to_file(opened->document, argv[3], o) ? 0 : 4;
}
