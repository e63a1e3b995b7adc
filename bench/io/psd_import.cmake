# Opening a 30-layer PSD as a document, against psd-tools (open and one array per layer) and ImageMagick
# reading every layer of the same file in the same run.
qv_bench(psd_import SOURCES ${CMAKE_CURRENT_LIST_DIR}/psd_import_bench.cpp DEPS qv_io TBB::tbb)
