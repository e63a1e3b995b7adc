# Saving a large three-layer document as PSB: the in-memory writer (file model, bytes, then the atomic
# write) against the banded writer straight into the file, with peak memory and file size.
qv_bench(psd_bands SOURCES ${CMAKE_CURRENT_LIST_DIR}/psd_bands_bench.cpp DEPS qv_io TBB::tbb)
