# Printing a 24-megapixel page: the print PDF's parallel Flate against one-thread libdeflate at level 1
# on the same bytes, and the whole dry-run print job against its composite plus that Flate.
qv_bench(print SOURCES ${CMAKE_CURRENT_LIST_DIR}/print_bench.cpp DEPS qv_commands PkgConfig::DEFLATE TBB::tbb)
