/*
 * Hands out the two checkout folder paths, each fixed when this is compiled.
 */
#include "test_paths.hpp"

const char* qv_test_source_dir() noexcept { return QV_TEST_PATHS_SOURCE_DIR; }
const char* qv_test_data_dir() noexcept { return QV_TEST_PATHS_DATA_DIR; }
