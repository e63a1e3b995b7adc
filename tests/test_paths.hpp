// Where the test programs find files of the checkout (fuzz corpora, data): QV_SOURCE_DIR and
// QV_TEST_DATA_DIR name the folders as C strings. Every test source sees this header (the build
// includes it first); the paths themselves live in test_paths.cpp alone, so a test source's
// compiled form does not depend on the folder the checkout is in.
#pragma once

const char* qv_test_source_dir() noexcept;
const char* qv_test_data_dir() noexcept;

#define QV_SOURCE_DIR (qv_test_source_dir())
#define QV_TEST_DATA_DIR (qv_test_data_dir())
