# Saving a 30-layer document as PSD: the whole save (file model and bytes) with its peak memory, against
# ImageMagick writing the same layers when it is installed.
qv_bench(psd_export SOURCES ${CMAKE_CURRENT_LIST_DIR}/psd_export_bench.cpp DEPS qv_io TBB::tbb)
