# Splitting interleaved samples into PSD planes and interleaving them back, on the pool and on one thread.
qv_bench(psd_planes SOURCES ${CMAKE_CURRENT_LIST_DIR}/psd_planes_bench.cpp DEPS qv_io TBB::tbb)
