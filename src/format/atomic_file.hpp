// The store's files reach disk through the one atomic writer of base; these names let the store and
// its callers keep writing format::write_file_atomically.
#pragma once

#include "base/atomic_file.hpp"
#include "format/bundle_error.hpp"

namespace qv::format {

using base::BytePieces;
using base::FileSystemOps;
using base::flush_file_system;
using base::IoResult;
using base::kAtomicRetries;
using base::kAtomicRetryDelayMs;
using base::os_file_system;
using base::os_file_system_deferred;
using base::temporary_file_name;
using base::write_file_atomically;

}  // namespace qv::format
